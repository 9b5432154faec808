#!/usr/bin/env bash
# Configures, builds and runs every test. BUILD_DIR and CMAKE_EXTRA may be set;
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the build and test
# jobs (the machine's processor count otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build/test}
cpus=$(nproc 2>/dev/null || echo 4)
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$cpus}
test_jobs=${CTEST_PARALLEL_LEVEL:-$cpus}
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja ${CMAKE_EXTRA:-}
cmake --build "$dir" -j "$build_jobs"
ctest --test-dir "$dir" --output-on-failure -j "$test_jobs"
