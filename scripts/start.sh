#!/usr/bin/env bash
# Builds the suite, installs it into a device (the default device, or the
# folder named by ZESTARO_DEVICE or the first argument) and starts the device
# with Zestaro running in it: in a window when there is a desktop, headless
# otherwise, with a screenshot to look at.
#
# With --desktop, Zestaro and its monitor run as windows on your own X11
# display instead, and your programs are the tasks (zdevice stop ends them).
set -euo pipefail
cd "$(dirname "$0")/.."
desktop=""
if [ "${1:-}" = "--desktop" ]; then desktop="yes"; shift; fi
./setup.sh
# The compiler cache (when there is one) is shared with the tree's other
# builds, as scripts/test.sh shares it.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what is installed and started: the tests and the speed programs are
# built by scripts/test.sh and scripts/bench.sh in their own folders.
cmake --build build -j"$(nproc)" --target suite_to_start
if [ $# -gt 0 ]; then export ZESTARO_DEVICE="$1"; fi
if [ ! -x build/tools/install/zinstall ] || [ ! -x build/tools/zdevice/zdevice ]; then
  echo "start: the suite is built in build/; the installer or the device tool is not built yet"
  exit 0
fi
build/tools/install/zinstall
# Raised priorities of a person who is not root are applied by the installed
# package's monitor, for members of its group (README, "Install"); where
# that is missing, say so once.
if [ "$(id -u)" -ne 0 ] && ! note="$(build/tools/install/zinstall --priorities)"; then
  echo "$note" | sed 's/^zinstall: /start: /'
fi
zdevice=build/tools/zdevice/zdevice
if [ -n "$desktop" ]; then
  if [ -z "${DISPLAY:-}" ]; then
    echo "start: --desktop needs your X11 display in DISPLAY"
    exit 1
  fi
  "$zdevice" stop >/dev/null 2>&1 || true
  "$zdevice" start --desktop
  echo "start: Zestaro runs on your desktop $DISPLAY and lists your programs;"
  echo "       $zdevice stop ends Zestaro and its monitor, nothing else"
  exit 0
fi

headless=""
if [ -z "${DISPLAY:-}" ]; then headless="--headless"; fi
"$zdevice" stop >/dev/null 2>&1 || true
"$zdevice" start $headless >/dev/null # the lines below say what it did
"$zdevice" run '\Program Files\Zestaro\Zestaro.exe' >/dev/null
for _ in $(seq 100); do
  if "$zdevice" windows | grep -q "	ZESTARO	"; then break; fi
  sleep 0.1
done

if [ -n "$headless" ]; then
  sleep 0.5 # the first paint follows the window at once
  shot="${TMPDIR:-/tmp}/zestaro-device.png"
  "$zdevice" screenshot "$shot"
  echo "start: the device runs headless with Zestaro; its screen is in $shot"
  echo "start: drive it with $zdevice: tap X Y, key Down|Up|Left|Right|Return,"
  echo "       screenshot FILE.png, rotate, stop (the soft key \"OK\" is at the bottom left)"
else
  echo "start: the device runs in a window with Zestaro; $zdevice stop ends it"
fi
