#!/usr/bin/env bash
# Runs a headless device for SECONDS (default 60) with the monitor, Zestaro on
# its task page and fixture programs starting and ending every few hundred
# milliseconds, and checks that the long-lived programs do not grow: resident
# memory, open descriptors, threads and X resources of each. Fails (exit 1)
# when a figure at the end is beyond its tolerance over the figure after the
# warm-up. Uses the build in $ZESTARO_BUILD (default build-o2, else build).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${ZESTARO_BUILD:-}"
if [ -z "$build" ]; then
  for candidate in build-o2 build build-test; do
    if [ -x "$candidate/tools/zdevice/zdevice" ]; then build="$candidate"; break; fi
  done
fi
for program in tools/zdevice/zdevice tools/install/zinstall tools/fixture/zfixture \
               tests/programs/xresources; do
  if [ ! -x "$build/$program" ]; then
    echo "soak: $build/$program is not built"
    exit 1
  fi
done

# Tolerances: what a program may add between the warm-up and the end.
rss_kb_extra=3072 # plus 10 % of the warm-up figure
fd_extra=2
thread_extra=1
xres_extra=10

device="$(mktemp -d "${TMPDIR:-/tmp}/zestaro-soak-XXXXXX")"
export ZESTARO_DEVICE="$device"
unset DISPLAY
zdevice="$build/tools/zdevice/zdevice"
# The monitor re-reads and re-applies every second instead of every 20.
export ZESTARO_MONITOR_PERIOD_MS=1000
cleanup() {
  "$zdevice" stop >/dev/null 2>&1 || true
  rm -rf "$device"
}
trap cleanup EXIT

"$build/tools/install/zinstall" >/dev/null
mkdir -p "$device/root/Program Files/Test"
cp "$build/tools/fixture/zfixture" "$device/root/Program Files/Test/fixture.exe"
"$zdevice" start --headless >/dev/null
eval "$("$zdevice" env)" # DISPLAY and XAUTHORITY of the device

wait_window() { # CLASS: up to 30 s
  for _ in $(seq 300); do
    if "$zdevice" windows | grep -q "	$1	"; then return 0; fi
    sleep 0.1
  done
  echo "soak: no window of class $1"
  exit 1
}

monitor=$("$zdevice" run '\Program Files\Zestaro\ZestaroMonitor.exe')
wait_window ZESTAROMONITOR
zestaro=$("$zdevice" run '\Program Files\Zestaro\Zestaro.exe')
wait_window ZESTARO
# A message round trip: Zestaro's loop runs and takes keys.
"$zdevice" send ZESTARO Zestaro "Soak Sync" >/dev/null || true
"$zdevice" key Return # the first main-menu item: the task page
shell=$(pgrep -f -n "$device/root/Windows/shell32.exe" || true)

declare -A name=([$zestaro]=Zestaro [$monitor]=ZestaroMonitor)
if [ -n "$shell" ]; then name[$shell]=shell32; fi

# One line per watched program: pid rss_kb fds threads xresources.
sample() {
  local xres
  xres="$("$build/tests/programs/xresources" 2>/dev/null || true)"
  for pid in "${!name[@]}"; do
    if [ ! -d "/proc/$pid" ]; then
      echo "soak: ${name[$pid]} ($pid) has ended"
      exit 1
    fi
    local rss fds threads res
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")
    fds=$(ls "/proc/$pid/fd" | wc -l)
    res=$(awk -v p="$pid" '$1 == p {print $2; exit}' <<<"$xres")
    echo "$pid $rss $fds $threads ${res:-0}"
  done
}

# Fixture programs start and end beside them for the whole run.
churn() {
  local n=0
  while true; do
    n=$((n + 1))
    pid=$("$zdevice" run '\Program Files\Test\fixture.exe' --window "Soak$n" "Soak $n" \
          2>/dev/null || true)
    sleep 0.3
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    sleep 0.1
  done
}
churn &
churner=$!
trap 'kill $churner 2>/dev/null || true; cleanup' EXIT

warmup=$((seconds / 6 > 10 ? seconds / 6 : 10))
sleep "$warmup"
before="$(sample)"
sleep $((seconds > warmup ? seconds - warmup : 1))
# The end figure is the smallest of three samples: growth that stays.
after1="$(sample)"; sleep 1; after2="$(sample)"; sleep 1; after3="$(sample)"
kill "$churner" 2>/dev/null || true

failed=0
printf "soak: %-15s %12s %12s %8s %8s %8s %8s %6s %6s\n" program rss_kb_before rss_kb_after \
  fds_b fds_a thr_b thr_a xres_b xres_a
while read -r pid rss fds threads res; do
  read -r _ rss1 fds1 thr1 res1 <<<"$(grep "^$pid " <<<"$after1")"
  read -r _ rss2 fds2 thr2 res2 <<<"$(grep "^$pid " <<<"$after2")"
  read -r _ rss3 fds3 thr3 res3 <<<"$(grep "^$pid " <<<"$after3")"
  min() { printf "%s\n" "$@" | sort -n | head -1; }
  rssA=$(min "$rss1" "$rss2" "$rss3"); fdsA=$(min "$fds1" "$fds2" "$fds3")
  thrA=$(min "$thr1" "$thr2" "$thr3"); resA=$(min "$res1" "$res2" "$res3")
  printf "soak: %-15s %12s %12s %8s %8s %8s %8s %6s %6s\n" "${name[$pid]}" "$rss" "$rssA" \
    "$fds" "$fdsA" "$threads" "$thrA" "$res" "$resA"
  if [ "$rssA" -gt $((rss + rss / 10 + rss_kb_extra)) ]; then
    echo "soak: ${name[$pid]} memory grew from $rss kB to $rssA kB"; failed=1
  fi
  if [ "$fdsA" -gt $((fds + fd_extra)) ]; then
    echo "soak: ${name[$pid]} descriptors grew from $fds to $fdsA"; failed=1
  fi
  if [ "$thrA" -gt $((threads + thread_extra)) ]; then
    echo "soak: ${name[$pid]} threads grew from $threads to $thrA"; failed=1
  fi
  if [ "$resA" -gt $((res + xres_extra)) ]; then
    echo "soak: ${name[$pid]} X resources grew from $res to $resA"; failed=1
  fi
done <<<"$before"
if [ "$failed" -eq 0 ]; then
  echo "soak: nothing grew over $seconds s (tolerances: memory 10 % + $rss_kb_extra kB," \
       "descriptors $fd_extra, threads $thread_extra, X resources $xres_extra)"
fi
exit "$failed"
