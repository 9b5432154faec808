#!/usr/bin/env bash
# Runs the small example: builds karvcalc and metgen, writes six hours of
# synthetic meteorology covering the case, runs karvcalc on the case's
# SETUP.CFG and CONTROL in build/example-run/, and shows what it wrote.
#
# The run ends after the start-up for now (karvcalc's status 1, with a notice
# saying so); that counts as success here. Any other failure of karvcalc is
# the script's failure.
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

echo "=== karvcalc in $run"
status=0
"$build/karvcalc" >stdout.txt 2>stderr.txt </dev/null || status=$?
cat stdout.txt
if [ -s stderr.txt ]; then
    echo "--- standard error"
    cat stderr.txt
fi
echo "=== karvcalc ended with status $status"

echo "=== files written in $run"
ls -l
for f in PARTICLE.DAT ZKTmessage CONC.CFG MESSAGE; do
    if [ -f "$f" ]; then
        echo "--- $f"
        cat "$f"
    fi
done

if [ "$status" -eq 0 ]; then
    exit 0
fi
if [ "$status" -eq 1 ] && grep -q "NOTICE   main: start-up done" stdout.txt; then
    echo "=== the start-up ran to its end; the rest of the run is not built yet"
    exit 0
fi
echo "=== karvcalc failed (status $status)" >&2
exit "$status"
