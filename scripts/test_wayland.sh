#!/usr/bin/env bash
# The suite on a person's own Wayland desktop, end to end, with the build in
# BUILD_DIR: a headless sway (Xwayland on, a swaybar as its panel) run by a
# person who is not root, with its own XDG_RUNTIME_DIR, and
# "zdevice start --desktop" on sway's Xwayland display. The person's
# Settings.db holds wlnotes (the tree's bare Wayland program) at level 5.
#
#   | case                          | program                               | what holds                                    |
#   |-------------------------------|---------------------------------------|-----------------------------------------------|
#   | listed, each once, by name    | wlnotes, foot (native), xlogo (X)     | one running row each on the task page          |
#   | level applied at start        | wlnotes, started after the monitor    | nice 10 on its threads, "START: set priority"  |
#   | closed politely on Free memory| wlnotes, foot, xlogo                  | they end (close request, no signal)            |
#   | ignores the close             | wlkeeper (--ignore-close)             | runs on, counted "still open 1"                |
#   | untouched                     | sway, swaybar                         | run on, never listed                           |
#   | another user's                | root's wlroot on the person's sway    | never listed, never asked, runs on             |
#   | zdevice stop                  | the suite                             | its programs end; sway and the rest run on     |
#
# With --bench it also measures the figures of scripts/wayland_bench.py.
# Skipped (exit 0, said) where sway, foot, Xwayland or the bare Wayland
# program is missing. Run by root it uses the system user "zestaro-person"
# (sway refuses root); run by a person it runs as that person and leaves
# out the case of another user.
set -euo pipefail
build="$(cd "${1:?usage: test_wayland.sh BUILD_DIR [--bench]}" && pwd)"
bench=0
if [ "${2:-}" = "--bench" ]; then bench=1; fi
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
started=$SECONDS
say() { echo "test_wayland: $*"; }
fail() { echo "test_wayland: FAILED: $*" >&2; exit 1; }

client="$build/tests/programs/wayland_window"
for needed in sway swaybar foot Xwayland xlogo; do
  if ! command -v "$needed" >/dev/null; then say "no $needed: skipped"; exit 0; fi
done
if [ ! -x "$client" ]; then say "no $client (Wayland client library missing): skipped"; exit 0; fi

source "$source_dir/scripts/person.sh"
choose_person

work="$(mktemp -d "${TMPDIR:-/tmp}/zestaro-wayland-XXXXXX")"
chown "$person_uid:$person_gid" "$work"
chmod 0755 "$work"
runtime="$work/runtime"
device="$work/device"
restore=()
pids=()
cleanup() {
  set +e
  if [ -f "$device/desktop" ]; then in_session "$build/tools/zdevice/zdevice" --device "$device" stop >/dev/null 2>&1; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  for entry in "${restore[@]}"; do chmod "${entry%%:*}" "${entry#*:}"; done
  rm -rf "$work"
}
trap cleanup EXIT

# The person's environment: sway's sockets once sway runs.
session_env=()
as_person() {
  if [ "$as_root" -eq 1 ]; then
    setpriv --reuid="$person_uid" --regid="$person_gid" --clear-groups --reset-env -- \
      env HOME="$work" TMPDIR="$work" PATH="/usr/local/bin:/usr/bin:/bin" XDG_RUNTIME_DIR="$runtime" \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
      UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "${session_env[@]}" "$@"
  else
    env HOME="$work" TMPDIR="$work" XDG_RUNTIME_DIR="$runtime" "${session_env[@]}" "$@"
  fi
}
in_session() { as_person "$@"; }
wait_for() { # seconds, command...
  local limit=$(( $1 * 10 )); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}
nices() { ps -L -o nice= -p "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
all_at() { local n; n="$(nices "$1")"; [ -n "$n" ] && [ -z "$(echo "$n" | tr ' ' '\n' | grep -vx -- "$2")" ]; }
running() { kill -0 "$1" 2>/dev/null && [ "$(ps -o stat= -p "$1" | cut -c1)" != Z ]; }

if [ "$as_root" -eq 1 ]; then
  for tree in "$build" "$source_dir"; do open_to_person "$tree"; done
fi
as_person mkdir -m 0700 "$runtime"

# sway, headless, software rendering, no input devices; its bar is the
# panel. Xwayland starts with sway.
cat >"$work/sway.config" <<'EOF'
xwayland force
output HEADLESS-1 resolution 1024x768
bar {
  position top
  status_command sleep infinity
}
EOF
chmod 0644 "$work/sway.config"
if [ "$as_root" -eq 1 ]; then
  setpriv --reuid="$person_uid" --regid="$person_gid" --clear-groups --reset-env -- \
    env HOME="$work" PATH="/usr/local/bin:/usr/bin:/bin" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway --config "$work/sway.config" >"$work/sway.log" 2>&1 &
else
  env HOME="$work" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman sway --config "$work/sway.config" >"$work/sway.log" 2>&1 &
fi
sway_pid=$!
pids+=("$sway_pid")
session_ready() { compgen -G "$runtime/sway-ipc.*.sock" >/dev/null && compgen -G "$runtime/wayland-[0-9]" >/dev/null; }
wait_for 30 session_ready || fail "sway did not start: $(tail -c 2000 "$work/sway.log")"
swaysock="$(compgen -G "$runtime/sway-ipc.*.sock" | head -1)"
wayland="$(basename "$(compgen -G "$runtime/wayland-[0-9]" | head -1)")"
session_env=(WAYLAND_DISPLAY="$wayland" SWAYSOCK="$swaysock")
# sway gives its Xwayland display to what it starts.
as_person swaymsg -q exec "echo \$DISPLAY >$work/display"
wait_for 20 test -s "$work/display" || fail "sway's Xwayland gave no display"
display="$(cat "$work/display")"
session_env+=(DISPLAY="$display")
# sway starts its bar detached: this session's is the one with its runtime folder.
session_bar() {
  local pid
  for pid in $(pgrep -u "$person_uid" -x swaybar); do
    if grep -qxz "XDG_RUNTIME_DIR=$runtime" "/proc/$pid/environ" 2>/dev/null; then
      echo "$pid"; return 0
    fi
  done
  return 1
}
wait_for 30 session_bar >/dev/null || fail "no swaybar"
swaybar_pid="$(session_bar)"

# A program of the person's, started in the background; $! is its pid.
start() {
  if [ "$as_root" -eq 1 ]; then
    setpriv --reuid="$person_uid" --regid="$person_gid" --clear-groups --reset-env -- \
      env HOME="$work" PATH="/usr/local/bin:/usr/bin:/bin" XDG_RUNTIME_DIR="$runtime" \
      "${session_env[@]}" "$@" >/dev/null 2>&1 &
  else
    env HOME="$work" XDG_RUNTIME_DIR="$runtime" "${session_env[@]}" "$@" >/dev/null 2>&1 &
  fi
}
tree() { as_person swaymsg -t get_tree -r; }
# Captured first: grep -q ending early would fail the pipe (pipefail).
shows() { local t; t="$(tree)"; [[ $t == *"\"$1\""* ]]; }

as_person "$build/tools/install/zinstall" --device "$device" >/dev/null
as_person "$build/tools/zreg/zreg" --device "$device" \
  set 'HKLM\Software\Morquill\Zestaro' EnableDebug dword 1 >/dev/null
monitor_log="$device/root/ZT.mon.txt"
gui_log="$device/root/ZT.gui.txt"
# The programs are named by their executables: wlnotes and wlkeeper are
# copies of the bare Wayland program.
as_person cp "$client" "$work/wlnotes"
as_person cp "$client" "$work/wlkeeper"
python3 -c '
import struct, sys
def field(text, units): return text.encode("utf-16-le")[:2 * units].ljust(2 * units, b"\0")
def record(name): return field(name, 20) + field(name, 20) + field("", 260) + struct.pack("<h", 5)
open(sys.argv[1], "wb").write(struct.pack("<H", 1) + record("wlnotes"))
' "$work/Settings.db"
as_person cp "$work/Settings.db" "$device/root/Program Files/Zestaro/Settings.db"

# Before the suite: the person's foot and xlogo, root's own client.
start foot sleep infinity
foot_pid=$!
pids+=("$foot_pid")
start xlogo
xlogo_pid=$!
pids+=("$xlogo_pid")
start "$work/wlkeeper" --title keeper --app-id wlkeeper --ignore-close
keeper_pid=$!
pids+=("$keeper_pid")
root_pid=""
if [ "$as_root" -eq 1 ]; then
  env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$wayland" "$client" --title rootwin --app-id wlroot \
    >/dev/null 2>&1 &
  root_pid=$!
  pids+=("$root_pid")
fi
for app in foot xlogo wlkeeper ${root_pid:+wlroot}; do
  wait_for 20 shows "$app" || fail "$app did not show on sway: $(tree | grep -E '"(app_id|class)"')"
done

# zdevice start --desktop: nothing on stdout, no note (sway gives its windows).
out="$(in_session "$build/tools/zdevice/zdevice" --device "$device" start --desktop 2>&1)" ||
  fail "zdevice start --desktop failed: $out"
[ -z "$out" ] || fail "zdevice start --desktop said: $out"
wait_for 20 grep -qs -- "-GetProcessList done" "$gui_log" || fail "Zestaro listed no tasks"
wait_for 20 grep -qs "WM_CREATE::Timer" "$monitor_log" || fail "the monitor did not start"

# Level at start: wlnotes, stored at 5, is at nice 10 once its window shows.
start "$work/wlnotes" --title notes --app-id wlnotes
notes_pid=$!
pids+=("$notes_pid")
wait_for 10 grep -qF "START: set priority wlnotes 5" "$monitor_log" ||
  fail "wlnotes got no level at start: $(cat "$monitor_log")"
all_at "$notes_pid" 10 || fail "wlnotes's threads are at $(nices "$notes_pid"), not 10"

# "Free memory": the memory page, its button, Yes. It lists first.
# Zestaro's window has sway's focus first: the keys go to the focused window.
as_person swaymsg -q '[title="^Zestaro$"] focus' || fail "Zestaro's window could not be focused"
key() { in_session "$build/tools/zdevice/zdevice" --device "$device" key "$1" >/dev/null; }
for k in Down Return; do key "$k"; done
wait_for 20 grep -qs "currp 2" "$gui_log" || fail "no memory page"
key Return
wait_for 20 as_person sh -c "xwininfo -root -tree 2>/dev/null | grep -q MessageBox" ||
  fail "Free memory did not ask"
key Return
wait_for 20 grep -qs "mem freed" "$gui_log" || fail "Free memory did not end: $(tail -40 "$gui_log")"

# Listed each once, by name; the compositor, its bar and root's client never.
listed() { grep -cF "[$1][running=1]" "$gui_log" || true; }
lists="$(grep -c -- "-GetProcessList done" "$gui_log")"
for app in wlnotes wlkeeper foot xlogo; do
  [ "$(listed "$app")" -ge 1 ] || fail "$app was not listed: $(grep -F 'running=1' "$gui_log")"
  # One row a listing.
  [ "$(listed "$app")" -le "$lists" ] || fail "$app was listed more than once a listing"
done
for app in sway swaybar Xwayland wlroot wayland_window; do
  [ "$(listed "$app")" -eq 0 ] || fail "$app was listed"
done

# Closed politely: they end; the one that ignores the close runs on and is counted.
for pid in "$notes_pid" "$foot_pid" "$xlogo_pid"; do
  wait_for 10 sh -c "! { kill -0 $pid 2>/dev/null && [ \"\$(ps -o stat= -p $pid | cut -c1)\" != Z ]; }" ||
    fail "$(ps -o comm= -p "$pid") did not close"
done
running "$keeper_pid" || fail "wlkeeper ended"
grep -qF "still open after 3000 ms: 1" "$gui_log" ||
  fail "the one that stays open was not counted: $(grep -F 'still open' "$gui_log")"
running "$sway_pid" || fail "sway ended"
running "$swaybar_pid" || fail "swaybar ended"
if [ -n "$root_pid" ]; then
  running "$root_pid" || fail "root's client was closed"
  grep -qF "will be closed title: wlroot" "$gui_log" && fail "root's client was asked to close"
  grep -qF "wlroot" "$monitor_log" && fail "the monitor touched root's client"
fi

# The figures (--bench), while the suite still runs: scripts/wayland_bench.py.
if [ "$bench" -eq 1 ]; then
  kill "$keeper_pid" # it would hold every "Free memory" to its deadline
  wait "$keeper_pid" 2>/dev/null || true
  run_as=(env HOME="$work" XDG_RUNTIME_DIR="$runtime" "${session_env[@]}")
  if [ "$as_root" -eq 1 ]; then
    run_as=(setpriv --reuid="$person_uid" --regid="$person_gid" --clear-groups --reset-env -- \
      env HOME="$work" PATH="/usr/local/bin:/usr/bin:/bin" XDG_RUNTIME_DIR="$runtime" "${session_env[@]}")
  fi
  monitor_pid="$(pgrep -u "$person_uid" -f "$device/root/.*ZestaroMonitor" | head -1)"
  python3 - "$work/bench.json" "$monitor_pid" "${run_as[@]}" <<PY
import json, sys
json.dump({"run_as": sys.argv[3:], "monitor_pid": int(sys.argv[2]), "swaysock": "$swaysock",
           "stored_program": "$work/wlnotes", "stored_nice": 10, "bench_program": "$client",
           "zdevice": "$build/tools/zdevice/zdevice", "device": "$device",
           "gui_log": "$gui_log", "monitor_log": "$monitor_log"}, open(sys.argv[1], "w"))
PY
  python3 "$source_dir/scripts/wayland_bench.py" "$work/bench.json" || fail "the figures were not measured"
  start "$work/wlkeeper" --title keeper --app-id wlkeeper --ignore-close
  keeper_pid=$!
  pids+=("$keeper_pid")
  wait_for 20 shows wlkeeper || fail "wlkeeper did not show again"
fi

# zdevice stop: the suite ends; the session stays as it was.
in_session "$build/tools/zdevice/zdevice" --device "$device" stop >/dev/null || fail "zdevice stop failed"
running "$sway_pid" || fail "sway ended with the suite"
running "$swaybar_pid" || fail "swaybar ended with the suite"
running "$keeper_pid" || fail "wlkeeper ended with the suite"
shows wlkeeper || fail "wlkeeper's window went with the suite: $(tree | grep -E '"(app_id|class|name)"')"
[ -z "$(pgrep -u "$person_uid" -f "$device/root" || true)" ] || fail "suite programs still run"

say "done in $((SECONDS - started)) s"
say "all cases passed"
