#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it with the
# distribution's own tools, without installing anything: lintian finds no
# error, every program answers --version from the unpacked tree, the desktop
# entries, AppStream data, systemd units and manual pages pass their
# validators, the system unit's exposure stays at 4.0 or below, and no
# benchmark or test is in the package. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
source_dir=${1:?usage: package-check.sh SOURCE_DIR BUILD_DIR}
build_dir=${2:?usage: package-check.sh SOURCE_DIR BUILD_DIR}

for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli \
  systemd-analyze man rsvg-convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb=$(CALORIX_PACKAGE_NO_DEPS=1 "$source_dir/scripts/package.sh" "$build_dir" | tail -n 1)
[ -f "$deb" ] || { echo "FAIL: no package ($deb)"; exit 1; }
echo "package: $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
dpkg-deb -x "$deb" "$tree"

# lintian: no error; warnings are printed for the reader.
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
if grep -q '^E:' "$work/lintian"; then fail "lintian reports errors"; fi

# Only the programs, their data and the integration files.
if dpkg-deb -c "$deb" | grep -Eq '/(bench_|test_|fuzz_)'; then fail "benchmarks or tests packaged"; fi
for f in usr/lib/calorix/calorix-desktop usr/lib/calorix/calorix-fetch usr/lib/calorix/English.lng \
  usr/lib/calorix/packaged usr/share/applications/calorix.desktop \
  usr/share/applications/cxoptions.desktop usr/share/icons/hicolor/scalable/apps/calorix.svg \
  usr/share/icons/hicolor/48x48/apps/calorix.png usr/share/doc/calorix/copyright \
  usr/share/polkit-1/rules.d/50-calorix.rules; do
  [ -e "$tree/$f" ] || fail "missing /$f"
done

# Every program answers --version from the unpacked tree, through /usr/bin's
# links for the six a user runs; no file appears anywhere in the tree.
version=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Version)
home=$work/home
mkdir -p "$home/run" && chmod 700 "$home/run"
before=$(cd "$tree" && find . | sort)
for program in usr/bin/calorix usr/bin/cxoptions usr/bin/cxsysinfo usr/bin/cxservice \
  usr/bin/cxread usr/bin/cxrender usr/lib/calorix/calorix-desktop usr/lib/calorix/calorix-fetch; do
  [ -x "$tree/$program" ] || { fail "/$program is not executable"; continue; }
  out=$(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    timeout 60 "$tree/$program" --version 2>&1) || fail "/$program --version: exit $?"
  case $out in
    *"calorix $version"*commit*) echo "/$program: $out" ;;
    *) fail "/$program --version said: $out" ;;
  esac
done
[ "$before" = "$(cd "$tree" && find . | sort)" ] || fail "--version wrote into the tree"
[ -z "$(find "$home" -mindepth 1 -not -path "$home/run")" ] || fail "--version wrote into HOME"

desktop-file-validate "$tree"/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"

# The system unit is checked in a root that holds the machine's units and the
# package's files, so its commands and targets resolve without installing.
root=$work/root
cp -a "$tree" "$root"
for units in /lib/systemd/system /usr/lib/systemd/system; do
  [ -d "$units" ] && cp -rn "$units/." "$root/usr/lib/systemd/system/" 2>/dev/null || true
done
MANPATH=$tree/usr/share/man systemd-analyze verify --root="$root" \
  "$root/usr/lib/systemd/system/calorix.service" || fail "systemd-analyze verify (system unit)"
# The user manager takes no root folder: its unit is checked with the
# command's path moved into the unpacked tree.
mkdir -p "$work/user" "$work/xdg" && chmod 700 "$work/xdg"
sed "s|=/usr/bin/|=$tree/usr/bin/|g" "$tree/usr/lib/systemd/user/calorix.service" \
  >"$work/user/calorix.service"
XDG_RUNTIME_DIR=$work/xdg MANPATH=$tree/usr/share/man systemd-analyze verify --user \
  "$work/user/calorix.service" || fail "systemd-analyze verify (user unit)"
security=$(systemd-analyze security --offline=true --threshold=40 \
  "$tree/usr/lib/systemd/system/calorix.service" 2>&1) || fail "exposure above 4.0"
echo "$security" | tail -n 1

for page in "$tree"/usr/share/man/man*/*.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings $(basename "$page"): $warnings"
done
[ "$(ls "$tree"/usr/share/man/man*/*.gz | wc -l)" -eq 6 ] || fail "not six manual pages"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "the package builds and passes its checks"
