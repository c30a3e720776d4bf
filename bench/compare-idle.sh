#!/bin/bash
# What the monitor costs the machine while it just runs, side by side with
# the tools a user would pick instead: the headless monitor at its default
# 20 s interval and at 1 s, conky on the console at 20 s and 1 s, and
# collectd writing CSV and RRD files at 20 s. All five start together and run
# over the same minutes; for each the CPU time it took (every thread's
# /proc/PID/task/TID/schedstat, nanoseconds) is scaled to seconds per hour,
# and its resident size is sampled once a minute. The ratios come last.
#
# usage: bench/compare-idle.sh [BUILD_DIR] (default: build)
# DURATION (default 1200: two of the monitor's 10-minute light pictures)
# seconds measured after WARMUP (default 60) seconds, so that the start-up and
# the monitor's first picture, which loads its fonts once, stay out of the
# hourly figures.
# Installs Debian's conky-cli, collectd-core and rrdtool when missing.
# Everything stays in a temporary folder (KEEP=1 keeps it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$here/../$build"
bin="$build/bin"
duration=${DURATION:-1200}
warmup=${WARMUP:-60}

if [[ ! -x $bin/calorix ]]; then
  echo "missing $bin/calorix: build it first (cmake --build $build --target calorix)" >&2
  exit 1
fi
missing=()
command -v conky >/dev/null || missing+=(conky-cli)
command -v collectd >/dev/null || missing+=(collectd-core)
command -v rrdtool >/dev/null || missing+=(rrdtool)
if ((${#missing[@]})); then
  echo "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/calorix-compare-idle-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n ${KEEP:-} ]] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

# --- The monitor: a copy of the program folder per interval, each keeping its
# settings beside it (the "oldsettingsdir" marker) and its own runtime folder,
# so the two never share a lock, a settings file or a history.
monitor_setup() {  # name interval_ms
  local dir="$work/$1"
  mkdir -p "$dir/prog" "$dir/run"
  chmod 700 "$dir/run"
  cp "$bin/calorix" "$bin"/*.lng "$dir/prog/"
  : >"$dir/prog/oldsettingsdir"
  printf '[Misc]\nReadTemp=%s\n' "$2" >"$dir/prog/CXClient.ini"
}
monitor_setup calorix20 20000
monitor_setup calorix1 1000

# --- conky on the console, reading what the monitor reads (batteries and
# thermal zones are left out: conky complains on every update where a machine
# has none, which would count against it).
conky_setup() {  # name interval_s
  mkdir -p "$work/$1"
  cat >"$work/$1/conky.conf" <<EOF
conky.config = {
  out_to_console = true, out_to_stderr = false,
  background = false, update_interval = $2, total_run_times = 0,
  cpu_avg_samples = 1, net_avg_samples = 1, no_buffers = true,
};
conky.text = [[
\${cpu cpu0} \${cpu cpu1} \${freq} \${mem} \${memmax} \${swap} \${uptime} \${loadavg}
\${downspeed eth0} \${upspeed eth0} \${totaldown eth0} \${totalup eth0}
\${fs_free /} \${fs_size /}
]];
EOF
}
conky_setup conky20 20
conky_setup conky1 1

# --- collectd with the same kinds of readings, stored as CSV and RRD.
mkdir -p "$work/collectd/csv" "$work/collectd/rrd"
cat >"$work/collectd/collectd.conf" <<EOF
Hostname "bench"
FQDNLookup false
Interval 20
BaseDir "$work/collectd"
PIDFile "$work/collectd/collectd.pid"
PluginDir "/usr/lib/collectd"
TypesDB "/usr/share/collectd/types.db"
LoadPlugin cpu
LoadPlugin cpufreq
LoadPlugin memory
LoadPlugin swap
LoadPlugin load
LoadPlugin uptime
LoadPlugin interface
LoadPlugin df
LoadPlugin thermal
LoadPlugin battery
LoadPlugin csv
LoadPlugin rrdtool
<Plugin csv>
  DataDir "$work/collectd/csv"
</Plugin>
<Plugin rrdtool>
  DataDir "$work/collectd/rrd"
</Plugin>
EOF

names=(calorix20 calorix1 conky20 conky1 collectd20)
declare -A pid
start() {  # name command...
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid[$name]=$!
  pids+=($!)
}
for m in calorix20 calorix1; do
  XDG_RUNTIME_DIR="$work/$m/run" start "$m" "$work/$m/prog/calorix" -headless
done
start conky20 conky -c "$work/conky20/conky.conf"
start conky1 conky -c "$work/conky1/conky.conf"
start collectd20 collectd -f -C "$work/collectd/collectd.conf"

cpu_ns() {  # pid: nanoseconds on the processor, every thread together
  local total=0 line
  for f in /proc/"$1"/task/*/schedstat; do
    read -r line _ <"$f" 2>/dev/null || continue
    total=$((total + line))
  done
  echo "$total"
}
rss_kb() { awk '/^VmRSS:/ {print $2}' /proc/"$1"/status 2>/dev/null || echo 0; }
alive() {
  for name in "${names[@]}"; do
    if ! kill -0 "${pid[$name]}" 2>/dev/null; then
      echo "$name ended early; its errors:" >&2
      cat "$work/$name.err" >&2
      exit 1
    fi
  done
}

echo "warming up ${warmup} s, then measuring ${duration} s"
sleep "$warmup"
alive
declare -A cpu0 rssMax rssFirst rssLast
for name in "${names[@]}"; do
  cpu0[$name]=$(cpu_ns "${pid[$name]}")
  rssFirst[$name]=$(rss_kb "${pid[$name]}")
  rssMax[$name]=${rssFirst[$name]}
done
t0=$(date +%s%N)
elapsed=0
while ((elapsed < duration)); do
  step=$((duration - elapsed < 60 ? duration - elapsed : 60))
  sleep "$step"
  elapsed=$((elapsed + step))
  alive
  for name in "${names[@]}"; do
    rss=$(rss_kb "${pid[$name]}")
    rssLast[$name]=$rss
    ((rss > rssMax[$name])) && rssMax[$name]=$rss
  done
done
t1=$(date +%s%N)
declare -A perHour
for name in "${names[@]}"; do
  used=$(($(cpu_ns "${pid[$name]}") - cpu0[$name]))
  perHour[$name]=$(awk -v u="$used" -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", u / t * 3600 }')
done

printf '\n%-24s %14s %10s %10s %10s\n' "program" "CPU s/hour" "RSS first" "RSS last" "RSS max"
label() {
  case $1 in
    calorix20) echo "calorix headless, 20 s" ;;
    calorix1) echo "calorix headless, 1 s" ;;
    conky20) echo "conky console, 20 s" ;;
    conky1) echo "conky console, 1 s" ;;
    collectd20) echo "collectd csv+rrd, 20 s" ;;
  esac
}
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
for name in "${names[@]}"; do
  printf '%-24s %14s %10s %10s %10s\n' "$(label "$name")" "${perHour[$name]}" \
    "$(mb "${rssFirst[$name]}")" "$(mb "${rssLast[$name]}")" "$(mb "${rssMax[$name]}")"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo
echo "goals: calorix at 20 s <= 0.1 CPU s/h, at 1 s <= 1.5 CPU s/h, RSS <= 12 MB"
echo "calorix/conky CPU at 20 s: $(ratio "${perHour[calorix20]}" "${perHour[conky20]}")" \
  "  at 1 s: $(ratio "${perHour[calorix1]}" "${perHour[conky1]}")" \
  "  calorix/collectd at 20 s: $(ratio "${perHour[calorix20]}" "${perHour[collectd20]}")"
