#!/usr/bin/env bash
# The system unit as an admin uses it, read from the unit file: `systemctl
# reload` signals the monitor to read its settings again, and the service's
# runtime folder is its own, apart from root's /run/calorix, where
# `calorix -service` looks for it.
set -euo pipefail
unit=${1:?usage: service-unit-check.sh UNIT_FILE}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

value() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }

reload=$(value ExecReload)
[[ $reload =~ ^(/usr/bin/|/bin/)?kill\ -HUP\ \$MAINPID$ ]] ||
  fail "ExecReload does not send SIGHUP to the monitor: '$reload'"

runtime=$(value RuntimeDirectory)
[ -n "$runtime" ] || fail "no RuntimeDirectory"
[ "$runtime" != calorix ] || fail "RuntimeDirectory=calorix is root's own /run/calorix"
[ "$runtime" = calorix-service ] ||
  fail "RuntimeDirectory=$runtime is not where 'calorix -service' looks (/run/calorix-service)"
grep -Eq "^Environment=.*XDG_RUNTIME_DIR=/run/$runtime( |$)" "$unit" ||
  fail "XDG_RUNTIME_DIR is not the unit's RuntimeDirectory /run/$runtime"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s) in $unit"
  exit 1
fi
echo "$unit: reload and runtime folder as the monitor expects"
