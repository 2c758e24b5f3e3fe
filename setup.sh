#!/usr/bin/env bash
# Installs the Debian packages the suite builds and runs with. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libx11-dev libxext-dev libxres-dev libxtst-dev libxrandr-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libpng-dev libjpeg62-turbo-dev libsqlite3-dev
  xvfb xserver-xephyr xauth
  x11-utils # xdpyinfo, xwininfo: tests check that stock X clients need the device's cookie
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 clang libclang-rt-dev
  procps util-linux passwd # ps; setpriv and findmnt; useradd: priorities are tested as an ordinary user
  openbox x11-apps # a stock window manager and stock programs (xclock): the desktop tests
  sway foot xwayland grim wtype # a Wayland session (headless sway) and its stock programs: the Wayland desktop tests
  libwayland-dev libwayland-bin wayland-protocols # the tests' bare Wayland program (wayland-scanner, xdg-shell)
  ccache # the package's build shares the -O2 build's compiled files
  dpkg-dev lintian desktop-file-utils adduser libcap2-bin # the package: built, checked, installed
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
