#!/usr/bin/env bash
# Runs the small example: builds karvcalc and metgen, writes six hours of
# synthetic meteorology covering the case, runs karvcalc on the case's
# SETUP.CFG, CONTROL and ASCDATA.CFG in build/example-run/, and shows what it
# wrote. The script fails unless karvcalc ends with status 0 after writing
# the concentration file cdump and the particle table PARTICLE.DAT.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/example}
run=build/example-run
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 4)}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$jobs" --target karvcalc metgen
build=$(cd "$build" && pwd)
rm -rf "$run"
mkdir -p "$run"
cp examples/small/SETUP.CFG examples/small/CONTROL examples/small/ASCDATA.CFG "$run"/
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
for f in ZKTmessage CONC.CFG; do
    echo "--- $f"
    cat "$f"
done
echo "--- MESSAGE (last lines)"
tail -n 12 MESSAGE
if [ -f PARTICLE.DAT ]; then
    echo "--- PARTICLE.DAT (first and last lines of $(wc -l <PARTICLE.DAT))"
    head -n 6 PARTICLE.DAT
    echo "..."
    tail -n 3 PARTICLE.DAT
fi

if [ "$status" -ne 0 ]; then
    echo "=== karvcalc failed (status $status)" >&2
    exit "$status"
fi
for f in cdump PARTICLE.DAT; do
    if [ ! -s "$f" ]; then
        echo "=== karvcalc ended with status 0 but wrote no $f" >&2
        exit 1
    fi
done
echo "=== the run is complete: cdump ($(wc -c <cdump) bytes) and PARTICLE.DAT written"
