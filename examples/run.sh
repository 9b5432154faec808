#!/usr/bin/env bash
# Runs the small example: builds karvcalc and metgen, writes six hours of
# synthetic meteorology covering the case, and runs karvcalc on the case's
# SETUP.CFG and CONTROL in build/example-run/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/example}
run=build/example-run
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$jobs" --target karvcalc metgen
build=$(cd "$build" && pwd)
rm -rf "$run"
mkdir -p "$run"
cp examples/small/SETUP.CFG examples/small/CONTROL "$run"/
# A 41 by 41 grid of 0.5 degrees from 40 N, 90 W; 7 hourly periods from the run start.
"$build/metgen" --latlon 40,-90,0.5,0.5 --start 26,12,26,0 --periods 7 --interval 60 --u 5 --v 2 "$run"/metdata.bin
cd "$run"
status=0
"$build/karvcalc" || status=$?
echo "karvcalc ended with status $status; output files in $run:"
ls
exit "$status"
