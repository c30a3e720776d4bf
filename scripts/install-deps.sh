#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Calorix need.
# Safe to run again: it asks apt only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3
  # platform: logind over D-Bus, idle time from the X screen saver, zones and locales
  libsystemd-dev libx11-6 libxss1 xvfb tzdata locales
  systemd  # the service tests check the unit cxservice -I writes with systemd-analyze verify
  # pictures: text, fonts and image files
  libfreetype-dev libfontconfig-dev fontconfig libpng-dev zlib1g-dev libgif-dev fonts-liberation fonts-dejavu-core
  # publishing: TLS, the web server and the update check's HTTP client
  libgnutls28-dev libmicrohttpd-dev libcurl4-gnutls-dev
  python3-pyftpdlib python3-openssl ftp-proxy putty-tools openssh-server  # upload tests: FTP server, FTP proxy, pscp and sshd
  # upload tests: the libraries of the unpacked proftpd and vsftpd (below)
  libmemcached11 libmemcachedutil2 libpcre2-posix3 libhiredis0.14 libsodium23 libwrap0 libssl3
  # the monitor: QtCore for its life, Qt Widgets and Qt SVG for its windows and icons
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  # the floating windows' X11 window states, and the desktop monitor asks its X
  # connection whether the display went away; its tests stand in for a desktop
  # session manager (XSMP over ICE)
  libxcb1-dev libsm-dev libice-dev
  qt6-wayland  # Qt's Wayland platform plugin: a Wayland session gets the desktop monitor natively
  libxcb1  # the monitor opens the X display once before it starts its windows there
  # tests: decode written pictures with a standard reader; a bus daemon of the
  # tests' own carries logind's sleep signal to the monitor
  imagemagick dbus-daemon
  python3-dbus python3-gi  # the stand-in for udisksd that the drive tests talk to on their own bus
  xdotool  # screenshot-sysinfo.sh places the windows under Xvfb
  weston  # a headless Wayland compositor: the desktop monitor on Wayland in the tests
  # package.sh and its test: icons drawn from the SVG, and the checkers of
  # what the package installs
  librsvg2-bin lintian desktop-file-utils appstream man-db groff
  dpkg-dev  # dpkg-parsechangelog: the version of the changelog's newest entry
  debhelper  # package.sh builds the Debian packages with dpkg-buildpackage and debian/
  mmdebstrap  # tests/packaging/lifecycle.sh installs, upgrades and purges the packages in a Debian root
  nodejs  # the service's polkit rule run with a stand-in for polkitd's rule engine
  curl gnutls-bin chromium slowhttptest prometheus wrk nginx-light  # web server tests, bench/compare-http.sh and bench/chart-flood.sh
  util-linux  # prlimit: the monitor under a small open-file limit
  x11-utils openbox  # the floating windows' properties read with xprop under a window manager
  prometheus-node-exporter  # bench/compare-metrics.sh
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The upload tests' proftpd (mod_tls) and vsftpd: unpacked beside the build
# folders, not installed (the packages exclude each other, and an installed
# one would run a system FTP server).
bash "$(dirname "$0")/../tests/publish/ftp/unpack-servers.sh" "$(dirname "$0")/../build-peers/ftp-servers"

# Tests format dates and numbers in German and US English: make sure both
# locales exist (a new machine has neither compiled).
for loc in de_DE en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^${loc}\.utf-\?8$"; then
    "${sudo_cmd[@]}" localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  fi
done
