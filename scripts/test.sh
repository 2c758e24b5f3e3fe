#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: with
# AddressSanitizer and UndefinedBehaviorSanitizer (a finding fails), and
# without them at -O2 as ./scripts/start.sh builds, so that a test holds in
# the build that users run too. Then the Debian package: built, checked,
# installed, tried as a person in and outside its group, and purged. Then
# the fuzz targets and the soak run.
# The -O2 build is made while the sanitizer build's tests run, and the fuzz
# targets while the -O2 build's tests run, each at the lowest priority.
# Each step prints how long it took. Every test runs once: a test that fails
# fails the run, with no second try (scripts/stress.sh repeats the end-to-end
# tests under load to find the ones that fail only now and then).
set -euo pipefail
cd "$(dirname "$0")/.."
./setup.sh
# The compiler cache (when there is one) serves the package's build from the
# -O2 build's compiled files: paths relative to the tree, and no build folder
# in the key (the package's programs are stripped of their debug paths).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
jobs="$(nproc)"
started=$SECONDS
step() { echo "test: $1 ($((SECONDS - started)) s so far)"; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# The speed programs are built and run by scripts/bench.sh in a build of
# their own: here they would only be compiled.
cmake -S . -B build-test -DZESTARO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DZESTARO_BENCHMARKS=OFF \
  >/dev/null
cmake --build build-test -j"$jobs"
step "sanitizer build built"

# A build made while tests run, at the lowest priority: the tests keep the
# cores they ask for, and the build takes what their waits (for windows,
# processes, files) leave idle. Its output goes to a log, shown on failure.
background_pid=""
background_log=""
in_background() { # log command...
  background_log=$1
  shift
  setsid nice -n 19 "$@" >"$background_log" 2>&1 &
  background_pid=$!
}
# A run that stops early ends the build it left running, compilers and all.
trap '[ -z "$background_pid" ] || kill -- -"$background_pid" 2>/dev/null || true' EXIT
wait_background() { # what
  if ! wait "$background_pid"; then
    tail -n 40 "$background_log"
    echo "test: $1 failed (see $background_log)"
    exit 1
  fi
  background_pid=""
}

cmake -S . -B build-o2 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZESTARO_BENCHMARKS=OFF >/dev/null
in_background build-o2/build.log cmake --build build-o2 -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs" --timeout 300)
./scripts/test_as_person.sh build-test
./scripts/test_wayland.sh build-test
step "sanitizer build passed"

wait_background "the -O2 build"
step "-O2 build built"
if [ -x scripts/fuzz.sh ]; then in_background build-o2/fuzz-build.log ./scripts/fuzz.sh --build; fi
(cd build-o2 && ctest --output-on-failure -j"$jobs" --timeout 300)
./scripts/test_as_person.sh build-o2
./scripts/test_wayland.sh build-o2
step "-O2 build passed"

./scripts/test_package.sh build-o2
step "package passed"

if [ -x scripts/fuzz.sh ]; then
  wait_background "the fuzz targets' build"
  ./scripts/fuzz.sh 20
  step "fuzz targets passed"
fi
if [ -x scripts/soak.sh ]; then
  ./scripts/soak.sh 60
  step "soak passed"
fi
