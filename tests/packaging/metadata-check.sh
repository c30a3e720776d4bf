#!/usr/bin/env bash
# The licence and the version as the built tree states them, without making
# a package: LICENSE holds the GPL's text, the machine-readable copyright
# licenses every file under a licence it spells out, AppStream and the README
# name the same licence; the changelog's newest entry (read by dpkg's own
# parser) gives the version and date that the AppStream release, the manual
# pages and every program's --version carry.
set -euo pipefail
source_dir=${1:?usage: metadata-check.sh SOURCE_DIR BUILD_DIR}
build_dir=${2:?usage: metadata-check.sh SOURCE_DIR BUILD_DIR}
command -v dpkg-parsechangelog >/dev/null || { echo "SKIP: dpkg-parsechangelog is not installed"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The licence.
license=$source_dir/LICENSE
grep -q '^ *GNU GENERAL PUBLIC LICENSE$' "$license" && grep -q '^ *Version 3, 29 June 2007$' "$license" ||
  fail "LICENSE is not the GPL version 3"
if [ -f /usr/share/common-licenses/GPL-3 ]; then
  cmp -s "$license" /usr/share/common-licenses/GPL-3 || fail "LICENSE differs from the GPL-3 Debian ships"
fi
copyright=$source_dir/debian/copyright
# Each paragraph: a Files paragraph's licence must have a stand-alone
# paragraph with its text (or carry the text itself).
awk -v RS= '
  /^Files:/ { match($0, /\nLicense: [^\n]*/); name = substr($0, RSTART + 10, RLENGTH - 10)
              files[name] = 1; if ($0 ~ /\nLicense: [^\n]*\n /) texts[name] = 1 }
  /^License:/ { split($0, l, "\n"); name = substr(l[1], 10); if (length(l) > 2) texts[name] = 1 }
  END { for (n in files) if (!(n in texts)) { print "no text for " n; bad = 1 }
        if (!("GPL-3.0-or-later" in files)) { print "no file under GPL-3.0-or-later"; bad = 1 }
        exit bad }' "$copyright" || fail "debian/copyright"
grep -q '^Files: \*$' "$copyright" || fail "debian/copyright covers not every file"
grep -qi 'carries no free-software\|may not be modified' "$copyright" && fail "debian/copyright still restricts"
metainfo=$build_dir/packaging/org.example.calorix.metainfo.xml
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "AppStream project_license is not GPL-3.0-or-later"
grep -q 'GNU General Public License, version 3 or' "$source_dir/README.md" || fail "README names no licence"

# The version: one entry, followed everywhere.
changelog=$source_dir/debian/changelog
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
date=$(date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%F)
echo "changelog: $version of $date"
grep -q "<release version=\"$version\" date=\"$date\"/>" "$metainfo" ||
  fail "AppStream's release is not $version of $date: $(grep '<release ' "$metainfo")"
[ "$(grep -c '<release ' "$metainfo")" -ge 1 ] || fail "AppStream names no release"
for page in "$build_dir"/packaging/man/*.[18]; do
  head -n 1 "$page" | grep -q "\"calorix $version\"" || fail "$(basename "$page"): $(head -n 1 "$page")"
done
[ "$(ls "$build_dir"/packaging/man/*.[18] | wc -l)" -eq 6 ] || fail "not six manual pages"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in calorix calorix-desktop calorix-fetch cxoptions cxsysinfo cxservice cxread cxrender; do
  out=$(env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work" \
    timeout 60 "$build_dir/bin/$program" --version 2>&1) || fail "$program --version: exit $?"
  case $out in
    "calorix $version (commit "*")" | "$program (calorix $version, commit "*")") ;;
    *) fail "$program --version said: $out" ;;
  esac
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "the licence and version $version are stated alike everywhere"
