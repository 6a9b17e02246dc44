#!/usr/bin/env bash
# Installs what is missing, builds the simulator and runs the bundled example
# model in a scratch copy (examples/coastal is left untouched).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
build="${TERVA_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERVA_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target terva
run="$build/example-run"
rm -rf "$run"
cp -r "$here/examples/coastal" "$run"
# The thermodynamic database of the reaction module, read from the working
# directory.
cp "$build/kestrim.dat" "$run"
cd "$run"
"$build/terva"
echo "Results are in $run"
