#!/bin/sh
# Rebuilds bmcompare.dat, the reference devices that Benchmark's comparison
# page shows, from real runs of Benchmark on this machine under conditions
# that make it slower or faster in a way a person can name. Every entry is
# one full run on a fresh headless device; its name says the condition.
#
#   benchmark/data/make_bmcompare.sh BUILD [OUTPUT] [CHECKED_BUILD]
#
# BUILD is a build folder of the suite (build-o2: a Release build). OUTPUT
# defaults to bmcompare.dat beside this script. CHECKED_BUILD, a build with
# the sanitizers (build-test), adds the entry of a slower device: the same
# machine running code that is unoptimised and checks every memory access. Each run's twelve test times
# are printed from its debug log ("Results: ..."). The command fails when an
# entry scores 0 or 10 in every category: such an entry tells a reader
# nothing but that the scale ended.
#
# CPU quotas: a cgroup's cpu.max (cgroup v2) or cpu.cfs_quota_us (the v1 cpu
# controller) where /sys/fs/cgroup lets us make one, with the shortest budget
# the kernel takes (1 ms) in a period as short as the percentage allows
# (2 ms for 50 %, 4 ms for 25 %), where a 100 ms period lets a whole run
# pass inside one period's budget. A take longer than the budget meets the
# quota; a shorter one may still pass inside a budget (Benchmark keeps each
# test's lowest take), so a quota shows most in the longest tests (CPU #2,
# STO #1); 75 % and 50 % hardly showed once the takes went in rounds, so the
# entries are 25 % and 10 %. Without either, the run
# shares one core with a busy loop (taskset) instead, and its name says so.
# The device lives in a disk folder (mktemp -d under TMPDIR or /tmp) except
# for the tmpfs entry, which puts it in /dev/shm.
set -eu

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_device.sh"
output=${2:-$here/bmcompare.dat}
checked=""
[ -z "${3:-}" ] || checked=$(cd "$3" && pwd)
work=$(mktemp -d)
shm=$(mktemp -d /dev/shm/zestaro-bm.XXXXXX)
group=""
trap 'rm -rf "$work" "$shm"; [ -z "$group" ] || rmdir "$group" 2>/dev/null || true' EXIT

# run NAME BUILD SIZE FOLDER PREFIX...: one run on a new device of the
# screen size SIZE (WxH) in FOLDER, Benchmark started through PREFIX
# (taskset, the quota wrapper, ...).
run() {
    name=$1 from=$2 size=$3 place=$4
    shift 4
    device=$place/device
    rm -rf "$device"
    bench_device "$from" "$device" "$size"
    DISPLAY=$(cat "$device/display") "$@" "$device/root/Program Files/Zestaro/Benchmark.exe" -run &
    pid=$!
    log=$device/root/ZT.benchmark.txt
    i=0
    until grep -q "Morquill Software" "$log" 2>/dev/null; do
        i=$((i + 1))
        [ $i -lt 6000 ] || { echo "no result for $name" >&2; exit 1; }
        sleep 0.1
    done
    grep "Results: " "$log" | sed "s/^/$name: /"
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    "$from/tools/zdevice/zdevice" stop >/dev/null || true
    "$build/tools/bmresults/bmresults" add "$output" "$name" \
        "$device/root/Program Files/Zestaro/benchmark.dat" >/dev/null
}

# A quota's budget per period in microseconds: the kernel's shortest.
budget=1000

# A busy loop that holds CPU 0 while a run shares it.
hog() {
    taskset -c 0 sh -c 'while :; do :; done' &
    hog_pid=$!
}

# quota PERCENT: makes the cgroup that holds a run to PERCENT of one core;
# prints the way it took ("cpu.max", "cfs") or nothing when it cannot.
quota() {
    group=""
    rmdir /sys/fs/cgroup/zestaro-bmcompare /sys/fs/cgroup/cpu/zestaro-bmcompare 2>/dev/null || true
    if [ -w /sys/fs/cgroup/cgroup.subtree_control ] &&
        grep -qw cpu /sys/fs/cgroup/cgroup.controllers 2>/dev/null &&
        mkdir /sys/fs/cgroup/zestaro-bmcompare 2>/dev/null; then
        group=/sys/fs/cgroup/zestaro-bmcompare
        echo "$budget $((budget * 100 / $1))" >"$group/cpu.max" && echo cpu.max && return
    elif [ -d /sys/fs/cgroup/cpu ] && mkdir /sys/fs/cgroup/cpu/zestaro-bmcompare 2>/dev/null; then
        group=/sys/fs/cgroup/cpu/zestaro-bmcompare
        echo "$((budget * 100 / $1))" >"$group/cpu.cfs_period_us" &&
            echo "$budget" >"$group/cpu.cfs_quota_us" && echo cfs && return
    fi
    [ -z "$group" ] || rmdir "$group" 2>/dev/null || true
    group=""
}

# A run under a CPU quota of PERCENT, or beside a busy loop where no cgroup
# can be made here.
quota_run() {
    way=$(quota "$1")
    if [ -n "$way" ]; then
        group=$( [ "$way" = cpu.max ] && echo /sys/fs/cgroup/zestaro-bmcompare ||
            echo /sys/fs/cgroup/cpu/zestaro-bmcompare)
        run "Build server, CPU quota $1 % of one core" "$build" 240x320 "$work" \
            sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$group"
        rmdir "$group" 2>/dev/null || true
        group=""
    else
        echo "no writable cgroup: a busy loop shares one core instead of a $1 % quota" >&2
        hog
        run "Build server, one core shared with a busy loop" "$build" 240x320 "$work" taskset -c 0
        kill $hog_pid
    fi
}

rm -f "$output"
run "Build server, 2 cores, disk" "$build" 240x320 "$work" env
run "Build server, device on tmpfs" "$build" 240x320 "$shm" env
run "Build server, VGA screen 480x640" "$build" 480x640 "$work" env
run "Build server, small screen 176x220" "$build" 176x220 "$work" env
quota_run 25
quota_run 10
hog
run "Build server, one core shared with a busy loop" "$build" 240x320 "$work" taskset -c 0
kill $hog_pid
if [ -n "$checked" ]; then
    ASAN_OPTIONS=detect_leaks=0 run "Build server, unoptimised memory-checked build" "$checked" \
        240x320 "$work" env
else
    echo "no CHECKED_BUILD: no entry for the memory-checked build" >&2
fi
shown=$("$build/tools/bmresults/bmresults" show "$output")
echo "$shown"

# An entry at the end of the scale in every category fails the command.
# Each line of bmresults show ends with the entry's category scores
# ("... CPU 5.12  RAM 4.80 ...").
printf '%s\n' "$shown" | python3 -c '
import sys
bad = []
count = 0
for line in sys.stdin:
    count += 1
    fields = line.split()
    scores = [float(s) for s in fields[-7::2]]
    if all(s <= 0.0 for s in scores) or all(s >= 10.0 for s in scores):
        bad.append(line.split("  ")[0])
if bad:
    sys.exit("entries at the end of the scale in every category: " + ", ".join(bad))
print("%d entries, none at the end of the scale in every category" % count)
'

