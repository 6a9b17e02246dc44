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
# A build that fails, or whose tests fail, does not stop the others: the
# script ends with one line per build (tests run, passed, failed, skipped)
# and a verdict line, and exits 1 when anything failed.  The threaded run
# under ThreadSanitizer writes its output to tsan-run.log in its build
# folder; the console shows its end only when it fails.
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
counts() { python3 "$here/scripts/test_counts.py" "$@"; }

summary=()  # one line per build
failed=0

# run_ctest NAME FOLDER [ctest options...]: runs the tests of a build
# folder and records its line of the summary.
run_ctest() {
  local name=$1 folder=$2
  shift 2
  local junit status=0
  junit="$(cd "$folder" && pwd)/ctest-results.xml"
  rm -f "$junit"
  (cd "$folder" && ctest --output-on-failure --no-tests=error -j "$jobs" --output-junit "$junit" "$@") ||
    status=$?
  if [[ -s "$junit" ]]; then
    summary+=("$name: $(counts ctest "$junit")")
  else
    summary+=("$name: ctest ended with status $status and wrote no results")
  fi
  [[ $status == 0 ]] || failed=1
}

build="${TERVA_BUILD_DIR:-$here/build}"
if cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERVA_WERROR=ON -DTERVA_BUILD_TESTS=ON &&
   cmake --build "$build" -j "$jobs"; then
  stage "optimised build"
  run_ctest "optimised build" "$build"
  stage "optimised tests"
else
  summary+=("optimised build: the build failed; no tests run")
  failed=1
fi

if [[ "${TERVA_CHECKED:-1}" != 0 ]]; then
  checked="${TERVA_CHECKED_DIR:-$here/build-checked}"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  if cmake -S "$here" -B "$checked" -DCMAKE_BUILD_TYPE=Checked -DTERVA_CHECKED=ON -DTERVA_WERROR=ON \
       -DTERVA_BUILD_TESTS=ON &&
     cmake --build "$checked" -j "$jobs" --target test_textio test_slap test_sim test_engine test_reactmod; then
    stage "checked build"
    run_ctest "checked build" "$checked" --timeout 3000 -R '^test_'
    stage "checked tests"
  else
    summary+=("checked build: the build failed; no tests run")
    failed=1
  fi
fi

# ThreadSanitizer sees OpenMP's own synchronisation only through the
# runtime's tool library (libarcher), so clang's libomp is used.
if [[ "${TERVA_CHECKED:-1}" != 0 && "${TERVA_TSAN:-1}" != 0 ]]; then
  archer="$(llvm-config --libdir)/libarcher.so"
  tsan="${TERVA_TSAN_DIR:-$here/build-tsan}"
  if CXX=clang++ cmake -S "$here" -B "$tsan" -DCMAKE_BUILD_TYPE=Tsan -DTERVA_TSAN=ON -DTERVA_WERROR=ON \
       -DTERVA_BUILD_TESTS=ON &&
     cmake --build "$tsan" -j "$jobs"; then
    stage "clang build"
    log="$tsan/tsan-run.log"
    status=0
    (cd "$tsan/tests" && TERVA_TEST_DATA="$here/tests" OMP_TOOL_LIBRARIES="$archer" \
       TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/scripts/tsan.supp" \
       ./test_reactmod --gtest_filter='KestrimRMCoupled.*:KestrimRMRunCells*:RmClientRoad.*:HandleRegistries.*:RelaxedKinetics.CellsShared*:KestrimRMRateMessages.*') \
      >"$log" 2>&1 || status=$?
    summary+=("clang build under ThreadSanitizer: $(counts gtest "$log" "$status")")
    if [[ $status != 0 ]]; then
      failed=1
      echo "== The ThreadSanitizer run failed (status $status); the end of $log:"
      tail -n 200 "$log"
    fi
    stage "ThreadSanitizer run"
  else
    summary+=("clang build: the build failed; no tests run")
    failed=1
  fi
fi

echo "== Results"
for line in "${summary[@]}"; do echo "   $line"; done
if [[ $failed == 0 ]]; then
  echo "== Verdict: PASSED: every build and its tests, in $((SECONDS - started)) s"
else
  echo "== Verdict: FAILED: see the lines above"
fi
exit "$failed"
