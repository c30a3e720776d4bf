#!/bin/bash
# The light picture served over HTTP by our web server (bench_http --serve,
# the server as the monitor runs it) and by Debian's nginx serving the same
# bytes from a file, both measured by wrk in one run: 1, 64 and 256
# connections, then 256 connections for a long run with the errors counted
# and the server's resident memory before and after. The ratios are the last
# lines; the goal is at least 1.5 times nginx's requests per second at 64
# connections with a 99th percentile no worse than nginx's.
#
# usage: bench/compare-http.sh [BUILD_DIR] (default: build)
# SECONDS_SHORT (default 15) per short run, SECONDS_LONG (default 60) for the
# long run at 256 connections, THREADS (default 2) wrk threads. Both servers
# get two worker threads or processes. Needs BUILD_DIR/bin/bench_http and
# BUILD_DIR/bin/bench_render (ninja -C BUILD_DIR bench_http bench_render);
# installs Debian's wrk and nginx-light when they are missing. Everything
# stays on loopback and in a temporary folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$here/../$build"
bin="$build/bin"
short=${SECONDS_SHORT:-15}
long=${SECONDS_LONG:-60}
threads=${THREADS:-2}

for program in bench_http bench_render; do
  if [[ ! -x $bin/$program ]]; then
    echo "missing $bin/$program: build it first (ninja -C $build $program)" >&2
    exit 1
  fi
done
if ! command -v wrk >/dev/null || ! command -v nginx >/dev/null; then
  echo "installing wrk and nginx-light (Debian packages)"
  apt-get install -y wrk nginx-light >/dev/null
fi

work=$(mktemp -d /tmp/calorix-compare-http-XXXXXX)
ours_pid=""
nginx_pid=""
cleanup() {
  [[ -n $ours_pid ]] && kill "$ours_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [[ -n ${KEEP:-} ]]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

# --- The picture: the monitor's light of a synthetic week.
"$bin/bench_render" --write-pictures "$work/pictures" >/dev/null
mkdir -p "$work/site"
cp "$work/pictures/light.png" "$work/site/cxlight.png"
# nginx's workers may run as another user (nobody, when started by root).
chmod a+rx "$work" "$work/site"
chmod a+r "$work/site/cxlight.png"
bytes=$(stat -c %s "$work/site/cxlight.png")

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# --- Our server.
"$bin/bench_http" --serve "$work/site/cxlight.png" 0 >"$work/ours.txt" 2>"$work/ours.err" &
ours_pid=$!
for _ in $(seq 100); do grep -q '^port ' "$work/ours.txt" 2>/dev/null && break; sleep 0.1; done
ours_port=$(awk '/^port /{print $2}' "$work/ours.txt")
[[ -n $ours_port ]] || { echo "bench_http did not start: $(cat "$work/ours.err")" >&2; exit 1; }

# --- nginx: two workers, no logs, the same file, keep-alive as wrk uses it.
nginx_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  types { image/png png; }
  client_body_temp_path $work/nginx-body;
  proxy_temp_path $work/nginx-proxy;
  fastcgi_temp_path $work/nginx-fastcgi;
  uwsgi_temp_path $work/nginx-uwsgi;
  scgi_temp_path $work/nginx-scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/site;
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" 2>"$work/nginx.err" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/cxlight.png" && break; sleep 0.1; done

for side in "ours:$ours_port" "nginx:$nginx_port"; do
  name=${side%%:*}
  port=${side##*:}
  got=$(curl -sf "http://127.0.0.1:$port/cxlight.png" | cmp - "$work/site/cxlight.png" && echo same || echo differs)
  [[ $got = same ]] || { echo "$name does not serve the picture" >&2; exit 1; }
done

rss() { awk '/^VmRSS/{print $2 " " $3}' "/proc/$1/status"; }

# One wrk run; prints "requests/s p99-ms errors non-2xx".
measure() {
  local port=$1 connections=$2 seconds=$3 out
  local t=$threads
  ((t > connections)) && t=$connections
  out=$(wrk -t"$t" -c"$connections" -d"${seconds}s" --latency "http://127.0.0.1:$port/cxlight.png")
  echo "$out" >>"$work/wrk.log"
  local rps p99 errors non2xx
  rps=$(awk '/^Requests\/sec:/{print $2}' <<<"$out")
  p99=$(awk '$1=="99%"{v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v=v*1000}; print v}' <<<"$out")
  errors=$(awk '/Socket errors:/{gsub(",","");print $4+$6+$8+$10}' <<<"$out")
  non2xx=$(awk '/Non-2xx/{print $5}' <<<"$out")
  echo "${rps:-0} ${p99:-0} ${errors:-0} ${non2xx:-0}"
}

echo "picture: $bytes bytes; wrk $threads threads; $(nproc) cores"
printf '%-6s %6s %12s %10s %8s %8s\n' server conns "requests/s" "p99 ms" errors non-2xx
declare -A result
for connections in 1 64 256; do
  for side in "ours:$ours_port" "nginx:$nginx_port"; do
    name=${side%%:*}
    read -r rps p99 errors non2xx < <(measure "${side##*:}" "$connections" "$short")
    result[$name.$connections]="$rps $p99"
    printf '%-6s %6d %12.0f %10.2f %8d %8d\n' "$name" "$connections" "$rps" "$p99" "$errors" "$non2xx"
  done
done

echo "long run: 256 connections for ${long} s"
for side in "ours:$ours_port" "nginx:$nginx_port"; do
  name=${side%%:*}
  pid=$ours_pid
  [[ $name = nginx ]] && pid=$(pgrep -P "$nginx_pid" | head -1)
  before=$(rss "$pid")
  read -r rps p99 errors non2xx < <(measure "${side##*:}" 256 "$long")
  after=$(rss "$pid")
  printf '%-6s %6d %12.0f %10.2f %8d %8d   RSS %s -> %s\n' "$name" 256 "$rps" "$p99" "$errors" "$non2xx" "$before" "$after"
done

read -r ours_rps ours_p99 <<<"${result[ours.64]}"
read -r nginx_rps nginx_p99 <<<"${result[nginx.64]}"
awk -v a="$ours_p99" -v b="$nginx_p99" 'BEGIN{printf "p99 at 64 connections, ours/nginx: %.2f (goal <= 1)\n", a/b}'
awk -v a="$ours_rps" -v b="$nginx_rps" 'BEGIN{printf "requests/s at 64 connections, ours/nginx: %.2f (goal >= 1.5)\n", a/b}'
