#!/usr/bin/env bash
# Builds the Debian packages the way Debian does, with dpkg-buildpackage and
# the debian/ folder, from a copy of this tree's files (those git tracks or
# would track) in BUILD_DIR/debian-package (default build/): calorix (the
# headless monitor, its service and command-line tools), calorix-desktop
# (the desktop monitor, the options editor, the system information viewer)
# and their -dbgsym packages. Prints the path of each .deb. Install with
#   sudo apt install ./build/debian-package/calorix_*.deb ./build/debian-package/calorix-desktop_*.deb
# Missing Build-Depends are installed with apt-get build-dep unless
# CALORIX_PACKAGE_NO_DEPS=1; nothing else is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
arch=$(dpkg --print-architecture)

if ! dpkg-checkbuilddeps 2>/dev/null; then
  if [ "${CALORIX_PACKAGE_NO_DEPS:-0}" = 1 ]; then
    dpkg-checkbuilddeps >&2 || true
    echo "package.sh: the Build-Depends above are missing" >&2
    exit 1
  fi
  apt-get build-dep -y "$PWD"
fi

work=$build/debian-package
source=$work/calorix-$version
rm -rf "$work"
mkdir -p "$source"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null --files-from=- -cf - | tar -xf - -C "$source"
# The commit the programs name, as the copy has no git checkout.
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
# As many jobs as processors unless DEB_BUILD_OPTIONS says otherwise.
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)}
(cd "$source" && CALORIX_BUILD_COMMIT=$commit dpkg-buildpackage -us -uc -b >../build.log 2>&1) || {
  tail -n 40 "$work/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed; the whole log is $work/build.log" >&2
  exit 1
}
for package in calorix calorix-desktop; do
  deb=$work/${package}_${version}_$arch.deb
  [ -f "$deb" ] || { echo "package.sh: $deb was not made" >&2; exit 1; }
  echo "$deb"
done
