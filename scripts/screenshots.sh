#!/usr/bin/env bash
# Screenshots of the monitor on a virtual desktop: Xvfb with the openbox window
# manager, a trayer tray and an xcompmgr compositor (for see-through windows).
#
# usage: scripts/screenshots.sh OUT_DIR [BUILD_DIR]   (BUILD_DIR default: build)
#
# The monitor runs from a copy of BUILD_DIR/bin with its settings beside it
# (the "oldsettingsdir" marker), so nothing of the user's own settings is
# touched. A day of history is recorded first by the headless monitor itself
# under faketime: 16 hours with the wall clock 1440 times fast (only the 7-day
# log keeps them), then the last 8 hours 180 times fast, so that the 8-hour
# log's rows lie closer than its gap limit. Then the desktop monitor starts and
# xdotool drives it. Written into OUT_DIR:
#   splash.png        the information window at start-up
#   main-live.png     the main window, live view, with the light and banner windows
#   main-24h.png      the same after one wheel step down: the last 24 hours
#   tray-menu.png     the tray icon's menu
#   clickthrough.png  the light window, switched to click-through from the tray
#                     menu, see-through over the chart (the script reports the
#                     window the X server finds under the pointer there)
#   main-x1.png       the main window alone, at device pixel ratio 1
#   main-x1.5.png, main-x2.png, desktop-x1.5.png, desktop-x2.png
#                     the monitor started again at device pixel ratios 1.5 and
#                     2 (Qt's scale factor, as a HiDPI desktop sets it): the
#                     main window alone and the whole screen with the light and
#                     banner, each drawn for the screen's pixels
# Installs what it needs from Debian when missing (xvfb, openbox, trayer,
# xdotool, imagemagick, faketime, xcompmgr). Takes about six minutes.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 OUT_DIR [BUILD_DIR]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out=$1
build=${2:-build}
[[ $build = /* ]] || build="$here/../$build"
for program in calorix calorix-desktop English.lng; do
  if [[ ! -e $build/bin/$program ]]; then
    echo "missing $build/bin/$program: build it first (cmake --build $build --target calorix calorix-desktop)" >&2
    exit 1
  fi
done

# --- What the virtual desktop needs.
# shellcheck source=lib/virtual-desktop.sh
source "$here/lib/virtual-desktop.sh"
install_missing Xvfb=xvfb openbox=openbox trayer=trayer xdotool=xdotool import=imagemagick \
  faketime=faketime xcompmgr=xcompmgr

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d /tmp/calorix-screenshots-XXXXXX)
pids=()
cleanup() {
  # Only what this script started, newest first.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  [[ -n ${KEEP:-} ]] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

prog="$work/prog"
mkdir -p "$prog" "$work/run"
chmod 700 "$work/run"
cp -a "$build/bin/." "$prog/"
touch "$prog/oldsettingsdir"
export XDG_RUNTIME_DIR="$work/run"
unset WAYLAND_DISPLAY DISPLAY

# The main window right of the light and banner windows; no questions, no
# downloads, no update check. Debug on: the event log tells what happened.
cat >"$prog/CXClient.ini" <<'EOF'
[Misc]
ReadTemp=100
AutostartSpeedFan=0
CheckForUpdate=0
CheckForUpdateSpeedFan=0
ShowWarning=0
LangFile=English.lng
Left=600
Top=60
ShowLight=1
ShowBanner=1
LightAlpha=170
[Light]
LightX=40
LightY=80
[Banner]
BannerX=40
BannerY=200
[Debug]
Debug=1
OnTopLBT=1
EOF

# --- A day of history, recorded at speed.
record() {  # record START_TIME SPEED SECONDS
  FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "@$1 x$2" "$prog/calorix" -headless >>"$work/record.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep "$3"
  "$prog/calorix" -close
  wait "$pid" || true
}
echo "recording a day of history (about 3.5 minutes)"
record "$(date -d '-24 hours' '+%Y-%m-%d %H:%M:%S')" 1440 40
record "$(date -d '-8 hours' '+%Y-%m-%d %H:%M:%S')" 180 161
sed -i 's/^ReadTemp=.*/ReadTemp=5000/' "$prog/CXClient.ini"

# --- The desktop.
start_virtual_desktop "$work" --transparent false --tint 0x404040

shot() {
  import -window root "$out/$1"
  echo "wrote $out/$1"
}

"$prog/calorix" >"$work/monitor.log" 2>&1 &
monitor=$!
pids+=($monitor)
# The information window fades in over a third of a second and stays two.
xdotool search --sync --onlyvisible --name '^Calorix information$' >/dev/null
sleep 0.8
shot splash.png
# The compositor for the see-through windows (started after the information
# window: Xvfb's screen stays black under a compositor that starts with it).
xcompmgr >"$work/xcompmgr.log" 2>&1 &
pids+=($!)

sleep 3
main=$(xdotool search --sync --onlyvisible --name '^Calorix( - .*)?$' | head -1)
shot main-live.png
import -window "$main" "$out/main-x1.png"
echo "wrote $out/main-x1.png"

# One wheel step down over the chart: the last 24 hours.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 5
sleep 1.5
xdotool mousemove $((X + WIDTH + 40)) $((Y + 20))
shot main-24h.png

# The tray menu, opened on the icon.
tray=$(xdotool search --onlyvisible --class trayer | head -1)
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
sleep 1
shot tray-menu.png

# From the tray menu: View, then its last entry (after system information,
# light and banner), click-through.
xdotool key Down Right Down Down Down Return
sleep 1
# The light window now lets the mouse through: moved over the chart (by the
# window manager, as the light itself no longer takes the mouse), the X server
# finds the window beneath it under the pointer, not the light.
light=$(xdotool search --onlyvisible --name '^Calorix light$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool windowmove "$light" $((X + 120)) $((Y + 60))
sleep 1
eval "$(xdotool getwindowgeometry --shell "$light")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 1
shot clickthrough.png
under=$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')
if [[ $under == "$light" ]]; then
  echo "click-through: the light window still takes the mouse" >&2
else
  echo "click-through: the pointer on the light window is over window $under beneath it"
fi

"$prog/calorix" -close
wait "$monitor" || true

# --- The same monitor on a screen of more pixels per unit.
for scale in 1.5 2; do
  QT_SCALE_FACTOR=$scale "$prog/calorix" >"$work/monitor-x$scale.log" 2>&1 &
  monitor=$!
  pids+=($monitor)
  main=$(xdotool search --sync --onlyvisible --name '^Calorix( - .*)?$' | head -1)
  xdotool search --sync --onlyvisible --name '^Calorix banner$' >/dev/null
  # The information window's fade and the first chart pass.
  sleep 3
  import -window "$main" "$out/main-x$scale.png"
  echo "wrote $out/main-x$scale.png"
  shot "desktop-x$scale.png"
  "$prog/calorix" -close
  wait "$monitor" || true
done
echo "the monitor's event log: $work/prog/CXEvents.txt (KEEP=1 keeps it)"
