#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests: first the
# optimised build with the unit tests and the whole-program cases, then the
# checked build (AddressSanitizer, UndefinedBehaviorSanitizer, the standard
# library's assertions and the arrays' index checks) of the unit test
# programs alone, run in it; then the clang build under ThreadSanitizer,
# which compiles every target (so that clang sees all of the code) and runs
# the reaction module's threaded tests.  Every build treats warnings as
# errors.  Each build folder is configured with the tests switched on, also
# one that an earlier build (scripts/example.sh) configured without them, and
# ctest fails when it finds no test.
# The whole-program cases stay out of the checked build: instrumented, the
# bundled example alone takes minutes, and CI has to finish within 30
# minutes on two cores.
#   TERVA_BUILD_DIR      optimised build folder (default build/)
#   TERVA_CHECKED_DIR    checked build folder (default build-checked/)
#   TERVA_CHECKED=0      skip the checked build and the clang build
#   TERVA_TSAN=0         skip the clang build
#   TERVA_TSAN_DIR       its build folder (default build-tsan/)
#   TERVA_JOBS           parallel build and test jobs (default: all cores)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
jobs="${TERVA_JOBS:-$(nproc)}"
started=$SECONDS
stage() { echo "== $1: $((SECONDS - started)) s since the start"; }

build="${TERVA_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERVA_WERROR=ON -DTERVA_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"
stage "optimised build"
(cd "$build" && ctest --output-on-failure --no-tests=error -j "$jobs")
stage "optimised tests"

if [[ "${TERVA_CHECKED:-1}" != 0 ]]; then
  checked="${TERVA_CHECKED_DIR:-$here/build-checked}"
  cmake -S "$here" -B "$checked" -DCMAKE_BUILD_TYPE=Checked -DTERVA_CHECKED=ON -DTERVA_WERROR=ON \
    -DTERVA_BUILD_TESTS=ON
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  cmake --build "$checked" -j "$jobs" --target test_textio test_slap test_sim test_engine test_reactmod
  stage "checked build"
  (cd "$checked" && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 3000 -R '^test_')
  stage "checked tests"
fi

# ThreadSanitizer sees OpenMP's own synchronisation only through the
# runtime's tool library (libarcher), so clang's libomp is used.
if [[ "${TERVA_CHECKED:-1}" != 0 && "${TERVA_TSAN:-1}" != 0 ]]; then
  archer="$(llvm-config --libdir)/libarcher.so"
  tsan="${TERVA_TSAN_DIR:-$here/build-tsan}"
  CXX=clang++ cmake -S "$here" -B "$tsan" -DCMAKE_BUILD_TYPE=Tsan -DTERVA_TSAN=ON -DTERVA_WERROR=ON \
    -DTERVA_BUILD_TESTS=ON
  cmake --build "$tsan" -j "$jobs"
  stage "clang build"
  (cd "$tsan/tests" && TERVA_TEST_DATA="$here/tests" OMP_TOOL_LIBRARIES="$archer" \
     TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/scripts/tsan.supp" \
     ./test_reactmod --gtest_filter='KestrimRMCoupled.*:KestrimRMRunCells*:RmClientRoad.*:HandleRegistries.*:RelaxedKinetics.CellsShared*')
  stage "ThreadSanitizer run"
fi
