#!/usr/bin/env bash
# The Debian packages' life in an isolated Debian 12 root made with
# mmdebstrap from this machine's configured Debian source: install both
# packages, upgrade them to a build of a higher version, remove them, purge
# them, and check at each step the files, the system unit's enable state
# (systemd is not running in the root: deb-systemd-helper records the state
# in /etc/systemd/system/*.wants and /var/lib/systemd/deb-systemd-helper-enabled)
# and the service's state: kept on upgrade and remove, gone after purge,
# while the users' own files stay. A removed unit keeps its enable state, as
# Debian keeps a removed package's configuration, so a new install finds it
# as the admin left it; the purge takes the enable state with the rest.
#
# The packages are those package_check built in BUILD_DIR/debian-package
# (built here when missing). The higher version is built in that same copy of
# the tree with a changelog entry added to the copy (never to the tree), so
# only what carries the version is compiled again. The root, with the
# packages' dependencies already in it, is kept as a tarball under
# build-peers/ and made again each day or when the dependencies change.
#
# Needs root (mmdebstrap, chroot, mounts): exit 77 (skipped) without it or
# without a tool. The builds and mmdebstrap get a parent-death signal; in the
# root everything runs in a private mount namespace that dies with this
# script, and a policy-rc.d refuses to start any daemon.
set -euo pipefail
source_dir=$(realpath "${1:?usage: lifecycle.sh SOURCE_DIR BUILD_DIR}")
build_dir=$(realpath -m "${2:?usage: lifecycle.sh SOURCE_DIR BUILD_DIR}")

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: lifecycle.sh needs root to make and enter a Debian root (mmdebstrap, chroot)"
  exit 77
fi
for tool in mmdebstrap dpkg-buildpackage dpkg-parsechangelog dpkg-deb chroot unshare setpriv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { echo "== $*"; }

arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
# The next version: 3.36 -> 3.36.1, 3.36.1 -> 3.36.2.
if [[ $version =~ ^([0-9]+\.[0-9]+)$ ]]; then
  upgrade_version=$version.1
elif [[ $version =~ ^([0-9]+\.[0-9]+)\.([0-9]+)$ ]]; then
  upgrade_version=${BASH_REMATCH[1]}.$((BASH_REMATCH[2] + 1))
else
  echo "FAIL: cannot make a higher version from $version"
  exit 1
fi
folder=$build_dir/debian-package
copy=$folder/calorix-$version
deb() { echo "$folder/${1}_${2}_$arch.deb"; }

# ---------------------------------------------------------------- packages
if [ ! -f "$(deb calorix "$version")" ] || [ ! -f "$(deb calorix-desktop "$version")" ] ||
  [ ! -d "$copy" ]; then
  step "building the packages of $version"
  CALORIX_PACKAGE_NO_DEPS=1 setpriv --pdeathsig KILL -- "$source_dir/scripts/package.sh" "$build_dir" >/dev/null
fi
if [ ! -f "$(deb calorix "$upgrade_version")" ] ||
  [ ! -f "$(deb calorix-desktop "$upgrade_version")" ] ||
  [ "$(deb calorix "$upgrade_version")" -ot "$(deb calorix "$version")" ]; then
  step "building the packages of $upgrade_version in the copy $copy"
  copy_version=$(dpkg-parsechangelog -l "$copy/debian/changelog" -S Version)
  if [ "$copy_version" = "$version" ]; then
    {
      printf 'calorix (%s) unstable; urgency=medium\n\n' "$upgrade_version"
      printf '  * Upgrade test build.\n\n'
      printf ' -- Calorix developers <calorix@calorix.example.org>  %s\n\n' "$(date -R)"
      cat "$copy/debian/changelog"
    } >"$copy/debian/changelog.new"
    mv "$copy/debian/changelog.new" "$copy/debian/changelog"
  elif [ "$copy_version" != "$upgrade_version" ]; then
    echo "FAIL: the copy $copy is of version $copy_version"
    exit 1
  fi
  # Without the pre-build clean the copy's build folder is reused: only what
  # carries the version is compiled again. dh's stamp would skip the build.
  rm -f "$copy/debian/debhelper-build-stamp"
  # The commit the copy was made from, as its first build named it.
  commit=$(sed -n 's/.*CALORIX_BUILD_COMMIT="\([^"]*\)".*/\1/p' \
    "$copy"/obj-*/CMakeFiles/calorix_platform.dir/flags.make 2>/dev/null | head -n 1)
  (cd "$copy" && CALORIX_BUILD_COMMIT=${commit:-unknown} DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)} \
    setpriv --pdeathsig KILL -- dpkg-buildpackage -us -uc -b -nc >../upgrade-build.log 2>&1) || {
    tail -n 40 "$folder/upgrade-build.log"
    echo "FAIL: the upgrade build failed; the whole log is $folder/upgrade-build.log"
    exit 1
  }
fi
old_debs=("$(deb calorix "$version")" "$(deb calorix-desktop "$version")")
new_debs=("$(deb calorix "$upgrade_version")" "$(deb calorix-desktop "$upgrade_version")")
for f in "${old_debs[@]}" "${new_debs[@]}"; do
  [ -f "$f" ] || { echo "FAIL: no package $f"; exit 1; }
done

# ---------------------------------------------------------------- the root
# The packages' dependencies (the first of each set of alternatives) go into
# the root when it is made, so the test itself needs no download.
dependencies=$(for f in "${old_debs[@]}" "${new_debs[@]}"; do dpkg-deb -f "$f" Depends; done |
  tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | grep -v '^calorix$' | grep -v '^$' |
  sort -u | paste -sd, -)
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && grep -q 'debian\.org' "$f" && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || { echo "SKIP: no Debian source is configured in /etc/apt"; exit 77; }
key=$(date +%Y%m%d)-$( (echo "$dependencies"; cat "${sources[@]}") | sha256sum | cut -c1-12)
cache=$source_dir/build-peers/debian-root
tarball=$cache/bookworm-$key.tar
if [ ! -f "$tarball" ]; then
  step "making the Debian 12 root $tarball"
  mkdir -p "$cache"
  rm -rf "$cache"/bookworm-*.tar "$tarball.part"
  setpriv --pdeathsig KILL -- mmdebstrap --quiet --variant=apt --format=tar --include="$dependencies" \
    --skip=cleanup/apt/lists bookworm "$tarball.part" "${sources[@]}"
  mv "$tarball.part" "$tarball"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir "$root"
tar -xf "$tarball" -C "$root"
mkdir -p "$root/tmp/debs"
cp "${old_debs[@]}" "${new_debs[@]}" "$root/tmp/debs/"
# No daemon starts in the root, whatever a maintainer script asks.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

# ---------------------------------------------------------------- the steps
# Everything in the root runs in a mount namespace of its own (its /proc
# goes with it) that is killed when this script ends.
in_root() {
  setpriv --pdeathsig KILL -- unshare --mount --propagation private --fork --kill-child -- \
    sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' "$root" \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"
}
apt_in_root() {
  in_root apt-get -y -q -o Dpkg::Use-Pty=0 --no-install-recommends "$@" >>"$work/apt.log" 2>&1 || {
    tail -n 30 "$work/apt.log"
    echo "FAIL: apt-get $* in the root failed"
    exit 1
  }
}
package_state() { in_root dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$1" 2>/dev/null || true; }
present() { [ -e "$root$1" ] || [ -L "$root$1" ]; }
expect_present() { for f in "$@"; do present "$f" || fail "$f is missing ($when)"; done; }
expect_absent() { for f in "$@"; do ! present "$f" || fail "$f is still there ($when)"; done; }

wants=/etc/systemd/system/multi-user.target.wants/calorix.service
helper_state=/var/lib/systemd/deb-systemd-helper-enabled
programs=(/usr/bin/calorix /usr/bin/cxread /usr/bin/cxrender /usr/lib/calorix/calorix
  /usr/lib/calorix/calorix-fetch /usr/lib/calorix/English.lng /lib/systemd/system/calorix.service
  /usr/share/polkit-1/rules.d/50-calorix.rules /usr/share/man/man1/calorix.1.gz)
desktop_programs=(/usr/bin/cxoptions /usr/bin/cxsysinfo /usr/lib/calorix/cxoptions
  /usr/lib/systemd/user/calorix.service /usr/share/applications/calorix.desktop)
state=/var/lib/private/calorix/Calorix
# What is not the service's: a user's settings, root's own monitor's
# folder (/var/lib/Calorix, whose name differs only in case) and another
# DynamicUser service's state.
own_files=(/home/ada/.config/calorix/CXClient.ini /home/ada/.local/share/Calorix/CXClient.ini
  /var/lib/Calorix/CXClient.ini /var/lib/private/other/state)

check_installed() {
  local expected=$1
  for package in calorix calorix-desktop; do
    [ "$(package_state $package)" = "ii $expected" ] ||
      fail "$package is '$(package_state $package)', not 'ii $expected' ($when)"
  done
  expect_present "${programs[@]}" "${desktop_programs[@]}"
  local said
  said=$(in_root /usr/bin/cxread --version 2>&1 | head -n 1 || true)
  [[ $said == *"calorix $expected,"* ]] || fail "cxread --version says '$said', not $expected ($when)"
  # Enabled for the system, recorded for deb-systemd-helper; the desktop
  # monitor's user unit is left to each user.
  [ "$(readlink "$root$wants")" = /lib/systemd/system/calorix.service ] ||
    fail "$wants is '$(readlink "$root$wants" || true)' ($when)"
  expect_present "$helper_state/calorix.service.dsh-also"
  expect_absent /etc/systemd/user/default.target.wants/calorix.service \
    /etc/systemd/user/graphical-session.target.wants/calorix.service
}

step "install $version"
when="after install"
apt_in_root install "${old_debs[@]/#$folder//tmp/debs}"
check_installed "$version"

# The state the service would have made: systemd keeps a DynamicUser's
# folder in /var/lib/private and links /var/lib/calorix to it.
mkdir -p "$root$state"
ln -s private/calorix "$root/var/lib/calorix"
printf '[Misc]\nEmergencyActive=1\n' >"$root$state/CXClient.ini"
head -c 4096 /dev/urandom >"$root$state/CXLog1a.log6"
for f in "${own_files[@]}"; do
  mkdir -p "$(dirname "$root$f")"
  echo "kept" >"$root$f"
done
state_sum=$(cd "$root$state" && sha256sum CXClient.ini CXLog1a.log6)

step "upgrade to $upgrade_version"
when="after upgrade"
apt_in_root install "${new_debs[@]/#$folder//tmp/debs}"
check_installed "$upgrade_version"
[ "$(cd "$root$state" && sha256sum CXClient.ini CXLog1a.log6)" = "$state_sum" ] ||
  fail "the service's state changed on upgrade"

step "remove"
when="after remove"
apt_in_root remove calorix-desktop calorix
for package in calorix calorix-desktop; do
  case $(package_state $package) in
    "rc "* | "un "* | "") ;;
    *) fail "$package is '$(package_state $package)' ($when)" ;;
  esac
done
expect_absent "${programs[@]}" "${desktop_programs[@]}" /usr/lib/calorix
[ "$(cd "$root$state" && sha256sum CXClient.ini CXLog1a.log6)" = "$state_sum" ] ||
  fail "the service's state changed on remove"
expect_present /var/lib/calorix "${own_files[@]}"
# As Debian keeps a removed package's configuration, the unit's enable state
# (the link and deb-systemd-helper's record of it) stays until the purge, so
# that a new install restores what the admin chose; systemd passes over a
# link to a unit that is gone.
[ "$(readlink "$root$wants")" = /lib/systemd/system/calorix.service ] ||
  fail "the removed unit's enable state is lost"
expect_present "$helper_state/calorix.service.dsh-also"

step "install again after the remove"
when="after a new install"
apt_in_root install "${new_debs[@]/#$folder//tmp/debs}"
check_installed "$upgrade_version"
apt_in_root remove calorix-desktop calorix

step "purge"
when="after purge"
apt_in_root purge calorix-desktop calorix
for package in calorix calorix-desktop; do
  case $(package_state $package) in
    "un "* | "") ;;
    *) fail "$package is '$(package_state $package)' ($when)" ;;
  esac
done
expect_absent /var/lib/calorix /var/lib/private/calorix "$wants" /etc/systemd/system/calorix.service \
  "$helper_state/calorix.service.dsh-also" "$helper_state/multi-user.target.wants/calorix.service"
expect_present "${own_files[@]}"
leftovers=$(cd "$root" && find etc usr lib var -path var/cache -prune -o -path var/log -prune -o \
  -iname '*calorix*' -print | grep -v '^var/lib/Calorix' || true)
[ -z "$leftovers" ] || fail "left after purge: $leftovers"

if [ "$failures" -gt 0 ]; then
  echo "the maintainer scripts' output is in the apt log:"
  tail -n 60 "$work/apt.log"
  exit 1
fi
echo "install, upgrade $version -> $upgrade_version, remove and purge: all checks passed"
