# Thin wrappers over scripts/ and CMake. Programs land in build/bin/,
# the run directory is build/run/.
BUILD ?= build
JOBS ?= $(shell nproc)
# The build's own makes would announce every directory they enter and leave;
# their commands' output and errors still show.
MAKEFLAGS += --no-print-directory

.PHONY: all deps build run test fuzz bench screenshot clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@cd $(BUILD)/run && ../bin/Kelvara

test: build
	@scripts/run-tests.sh $(BUILD)

# Each fuzzer of fuzz/ for FUZZ_SECONDS (built with clang in $(BUILD)/fuzz).
FUZZ_SECONDS ?= 300
fuzz: deps
	@KELVARA_FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-tests.sh $(BUILD) fuzz

bench: build
	@scripts/run-bench.sh $(BUILD)

screenshot: build
	@scripts/screenshot.sh $(BUILD) docs/panel.png

clean:
	rm -rf $(BUILD) build-*
