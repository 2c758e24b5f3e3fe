#!/usr/bin/env bash
# Start-to-applied latency of a stored program: from the start of a program
# stored at level 2 until every one of its threads runs at nice -5, the
# monitor applying it the moment the program shows its window. Measured for
# a device run by root (the anchor) and for one run by an ordinary user in
# the group zestaro, whose monitor hands over to the installed package's
# (install it first: scripts/package.sh), on the same machine in the same
# run; prints both and their ratio. Needs root.
#   scripts/bench_priority.sh [BUILD_DIR] [RUNS]   (build-o2, 20)
set -euo pipefail
build="$(cd "${1:-build-o2}" && pwd)"
runs="${2:-20}"
[ "$(id -u)" -eq 0 ] || { echo "bench_priority: needs root (it adds a person to the group)" >&2; exit 2; }
[ -x /usr/lib/zestaro/priority/ZestaroMonitor.exe ] ||
  { echo "bench_priority: the zestaro package is not installed" >&2; exit 2; }
person=zestaro-person
id "$person" >/dev/null 2>&1 ||
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$person"
uid="$(id -u "$person")" gid="$(id -g "$person")"
usermod -aG zestaro "$person"
work="$(mktemp -d /var/tmp/zestaro-bench-XXXXXX)"
chmod 0755 "$work"
trap 'rm -rf "$work"; gpasswd -d "$person" zestaro >/dev/null 2>&1 || true' EXIT

# One measured device: $1 "root" or "person".
measure() {
  local who="$1" device="$work/$1"
  local run=()
  if [ "$who" = person ]; then
    mkdir -p "$device"; chown "$uid:$gid" "$device"
    run=(setpriv --reuid="$uid" --regid="$gid" --init-groups --reset-env --
         env HOME="$work" PATH=/usr/bin:/bin)
  fi
  local z=(--device "$device")
  "${run[@]}" "$build/tools/install/zinstall" "${z[@]}" >/dev/null
  "${run[@]}" "$build/tools/zdevice/zdevice" "${z[@]}" start --headless >/dev/null
  "${run[@]}" mkdir -p "$device/root/Program Files/Test"
  "${run[@]}" cp "$build/tools/fixture/zfixture" "$device/root/Program Files/Test/fixture.exe"
  "${run[@]}" python3 -c '
import struct, sys
def field(text, units): return text.encode("utf-16-le")[:2 * units].ljust(2 * units, b"\0")
record = (field("Fixture", 20) + field("fixture.exe", 20) +
          field("\\Program Files\\Test\\fixture.exe", 260) + struct.pack("<h", 2))
open(sys.argv[1], "wb").write(struct.pack("<H", 1) + record)
' "$device/root/Program Files/Zestaro/Settings.db"
  "${run[@]}" "$build/tools/zdevice/zdevice" "${z[@]}" run '\Program Files\Zestaro\ZestaroMonitor.exe' >/dev/null
  for _ in $(seq 100); do
    "${run[@]}" "$build/tools/zdevice/zdevice" "${z[@]}" windows | grep -q ZESTAROMONITOR && break
    sleep 0.1
  done
  "${run[@]}" env DISPLAY="$(cat "$device/display")" python3 -c '
import os, subprocess, sys, time
program, runs = sys.argv[1], int(sys.argv[2])
def all_at(pid, nice):
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
        for tid in tasks:
            stat = open(f"/proc/{pid}/task/{tid}/stat").read()
            if int(stat[stat.rindex(")") + 2:].split()[16]) != nice:
                return False
        return len(tasks) >= 3
    except (OSError, ValueError):
        return False
took = []
for _ in range(runs):
    start = time.monotonic()
    app = subprocess.Popen([program, "--log", "/dev/null", "--threads", "2",
                            "--window", "FIXTURE", "Fixture"])
    while not all_at(app.pid, -5):
        if time.monotonic() - start > 25:
            sys.exit("never applied")
        time.sleep(0.0005)
    took.append((time.monotonic() - start) * 1000)
    app.kill(); app.wait()
took.sort()
print(f"{took[len(took) // 2]:.1f} {sum(took) / len(took):.1f} {took[-1]:.1f}")
' "$device/root/Program Files/Test/fixture.exe" "$runs"
  "${run[@]}" "$build/tools/zdevice/zdevice" "${z[@]}" stop >/dev/null
}

read -r root_median root_mean root_max < <(measure root)
read -r person_median person_mean person_max < <(measure person)
echo "bench_priority: start-to-applied, $runs runs each (ms: median, mean, max)"
echo "  root (anchor)              $root_median $root_mean $root_max"
echo "  person in the group        $person_median $person_mean $person_max"
python3 -c "import sys; print(f'  ratio person/root (median) {float(sys.argv[1]) / float(sys.argv[2]):.2f}')" \
  "$person_median" "$root_median"
