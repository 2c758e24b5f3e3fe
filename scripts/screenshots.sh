#!/usr/bin/env bash
# Screenshots of Zestaro from the running program: starts a headless device
# of the given screen size (default 240x320) with Zestaro in it, walks to the
# main menu, every page and the about screen with the device tool, and saves
# PNG files into the given folder (default docs/screenshots).
#
#   scripts/screenshots.sh [WIDTHxHEIGHT] [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
size="${1:-240x320}"
out="${2:-docs/screenshots}"
width="${size%x*}"
height="${size#*x}"

build="${ZESTARO_BUILD:-build}"
if [ ! -x "$build/tools/zdevice/zdevice" ] || [ ! -x "$build/tuner/Zestaro" ]; then
  ./setup.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2
fi
zdevice="$PWD/$build/tools/zdevice/zdevice"
zinstall="$PWD/$build/tools/install/zinstall"

device="$(mktemp -d /tmp/zestaro-shots.XXXXXX)"
cleanup() {
  "$zdevice" --device "$device" stop >/dev/null 2>&1 || true
  rm -rf "$device"
}
trap cleanup EXIT

mkdir -p "$device" "$out"
printf 'screen=%s\n' "$size" >"$device/profile.ini"
ZESTARO_DEVICE="$device" "$zinstall" >/dev/null
dev() { "$zdevice" --device "$device" "$@"; }
dev start --headless >/dev/null
# The monitor and the two companions run beside it, as on a device in use.
for program in ZestaroMonitor PowerGaugeApp ShutKeyApp; do
  dev run "\\Program Files\\Zestaro\\$program.exe" >/dev/null
done
sleep 0.5
dev run '\Program Files\Zestaro\Zestaro.exe' >/dev/null

wait_for_window() {
  for _ in $(seq 100); do
    if dev windows | grep -q "	ZESTARO	"; then return 0; fi
    sleep 0.1
  done
  echo "screenshots: Zestaro did not show its window" >&2
  exit 1
}
wait_for_window
sleep 1.5 # the first paint follows the task list's CPU samples

shot() {
  sleep 0.6
  dev screenshot "$out/$1.png"
  echo "screenshots: $out/$1.png"
}
key() { dev key "$1" >/dev/null; }
# The soft keys lie at the ends of the bar across the bottom of the screen.
soft_ok() { dev tap $((width / 8)) $((height - 8)) >/dev/null; }
soft_menu() { dev tap $((width - width / 8)) $((height - 8)) >/dev/null; }

shot main-menu
pages=(tasks memory display storage extras benchmark)
for item in "${!pages[@]}"; do
  for _ in $(seq "$item"); do key Down; done
  key Return
  shot "${pages[$item]}"
  soft_ok
done

# The menu opens above the right soft key; "About" is its lower item.
soft_menu
sleep 0.4
dev tap $((width - width / 8)) $((height - height / 10)) >/dev/null
shot about
soft_ok
