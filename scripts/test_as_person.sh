#!/usr/bin/env bash
# Runs the priority tests end to end as a person who is not root, with the
# build in BUILD_DIR:
#   1. without the right: a raise on the task page is refused and told (one
#      message box, one monitor line), nothing changes on the threads and no
#      change line is logged;
#   2. with the right granted by root (zinstall --allow-priorities): level 2
#      is nice -5 on every thread of the person's program, while a program
#      of the same name run by root keeps its level;
#   3. on a desktop of the person's (Xvfb and openbox run by the person, the
#      suite started with zdevice start --desktop while the right is granted):
#      the person's xclock, started after the monitor, is at its stored level
#      at once and closes on "Free memory"; root's xlogo on the same display
#      is neither listed as running, nor re-prioritised, nor asked to close;
#   4. after zinstall --revoke-priorities: refused again, nothing changes.
# Run by root it uses the system user "zestaro-person" (made when missing)
# through setpriv; run by a person it runs as that person and leaves out
# the cases that need root (2, 3 and 4).
#
# The monitor that holds the right is made non-dumpable by the kernel, where
# LeakSanitizer cannot stop its threads: in cases 2 to 4 leak checks are off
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
  if [ -n "${device:-}" ] && { [ -f "$device/display" ] || [ -f "$device/desktop" ]; }; then
    as_person "$build/tools/zdevice/zdevice" --device "$device" stop >/dev/null 2>&1
  fi
  if [ -n "${namesake:-}" ]; then kill "$namesake" 2>/dev/null; fi
  for pid in "${root_app:-}" "${desktop_manager:-}" "${desktop_server:-}"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; fi
  done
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
# The person's own desktop: an Xvfb display of the person's (its cookie in
# the person's file) with openbox, and "zdevice start --desktop" of the
# person's device, whose Settings.db holds xclock and xlogo at level 2.
# Root's xlogo on that display is never listed, re-prioritised or closed;
# the person's xclock, started after the monitor, is at nice -5 at once and
# closes on "Free memory".
desktop_case() {
  local number=90 cookie display xauth="$work/desktop.xauth" gui_log="$device/root/ZT.gui.txt"
  while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
  display=":$number"
  cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  as_person sh -c 'umask 077 && : >"$1"' sh "$xauth"
  as_person xauth -q -f "$xauth" add "$display" . "$cookie"
  # -noreset: without it the server resets when its last client leaves (the
  # xprop that waits for it below), and a client connecting during the reset
  # is refused: openbox then found no display, now and then.
  setpriv --reuid="$person_uid" --regid="$person_gid" --clear-groups --reset-env -- \
    env PATH="/usr/local/bin:/usr/bin:/bin" Xvfb "$display" -screen 0 800x600x24 -nolisten tcp \
    -noreset +extension XTEST -auth "$xauth" >/dev/null 2>&1 &
  desktop_server=$!
  in_desktop() { as_person env DISPLAY="$display" XAUTHORITY="$xauth" "$@"; }
  # Started in the background by exec, so that $! is the program's own pid.
  person_in_desktop=(setpriv --reuid="$person_uid" --regid="$person_gid" --clear-groups
    --reset-env -- env HOME="$work" PATH="/usr/local/bin:/usr/bin:/bin" DISPLAY="$display"
    XAUTHORITY="$xauth")
  wait_for 20 in_desktop xprop -root >/dev/null 2>&1 || fail "the person's display did not start"
  "${person_in_desktop[@]}" openbox >"$work/openbox.log" 2>&1 &
  desktop_manager=$!
  if ! wait_for 20 sh -c "DISPLAY=$display XAUTHORITY=$xauth xprop -root _NET_SUPPORTING_WM_CHECK |
    grep -q 'window id'"; then
    # What openbox said, and whether it still runs: the trace of a start
    # that did not come.
    state=ended
    kill -0 "$desktop_manager" 2>/dev/null && state=running
    fail "openbox did not start on the person's display $display (openbox $state):" \
      "$(tail -c 2000 "$work/openbox.log" 2>/dev/null)"
  fi
  # Root's program on the person's display, stored like the person's.
  DISPLAY="$display" XAUTHORITY="$xauth" xlogo >/dev/null 2>&1 &
  root_app=$!
  python3 -c '
import struct, sys
def field(text, units): return text.encode("utf-16-le")[:2 * units].ljust(2 * units, b"\0")
def record(name): return field(name, 20) + field(name, 20) + field("", 260) + struct.pack("<h", 2)
open(sys.argv[1], "wb").write(struct.pack("<H", 2) + record("xclock") + record("xlogo"))
' "$work/Settings.db"
  as_person cp "$work/Settings.db" "$device/root/Program Files/Zestaro/Settings.db"
  wait_for 20 sh -c "DISPLAY=$display XAUTHORITY=$xauth xwininfo -root -tree | grep -q '\"xlogo\"'" ||
    fail "root's xlogo did not show"
  in_desktop "$zdevice" --device "$device" start --desktop >/dev/null ||
    fail "zdevice start --desktop failed for the person"
  wait_for 20 grep -qs -- "-GetProcessList done" "$gui_log" || fail "Zestaro listed no tasks"
  "${person_in_desktop[@]}" xclock >/dev/null 2>&1 &
  local person_clock=$!
  wait_for 5 all_at "$person_clock" -5 ||
    fail "the person's xclock is not at nice -5: $(nices "$person_clock") $(cat "$monitor_log")"
  grep -qF "START: set priority xclock 2" "$monitor_log" || fail "no start line for xclock"
  all_at "$root_app" 0 || fail "root's xlogo changed: $(nices "$root_app")"
  grep -E "(priority|refused:) xlogo" "$monitor_log" &&
    fail "the monitor touched root's xlogo: $(grep xlogo "$monitor_log")"
  # "Free memory": the memory page, its button, Yes.
  local key
  for key in Down Return; do in_desktop "$zdevice" --device "$device" key "$key" >/dev/null; done
  wait_for 20 grep -qs "currp 2" "$gui_log" || fail "no memory page"
  in_desktop "$zdevice" --device "$device" key Return >/dev/null
  wait_for 20 sh -c "DISPLAY=$display XAUTHORITY=$xauth xwininfo -root -tree | grep -q MessageBox" ||
    fail "Free memory did not ask"
  in_desktop "$zdevice" --device "$device" key Return >/dev/null
  wait_for 20 grep -qs "mem freed" "$gui_log" || fail "Free memory did not end: $(cat "$gui_log")"
  wait_for 10 sh -c "! kill -0 $person_clock 2>/dev/null" || fail "the person's xclock did not close"
  kill -0 "$root_app" 2>/dev/null || fail "root's xlogo was closed"
  # Stored, it has its row; it never runs there.
  grep -qF "[xlogo][running=1]" "$gui_log" && fail "root's xlogo was listed as running"
  grep -qF "will be closed title: xlogo" "$gui_log" && fail "root's xlogo was asked to close"
  grep -qF "[xclock][running=1]" "$gui_log" || fail "the person's xclock was not listed"
  in_desktop "$zdevice" --device "$device" stop >/dev/null || fail "zdevice stop failed"
  kill "$root_app" "$desktop_manager" "$desktop_server" 2>/dev/null
  wait "$root_app" "$desktop_manager" "$desktop_server" 2>/dev/null || true
  root_app="" desktop_manager="" desktop_server=""
  rm -f "$monitor_log" "$gui_log" "$device/root/Program Files/Zestaro/Settings.db"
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

# 3. The same right on the person's own desktop.
say "as $person on a desktop of the person's, with the right granted"
desktop_case

# 4. After the revoke.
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
say "all four cases passed"
