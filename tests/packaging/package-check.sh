#!/usr/bin/env bash
# Builds the Debian packages with dpkg-buildpackage (scripts/package.sh) and
# checks them with the distribution's own tools, without installing
# anything: lintian --pedantic -I reports nothing (its overrides say why),
# so no hardening flag is missing; the programs are stripped, with their
# symbols in -dbgsym packages; calorix pulls in no Qt GUI library, X or
# Mesa and calorix-desktop depends on it; the maintainer scripts enable,
# start, restart, stop and purge the system unit and purge the service's
# state; every program answers --version from the unpacked trees; the
# desktop entries, AppStream data, systemd units and manual pages pass their
# validators; the system unit's exposure stays at 4.0 or below; no benchmark
# or test is packaged. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
source_dir=${1:?usage: package-check.sh SOURCE_DIR BUILD_DIR}
build_dir=${2:?usage: package-check.sh SOURCE_DIR BUILD_DIR}

for tool in dpkg-buildpackage dh dpkg-deb lintian desktop-file-validate appstreamcli \
  systemd-analyze man rsvg-convert apt-cache file; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

debs=$(CALORIX_PACKAGE_NO_DEPS=1 "$source_dir/scripts/package.sh" "$build_dir")
headless=$(grep '/calorix_[^/]*\.deb$' <<<"$debs")
desktop=$(grep '/calorix-desktop_[^/]*\.deb$' <<<"$debs")
[ -f "$headless" ] && [ -f "$desktop" ] || { echo "FAIL: no packages ($debs)"; exit 1; }
headless=$(realpath "$headless")
desktop=$(realpath "$desktop")
folder=$(dirname "$headless")
echo "packages: $headless $desktop"
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
for deb in "$headless" "$desktop"; do dpkg-deb -x "$deb" "$tree"; done

# lintian, pedantic and with its informational tags: nothing at all.
lintian --pedantic -I --tag-display-limit 0 "$headless" "$desktop" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
if grep -q '^[EWIPXCO]: ' "$work/lintian"; then fail "lintian reports tags"; fi

# Stripped programs, their symbols in the -dbgsym packages.
for package in calorix calorix-desktop; do
  [ -f "$folder/$package-dbgsym_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "no $package-dbgsym package"
done
for program in "$tree"/usr/lib/calorix/*; do
  case $(file -b "$program") in
    *ELF*", not stripped"*) fail "$(basename "$program") is not stripped" ;;
  esac
done

# Which package holds what; calorix-desktop needs calorix.
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\.||'; }
if contents "$headless" "$desktop" | grep -Eq '/(bench_|test_|fuzz_)'; then fail "benchmarks or tests packaged"; fi
for f in /usr/lib/calorix/calorix /usr/lib/calorix/calorix-fetch /usr/lib/calorix/cxread \
  /usr/lib/calorix/cxrender /usr/lib/calorix/English.lng /usr/lib/calorix/packaged \
  /lib/systemd/system/calorix.service /usr/share/polkit-1/rules.d/50-calorix.rules \
  /usr/share/doc/calorix/copyright /usr/share/man/man1/calorix.1.gz; do
  contents "$headless" | grep -qx "$f" || fail "calorix lacks $f"
done
for f in /usr/lib/calorix/calorix-desktop /usr/lib/calorix/cxoptions /usr/lib/calorix/cxsysinfo \
  /usr/share/applications/calorix.desktop /usr/share/applications/cxoptions.desktop \
  /usr/share/icons/hicolor/scalable/apps/calorix.svg /usr/share/icons/hicolor/48x48/apps/calorix.png \
  /usr/share/metainfo/org.example.calorix.metainfo.xml /usr/lib/systemd/user/calorix.service \
  /usr/share/doc/calorix-desktop/copyright; do
  contents "$desktop" | grep -qx "$f" || fail "calorix-desktop lacks $f"
done
# cxservice stays in the program folder: on the PATH it would install a
# second, unhardened monitor service beside the packaged one.
if contents "$headless" | grep -qx /usr/bin/cxservice; then fail "cxservice is on the PATH"; fi
contents "$headless" | grep -qx /usr/lib/calorix/cxservice || fail "calorix lacks /usr/lib/calorix/cxservice"
dpkg-deb -f "$desktop" Depends | grep -q "calorix (= $version)" || fail "calorix-desktop does not depend on calorix"

# What installing calorix pulls in, as apt resolves it from the machine's
# package lists for a system that has nothing installed: no Qt GUI library,
# no X and no Mesa. The installed size of each package with what it needs
# beyond Debian's required and important packages is printed.
: >"$work/empty-status"
needs() {
  apt-get -s -q -o Dir::State::status="$work/empty-status" -o APT::Install-Recommends=false \
    install "$@" 2>/dev/null | awk '/^Inst / && $2 !~ /^calorix(-desktop)?$/ {print $2}' | sort -u
}
headlessNeeds=$(needs "$headless")
[ -n "$headlessNeeds" ] || fail "apt resolves nothing for calorix"
bad=$(grep -E '^(libqt6(gui|widgets|svg|opengl|xcbqpa)|qt6-qpa|libx11|libxcb|libgl1|libglx|libgles|libegl|libgbm|libdrm|mesa|libwayland)' \
  <<<"$headlessNeeds" || true)
[ -z "$bad" ] || fail "calorix pulls in $(echo $bad)"
size() {
  apt-cache show --no-all-versions "$@" 2>/dev/null | awk '
    /^Priority:/ { base = ($2 == "required" || $2 == "important") }
    /^Installed-Size:/ { size = $2 }
    /^$/ { if (!base) total += size; base = 0; size = 0 }
    END { if (!base) total += size; print total + 0 }'
}
own=$(dpkg-deb -f "$headless" Installed-Size)
echo "calorix: $own KiB; with what it needs beyond a minimal Debian $((own + $(size $headlessNeeds))) KiB"
ownDesktop=$(dpkg-deb -f "$desktop" Installed-Size)
echo "calorix-desktop: $ownDesktop KiB; with calorix and what both need beyond a minimal Debian" \
  "$((own + ownDesktop + $(size $(needs "$headless" "$desktop")))) KiB"

# The maintainer scripts debhelper wrote: the system unit is enabled and
# started on install, restarted on upgrade, stopped on remove, its links go
# on purge together with the service's state; the user unit is not enabled.
control=$work/control
dpkg-deb -e "$headless" "$control"
grep -q 'deb-systemd-helper.*enable.*calorix.service' "$control/postinst" || fail "postinst enables no unit"
grep -q "deb-systemd-invoke \$_dh_action 'calorix.service'" "$control/postinst" &&
  grep -q '_dh_action=start' "$control/postinst" && grep -q '_dh_action=restart' "$control/postinst" ||
  fail "postinst neither starts the unit on install nor restarts it on upgrade"
grep -q 'deb-systemd-invoke.*stop.*calorix.service' "$control/prerm" || fail "prerm stops no unit"
grep -q 'deb-systemd-helper purge.*calorix.service' "$control/postrm" || fail "postrm purges no unit links"
grep -q 'rm -rf /var/lib/calorix /var/lib/private/calorix' "$control/postrm" || fail "postrm keeps the state"
dpkg-deb -e "$desktop" "$work/desktop-control"
# The user unit is enabled again on upgrade only where a user had enabled it.
grep -q "deb-systemd-helper --user debian-installed 'calorix.service'" \
  "$work/desktop-control/postinst" || fail "the user unit is enabled for everybody"

# Every program answers --version from the unpacked tree, through /usr/bin's
# links for the six a user runs; no file appears anywhere in the tree.
home=$work/home
mkdir -p "$home/run" && chmod 700 "$home/run"
before=$(cd "$tree" && find . | sort)
for program in usr/bin/calorix usr/bin/cxoptions usr/bin/cxsysinfo usr/lib/calorix/cxservice \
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
mkdir -p "$root/usr/lib/systemd/system"
for units in /lib/systemd/system /usr/lib/systemd/system; do
  [ -d "$units" ] && cp -rn "$units/." "$root/usr/lib/systemd/system/" 2>/dev/null || true
done
# The unit's reload runs procps' kill, which the package depends on.
install -D /bin/kill "$root/bin/kill"
MANPATH=$tree/usr/share/man systemd-analyze verify --root="$root" \
  "$root/lib/systemd/system/calorix.service" || fail "systemd-analyze verify (system unit)"
# The user manager takes no root folder: its unit is checked with the
# command's path moved into the unpacked tree.
mkdir -p "$work/user" "$work/xdg" && chmod 700 "$work/xdg"
sed "s|=/usr/bin/|=$tree/usr/bin/|g" "$tree/usr/lib/systemd/user/calorix.service" \
  >"$work/user/calorix.service"
XDG_RUNTIME_DIR=$work/xdg MANPATH=$tree/usr/share/man systemd-analyze verify --user \
  "$work/user/calorix.service" || fail "systemd-analyze verify (user unit)"
bash "$(dirname "$0")/service-unit-check.sh" "$tree/lib/systemd/system/calorix.service" ||
  fail "the system unit's reload or runtime folder"
security=$(systemd-analyze security --offline=true --threshold=40 \
  "$tree/lib/systemd/system/calorix.service" 2>&1) || fail "exposure above 4.0"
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
echo "the packages build and pass their checks"
