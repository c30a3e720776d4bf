#!/usr/bin/env bash
# The headless monitor as the system unit runs it, imitated without systemd:
# a user of its own that keeps CAP_NET_BIND_SERVICE alone, no new
# privileges, umask 0077, the system read-only, /home and /root hidden,
# private /tmp and /var/tmp, the program folder read-only, and its state
# folder /var/lib/calorix the one place it may write. It must read, serve
# /metrics on a port below 1024 with only the machine's real disks, take an
# admin's edit with SIGHUP, and save its histories into the state folder when
# SIGTERM ends it, with no write refused on the way.
set -euo pipefail
bin=${1:?usage: service-sandbox.sh BIN_DIR}
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the imitation needs root"; exit 77; }
for tool in unshare setpriv curl python3 mount; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
service_uid=65534 service_gid=65534

work=$(mktemp -d)
monitor=
cleanup() {
  [ -n "$monitor" ] && kill -KILL "$monitor" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/err.txt" ] && cat "$work/err.txt"; exit 1; }

# The program folder as the package installs it, readable by everyone.
mkdir -p "$work/program" "$work/state/Calorix" "$work/run" "$work/tmp" "$work/var-tmp"
cp "$bin/calorix" "$bin"/*.lng "$work/program/"
[ -d "$bin/www" ] && cp -r "$bin/www" "$work/program/"
chmod -R a+rX "$work/program"

# A free port below 1024 on the loopback address.
port=$(python3 -c '
import socket
for port in range(1023, 900, -1):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    s.close()
    print(port)
    break')
[ -n "$port" ] || { echo "SKIP: no free port below 1024"; exit 77; }

# The admin's settings, as sudoedit leaves them: owned by root, readable by
# the service through its folder.
printf '[Misc]\r\nReadTemp=1000\r\nAutoConnect=0\r\n' >"$work/state/Calorix/CXClient.ini"
printf '[Misc]\r\nHTTPServerActive=1\r\nHTTPServerPort=%s\r\nHTTPServerAddress=127.0.0.1\r\n' \
  "$port" >"$work/state/Calorix/CXDisplay.ini"
chown -R "$service_uid:$service_gid" "$work/state" "$work/run"
chmod 700 "$work/state" "$work/run"

# The imitation: mounts of a namespace of its own, then the monitor under
# the unit's user and capabilities. /var/lib and /opt get RAM disks of the
# namespace's own, so nothing is made on the machine. Each step execs the
# next, so the process started here becomes the monitor; the death signal
# is set again after the change of user, which clears it.
imitation='set -e; w=$1; uid=$2
mount -t tmpfs -o mode=755 tmpfs /var/lib
mkdir /var/lib/calorix
mount --bind "$w/state" /var/lib/calorix
mount -t tmpfs -o mode=755 tmpfs /opt
mkdir -p /opt/calorix /opt/run/calorix-service
mount --bind -o ro "$w/program" /opt/calorix
mount -o remount,bind,ro /opt/calorix
mount --bind "$w/run" /opt/run/calorix-service
mount -o remount,ro /var/lib
mount -o remount,ro /opt
mount --bind "$w/var-tmp" /var/tmp
mount --bind "$w/tmp" /tmp
chmod 1777 /tmp /var/tmp
mount -t tmpfs -o ro,mode=755 tmpfs /home
mount -t tmpfs -o ro,mode=755 tmpfs /root
mount -o remount,bind,ro /
cd /var/lib/calorix
umask 0077
exec setpriv --pdeathsig KILL --reuid="$uid" --regid="$uid" --clear-groups --no-new-privs \
  --inh-caps=-all,+net_bind_service --ambient-caps=-all,+net_bind_service \
  --bounding-set=-all,+net_bind_service -- \
  env -i PATH=/usr/bin:/bin XDG_DATA_HOME=/var/lib/calorix \
  XDG_RUNTIME_DIR=/opt/run/calorix-service HOME=/var/lib/calorix \
  CALORIX_SERVICE_RUNTIME_DIR=/opt/run/calorix-service \
  /opt/calorix/calorix --headless'
setpriv --pdeathsig KILL -- unshare --mount --propagation private -- \
  sh -c "$imitation" sh "$work" "$service_uid" >"$work/out.txt" 2>"$work/err.txt" </dev/null &
monitor=$!

metrics() { curl -sf --max-time 5 "http://127.0.0.1:$port/metrics" 2>/dev/null || true; }
served=
for _ in $(seq 600); do
  kill -0 "$monitor" 2>/dev/null || break
  served=$(metrics)
  grep -q '^calorix_cpu_load_ratio' <<<"$served" && break
  sleep 0.1
done
if grep -q "mount: " "$work/err.txt" 2>/dev/null; then
  echo "SKIP: this machine allows no such mounts"; cat "$work/err.txt"; exit 77
fi
grep -q '^calorix_build_info' <<<"$served" || fail "no /metrics on port $port below 1024"
grep -q '^calorix_cpu_load_ratio' <<<"$served" || fail "/metrics has no reading"
# Only the machine's own file systems are disks: none of the mounts the
# sandbox adds (private /tmp and /var/tmp, hidden /home and /root, the state
# folder bound in, the read-only RAM disks).
disks=$(sed -n 's/^calorix_disk_size_bytes{slot="[^"]*",name="\([^"]*\)"}.*/\1/p' <<<"$served")
grep -qx '/' <<<"$disks" || fail "the root file system is no disk slot: $disks"
if grep -E '^/(tmp|var/tmp|home|root|var/lib|opt)(/|$)' <<<"$disks"; then
  fail "the sandbox's own mounts are disk slots"
fi

# An admin's edit, then reload: the second listener of the edit answers.
printf '[Misc]\r\nHTTPServerActive=1\r\nHTTPServerPort=%s\r\nHTTPServerAddress=127.0.0.1\r\nHTTPDoorwayAllow=127.0.0.2\r\n' \
  "$port" >"$work/state/Calorix/CXDisplay.ini"
chown "$service_uid:$service_gid" "$work/state/Calorix/CXDisplay.ini"
kill -HUP "$monitor"
closed=
for _ in $(seq 600); do
  code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://127.0.0.1:$port/metrics" || true)
  [ "$code" = 403 ] && { closed=1; break; }
  sleep 0.1
done
[ -n "$closed" ] || fail "the reload did not close the doorway to 127.0.0.1 (last answer $code)"

kill -TERM "$monitor"
status=0
wait "$monitor" || status=$?
monitor=
[ "$status" -eq 0 ] || fail "the monitor ended with $status"

grep -q 'Stop it:  sudo systemctl stop calorix' "$work/err.txt" || fail "the service's start does not say how to stop it"
histories=$(find "$work/state/Calorix" -name 'Calorix8h.log*' -user "$service_uid" -perm 600 | wc -l)
[ "$histories" -ge 1 ] || { ls -la "$work/state/Calorix"; fail "no history saved, owned by the service and 0600"; }
if grep -Ei 'read-only file system|permission denied|cannot (write|create|save|open)' "$work/err.txt"; then
  fail "a write was refused under the sandbox"
fi
echo "the monitor reads, serves on port $port, reloads and saves under the unit's sandbox"
