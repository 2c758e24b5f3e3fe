#!/usr/bin/env bash
# Builds the suite at -O2 in its own folder (build-bench), runs the speed
# programs of tests/bench and prints one table: each figure of the suite
# beside its anchor measured in the same run, their ratio and the target.
# The table is also written to docs/performance.md.
#
# Usage: scripts/bench.sh [--quick]   (--quick leaves out the 60 s idle run)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; fi

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZESTARO_SANITIZE=OFF \
  -DZESTARO_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 >/dev/null

out="$build/bench-results"
rm -rf "$out"
mkdir -p "$out"
run() { # name filter
  local name=$1 filter=$2
  "$build/tests/bench/$name" --benchmark_filter="$filter" --benchmark_format=json \
    --benchmark_out="$out/$name.json" --benchmark_out_format=json >/dev/null 2>"$out/$name.err" ||
    echo "bench: $name failed (see $out/$name.err)" >&2
}

run window_bench 'SendMessageToAnotherProcess|XClientMessagePingPong'
run gdi_bench 'BitBltFullScreen|LoadJpeg'
run tuner_bench 'PaintTaskPage'
run support_bench 'ReadMachineValueDword|SqliteStatementAlone'
if [ "$quick" = 1 ]; then
  run tasks_bench 'MonitorRefresh|CpuUsageHalfCore|StartToApplied'
else
  run tasks_bench 'MonitorRefresh|CpuUsageHalfCore|StartToApplied|IdleMonitor'
fi

# The anchor of a refresh: the kernel's own listing of every thread's nice value.
python3 - "$out" <<'PY'
import subprocess, sys, time, json
runs = []
for _ in range(50):
    t = time.perf_counter()
    subprocess.run(["ps", "-eLo", "pid,tid,ni"], stdout=subprocess.DEVNULL, check=True)
    runs.append((time.perf_counter() - t) * 1000)
runs.sort()
json.dump({"ps_ms": runs[len(runs) // 2]}, open(sys.argv[1] + "/ps.json", "w"))
PY

python3 scripts/bench_table.py "$out" docs/performance.md
