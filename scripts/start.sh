#!/usr/bin/env bash
# Builds the suite and installs it into a device (the default device, or the
# folder named by ZESTARO_DEVICE or the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
./setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ $# -gt 0 ]; then export ZESTARO_DEVICE="$1"; fi
if [ -x build/tools/install/zinstall ]; then
  build/tools/install/zinstall
else
  echo "start: the suite is built in build/; the installer is not built yet"
fi
