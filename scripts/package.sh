#!/usr/bin/env bash
# Builds the Debian package of the suite from this tree and prints its path
# as the last line: zestaro_VERSION_ARCH.deb in the tree's folder.
#
# The programs are built in build-package/ against Debian's shared libraries
# (the distribution's security updates reach them), hardened as every build
# of the tree, stripped, and laid out as the installer expects them:
#   /usr/lib/zestaro/...            the programs, by their build paths
#   /usr/lib/zestaro/priority/      the monitor that may carry the right
#   /usr/share/zestaro/...          the data files, by their source paths
#   /usr/bin/                       zestaro, zdevice, zreg, bmresults
# lintian checks the result (installed by setup.sh); an error fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$PWD"
# The compiler cache (when there is one) serves the package's build from the
# -O2 build's compiled files: paths relative to the tree, and no build folder
# in the key (the package's programs are stripped of their debug paths).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
build="$source_dir/build-package"
./setup.sh >&2

version="$(sed -n '1s/^zestaro (\([^)]*\)).*/\1/p' packaging/deb/changelog)"
arch="$(dpkg --print-architecture)"
[ -n "$version" ] || { echo "package: no version in packaging/deb/changelog" >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZESTARO_STATIC_LIBS=OFF \
  -DZESTARO_TESTS=OFF -DZESTARO_BENCHMARKS=OFF -DZESTARO_DATA_DIR=/usr/share/zestaro >&2
cmake --build "$build" -j"$(nproc)" >&2

stage="$(mktemp -d "${TMPDIR:-/tmp}/zestaro-package-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
umask 022
lib="$stage/usr/lib/zestaro"
share="$stage/usr/share"

# Programs, by the paths the build gives them (zinstall finds them so).
programs=(tuner/Zestaro monitor/ZestaroMonitor benchmark/Benchmark tools/shutkey/ShutKeyApp
  tools/powergauge/PowerGaugeApp tools/shell32/shell32 tools/iexplore/iexplore
  tools/install/zinstall tools/zdevice/zdevice tools/zreg/zreg tools/bmresults/bmresults)
for program in "${programs[@]}"; do
  install -D -m 0755 "$build/$program" "$lib/$program"
done
# The monitor that may carry the right: root's and the group's alone until
# the maintainer script gives it the group and the capability.
install -D -m 0750 "$build/monitor/ZestaroMonitor" "$lib/priority/ZestaroMonitor.exe"
find "$lib" -type f -exec strip --remove-section=.comment --remove-section=.note \
  --strip-unneeded {} +

# Data files, by the paths of the source tree (zinstall's data folder).
data="$share/zestaro"
install -D -m 0644 -t "$data/common/strings" common/strings/strings.*.xml
install -D -m 0644 -t "$data/tuner/skin/images" tuner/skin/images/*
install -D -m 0644 tuner/skin/help.html "$data/tuner/skin/help.html"
install -D -m 0644 -t "$data/benchmark/data" benchmark/data/*.dat
install -D -m 0644 -t "$data/benchmark/images" benchmark/images/*.png benchmark/images/*.jpg
install -D -m 0644 tools/install/factory.reg "$data/tools/install/factory.reg"

# Commands on the PATH.
install -D -m 0755 packaging/deb/zestaro "$stage/usr/bin/zestaro"
for tool in zdevice zreg bmresults; do
  ln -s "../lib/zestaro/tools/$tool/$tool" "$stage/usr/bin/$tool"
done

# Menu, autostart, icon, manual pages, documents.
install -D -m 0644 packaging/deb/zestaro.desktop "$share/applications/zestaro.desktop"
install -D -m 0644 packaging/deb/zestaro-monitor.desktop \
  "$stage/etc/xdg/autostart/zestaro-monitor.desktop"
install -D -m 0644 packaging/deb/zestaro.svg "$share/icons/hicolor/scalable/apps/zestaro.svg"
for page in packaging/man/*.1; do
  install -D -m 0644 "$page" "$share/man/man1/$(basename "$page")"
  gzip -9n "$share/man/man1/$(basename "$page")"
done
install -D -m 0644 packaging/deb/copyright "$share/doc/zestaro/copyright"
install -D -m 0644 packaging/deb/changelog "$share/doc/zestaro/changelog"
gzip -9n "$share/doc/zestaro/changelog"

# Control files: the shared libraries' packages as dpkg-shlibdeps finds them.
mkdir -p "$stage/DEBIAN"
shlibs_work="$(mktemp -d)"
mkdir -p "$shlibs_work/debian"
printf 'Source: zestaro\n\nPackage: zestaro\nArchitecture: any\n' >"$shlibs_work/debian/control"
mapfile -t elves < <(find "$lib" -type f)
shlibs="$(cd "$shlibs_work" && dpkg-shlibdeps -O "${elves[@]}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')"
rm -rf "$shlibs_work"
[ -n "$shlibs" ] || { echo "package: dpkg-shlibdeps found no libraries" >&2; exit 1; }
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
  -e "s/@SHLIBS@/$shlibs/" packaging/deb/control.in >"$stage/DEBIAN/control"
install -m 0644 packaging/deb/conffiles "$stage/DEBIAN/conffiles"
install -m 0755 packaging/deb/postinst "$stage/DEBIAN/postinst"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' |
  LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$stage/DEBIAN/md5sums"

deb="$source_dir/zestaro_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >&2
# Errors fail the run; the warnings kept are explained in the README.
lintian --fail-on error "$deb" >&2
echo "$deb"
