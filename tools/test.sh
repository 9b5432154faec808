#!/usr/bin/env bash
# Configures, builds and runs every test. BUILD_DIR and CMAKE_EXTRA may be set.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build/test}
jobs=$(nproc 2>/dev/null || echo 4)
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja ${CMAKE_EXTRA:-}
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
