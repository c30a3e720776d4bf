#!/usr/bin/env bash
# A screenshot of the system information viewer under Xvfb, beside a running
# monitor: the real monitor when the build folder has it, else a stand-in that
# only holds the monitor's instance lock (all the viewer asks of it). Settings,
# locks and the message bus live in a scratch folder, so nothing of the user's
# is touched.
#
#   scripts/screenshot-sysinfo.sh [build folder] [picture] [language file]
#   scripts/screenshot-sysinfo.sh build sysinfo-de.png Deutsch.lng
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out="${2:-sysinfo.png}"
language="${3:-}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
bin="$build/bin"
if [ ! -x "$bin/cxsysinfo" ]; then
  echo "no $bin/cxsysinfo: build the cxsysinfo target first" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR/calorix"
chmod 700 "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/calorix"
# The programs are relocatable: a copy with the marker file "oldsettingsdir"
# keeps its settings beside itself, also when this runs as root (whose
# settings would be machine-wide).
mkdir "$scratch/bin"
for file in cxsysinfo calorix calorix-desktop; do
  [ -x "$bin/$file" ] && cp "$bin/$file" "$scratch/bin/"
done
cp "$bin"/*.lng "$scratch/bin/"
bin="$scratch/bin"
touch "$bin/oldsettingsdir"
if [ -n "$language" ]; then
  printf '[Misc]\nLangFile=%s\n' "$language" >"$bin/CXClient.ini"
fi
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# Runs inside the virtual screen: the monitor, then the viewer, then the shot.
cat >"$scratch/inner.sh" <<'INNER'
set -euo pipefail
bus="$XDG_RUNTIME_DIR/calorix"
if [ -x "$bin/calorix" ]; then
  "$bin/calorix" >"$scratch/monitor.log" 2>&1 &
else
  echo "no $bin/calorix: a stand-in holds the monitor's lock" >&2
  # -F: the sleep itself holds the lock, so ending it frees the lock.
  flock -n -F "$bus/Calorix.lock" sleep 600 &
fi
monitor=$!
# The monitor counts as running once its lock is held.
for _ in $(seq 100); do
  if [ -e "$bus/Calorix.lock" ] && ! flock -n -s "$bus/Calorix.lock" true; then break; fi
  sleep 0.2
done
"$bin/cxsysinfo" 1 2>"$scratch/viewer.log" &
viewer=$!
for _ in $(seq 100); do
  [ -e "$bus/TfrmSysInfo.$viewer" ] && break
  kill -0 "$viewer" 2>/dev/null || { cat "$scratch/viewer.log" >&2; exit 1; }
  sleep 0.2
done
# A few refreshes, so the rates have two samples behind them.
sleep 3
# Without a window manager nothing keeps the viewer on top and the monitor's
# main window (centred too) may come up later over it: the monitor's windows
# go to the top left corner and the viewer's are raised.
for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
  if [ "$(xdotool getwindowpid "$window" 2>/dev/null)" = "$viewer" ]; then
    xdotool windowraise "$window" || true
  else
    xdotool windowmove "$window" 10 10 || true
  fi
done
sleep 1
import -window root "$out"
kill "$viewer" 2>/dev/null || true
if [ -x "$bin/calorix" ]; then
  "$bin/calorix" -close || kill "$monitor"
else
  kill "$monitor"
fi
wait || true
INNER
export bin out scratch
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$scratch/inner.sh"
echo "$out"
