#!/bin/bash
# What a flood of /chart.png requests for ever new widths and views costs the
# running monitor: the headless `calorix` serves on loopback while wrk asks
# with 4 connections for a random view (live, 24h, 7d) and a random width
# (480..3072), the attack that kept a core drawing. Printed: the requests per
# second and how many were not 200, the processor time of the whole monitor
# and of its main thread (where charts are drawn and the reading pass runs),
# each as a share of one core, and its open descriptors. The goal is the
# whole monitor under a tenth of a core.
#
# usage: bench/chart-flood.sh [BUILD_DIR] (default: build)
# SECONDS_FLOOD (default 30) the length of the flood; WARMUP (default 25)
# seconds for the monitor's first reading passes. Needs BUILD_DIR/bin/calorix;
# installs Debian's wrk when it is missing. Everything stays on loopback and
# in a temporary folder; the monitor's runtime files and blocks are its own.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$here/../$build"
bin="$build/bin"
flood=${SECONDS_FLOOD:-30}
warmup=${WARMUP:-25}

[[ -x $bin/calorix ]] || { echo "missing $bin/calorix: build it first" >&2; exit 1; }
command -v wrk >/dev/null || apt-get install -y wrk >/dev/null

work=$(mktemp -d /tmp/calorix-chart-flood-XXXXXX)
pid=""
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  if [[ -n ${KEEP:-} ]]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# A program folder of its own: the settings stay beside the program.
mkdir -p "$work/program" "$work/run"
cp "$bin/calorix" "$bin"/*.lng "$work/program/"
touch "$work/program/oldsettingsdir"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[Misc]\r\nCheckForUpdate=0\r\nUpdateURL=http://127.0.0.1:9/\r\n' >"$work/program/CXClient.ini"
printf '[Misc]\r\nHTTPServerActive=1\r\nHTTPServerPort=%s\r\n' "$port" >"$work/program/CXDisplay.ini"
env -i PATH=/usr/bin:/bin HOME="$work/run" LANG=C XDG_RUNTIME_DIR="$work/run" \
  CALORIX_POWER_RECORD="$work/run/power.txt" CALORIX_LAUNCH_RECORD="$work/run/launch.txt" \
  CALORIX_SHM_PREFIX="bench-chart-$$-" \
  "$work/program/calorix" -headless >"$work/calorix.out" 2>&1 &
pid=$!
for _ in $(seq 300); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
sleep "$warmup"

cat >"$work/random.lua" <<'LUA'
local views = {"live", "24h", "7d"}
math.randomseed(os.time())
request = function()
  local path = "/chart.png?view=" .. views[math.random(1, 3)] .. "&width=" .. math.random(480, 3072)
  return wrk.format("GET", path)
end
LUA

# utime + stime in clock ticks of a /proc stat file.
ticks() { awk '{print $14 + $15}' "$1"; }
hz=$(getconf CLK_TCK)
process0=$(ticks "/proc/$pid/stat")
main0=$(ticks "/proc/$pid/task/$pid/stat")
wrk -t2 -c4 -d"${flood}s" -s "$work/random.lua" "http://127.0.0.1:$port" >"$work/wrk.txt"
process1=$(ticks "/proc/$pid/stat")
main1=$(ticks "/proc/$pid/task/$pid/stat")
files=$(ls "/proc/$pid/fd" | wc -l)

rate=$(awk '/Requests\/sec/{print $2}' "$work/wrk.txt")
total=$(awk '/requests in/{print $1}' "$work/wrk.txt")
other=$(awk '/Non-2xx/{print $5}' "$work/wrk.txt")
echo "requests: $total in ${flood} s ($rate/s), not 200: ${other:-0}"
echo "open descriptors of the monitor after the flood: $files"
awk -v p=$((process1 - process0)) -v m=$((main1 - main0)) -v hz="$hz" -v s="$flood" 'BEGIN {
  printf "whole monitor: %.2f s of processor time, %.3f of a core\n", p / hz, p / hz / s
  printf "main thread (drawing, reading pass): %.2f s, %.3f of a core\n", m / hz, m / hz / s
}'
