# Thin wrappers over scripts/ and CMake. Programs land in build/bin/,
# the run directory is build/run/. The setup comes in layers:
#   make run / make build   what running needs: the panel, kelvara-cli, the Python module
#   make test               adds the test tool chain, builds and runs the tests
#   make bench              adds Google Benchmark and the peers, runs the benchmarks
BUILD ?= build
JOBS ?= $(shell nproc)
# The build's own makes would announce every directory they enter and leave;
# their commands' output and errors still show.
MAKEFLAGS += --no-print-directory
# What running needs; a build directory configured for the tests keeps them,
# but `make run` builds only these.
RUN_TARGETS = Kelvara kelvara-cli _kelvara rundir

.PHONY: all deps deps-test build build-tests run test fuzz bench screenshot clean

all: build

deps:
	@scripts/install-deps.sh

deps-test:
	@scripts/install-deps.sh --test

# A new build directory leaves the tests and benchmarks out; one that has them keeps them.
build: deps
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) >/dev/null; \
	 else cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARA_TESTS=OFF >/dev/null; fi
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)

build-tests: deps-test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARA_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@cd $(BUILD)/run && ../bin/Kelvara

test: build-tests
	@scripts/run-tests.sh $(BUILD)

# Each fuzzer of fuzz/ for FUZZ_SECONDS (built with clang in $(BUILD)/fuzz).
FUZZ_SECONDS ?= 300
fuzz: deps-test
	@KELVARA_FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-tests.sh $(BUILD) fuzz

bench: build
	@scripts/run-bench.sh $(BUILD)

screenshot: build-tests
	@scripts/screenshot.sh $(BUILD) docs/panel.png

clean:
	rm -rf $(BUILD) build-*
