#!/usr/bin/env bash
# Installs what is missing, builds the simulator and runs a bundled example
# model in a scratch copy (the example's folder is left untouched):
#   scripts/example.sh           the coastal cross-section (examples/coastal)
#   scripts/example.sh column    the freshening column (examples/column)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
name="${1:-coastal}"
if [[ ! -f "$here/examples/$name/TERVA.FIL" ]]; then
  echo "No example \"$name\": choose coastal or column" >&2
  exit 1
fi
"$here/scripts/deps.sh"
build="${TERVA_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERVA_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target terva
run="$build/example-run"
rm -rf "$run"
cp -r "$here/examples/$name" "$run"
# The thermodynamic database of the reaction module, read from the working
# directory.
cp "$build/kestrim.dat" "$run"
cd "$run"
"$build/terva"
echo "Results are in $run"
