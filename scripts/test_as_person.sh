#!/usr/bin/env bash
# Runs the priority tests end to end as a person who is not root, with the
# build in BUILD_DIR:
#   1. without the right: a raise on the task page is refused and told (one
#      message box, one monitor line), nothing changes on the threads and no
#      change line is logged;
#   2. with the right granted by root (zinstall --allow-priorities): level 2
#      is nice -5 on every thread of the person's program, while a program
#      of the same name run by root keeps its level;
#   3. after zinstall --revoke-priorities: refused again, nothing changes.
# Run by root it uses the system user "zestaro-person" (made when missing)
# through setpriv; run by a person it runs as that person and leaves out
# the cases that need root (2 and 3).
#
# The monitor that holds the right is made non-dumpable by the kernel, where
# LeakSanitizer cannot stop its threads: in case 2 and 3 leak checks are off
# for the programs of the device (AddressSanitizer and UBSan stay on).
set -euo pipefail
build="$(cd "${1:?usage: test_as_person.sh BUILD_DIR}" && pwd)"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
started=$SECONDS
say() { echo "test_as_person: $*"; }
fail() { echo "test_as_person: FAILED: $*" >&2; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
  person=zestaro-person
  if ! id "$person" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$person"
  fi
  person_uid="$(id -u "$person")"
  person_gid="$(id -g "$person")"
  as_root=1
else
  person="$(id -un)"
  person_uid="$(id -u)"
  person_gid="$(id -g)"
  as_root=0
fi

# A folder for the person's devices on a file system where the kernel
# honours file capabilities (not mounted nosuid).
work=""
for base in "${TMPDIR:-/tmp}" /var/tmp "$build"; do
  [ -d "$base" ] || continue
  if findmnt -no OPTIONS --target "$base" | tr ',' '\n' | grep -qx nosuid; then continue; fi
  work="$(mktemp -d "$base/zestaro-person-XXXXXX")"
  break
done
[ -n "$work" ] || fail "no folder off a nosuid mount for the person's devices"
chown "$person_uid:$person_gid" "$work"
chmod 0755 "$work"

# The build and source trees carry their absolute paths into the programs,
# so they are used where they lie: a folder above them that the person may
# not enter gets the search bit for others while the tests run, and gets
# its old mode back at the end.
restore=()
cleanup() {
  set +e # every step, whatever the one before did
  for entry in "${restore[@]}"; do chmod "${entry%%:*}" "${entry#*:}"; done
  if [ -n "${device:-}" ] && [ -f "$device/display" ]; then
    as_person "$build/tools/zdevice/zdevice" --device "$device" stop >/dev/null 2>&1
  fi
  if [ -n "${namesake:-}" ]; then kill "$namesake" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A gtest program run as the person that must run its tests, not skip them.
gtest_as_person() {
  local out
  out="$(as_person "$@" --gtest_brief=1 2>&1)" || { echo "$out"; fail "$*"; }
  if echo "$out" | grep -q '^\[  SKIPPED \]' || ! echo "$out" | grep -q '^\[  PASSED  \]'; then
    echo "$out"; fail "skipped: $*"
  fi
}

as_person() {
  if [ "$as_root" -eq 1 ]; then
    setpriv --reuid="$person_uid" --regid="$person_gid" --clear-groups --reset-env -- \
      env HOME="$work" TMPDIR="$work" PATH="/usr/local/bin:/usr/bin:/bin" \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
      UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$@"
  else
    env TMPDIR="$work" "$@"
  fi
}

if [ "$as_root" -eq 1 ]; then
  for tree in "$build" "$source_dir"; do
    dir="$tree"
    while [ "$dir" != "/" ]; do
      dir="$(dirname "$dir")"
      if ! as_person test -x "$dir"; then
        restore+=("$(stat -c %a "$dir"):$dir")
        chmod o+x "$dir"
      fi
    done
  done
  for needed in "$build/tests/taskops_test" "$build/tools/install/zinstall" \
                "$build/tools/zdevice/zdevice" "$source_dir/tuner/skin/help.html"; do
    as_person test -r "$needed" ||
      fail "$person cannot read $needed: make the build and source trees readable for others (umask 022)"
  done
fi

# 1. Without the right.
say "as $person without the right to raise priorities"
gtest_as_person "$build/tests/taskops_test" \
  --gtest_filter='TaskPage.WithoutTheRight*:TaskPage.ASaveThatFails*'
gtest_as_person "$build/tests/tasks_test" --gtest_filter='TasksTest.SaveOnAReadOnly*'

if [ "$as_root" -eq 0 ]; then
  say "not root: the cases with the right granted are left out"
  say "the case without the right passed"
  exit 0
fi

zdevice="$build/tools/zdevice/zdevice"
device="$work/device"
monitor_log="$device/root/ZT.mon.txt"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# The nice values of every thread of a process, one line.
nices() { ps -L -o nice= -p "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
all_at() { local n; n="$(nices "$1")"; [ -n "$n" ] && [ -z "$(echo "$n" | tr ' ' '\n' | grep -vx -- "$2")" ]; }
wait_for() { # seconds, command...
  local limit=$(( $1 * 10 )); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# A device of the person's with the fixture program of the person's, and a
# program of root's by the same name on the same display; Settings.db holds
# fixture.exe at level 2. The monitor is started by the person, and its
# refresh is asked for as Zestaro asks.
start_device() {
  as_person "$zdevice" --device "$device" start --headless >/dev/null
  as_person mkdir -p "$device/root/Program Files/Test"
  as_person cp "$build/tools/fixture/zfixture" "$device/root/Program Files/Test/fixture.exe"
  as_person python3 -c '
import struct, sys
def field(text, units): return text.encode("utf-16-le")[:2 * units].ljust(2 * units, b"\0")
record = (field("Fixture", 20) + field("fixture.exe", 20) +
          field("\\Program Files\\Test\\fixture.exe", 260) + struct.pack("<h", 2))
open(sys.argv[1], "wb").write(struct.pack("<H", 1) + record)
' "$device/root/Program Files/Zestaro/Settings.db"
  person_app="$(as_person "$zdevice" --device "$device" run '\Program Files\Test\fixture.exe' \
    --log "$work/person.log" --threads 2 --window FIXTURE Fixture)"
  # The display's name and, when it has one, its authority file.
  local display auth=()
  display="$(cat "$device/display")"
  [ -f "$device/xauthority" ] && auth=(XAUTHORITY="$device/xauthority")
  env DISPLAY="$display" "${auth[@]}" "$device/root/Program Files/Test/fixture.exe" \
    --log "$work/root.log" --threads 2 --window FIXTURE Fixture >/dev/null 2>&1 &
  namesake=$!
  wait_for 20 grep -qs ready "$work/person.log" || fail "the person's fixture did not start"
  wait_for 20 grep -qs ready "$work/root.log" || fail "root's fixture did not start"
  as_person "$zdevice" --device "$device" run '\Program Files\Zestaro\ZestaroMonitor.exe' >/dev/null
  wait_for 20 grep -qs "^Window: " "$monitor_log" ||
    fail "the monitor did not start (a program holding a file capability runs in secure mode)"
  as_person "$zdevice" --device "$device" send ZESTAROMONITOR ZestaroMonitor "Zestaro Refresh" \
    >/dev/null || fail "the monitor gave no answer"
}
stop_device() {
  kill "$namesake" 2>/dev/null; wait "$namesake" 2>/dev/null || true
  namesake=""
  as_person "$zdevice" --device "$device" stop >/dev/null
  rm -f "$monitor_log" "$work/person.log" "$work/root.log"
}
monitor_pid() { ps -u "$person_uid" -o pid=,args= | awk '/ZestaroMonitor.exe/ {print $1; exit}'; }

as_person "$build/tools/install/zinstall" --device "$device" >/dev/null
as_person "$build/tools/zreg/zreg" --device "$device" \
  set 'HKLM\Software\Morquill\Zestaro' EnableDebug dword 1 >/dev/null

# 2. With the right.
say "as $person with the right granted by root"
out="$(as_person "$build/tools/install/zinstall" --device "$device" --allow-priorities 2>&1)" &&
  fail "an ordinary user was granted the right: $out"
echo "$out" | grep -q "needs root" || fail "no clear refusal for an ordinary user: $out"
"$build/tools/install/zinstall" --device "$device" --allow-priorities >/dev/null
start_device
mon="$(monitor_pid)"
grep -q '^CapEff:	0000000000800000$' "/proc/$mon/status" ||
  fail "the monitor holds more or less than CAP_SYS_NICE: $(grep Cap "/proc/$mon/status")"
grep -q '^CapInh:	0000000000000000$' "/proc/$mon/status" || fail "the monitor passes rights on"
grep -q '^CapAmb:	0000000000000000$' "/proc/$mon/status" || fail "the monitor passes rights on"
all_at "$person_app" -5 || fail "the person's program is not at nice -5: $(nices "$person_app")"
all_at "$namesake" 0 || fail "root's program of the same name changed: $(nices "$namesake")"
grep -qF "CHANGE: set priority fixture.exe 2" "$monitor_log" || fail "no change line"
grep -qF "CHANGE refused: fixture.exe 2: permission denied" "$monitor_log" ||
  fail "root's program was not refused in the log"
stop_device
# The raise tapped on the task page, with a granted copy of the monitor that
# belongs to the person (a link to it keeps the capability).
mkdir "$work/granted"
cp "$build/monitor/ZestaroMonitor" "$work/granted/ZestaroMonitor.exe"
chown "$person_uid:$person_gid" "$work/granted/ZestaroMonitor.exe"
python3 -c 'import os, sys; os.setxattr(sys.argv[1], "security.capability",
    bytes([1, 0, 0, 2, 0, 0, 0x80, 0] + [0] * 12))' "$work/granted/ZestaroMonitor.exe"
gtest_as_person env ZESTARO_GRANTED_MONITOR="$work/granted/ZestaroMonitor.exe" \
  "$build/tests/taskops_test" --gtest_filter='TaskPage.WithTheRight*'

# 3. After the revoke.
say "as $person after the right was taken back"
"$build/tools/install/zinstall" --device "$device" --revoke-priorities >/dev/null
start_device
all_at "$person_app" 0 || fail "the person's program changed without the right: $(nices "$person_app")"
all_at "$namesake" 0 || fail "root's program changed: $(nices "$namesake")"
grep -qF "CHANGE: set priority" "$monitor_log" && fail "a change line without a change"
[ "$(grep -cF "CHANGE refused: fixture.exe 2: permission denied" "$monitor_log")" -eq 2 ] ||
  fail "the refusals are not told once each: $(grep CHANGE "$monitor_log")"
stop_device

say "done in $((SECONDS - started)) s"
say "all three cases passed"
