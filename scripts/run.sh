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
headless=1
if [[ " $* " != *" -headless "* && " $* " != *" --headless "* ]] && [ -x "$bin/calorix-desktop" ] &&
  { [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${DISPLAY:-}" ]; }; then
  headless=0
fi

# A headless monitor prints where its settings, histories and pictures are
# itself; the desktop monitor shows them in its windows, so this says them here.
if [ "$headless" -eq 0 ]; then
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
  echo
  echo "Calorix runs with its tray icon: click it for the statistics window."
  echo "  Settings: ${settings}CXClient.ini, CXDisplay.ini, CXServer.ini (event log CXEvents.txt with -debug)"
  echo "  Stop it:  Exit in the tray menu, or $bin/calorix -close"
  echo
fi
exec "$bin/calorix" "$@"
