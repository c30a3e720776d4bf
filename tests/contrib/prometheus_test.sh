#!/bin/bash
# The contrib/ files against the real Prometheus tools and headless monitors.
#   prometheus_test.sh rules      promtool checks the configuration and the
#                                 alert rules and runs their unit tests
#   prometheus_test.sh dashboard  a monitor on the fake machine of
#                                 tests/fixtures/sysfs/fleet, scraped every
#                                 second; every query of the dashboard
#                                 returns data
#   prometheus_test.sh compare    node_exporter's hwmon, filesystem and
#                                 power-supply collectors and a monitor on
#                                 the same fake
#                                 machine: every value the exporter gives is
#                                 in /metrics too, under Calorix's names
#                                 (compare_exporter.py maps them)
#   prometheus_test.sh fleet      16 monitors scraped every 2 s until each
#                                 has been scraped 30 times (a minute on a
#                                 quiet machine): all up, no failed scrape;
#                                 the 99th
#                                 percentile of the scrape duration is
#                                 printed on the last line (a figure to
#                                 measure on a quiet machine, goal 50 ms, not
#                                 a pass mark: tests share this machine)
# The monitor program is $CALORIX (default build/bin/calorix). Everything
# listens on loopback ports the system picks as free; the monitors and
# Prometheus live in a temporary folder removed at the end, and die with this
# script however it ends (a parent-death signal). Waits are for events (a
# target up, a query with data), with deadlines that only guard against a
# hang, so a busy machine makes the test slower, never wrong.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
contrib=$source_dir/contrib
fixture=$source_dir/tests/fixtures/sysfs/fleet
calorix=${CALORIX:-$source_dir/build/bin/calorix}
mode=${1:-}

fail() {
    echo "FAIL: $*" >&2
    # What each monitor said, so a failure explains itself in the CI log.
    if [ -n "${work:-}" ]; then
        for out in "$work"/m*/out.txt; do
            [ -f "$out" ] && { echo "--- $out" >&2; tail -n 5 "$out" >&2; }
        done
    fi
    exit 1
}
trap 'fail "a command failed at line $LINENO"' ERR

if [ "$mode" = rules ]; then
    promtool check config --syntax-only "$contrib/prometheus/prometheus.yml"
    promtool check rules "$contrib/prometheus/calorix-alerts.yml"
    (cd "$contrib/prometheus" && promtool test rules calorix-alerts_test.yml)
    exit 0
fi
[ "$mode" = dashboard ] || [ "$mode" = fleet ] || [ "$mode" = compare ] ||
    fail "usage: $0 rules|dashboard|compare|fleet"
[ -x "$calorix" ] || fail "no monitor program at $calorix"
command -v prometheus > /dev/null || { echo "SKIP: prometheus is not installed"; exit 0; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
# A signal ends the script through its clean-up too.
trap 'exit 143' TERM
trap 'exit 130' INT

# Runs a peer that is killed when this script dies (even by SIGKILL).
peer() {
    exec setpriv --pdeathsig KILL -- "$@"
}

# Repeats command $2... until it succeeds; false after $1 seconds.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

free_port() {
    free_ports 1
}

# $1 distinct free loopback ports: every socket is held until all are chosen,
# so no two monitors are handed the same port (and the same folder).
free_ports() {
    python3 -c 'import socket,sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))' "$1"
}

# Starts one headless monitor serving on $1 with its own folders under $work/m$1.
start_monitor() {
    local port=$1 dir=$work/m$1
    mkdir -p "$dir/program" "$dir/run" "$dir/home"
    ln "$calorix" "$dir/program/calorix" 2> /dev/null || cp "$calorix" "$dir/program/calorix"
    cp "$(dirname "$calorix")"/*.lng "$dir/program/"
    : > "$dir/program/oldsettingsdir"
    # A warning limit under the first temperature, so an alarm is in force
    # for the dashboard's alarm panel.
    printf '[Misc]\r\nCheckForUpdate=0\r\nUpdateURL=http://127.0.0.1:9/\r\n[Temperatures]\r\nwarnT1=30\r\n[Alarms]\r\nReadings=1\r\nNotify=0\r\n' \
        > "$dir/program/CXClient.ini"
    printf '[Misc]\r\nHTTPServerActive=1\r\nHTTPServerPort=%s\r\nHTTPServerAddress=127.0.0.1\r\n' \
        "$port" > "$dir/program/CXDisplay.ini"
    (cd "$dir/run" && peer env -i PATH=/usr/bin:/bin HOME="$dir/home" LANG=C \
        XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/config" \
        CALORIX_POWER_RECORD="$dir/power.txt" CALORIX_LAUNCH_RECORD="$dir/launch.txt" \
        CALORIX_REGISTRY="$dir/registry.ini" CALORIX_SHM_PREFIX="test-metrics-$$-$port-" \
        CALORIX_SYSTEM_ROOT="$fixture" \
        "$dir/program/calorix" -headless > "$dir/out.txt" 2>&1) &
    pids+=($!)
}

serves_metrics() {
    curl -sf -o /dev/null "http://127.0.0.1:$1/metrics"
}

wait_for_metrics() {
    wait_until 300 serves_metrics "$1" || fail "the monitor on port $1 served no metrics in five minutes"
}

# Starts Prometheus scraping the monitors on the ports given, every $1.
start_prometheus() {
    local interval=$1; shift
    local targets=""
    for port in "$@"; do targets+="'127.0.0.1:$port', "; done
    prometheus_port=$(free_port)
    cat > "$work/prometheus.yml" << CONFIG
global:
  scrape_interval: $interval
  scrape_timeout: $interval
scrape_configs:
  - job_name: calorix
    static_configs:
      - targets: [${targets%, }]
CONFIG
    (peer prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
        --web.listen-address="127.0.0.1:$prometheus_port" > "$work/prometheus.txt" 2>&1) &
    pids+=($!)
}

# The result of an instant query as JSON.
query() {
    curl -s --get --data-urlencode "query=$1" "http://127.0.0.1:$prometheus_port/api/v1/query" || true
}

# The number of series an instant query returns.
series_count() {
    # Prometheus still starting answers nothing: -1 then.
    query "$1" | python3 -c 'import json,sys
try:
    d = json.load(sys.stdin)
    print(len(d["data"]["result"]) if d.get("status") == "success" else -1)
except ValueError:
    print(-1)'
}

# Whether query $1 returns $2 series.
has_series() {
    [ "$(series_count "$1")" = "$2" ]
}

# Waits for Prometheus to have scraped $1 monitors up.
wait_for_targets() {
    wait_until 300 has_series 'up{job="calorix"} == 1' "$1" ||
        fail "Prometheus did not see $1 monitors up in five minutes"
}

if [ "$mode" = compare ]; then
    command -v prometheus-node-exporter > /dev/null ||
        { echo "SKIP: prometheus-node-exporter is not installed"; exit 0; }
    port=$(free_port)
    start_monitor "$port"
    exporter_port=$(free_port)
    (peer prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" \
        --path.sysfs="$fixture/sys" --path.procfs="$fixture/proc" --path.rootfs="$fixture" \
        --collector.disable-defaults --collector.hwmon --collector.filesystem \
        --collector.powersupplyclass --collector.thermal_zone --collector.netclass \
        --collector.netdev --no-collector.netdev.netlink \
        > "$work/exporter.txt" 2>&1) &
    pids+=($!)
    wait_for_metrics "$port"
    wait_until 300 curl -sf -o "$work/exporter.prom" "http://127.0.0.1:$exporter_port/metrics" ||
        fail "node_exporter served nothing in five minutes"
    curl -s "http://127.0.0.1:$port/metrics" > "$work/monitor.prom"
    python3 "$here/compare_exporter.py" "$work/exporter.prom" "$work/monitor.prom" ||
        fail "values of node_exporter missing from /metrics"
    exit 0
fi

if [ "$mode" = dashboard ]; then
    port=$(free_port)
    start_monitor "$port"
    wait_for_metrics "$port"
    curl -s "http://127.0.0.1:$port/metrics" > "$work/metrics.txt"
    promtool check metrics < "$work/metrics.txt" || fail "promtool check metrics"
    start_prometheus 1s "$port"
    wait_for_targets 1
    python3 -c 'import json,sys
for panel in json.load(open(sys.argv[1]))["panels"]:
    for target in panel["targets"]:
        print(panel["title"] + "\t" + target["expr"])' "$contrib/grafana/calorix-dashboard.json" > "$work/queries.txt"
    # Rates need two scrapes within their window: each query is asked again
    # until it returns data (on a quiet machine within seconds).
    all_have_data() {
        local failed=0
        : > "$work/counts.txt"
        while IFS=$'\t' read -r title expr; do
            expr=${expr//\$__rate_interval/30s}
            expr=${expr//\$instance/.+}
            count=$(series_count "$expr")
            echo "$count series: $title" >> "$work/counts.txt"
            if ! [ "$count" -gt 0 ] 2> /dev/null; then
                echo "  no data for: $expr" >> "$work/counts.txt"
                failed=1
            fi
        done < "$work/queries.txt"
        return "$failed"
    }
    if ! wait_until 300 all_have_data; then
        cat "$work/counts.txt" >&2
        fail "dashboard queries without data"
    fi
    cat "$work/counts.txt"
    echo "every dashboard query returns data"
    exit 0
fi

# The fleet.
read -r -a ports <<< "$(free_ports 16)"
for port in "${ports[@]}"; do start_monitor "$port"; done
for port in "${ports[@]}"; do wait_for_metrics "$port"; done
start_prometheus 2s "${ports[@]}"
wait_for_targets 16
# Every monitor scraped 30 times, whatever time that takes on this machine.
wait_until 900 has_series 'count_over_time(up{job="calorix"}[1h]) >= 30' 16 ||
    fail "the monitors were not scraped 30 times each in fifteen minutes"
up=$(series_count 'min_over_time(up{job="calorix"}[1h]) == 1')
scrapes=$(query 'sum(count_over_time(up{job="calorix"}[1h]))' | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["result"][0]["value"][1])')
p99=$(query 'quantile(0.99, quantile_over_time(0.99, scrape_duration_seconds{job="calorix"}[1h]))' |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["result"][0]["value"][1])')
[ "$up" = 16 ] || fail "a scrape of a monitor failed ($up of 16 always up)"
echo "monitors up at every scrape: $up of 16; scrapes: $scrapes; p99 scrape duration: $p99 s (goal 0.05)"
