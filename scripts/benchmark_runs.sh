#!/bin/sh
# Runs Benchmark N times in a row on one fresh headless device and prints,
# for every run, the twelve test times (from the "Results:" debug log line)
# and the four scores (read back from benchmark.dat), then each category's
# lowest, highest and median score and median category time, and the
# machine's load average before and after.
#
#   scripts/benchmark_runs.sh BUILD [N] [SIZE]
#
# BUILD is a build folder of the suite (build-o2 for figures worth quoting),
# N the number of runs (10), SIZE the screen (240x320). With REFERENCE=1 the
# script also prints the reference times that the rule in
# benchmark/results.cpp gives for these runs: twice the median category time,
# so that a machine like this one scores 5 and has room both ways.
set -eu

build=$(cd "$1" && pwd)
runs=${2:-10}
size=${3:-240x320}
work=$(mktemp -d)
device=$work/device
trap '"$build/tools/zdevice/zdevice" stop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

. "$(dirname "$0")/../benchmark/data/bench_device.sh"
bench_device "$build" "$device" "$size"
bmresults=$build/tools/bmresults/bmresults
display=$(cat "$device/display")
program="$device/root/Program Files/Zestaro/Benchmark.exe"
log=$device/root/ZT.benchmark.txt
result="$device/root/Program Files/Zestaro/benchmark.dat"
table=$work/runs.txt
: >"$table"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
k=1
while [ $k -le "$runs" ]; do
    rm -f "$result"
    DISPLAY=$display "$program" -run &
    pid=$!
    # The run ends with the closing lines of its list; the k-th results line
    # in the log is this run's.
    i=0
    until [ -s "$result" ] && [ "$(grep -c "Morquill Software" "$log" 2>/dev/null)" -ge $k ]; do
        i=$((i + 1))
        [ $i -lt 6000 ] || { echo "run $k gave no result" >&2; exit 1; }
        sleep 0.05
    done
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    # One line a run: the test times, the category times and the scores, as
    # bmresults gives them from the log line and from benchmark.dat.
    times=$(grep "Results: " "$log" | sed -n "${k}p" | sed 's/.*Results: //; s/ |.*//')
    categories=$("$bmresults" categories "$times" | cut -d' ' -f2 | paste -sd, -)
    # bmresults show ends its line with "CPU a  RAM b  STO c  VID d".
    scores=$("$bmresults" show "$result" | awk '{print $(NF-6), $(NF-4), $(NF-2), $NF}')
    echo "$times $categories $scores" >>"$table"
    k=$((k + 1))
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

# The categories, and how many tests each takes, in test order.
"$bmresults" categories >"$work/categories.txt"
python3 - "$table" "${REFERENCE:-0}" "$work/categories.txt" <<'EOF'
import statistics, sys
categories = [line.split() for line in open(sys.argv[3])]
names = [name for name, _ in categories]
tests = [name + str(k + 1) for name, count in categories for k in range(int(count))]
rows = []
for line in open(sys.argv[1]):
    times, category, *scores = line.split()
    rows.append(([float(t) for t in times.strip(',').split(',')],
                 [float(t) for t in category.split(',')], [float(s) for s in scores]))
print('run ' + ' '.join('%8s' % t for t in tests) + ' | ' + ' '.join('%5s' % n for n in names))
for k, (times, _, scores) in enumerate(rows, 1):
    print('%3d ' % k + ' '.join('%8g' % t for t in times) + ' | ' +
          ' '.join('%5.2f' % s for s in scores))
print()
print('category  lowest  highest  median  spread  median time (ms)')
medians = []
for c, name in enumerate(names):
    scores = [r[2][c] for r in rows]
    medians.append(statistics.median(r[1][c] for r in rows))
    print('%-8s %7.2f %8.2f %7.2f %7.2f %12.3f' % (name, min(scores), max(scores),
          statistics.median(scores), max(scores) - min(scores), medians[-1]))
if sys.argv[2] == '1':
    print()
    print('reference times, twice the median category time (ms): ' +
          ', '.join('%s %.3f' % (n, 2 * m) for n, m in zip(names, medians)))
EOF
