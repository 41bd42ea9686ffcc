#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test in the normal build and in the
# address+undefined and thread sanitizer builds. VANTREL_TEST_BUILDS picks the builds
# (default "normal address thread"). The fuzz targets' kept inputs run in every build; fresh
# fuzzing finds new inputs at random, so it runs only when asked: VANTREL_FUZZ_SECONDS=N fuzzes
# every target N seconds afterwards (scripts/fuzz.sh, needs clang).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
status=0
for variant in ${VANTREL_TEST_BUILDS:-normal address thread}; do
  echo "== $variant build"
  dir=$(bash scripts/build.sh "$variant")
  ctest --test-dir "$dir" --output-on-failure -j2 || status=1
done
fuzz_seconds=${VANTREL_FUZZ_SECONDS:-0}
if [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzz targets, $fuzz_seconds s each"
  bash scripts/fuzz.sh all "$fuzz_seconds" || status=1
fi
exit $status
