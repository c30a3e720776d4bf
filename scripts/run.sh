#!/usr/bin/env bash
# The run command: installs what is missing, builds the monitor and starts it,
# with its tray icon where a display is, else headless in the foreground.
# Arguments are passed on to the monitor (for example -debug, -headless).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
targets=(calorix calorix_data)
[ -f monitor/calorix_desktop.cpp ] && targets+=(calorix-desktop)
cmake --build --preset dev -j "$(nproc)" --target "${targets[@]}"

bin="$PWD/build/bin"
# Where the monitor keeps its files: beside the program when the marker file
# is there, else the all-users data folder (root) or the user's data folder.
if [ -e "$bin/oldsettingsdir" ]; then
  settings="$bin/"
elif [ "$(id -u)" -eq 0 ]; then
  settings="/var/lib/Calorix/"
else
  data="${XDG_DATA_HOME:-}"
  [[ "$data" == /* ]] || data="$HOME/.local/share"
  settings="$data/Calorix/"
fi
pictures="$settings"
if [ -f "${settings}CXClient.ini" ]; then
  local_path=$(sed -n 's/^LocalPath=\(.*\)\r\{0,1\}$/\1/p' "${settings}CXClient.ini" | head -n 1)
  case "$local_path" in
    "" | "." | "./") ;;
    /*) pictures="$local_path" ;;
    *) pictures="$settings$local_path" ;;
  esac
fi

headless=1
if [[ " $* " != *" -headless "* ]] && [ -x "$bin/calorix-desktop" ] &&
  { [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${DISPLAY:-}" ]; }; then
  headless=0
fi

echo
if [ "$headless" -eq 1 ]; then
  echo "Calorix runs headless in the foreground: a reading every 20 seconds."
else
  echo "Calorix runs with its tray icon: click it for the statistics window."
fi
echo "  Settings: ${settings}CXClient.ini, CXDisplay.ini, CXServer.ini (event log CXEvents.txt with -debug)"
echo "  History:  ${settings}Calorix8h.log6/7, Calorix7d.log6/7, Calorix1a.log6/7 (saved every 30 minutes and at exit)"
echo "  Pictures: ${pictures}cxlight.png (first after 45 s, then every 10 minutes)"
if [ "$headless" -eq 1 ]; then
  echo "  Stop it:  Ctrl+C here, or $bin/calorix -close from another terminal"
else
  echo "  Stop it:  Exit in the tray menu, or $bin/calorix -close"
fi
echo
exec "$bin/calorix" "$@"
