#!/usr/bin/env bash
# Screenshots of every page of the options editor under Xvfb on a 1366x768
# screen, in English and in German, so a look shows whether each page fits a
# laptop screen and whether the German texts fit their places. Settings,
# locks and the message bus live in a scratch folder, so nothing of the
# user's is touched.
#
#   scripts/screenshots-options.sh OUT_DIR [build folder]
#   scripts/screenshots-options.sh /tmp/shots build
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: $0 OUT_DIR [build folder]" >&2
  exit 2
fi
out="$1"
build="${2:-build}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
bin="$build/bin"
if [ ! -x "$bin/cxoptions" ]; then
  echo "no $bin/cxoptions: build the cxoptions target first" >&2
  exit 1
fi
mkdir -p "$out"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR/calorix"
chmod 700 "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/calorix"
# A copy of the program with the marker file keeps its settings beside it;
# power actions and started programs are only recorded.
mkdir "$scratch/bin"
cp "$bin/cxoptions" "$bin"/*.lng "$scratch/bin/"
touch "$scratch/bin/oldsettingsdir"
export CALORIX_POWER_RECORD="$scratch/power.txt" CALORIX_LAUNCH_RECORD="$scratch/launch.txt"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# Runs inside the virtual screen: one editor per page and language.
cat >"$scratch/inner.sh" <<'INNER'
set -euo pipefail
bus="$XDG_RUNTIME_DIR/calorix"
# The page numbers of the command line; 0 shows the general page.
pages="0:misc 1:server 2:images 3:colors 4:temperatures 5:voltages 6:fans 7:memcpu 8:net 9:disk 10:poweroff 11:mail 12:debug 13:expert"
for language in English Deutsch; do
  printf '[Misc]\nLangFile=%s.lng\n' "$language" >"$scratch/bin/CXClient.ini"
  for entry in $pages; do
    number="${entry%%:*}"
    name="${entry#*:}"
    "$scratch/bin/cxoptions" "$number" D E 2>"$scratch/editor.log" &
    editor=$!
    for _ in $(seq 100); do
      [ -e "$bus/TfrmOptions.$editor" ] && break
      kill -0 "$editor" 2>/dev/null || { cat "$scratch/editor.log" >&2; exit 1; }
      sleep 0.2
    done
    # The first live values are in after the first pass; the window settles.
    sleep 2
    picture="$out/options-$(echo "$language" | cut -c1-2 | tr A-Z a-z)-$(printf %02d "$number")-$name.png"
    import -window root "$picture"
    kill "$editor"
    wait "$editor" 2>/dev/null || true
    echo "$picture"
  done
done
INNER
export scratch out
xvfb-run -a -s "-screen 0 1366x768x24" bash "$scratch/inner.sh"

# The power-off test's red alert window, in both languages.
for language in English Deutsch; do
  scripts/screenshot-alert.sh "$build" \
    "$out/alert-$(echo "$language" | cut -c1-2 | tr A-Z a-z).png" "$language.lng"
done
