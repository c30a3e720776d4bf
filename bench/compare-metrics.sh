#!/bin/bash
# The processor time one /metrics scrape costs the monitor beside what one
# costs prometheus-node-exporter (its default collectors) on this machine, in
# one run. Both serve on loopback ports; each is scraped SCRAPES times in a
# row over one kept-alive connection, and the time the kernel counts for all
# the server's threads (schedstat, in nanoseconds) is read before and after.
# The monitor's own reading passes in that time are taken out by measuring
# it idle for as long. The ratio is the last line; the goal is at most 1/20
# (1/5 on a TREE).
#
# usage: bench/compare-metrics.sh [BUILD_DIR] (default: build)
# SCRAPES (default 500) per server. With TREE (a copy of /sys and /proc, such
# as tests/fixtures/sysfs/fleet) both read that tree, the exporter with the
# collectors that cover the same hardware (hwmon, thermal_zone,
# powersupplyclass, netdev, filesystem) and nothing else. Needs BUILD_DIR/bin/calorix; installs
# Debian's prometheus-node-exporter when it is missing and runs it by hand,
# not as a service. Everything stays on loopback and in a temporary folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$here/../$build"
calorix="$build/bin/calorix"
scrapes=${SCRAPES:-500}

[[ -x $calorix ]] || { echo "missing $calorix: build it first (ninja -C $build calorix)" >&2; exit 1; }
if ! command -v prometheus-node-exporter >/dev/null; then
  echo "installing prometheus-node-exporter (Debian package)"
  apt-get install -y prometheus-node-exporter >/dev/null
fi

work=$(mktemp -d /tmp/calorix-compare-metrics-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Nanoseconds of processor time of all threads of a process.
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d\n", sum }'
}

wait_for() {
  for _ in $(seq 600); do
    curl -sf -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "no answer from $1" >&2
  exit 1
}

# Scrapes $1 $scrapes times over one connection; prints the elapsed seconds.
scrape_many() {
  local urls=()
  for _ in $(seq "$scrapes"); do urls+=("$1"); done
  local start end
  start=$(date +%s.%N)
  curl -s "${urls[@]}" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# --- The monitor, headless on this machine.
port=$(free_port)
mkdir -p "$work/program" "$work/run" "$work/home"
cp "$calorix" "$work/program/calorix"
cp "$build/bin/"*.lng "$work/program/"
: > "$work/program/oldsettingsdir"
printf '[Misc]\r\nCheckForUpdate=0\r\nUpdateURL=http://127.0.0.1:9/\r\n' > "$work/program/CXClient.ini"
printf '[Misc]\r\nHTTPServerActive=1\r\nHTTPServerPort=%s\r\nHTTPServerAddress=127.0.0.1\r\n' "$port" \
  > "$work/program/CXDisplay.ini"
tree=${TREE:+$(cd "$TREE" && pwd)}
(cd "$work/run" && exec env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C \
  XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/config" \
  ${tree:+CALORIX_SYSTEM_ROOT="$tree"} \
  CALORIX_SHM_PREFIX="bench-metrics-$$-" CALORIX_REGISTRY="$work/registry.ini" \
  "$work/program/calorix" -headless > "$work/calorix.txt" 2>&1) &
monitor=$!
pids+=("$monitor")
wait_for "http://127.0.0.1:$port/metrics"
sleep 2

# --- The exporter, its default collectors, or on the tree the hardware's.
exporter_port=$(free_port)
exporter_options=()
if [[ -n $tree ]]; then
  exporter_options=(--path.sysfs="$tree/sys" --path.procfs="$tree/proc" --path.rootfs="$tree"
    --collector.disable-defaults --collector.hwmon --collector.thermal_zone
    --collector.powersupplyclass --collector.netclass --collector.netdev
    --no-collector.netdev.netlink --collector.filesystem)
fi
prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" "${exporter_options[@]}" \
  > "$work/exporter.txt" 2>&1 &
exporter=$!
pids+=("$exporter")
wait_for "http://127.0.0.1:$exporter_port/metrics"
sleep 1

measure() {  # pid url -> ns per scrape, with idle time taken out
  local pid=$1 url=$2 before after idle_before idle_after seconds busy idle
  before=$(cpu_ns "$pid")
  seconds=$(scrape_many "$url")
  after=$(cpu_ns "$pid")
  busy=$((after - before))
  idle_before=$(cpu_ns "$pid")
  sleep "$seconds"
  idle_after=$(cpu_ns "$pid")
  idle=$((idle_after - idle_before))
  echo $(( (busy - idle) / scrapes ))
}

ours=$(measure "$monitor" "http://127.0.0.1:$port/metrics")
theirs=$(measure "$exporter" "http://127.0.0.1:$exporter_port/metrics")
our_bytes=$(curl -s "http://127.0.0.1:$port/metrics" | wc -c)
their_bytes=$(curl -s "http://127.0.0.1:$exporter_port/metrics" | wc -c)
our_series=$(curl -s "http://127.0.0.1:$port/metrics" | grep -vc '^#')
their_series=$(curl -s "http://127.0.0.1:$exporter_port/metrics" | grep -vc '^#')

printf 'scrapes per server: %s\n' "$scrapes"
printf 'monitor:  %8.1f us processor time per scrape (%s series, %s bytes)\n' \
  "$(echo "$ours / 1000" | bc -l)" "$our_series" "$our_bytes"
printf 'exporter: %8.1f us processor time per scrape (%s series, %s bytes)\n' \
  "$(echo "$theirs / 1000" | bc -l)" "$their_series" "$their_bytes"
# On a tree the exporter runs only its hardware collectors: the goal is 1/5 there.
goal=0.05
[[ -n $tree ]] && goal=0.2
printf 'ratio monitor/exporter: %.4f (goal at most %s)\n' "$(echo "$ours / $theirs" | bc -l)" "$goal"
