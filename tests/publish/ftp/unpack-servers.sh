#!/usr/bin/env bash
# Unpacks Debian's proftpd (with mod_tls) and vsftpd into DEST for the upload
# tests. The two packages exclude each other as installed packages, and an
# installed one would start a system FTP server on port 21: unpacked, they
# run only as the tests' own servers on loopback ports. Safe to run again:
# a folder that holds the candidate versions already is kept.
# Usage: unpack-servers.sh DEST
set -euo pipefail
dest=${1:?usage: unpack-servers.sh DEST}
packages=(proftpd-core proftpd-mod-crypto vsftpd)

versions=""
for p in "${packages[@]}"; do
  versions+="$p $(apt-cache policy "$p" | sed -n 's/^ *Candidate: //p')"$'\n'
done
if [ -x "$dest/usr/sbin/proftpd" ] && [ -x "$dest/usr/sbin/vsftpd" ] &&
   [ "$(cat "$dest/versions" 2>/dev/null)" = "${versions%$'\n'}" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt's download user must be able to write the folder.
chmod 755 "$work"
(cd "$work" && apt-get download -q "${packages[@]}" >/dev/null 2>&1) ||
  { apt-get update -q >/dev/null && (cd "$work" && apt-get download -q "${packages[@]}" >/dev/null); }
rm -rf "$dest"
mkdir -p "$dest"
for deb in "$work"/*.deb; do
  dpkg-deb -x "$deb" "$dest"
done
printf '%s' "$versions" > "$dest/versions"
echo "FTP test servers unpacked into $dest"
