#!/bin/sh
# Rebuilds bmcompare.dat, the reference devices that Benchmark's comparison
# page shows, from real runs of Benchmark on this machine under stated
# conditions. Every entry is one full run on a fresh headless device; its
# name says the condition.
#
#   benchmark/data/make_bmcompare.sh BUILD [OUTPUT]
#
# BUILD is a build folder of the suite (a Release build for the shipped
# file; a sanitizer build runs as one of the conditions when SANITIZED names
# such a folder). OUTPUT defaults to bmcompare.dat beside this script. Each
# run's twelve test times are printed from its debug log ("Results: ...").
set -eu

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
output=${2:-$here/bmcompare.dat}
sanitized=${SANITIZED:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME BUILD SIZE PREFIX...: one run on a new device of the screen size
# SIZE (WxH), Benchmark started through PREFIX (taskset, nice, ...).
run() {
    name=$1 from=$2 size=$3
    shift 3
    device=$work/device
    rm -rf "$device"
    export ZESTARO_DEVICE="$device"
    "$from/tools/install/zinstall" >/dev/null
    sed -i "s/^screen *=.*//" "$device/profile.ini"
    printf 'screen = %s\n' "$size" >>"$device/profile.ini"
    "$from/tools/zreg/zreg" set 'HKLM\Software\Morquill\Zestaro' EnableDebug dword 1
    "$from/tools/zdevice/zdevice" start --headless >/dev/null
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

# A busy loop that holds CPU 0 while a run shares it.
hog() {
    taskset -c 0 sh -c 'while :; do :; done' &
    hog_pid=$!
}

rm -f "$output"
run "2-core build server" "$build" 240x320 env
run "2-core build server, VGA screen" "$build" 480x640 env
run "Build server, one core" "$build" 240x320 taskset -c 0
hog
run "Build server, one core shared with a busy loop" "$build" 240x320 taskset -c 0
kill $hog_pid
run "Build server, lowest priority (nice 19)" "$build" 240x320 nice -n 19
if [ -n "$sanitized" ]; then
    run "Build server, sanitizer build" "$(cd "$sanitized" && pwd)" 240x320 env
fi
"$build/tools/bmresults/bmresults" show "$output"
