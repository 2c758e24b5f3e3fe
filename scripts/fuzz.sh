#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for SECONDS
# (default 20), two at a time, starting from its seed corpus in
# tests/fuzz/corpus/<target>. What the runs add to a corpus stays in
# build-fuzz/corpus; a crash leaves its input in build-fuzz/crashes and
# fails the script. With --build it only builds them (scripts/test.sh builds
# them while the -O2 build's tests run).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build=build-fuzz
CXX=clang++ cmake -S tests/fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"
if [ "$seconds" = "--build" ]; then exit 0; fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The system libraries' process-wide caches (fonts, X) are not leaks.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
mkdir -p "$build/crashes" "$build/logs"
targets=()
for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done

run() {
  local target="$1"
  mkdir -p "$build/corpus/$target"
  if "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/crashes/$target-" \
      "$build/corpus/$target" "tests/fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1; then
    echo "fuzz: $target: $(grep -o 'Done [0-9]* runs' "$build/logs/$target.log" | tail -1)"
  else
    echo "fuzz: $target FAILED, see $build/logs/$target.log and $build/crashes/"
    tail -30 "$build/logs/$target.log"
    return 1
  fi
}

failed=0
running=0
for target in "${targets[@]}"; do
  run "$target" &
  running=$((running + 1))
  if [ "$running" -ge 2 ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
