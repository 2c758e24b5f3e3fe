#!/usr/bin/env bash
# Builds the suite, installs it into a device (the default device, or the
# folder named by ZESTARO_DEVICE or the first argument) and starts the device
# with Zestaro running in it: in a window when there is a desktop, headless
# otherwise, with a screenshot to look at.
set -euo pipefail
cd "$(dirname "$0")/.."
./setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ $# -gt 0 ]; then export ZESTARO_DEVICE="$1"; fi
if [ ! -x build/tools/install/zinstall ] || [ ! -x build/tools/zdevice/zdevice ]; then
  echo "start: the suite is built in build/; the installer or the device tool is not built yet"
  exit 0
fi
build/tools/install/zinstall
zdevice=build/tools/zdevice/zdevice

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
