#!/usr/bin/env bash
# Runs the priority tests end to end as a person who is not root, with the
# build in BUILD_DIR:
#   1. without the right: a raise on the task page is refused and told (one
#      message box, one monitor line), nothing changes on the threads and no
#      change line is logged;
#   2. on a desktop of the person's (Xvfb and openbox run by the person, the
#      suite started with zdevice start --desktop): the person's xclock,
#      started after the monitor, is refused its stored level once and
#      closes on "Free memory"; root's xlogo on the same display is neither
#      listed as running, nor re-prioritised, nor asked to close.
# The right itself is the installed package's: test_package.sh tries it.
# Run by root it uses the system user "zestaro-person" (made when missing)
# through setpriv; run by a person it runs as that person and leaves out
# the case that needs root (2).
set -euo pipefail
build="$(cd "${1:?usage: test_as_person.sh BUILD_DIR}" && pwd)"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
started=$SECONDS
say() { echo "test_as_person: $*"; }
fail() { echo "test_as_person: FAILED: $*" >&2; exit 1; }

source "$source_dir/scripts/person.sh"
choose_person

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
  for tree in "$build" "$source_dir"; do open_to_person "$tree"; done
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
  say "not root: the desktop case is left out"
  say "the case without the right passed"
  exit 0
fi

zdevice="$build/tools/zdevice/zdevice"
device="$work/device"
monitor_log="$device/root/ZT.mon.txt"

# The nice values of every thread of a process, one line.
nices() { ps -L -o nice= -p "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
all_at() { local n; n="$(nices "$1")"; [ -n "$n" ] && [ -z "$(echo "$n" | tr ' ' '\n' | grep -vx -- "$2")" ]; }
wait_for() { # seconds, command...
  local limit=$(( $1 * 10 )); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The person's own desktop: an Xvfb display of the person's (its cookie in
# the person's file) with openbox, and "zdevice start --desktop" of the
# person's device, whose Settings.db holds xclock and xlogo at level 2.
# Root's xlogo on that display is never listed, re-prioritised or closed;
# the person's xclock, started after the monitor, is refused its level once
# (the person holds no right) and closes on "Free memory".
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
  wait_for 10 grep -qF "CHANGE refused: xclock 2: permission denied" "$monitor_log" ||
    fail "the person's xclock was not refused its level: $(cat "$monitor_log")"
  all_at "$person_clock" 0 || fail "the person's xclock changed: $(nices "$person_clock")"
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
as_person "$build/tools/install/zinstall" --device "$device" >/dev/null
as_person "$build/tools/zreg/zreg" --device "$device" \
  set 'HKLM\Software\Morquill\Zestaro' EnableDebug dword 1 >/dev/null

# 2. On the person's own desktop.
say "as $person on a desktop of the person's"
desktop_case

say "done in $((SECONDS - started)) s"
say "both cases passed"
