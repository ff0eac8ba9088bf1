#!/usr/bin/env bash
# Runs every test through CTest (the GUI tests under a private Xvfb server).
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
