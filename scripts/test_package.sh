#!/usr/bin/env bash
# The package end to end, as an administrator and a person use it:
#   1. built from the tree (scripts/package.sh): lintian finds no error, the
#      menu and autostart entries are valid;
#   2. installed: the one file with a capability is the installed monitor,
#      root:zestaro 0750, carrying CAP_SYS_NICE alone;
#   3. a person outside the group: "zestaro" starts the suite on the
#      person's Xvfb display under openbox and names the command that adds
#      them; a stored level 2 is refused, told once, and nothing changes;
#   4. the same person in the group: the monitor is the installed one with
#      CAP_SYS_NICE alone, the person's xclock started after it is at nice -5
#      at once, root's xclock on the same display is untouched; the task
#      page's raise goes through (taskops_test of BUILD_DIR); "zdevice stop"
#      ends the suite; the autostart entry's command starts the monitor;
#   5. bad input: a granted copy in the person's folder (what an older grant
#      left) drops the right at start; zinstall replaces a device file that
#      carries a capability; a damaged registry.db read by the privileged
#      monitor is named, and nothing changes; a member taken out of the
#      group gets no right from a session that still carries the group;
#   6. purged: no file on the machine's system folders or the person's
#      carries a capability, and the person's device is as it was.
# Needs root (it installs the package, and leaves the machine as it was);
# as a person it builds and checks the package only.
#   scripts/test_package.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?usage: test_package.sh BUILD_DIR}" && pwd)"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
started=$SECONDS
say() { echo "test_package: $*"; }
fail() { echo "test_package: FAILED: $*" >&2; exit 1; }
# A window or message name of the suite's protocol (common/protocol.h).
protocol_name() {
  local name
  name="$(sed -n "s/.* $1\[\] = u\"\(.*\)\";/\1/p" "$source_dir/common/protocol.h")"
  [ -n "$name" ] || fail "common/protocol.h names no $1"
  echo "$name"
}
monitor_class="$(protocol_name kMonitorClass)"
monitor_title="$(protocol_name kMonitorTitle)"
refresh_message="$(protocol_name kRefreshMessage)"
monitor_refresh=("$monitor_class" "$monitor_title" "$refresh_message")
wait_for() { # seconds, command...
  local limit=$(($1 * 10)); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}

say "building the package"
deb="$("$source_dir/scripts/package.sh" | tail -n 1)"
[ -f "$deb" ] || fail "no package: $deb"
unpacked="$(mktemp -d)"
dpkg-deb -x "$deb" "$unpacked"
[ -f "$unpacked/usr/lib/zestaro/priority/ZestaroMonitor.exe" ] ||
  fail "the package holds no installed monitor"
# No static copy of a system library in a packaged program.
needed="$(objdump -p "$unpacked/usr/lib/zestaro/tuner/Zestaro" | grep NEEDED)"
for lib in libsqlite3 libX11 libfreetype libjpeg; do
  echo "$needed" | grep -q "NEEDED *$lib\." || fail "Zestaro does not load $lib from the system"
done
for entry in usr/share/applications/zestaro.desktop etc/xdg/autostart/zestaro-monitor.desktop; do
  desktop-file-validate "$unpacked/$entry" || fail "$entry is not valid"
done
autostart_exec="$(sed -n 's/^Exec=//p' "$unpacked/etc/xdg/autostart/zestaro-monitor.desktop")"
rm -rf "$unpacked"
say "the package is built and checked: $deb"

if [ "$(id -u)" -ne 0 ]; then
  say "not root: installing it is left out"
  exit 0
fi
if dpkg-query -W -f='${Status}' zestaro 2>/dev/null | grep -q "install ok installed"; then
  say "the package is installed on this machine already: installing it is left out"
  exit 0
fi

person=zestaro-person
id "$person" >/dev/null 2>&1 ||
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$person"
person_uid="$(id -u "$person")"
person_gid="$(id -g "$person")"
group_existed=0
getent group zestaro >/dev/null && group_existed=1
monitor=/usr/lib/zestaro/priority/ZestaroMonitor.exe

# A folder of the person's, off a nosuid mount (file capabilities count).
work=""
for base in /var/tmp "${TMPDIR:-/tmp}"; do
  if findmnt -no OPTIONS --target "$base" | tr ',' '\n' | grep -qx nosuid; then continue; fi
  work="$(mktemp -d "$base/zestaro-package-XXXXXX")"
  break
done
[ -n "$work" ] || fail "no folder off a nosuid mount"
chmod 0755 "$work"
home="$work/home"
mkdir -p "$home"
chown "$person_uid:$person_gid" "$home"
device="$home/.local/share/zestaro/device"
monitor_log="$device/root/ZT.mon.txt"
pids=()
cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  pkill -u "$person_uid" 2>/dev/null
  if dpkg-query -W zestaro >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zestaro >/dev/null 2>&1
  fi
  if [ "$group_existed" -eq 0 ] && getent group zestaro >/dev/null; then groupdel zestaro; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The capabilities the machine's files carry before: the same after the purge.
system_capabilities() { getcap -r /usr /etc /opt 2>/dev/null | sort; }
capabilities_before="$(system_capabilities)"
say "installing it"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
  >"$work/install.log" 2>&1 || fail "apt-get install: $(cat "$work/install.log")"
[ "$(stat -c '%U:%G %a' "$monitor")" = "root:zestaro 750" ] ||
  fail "the installed monitor is $(stat -c '%U:%G %a' "$monitor")"
added="$(comm -13 <(echo "$capabilities_before") <(system_capabilities))"
[ "$added" = "$monitor cap_sys_nice=ep" ] || fail "files given a capability: $added"
for command in zestaro zdevice zreg bmresults; do
  command -v "$command" >/dev/null || fail "$command is not on the PATH"
  man -w "$command" >/dev/null 2>&1 || [ -f "/usr/share/man/man1/$command.1.gz" ] ||
    fail "no manual page for $command"
done

# The person, with (--init-groups) or without (--clear-groups) the groups
# the group database gives them, or with the session's groups named.
as_person() { # groups-option, command...
  local groups="$1"; shift
  setpriv --reuid="$person_uid" --regid="$person_gid" "$groups" --reset-env -- \
    env HOME="$home" PATH="/usr/local/bin:/usr/bin:/bin" "$@"
}

# The person's desktop: Xvfb of the person's with its own cookie, openbox.
number=95
while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
display=":$number"
xauth_file="$home/desktop.xauth"
as_person --clear-groups sh -c 'umask 077 && : >"$1"' sh "$xauth_file"
as_person --clear-groups xauth -q -f "$xauth_file" add "$display" . \
  "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
as_person --clear-groups Xvfb "$display" -screen 0 800x600x24 -nolisten tcp -noreset \
  +extension XTEST -auth "$xauth_file" >/dev/null 2>&1 &
pids+=($!)
on_display() { # groups-option, command...
  local groups="$1"; shift
  as_person "$groups" env DISPLAY="$display" XAUTHORITY="$xauth_file" "$@"
}
wait_for 20 on_display --clear-groups xprop -root >/dev/null 2>&1 || fail "the display did not start"
on_display --clear-groups openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 20 sh -c "DISPLAY=$display XAUTHORITY=$xauth_file xprop -root _NET_SUPPORTING_WM_CHECK |
  grep -q 'window id'" || fail "openbox did not start: $(cat "$work/openbox.log")"
# Root's xclock on the person's display: stored like the person's, never changed.
DISPLAY="$display" XAUTHORITY="$xauth_file" xclock >/dev/null 2>&1 &
root_clock=$!
pids+=("$root_clock")

nices() { ps -L -o nice= -p "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
all_at() { local n; n="$(nices "$1")"; [ -n "$n" ] && [ -z "$(echo "$n" | tr ' ' '\n' | grep -vx -- "$2")" ]; }
monitor_pid() { ps -u "$person_uid" -o pid=,args= | awk '/ZestaroMonitor.exe/ {print $1; exit}'; }
capabilities_of() { grep "^$2:" "/proc/$1/status" | cut -f2; }
store_clock() {
  python3 -c '
import struct, sys
def field(text, units): return text.encode("utf-16-le")[:2 * units].ljust(2 * units, b"\0")
record = field("xclock", 20) + field("xclock", 20) + field("", 260) + struct.pack("<h", 2)
open(sys.argv[1], "wb").write(struct.pack("<H", 1) + record)
' "$work/Settings.db"
  as_person --clear-groups cp "$work/Settings.db" "$device/root/Program Files/Zestaro/Settings.db"
}
# Starts the suite with "zestaro" as the person with `groups`, then the
# person's xclock; prints the clock's pid.
start_suite() {
  local groups="$1"
  on_display "$groups" zestaro >"$work/zestaro.out" 2>&1 || fail "zestaro: $(cat "$work/zestaro.out")"
  wait_for 20 grep -qs -- "-GetProcessList done" "$device/root/ZT.gui.txt" ||
    fail "Zestaro listed no tasks"
  # Not through a function: so that $! is the clock's own pid (setpriv and
  # env exec it), and nothing holds this function's output open.
  setpriv --reuid="$person_uid" --regid="$person_gid" "$groups" --reset-env -- \
    env HOME="$home" DISPLAY="$display" XAUTHORITY="$xauth_file" xclock >/dev/null 2>&1 &
  echo "$!"
}
stop_suite() {
  local groups="$1" mon
  mon="$(monitor_pid)"
  on_display "$groups" zdevice stop >/dev/null || fail "zdevice stop failed"
  [ -z "$mon" ] || wait_for 10 sh -c "! kill -0 $mon 2>/dev/null" || fail "the monitor did not end"
  kill "$2" 2>/dev/null || true
  rm -f "$monitor_log" "$device/root/ZT.gui.txt"
}

# 3. Outside the group.
say "a person outside the group zestaro"
as_person --clear-groups /usr/lib/zestaro/tools/install/zinstall >/dev/null
as_person --clear-groups zreg set 'HKLM\Software\Morquill\Zestaro' EnableDebug dword 1 >/dev/null
store_clock
clock="$(start_suite --clear-groups)"
grep -qF "sudo adduser $person zestaro" "$work/zestaro.out" ||
  fail "zestaro did not name the command that adds the person: $(cat "$work/zestaro.out")"
mon="$(monitor_pid)"
[ "$(capabilities_of "$mon" CapPrm)" = 0000000000000000 ] || fail "the monitor holds a right"
wait_for 10 grep -qF "CHANGE refused: xclock 2: permission denied" "$monitor_log" ||
  fail "the refusal was not told: $(cat "$monitor_log")"
grep -qF "Right: none to raise priorities: not a member" "$monitor_log" ||
  fail "the monitor did not say why it has no right"
on_display --clear-groups zdevice send "${monitor_refresh[@]}" >/dev/null
all_at "$clock" 0 || fail "the person's xclock changed without the right: $(nices "$clock")"
all_at "$root_clock" 0 || fail "root's xclock changed: $(nices "$root_clock")"
[ "$(grep -cF "CHANGE refused: xclock 2" "$monitor_log")" -eq 1 ] ||
  fail "the refusal is not told once: $(grep CHANGE "$monitor_log")"
stop_suite --clear-groups "$clock"

# 4. In the group.
say "the same person in the group zestaro"
usermod -aG zestaro "$person"
# The session's autostart entry starts the monitor; "zestaro" then adds
# Zestaro beside it.
on_display --init-groups sh -c "$autostart_exec" >/dev/null 2>&1 || fail "$autostart_exec failed"
wait_for 20 sh -c "DISPLAY=$display XAUTHORITY=$xauth_file xwininfo -root -tree | grep -q $monitor_class" ||
  fail "the autostart entry started no monitor"
mon="$(monitor_pid)"
clock="$(start_suite --init-groups)"
[ "$(monitor_pid)" = "$mon" ] && [ "$(ps -u "$person_uid" -o args= | grep -c ZestaroMonitor.exe)" -eq 1 ] ||
  fail "zestaro started a second monitor"
[ "$(readlink "/proc/$mon/exe")" = "$monitor" ] ||
  fail "the monitor is not the installed one: $(readlink "/proc/$mon/exe")"
[ "$(capabilities_of "$mon" CapEff)" = 0000000000800000 ] ||
  fail "the monitor holds more or less than CAP_SYS_NICE: $(grep Cap "/proc/$mon/status")"
[ "$(capabilities_of "$mon" CapInh)$(capabilities_of "$mon" CapAmb)" = 00000000000000000000000000000000 ] ||
  fail "the monitor passes its right on"
wait_for 5 all_at "$clock" -5 || fail "the person's xclock is not at nice -5: $(nices "$clock") $(cat "$monitor_log")"
grep -qF "START: set priority xclock 2" "$monitor_log" || fail "no start line for xclock"
all_at "$root_clock" 0 || fail "root's xclock changed: $(nices "$root_clock")"
stop_suite --init-groups "$clock"
[ -z "$(monitor_pid)" ] || fail "zdevice stop left the installed monitor running"

# The task page's raise, in a device of its own, through the installed monitor.
if [ -x "$build/tests/taskops_test" ]; then
  out="$(as_person --init-groups env TMPDIR="$home" "$build/tests/taskops_test" \
    --gtest_filter='TaskPage.WithTheRight*' --gtest_brief=1 2>&1)" || { echo "$out"; fail "taskops_test"; }
  echo "$out" | grep -q '^\[  PASSED  \] 1 test' || { echo "$out"; fail "the task page's raise did not run"; }
fi

# 5. Bad input.
say "what older grants left, a damaged registry, a member taken out"
# A granted copy in a folder of the person's, as an older grant made it.
mkdir "$work/kept"
chown "$person_uid:$person_gid" "$work/kept"
cp "$monitor" "$work/kept/ZestaroMonitor.exe"
chmod 0755 "$work/kept/ZestaroMonitor.exe"
setcap cap_sys_nice=ep "$work/kept/ZestaroMonitor.exe"
setpriv --reuid="$person_uid" --regid="$person_gid" --init-groups --reset-env -- \
  env HOME="$home" DISPLAY="$display" XAUTHORITY="$xauth_file" ZESTARO_DEVICE="$device" \
  "$work/kept/ZestaroMonitor.exe" >/dev/null 2>&1 &
kept=$!
pids+=("$kept")
wait_for 20 grep -qs "Right: none to raise priorities: dropped: " "$monitor_log" ||
  fail "a granted copy in the person's folder kept its right: $(cat "$monitor_log")"
wait_for 20 sh -c "[ \"\$(grep ^CapPrm: /proc/$kept/status | cut -f2)\" = 0000000000000000 ]" ||
  fail "the copy still holds: $(grep Cap "/proc/$kept/status")"
kill "$kept"
rm -f "$work/kept/ZestaroMonitor.exe" "$monitor_log"
# A device file that carries a capability is replaced by zinstall.
setcap cap_sys_nice=ep "$device/root/Program Files/Zestaro/ZestaroMonitor.exe"
as_person --init-groups /usr/lib/zestaro/tools/install/zinstall >/dev/null
[ -z "$(getcap "$device/root/Program Files/Zestaro/ZestaroMonitor.exe")" ] ||
  fail "zinstall kept a device file with a capability"
# A damaged registry read by the privileged monitor: named, nothing changes.
cp "$device/registry.db" "$work/registry.db.good"
head -c 4096 /dev/urandom >"$device/registry.db"
# The device's monitor, started as the device starts it, hands over.
setpriv --reuid="$person_uid" --regid="$person_gid" --init-groups --reset-env -- \
  env HOME="$home" DISPLAY="$display" XAUTHORITY="$xauth_file" \
  "$device/root/Program Files/Zestaro/ZestaroMonitor.exe" >/dev/null 2>&1 &
damaged=$!
pids+=("$damaged")
wait_for 20 grep -qs "registry.db" "$monitor_log" || fail "the damaged registry was not named"
[ "$(readlink "/proc/$damaged/exe")" = "$monitor" ] || fail "the device's monitor did not hand over"
wait_for 20 sh -c "DISPLAY=$display XAUTHORITY=$xauth_file xwininfo -root -tree | grep -q $monitor_class" ||
  fail "the monitor ended on a damaged registry: $(cat "$monitor_log")"
kill "$damaged"
wait_for 10 sh -c "! kill -0 $damaged 2>/dev/null" || fail "the monitor did not end"
cp "$work/registry.db.good" "$device/registry.db"
chown "$person_uid:$person_gid" "$device/registry.db"
rm -f "$monitor_log"
# Taken out of the group, with a session that still carries it: the
# installed monitor gives up its right.
gpasswd -d "$person" zestaro >/dev/null
zestaro_gid="$(getent group zestaro | cut -d: -f3)"
clock="$(start_suite --groups="$zestaro_gid")"
mon="$(monitor_pid)"
[ "$(capabilities_of "$mon" CapPrm)" = 0000000000000000 ] || fail "a former member's monitor holds the right"
grep -qF "Right: none to raise priorities: dropped: you are not a member" "$monitor_log" ||
  fail "the former member was not told: $(grep Right "$monitor_log")"
on_display --clear-groups zdevice send "${monitor_refresh[@]}" >/dev/null
all_at "$clock" 0 || fail "a former member's xclock changed: $(nices "$clock")"
stop_suite --clear-groups "$clock"

# 6. Purged.
say "purging it"
settings_before="$(md5sum <"$device/root/Program Files/Zestaro/Settings.db")"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zestaro >/dev/null 2>&1 || fail "apt-get purge"
[ ! -e /usr/lib/zestaro ] || fail "/usr/lib/zestaro is left"
[ "$(system_capabilities)" = "$capabilities_before" ] ||
  fail "capabilities after the purge: $(system_capabilities)"
[ -z "$(getcap -r "$work" 2>/dev/null)" ] || fail "the person's files carry a capability: $(getcap -r "$work")"
[ "$(md5sum <"$device/root/Program Files/Zestaro/Settings.db")" = "$settings_before" ] ||
  fail "the person's Settings.db changed"
[ -s "$device/registry.db" ] || fail "the person's registry is gone"

say "done in $((SECONDS - started)) s"
say "all cases passed"
