#!/usr/bin/env bash
# Every program x {--help, --version}: exit 0, its text on standard output,
# nothing on standard error, no window, no monitor and no file written. The
# programs run from a private program folder (with the marker that keeps the
# settings beside them) under a private HOME, XDG folders and runtime folder,
# without a display; each folder must look the same afterwards.
set -euo pipefail
bin=${1:?usage: info-switches.sh BIN_DIR}
programs=(calorix calorix-desktop calorix-fetch cxoptions cxsysinfo cxservice cxread cxrender)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/home" "$work/data" "$work/config" "$work/cache" "$work/run"
chmod 700 "$work/run"
for p in "${programs[@]}"; do
  cp "$bin/$p" "$work/program/"
done
cp "$bin"/*.lng "$work/program/"
touch "$work/program/oldsettingsdir"
listing() { (cd "$work" && find home data config cache run program -printf '%p %s\n' | sort); }
before=$(listing)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for p in "${programs[@]}"; do
  for switch in --help --version; do
    rc=0
    env -i PATH=/usr/bin:/bin LANG=C HOME="$work/home" XDG_DATA_HOME="$work/data" \
      XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" \
      timeout 60 "$work/program/$p" "$switch" >"$work/out" 2>"$work/err" </dev/null || rc=$?
    [ "$rc" -eq 0 ] || fail "$p $switch: exit $rc"
    [ -s "$work/out" ] || fail "$p $switch: nothing on standard output"
    [ ! -s "$work/err" ] || fail "$p $switch: standard error: $(cat "$work/err")"
    case $switch in
      --version)
        grep -Eq '^(calorix|'"$p"' \(calorix) [0-9]+\.[0-9]+' "$work/out" && grep -q 'commit ' "$work/out" ||
          fail "$p --version: $(cat "$work/out")" ;;
      --help)
        grep -q -- '--version' "$work/out" || fail "$p --help names no --version" ;;
    esac
    rm -f "$work/out" "$work/err"
    after=$(listing)
    [ "$before" = "$after" ] || fail "$p $switch changed the folders: $(diff <(echo "$before") <(echo "$after") || true)"
    before=$after
  done
done

# The monitor's own forms of the switches answer too.
for switch in -help /HELP -? -version /Version; do
  out=$(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    timeout 60 "$work/program/calorix" "$switch" 2>&1) || fail "calorix $switch: exit $?"
  [ -n "$out" ] || fail "calorix $switch: no text"
done
[ "$before" = "$(listing)" ] || fail "the monitor's single-dash forms changed the folders"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "every program answers --help and --version"
