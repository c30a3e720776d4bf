#!/usr/bin/env bash
# Builds the Debian package build/calorix_<version>_amd64.deb from the dev
# build tree (or the build folder given): the programs, desktop entries,
# icons, AppStream data, manual pages and systemd units. Install it with
#   sudo apt install ./build/calorix_*.deb
# CALORIX_PACKAGE_NO_DEPS=1 skips installing missing Debian packages.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ "${CALORIX_PACKAGE_NO_DEPS:-0}" = 1 ] || bash scripts/install-deps.sh

if [ "$build" = build ]; then
  cmake --preset dev -DCALORIX_PACKAGE=ON >/dev/null
else
  cmake -S . -B "$build" -DCALORIX_PACKAGE=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target calorix calorix-desktop calorix-fetch cxoptions \
  cxsysinfo cxservice cxread cxrender calorix_data calorix_package_files
# CPack installs what the install rules name into its own staging folder and
# asks dpkg-shlibdeps for the dependencies; nothing is installed here.
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
deb="$build/calorix_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package.sh: $deb was not made" >&2; exit 1; }
echo "$deb"
