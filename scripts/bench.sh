#!/usr/bin/env bash
# Builds the suite at -O2 in its own folder (build-bench), runs the speed
# programs of tests/bench and prints one table: each figure of the suite
# beside its anchor measured in the same run, their ratio and the target.
# The table of a full run is also written to docs/performance.md; a quick
# one's to build-bench/bench-results/performance.md.
#
# Usage: scripts/bench.sh [--quick]   (--quick leaves out the 60 s idle run;
# every run marks the ratios that another run could find more than 5 % away)
# Installs what is missing first (setup.sh: what the tests need, Google
# Benchmark too). On 2 cores shared with other work the runs take about 9
# minutes after the build, about 8 with --quick.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: scripts/bench.sh [--quick]" >&2; exit 2 ;;
esac

./setup.sh # what a fresh machine lacks
started=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZESTARO_SANITIZE=OFF \
  -DZESTARO_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 >/dev/null

out="$build/bench-results"
rm -rf "$out"
mkdir -p "$out"
failed=0
# Pairs that wait for other processes (a send, a refresh, a start) run on one
# core, with every process they start: where the scheduler places the
# processes of a round trip, on one core or across two, changes its time by a
# third from one run to the next, and on one core the figure and its anchor
# always travel alike.
core=$(($(nproc) - 1))
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$core"); fi
# Every program runs, with all it starts, at the same addresses each time
# (address-space randomisation off for them, where the system allows it).
# Where a process's buffers lay decided a figure for the whole life of the
# process: the page's paint took either 0.15 or 0.21 ms, and the window's
# fills came out 0.86 to 1.20 times their anchor, from one process to the
# next; at fixed addresses ten processes agreed within 3 %.
layout=random
fixed=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  layout=fixed
  fixed=(setarch "$(uname -m)" -R)
fi
# With at=K before it, the program writes NAME.K.json (at=1: NAME.json), and
# the table takes the median of all of NAME's processes.
run() { # program filter [pinned|unpinned [results]] (results: the name of its files)
  local program=$1 filter=$2 prefix=("${fixed[@]}") name=${4:-$1} file
  if [ "${3:-}" = pinned ]; then prefix+=("${pin[@]}"); fi
  echo "bench: $program ($filter)${at:+ at moment $at}" >&2
  file=$name
  if [ "${at:-1}" -gt 1 ]; then file=$name.$at; fi
  if ! "${prefix[@]}" "$build/tests/bench/$program" --benchmark_filter="$filter" \
      --benchmark_out="$out/$file.json" --benchmark_out_format=json \
      >"$out/$file.txt" 2>"$out/$file.err"; then
    echo "bench: $file failed (see $out/$file.err)" >&2
    failed=1
  fi
  # A benchmark that skipped itself with an error, or a filter that matched
  # nothing, leaves its rows unmeasured.
  if grep -q '"error_occurred": true' "$out/$file.json" 2>/dev/null; then
    echo "bench: $file: a benchmark stopped with an error (see $out/$file.json)" >&2
    failed=1
  elif ! grep -q '"run_name"' "$out/$file.json" 2>/dev/null; then
    echo "bench: $file: no benchmark matched $filter" >&2
    failed=1
  fi
}

# The page's paint and the window's fills, bound by the core's own work,
# moved with the machine from one minute to the next by up to a fifth, while
# their plain anchors moved less: they are taken at seven moments through
# the run, one process each, and the table takes the median of the seven.
# A change of the machine during the run then widens their band in the
# table, where one burst of processes would have shown a steady, moved figure.
moment() { # K
  at=$1 run tuner_bench '^BM_PaintInTurn(/|$)' pinned tuner_paint
  at=$1 run window_dc_bench '^BM_Fill300(InTurn|EachShownInTurn)(/|$)' pinned
}

idle='|IdleMonitor'
if [ "$quick" = 1 ]; then idle=''; fi
# A name is followed by its arguments and options ("/iterations:200") or ends.
# Each figure is taken in turn with its anchor in one benchmark ("InTurn",
# tests/bench/in_turn.h), so that the machine's load falls on both alike.
run tasks_bench "^(StartToApplied$idle)(/|\$)"
moment 1
run tasks_bench '^MonitorRefreshInTurn(/|$)' pinned tasks_refresh
run taskops_bench '^BM_PriorityTapInTurn(/|$)' pinned
moment 2
run cpu_bench '^BM_CpuFigureHalfCore(/|$)'
run window_bench '^BM_SendBesidePingPong(/|$)' pinned
moment 3
run tuner_bench '^BM_StartToFirstPaint(/|$)' pinned
moment 4
run gdi_bench '^BM_LoadJpegInTurn(/|$)'
# On the disk, ext4 writes a file that was cut short and written again out
# when it is closed, and the disk's latency fell on the pairs unevenly: the
# snapshots are written to a memory filesystem, as the trees below are.
TMPDIR=/dev/shm run benchmark_bench '^BM_SnapshotEncodeInTurn(/|$)'
run support_bench '^BM_RegistryReadInTurn(/|$)'
moment 5
# The trees are deleted on a memory filesystem: on the disk the journal's
# commits fell on some pairs and not on others. The closing of 30 programs
# runs there too (its device's log and registry), and on one core: its
# programs wake and end together, and their spread over two cores moved
# the pairs apart.
TMPDIR=/dev/shm run tweaks_bench '^BM_DeleteBrowserFiles(/|$)'
moment 6
TMPDIR=/dev/shm run tweaks_bench '^BM_CloseAllApps(/|$)' pinned tweaks_close
run filebrowser_bench '^BM_OpenFolderInTurn(/|$)' pinned
# Thirty devices started at once on both cores, as a person starts them side
# by side; their folders on the memory filesystem, as the trees above.
TMPDIR=/dev/shm run devices_bench '^BM_ThirtyDevicesStart(/|$)'
run desktop_bench '^BM_Desktop(StartToApplied|StartToFirstPaint)(/|$)' pinned
moment 7

python3 - "$out" "$started" "$load_before" "$quick" "$layout" <<'PY'
import json, os, platform, sys, time
folder, started, load_before, quick, layout = sys.argv[1:6]
model = "?"
try:
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
except OSError:
    pass
with open(folder + "/run.json", "w") as f:
    json.dump({"date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
               "machine": f"{os.cpu_count()} cores ({model}), {platform.system()} {platform.release()}",
               "seconds": int(time.time()) - int(started),
               "load_before": load_before,
               "load_after": " ".join(open("/proc/loadavg").read().split()[:3]),
               "quick": quick == "1",
               "layout": layout}, f)
PY

page=docs/performance.md
if [ "$quick" = 1 ]; then page="$out/performance.md"; fi
python3 scripts/bench_table.py "$out" "$page"
exit "$failed"
