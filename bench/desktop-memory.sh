#!/usr/bin/env bash
# What the desktop monitor keeps resident: with its main window shown on the
# 7-day chart, and again after it was minimised to the tray (which releases
# the window's copy of the chart). Runs on a virtual desktop (Xvfb, openbox,
# trayer) from a copy of BUILD_DIR/bin with its settings beside it, so the
# user's own settings are never touched.
#
# usage: bench/desktop-memory.sh [BUILD_DIR]   (default: build)
# Installs xvfb, openbox, trayer and xdotool from Debian when missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$here/../$build"
for program in calorix calorix-desktop English.lng; do
  [[ -e $build/bin/$program ]] || { echo "missing $build/bin/$program: build it first" >&2; exit 1; }
done
# shellcheck source=../scripts/lib/virtual-desktop.sh
source "$here/../scripts/lib/virtual-desktop.sh"
install_missing Xvfb=xvfb openbox=openbox trayer=trayer xdotool=xdotool

work=$(mktemp -d /tmp/calorix-desktop-memory-XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n ${KEEP:-} ]] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

prog="$work/prog"
mkdir -p "$prog" "$work/run"
chmod 700 "$work/run"
cp -a "$build/bin/." "$prog/"
touch "$prog/oldsettingsdir"
export XDG_RUNTIME_DIR="$work/run"
unset WAYLAND_DISPLAY
cat >"$prog/CXClient.ini" <<'INI'
[Misc]
AutostartSpeedFan=0
CheckForUpdate=0
CheckForUpdateSpeedFan=0
ShowWarning=0
LangFile=English.lng
INI

start_virtual_desktop "$work"

rss() {  # the monitor's resident size, and its proportional share of it (PSS), in kB
  local pid
  pid=$(pgrep -f "^$prog/calorix-desktop" | head -1)
  echo "$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status") kB RSS, $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")"
}

"$prog/calorix" >"$work/monitor.log" 2>&1 &
pids+=($!)
sleep 6
echo "in the tray after start:        $(rss) kB PSS"
# A second start brings the main window to the front.
"$prog/calorix" >/dev/null 2>&1 || true
main=$(xdotool search --sync --onlyvisible --name '^Calorix( - .*)?$' | head -1)
sleep 2
# Two wheel steps down over the chart: the last 24 hours, then 7 days.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 5
sleep 1
xdotool click 5
sleep 2
echo "main window on the 7-day chart: $(rss) kB PSS ($(xdotool getwindowname "$main"))"
xdotool windowminimize "$main"
sleep 3
echo "minimised to the tray:          $(rss) kB PSS"
if [[ -n ${DETAIL:-} ]]; then
  # Where the resident pages are: the mappings with more than 500 kB.
  awk '/^[0-9a-f]+-[0-9a-f]+ / {name = $6 == "" ? "[anonymous]" : $6}
       /^Rss:/ {rss[name] += $2}
       END {for (n in rss) if (rss[n] > 500) printf "%8d kB  %s\n", rss[n], n}' \
    "/proc/$(pgrep -f "^$prog/calorix-desktop" | head -1)/smaps" | sort -rn
fi
"$prog/calorix" -close
