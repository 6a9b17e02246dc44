#!/usr/bin/env bash
# Runs the time-loop, element, list-directed reading and solver benchmarks
# of the working tree side by side with those of an earlier commit,
# alternating the two builds so that both see the same machine load.
#   scripts/bench_compare.sh [BASE-COMMIT] [ROUNDS]
# BASE-COMMIT defaults to a578a80 (before the element-geometry and
# factorisation changes); ROUNDS (default 3) is how often each pair runs.
# The earlier commit is built as its own build files build it; BASE_CXXFLAGS
# adds compiler flags to that build (BASE_CXXFLAGS=-march=x86-64-v3 compiles
# it for the instruction set the working tree's build chooses on such a
# machine, for a comparison of the code alone).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
base="${1:-a578a80}"
rounds="${2:-3}"
jobs="${TERVA_JOBS:-4}"
"$here/scripts/deps.sh" --bench

cur="$here/build-bench"
old="$here/build-bench-base"
cmake -S "$here" -B "$cur" -DCMAKE_BUILD_TYPE=Release -DTERVA_BUILD_BENCH=ON \
  -DTERVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$cur" -j "$jobs" --target bench_timeloop bench_elements bench_textio bench_slap
rm -rf "$old/src"
mkdir -p "$old/src"
git -C "$here" archive "$base" | tar -x -C "$old/src"
cmake -S "$old/src" -B "$old/build" -DCMAKE_BUILD_TYPE=Release -DTERVA_BUILD_BENCH=ON \
  -DTERVA_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS="${BASE_CXXFLAGS:-}" >/dev/null
cmake --build "$old/build" -j "$jobs" --target bench_timeloop bench_elements bench_textio

for ((r = 1; r <= rounds; r++)); do
  for side in base current; do
    dir="$cur/bench"
    [[ $side == base ]] && dir="$old/build/bench"
    echo "== round $r, $side"
    "$dir/bench_timeloop" 2>&1 | grep '^BM_'
    "$dir/bench_elements" --benchmark_filter='ElementRoutine/dim:3' 2>&1 | grep '^BM_'
    "$dir/bench_textio" --benchmark_filter='ListRead' 2>&1 | grep '^BM_'
  done
done
echo "== solvers (current): SLAP beside PETSc and Eigen"
"$cur/bench/bench_slap" --benchmark_filter='BM_Slap/[0-3]/[01]/(0|10)/|BM_Petsc|BM_EigenSimple' \
  2>&1 | grep '^BM_'
