#!/usr/bin/env bash
# Runs the end-to-end tests N times in a row (default 10) while a busy loop
# holds one core, four tests at a time, and prints each test that failed with
# the number of runs it failed in. Exits 1 when any test failed.
#
# The end-to-end tests are the ctest tests labelled "e2e": those of every
# test program that starts a whole device (tests/CMakeLists.txt gives the
# label). Each test still runs once per round: a failure here is a fault to
# trace, in the product or in what the test waits for.
#
#   scripts/stress.sh [N] [--build DIR] [--jobs J] [--tests REGEX]
#
# --build: build-o2 (default, as ./scripts/start.sh builds) or build-test
#   (the sanitizer build); it is configured when new and brought up to date.
# --jobs: tests at a time (default 4).
# --tests: the tests whose names match REGEX (ctest -R) in place of the e2e
#   set, e.g. a single test being traced.
# The logs of each round are kept in DIR/stress/.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=10
build=build-o2
jobs=4
pattern=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build needs a folder}"; shift 2 ;;
    --jobs) jobs="${2:?--jobs needs a number}"; shift 2 ;;
    --tests) pattern="${2:?--tests needs a pattern}"; shift 2 ;;
    [0-9]*) rounds="$1"; shift ;;
    *) echo "usage: $0 [N] [--build build-o2|build-test] [--jobs J] [--tests REGEX]" >&2; exit 2 ;;
  esac
done
case "$rounds" in
  '' | *[!0-9]* | 0) echo "stress: N is a number of rounds from 1" >&2; exit 2 ;;
esac

case "$build" in
  build-test)
    cmake -S . -B build-test -DZESTARO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DZESTARO_BENCHMARKS=OFF \
      >/dev/null
    export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
    export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
    ;;
  build-o2)
    cmake -S . -B build-o2 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZESTARO_BENCHMARKS=OFF >/dev/null
    ;;
  *)
    if [ ! -f "$build/CMakeCache.txt" ]; then
      echo "stress: $build is not a configured build folder" >&2
      exit 2
    fi
    ;;
esac
cmake --build "$build" -j"$(nproc)"

logs="$build/stress"
rm -rf "$logs"
mkdir -p "$logs"

# One core busy the whole time, as on a loaded machine.
sh -c 'while :; do :; done' &
busy=$!
trap 'kill "$busy" 2>/dev/null || true' EXIT

filter=(-L '^e2e$')
if [ -n "$pattern" ]; then
  filter=(-R "$pattern")
fi
declare -A failures=()
failed_rounds=0
started=$SECONDS
for round in $(seq 1 "$rounds"); do
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  round_started=$SECONDS
  if (cd "$build" && ctest "${filter[@]}" -j"$jobs" --timeout 300 --output-on-failure) \
      >"$logs/round-$round.log" 2>&1; then
    echo "stress: round $round of $rounds passed ($((SECONDS - round_started)) s)"
  else
    failed_rounds=$((failed_rounds + 1))
    names=()
    if [ -f "$build/Testing/Temporary/LastTestsFailed.log" ]; then
      # Lines "<number>:<test name>".
      while IFS= read -r line; do
        names+=("${line#*:}")
      done <"$build/Testing/Temporary/LastTestsFailed.log"
    fi
    if [ ${#names[@]} -eq 0 ]; then
      names=("(ctest itself, see $logs/round-$round.log)")
    fi
    for name in "${names[@]}"; do
      failures["$name"]=$((${failures["$name"]:-0} + 1))
    done
    echo "stress: round $round of $rounds FAILED ($((SECONDS - round_started)) s): ${names[*]}"
  fi
done

count=$(cd "$build" && ctest "${filter[@]}" -N | sed -n 's/^Total Tests: //p')
echo "stress: ${count:-?} tests, $rounds rounds, $((SECONDS - started)) s in all (logs in $logs)"
if [ "$failed_rounds" -eq 0 ]; then
  echo "stress: no failure"
  exit 0
fi
echo "stress: failed tests (runs failed of $rounds):"
for name in "${!failures[@]}"; do
  printf '%6d  %s\n' "${failures[$name]}" "$name"
done | sort -k2
exit 1
