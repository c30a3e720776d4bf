#!/usr/bin/env bash
# A screenshot of the power-off test's alert window under Xvfb, in any
# language file. A small program built here against the options library runs
# the test itself (RunPowerOffTest) with the recording power backend, so the
# machine is never powered off; the shot is taken during the countdown, then a
# click on the window aborts it, as a user would. Prints the picture's path.
#
#   scripts/screenshot-alert.sh [build folder] [picture] [language file]
#   scripts/screenshot-alert.sh build alert-de.png Deutsch.lng
set -euo pipefail
cd "$(dirname "$0")/.."
source="$PWD"
build="${1:-build}"
out="${2:-alert.png}"
language="${3:-English.lng}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
cmake --build "$build" --target calorix_options calorix_data >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export CALORIX_POWER_RECORD="$scratch/power.txt"
cat >"$scratch/alert.cpp" <<'PROGRAM'
#include <QApplication>

#include <cstdio>
#include <filesystem>

#include "options/PowerOffTest.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    cx::tSettings settings;
    settings.POBeep = false;
    settings.LangFile = argv[2];
    const std::filesystem::path programDir = argv[1];
    cx::tRecordingPowerBackend power;
    cx::tPowerOffTestContext context{settings, programDir, power};
    // The warning is the test's own business, not the machine log's.
    context.reportEvent = [](int, const std::string&) {};
    const cx::tPowerOffTestResult result = cx::RunPowerOffTest(nullptr, context);
    std::printf("%s, %zu power calls\n",
                result == cx::tPowerOffTestResult::Aborted ? "aborted" : "not aborted",
                power.calls.size());
    return result == cx::tPowerOffTestResult::Aborted && power.calls.empty() ? 0 : 1;
}
PROGRAM
# shellcheck disable=SC2046
c++ -std=c++20 -fPIC -I"$source" $(pkg-config --cflags Qt6Widgets) "$scratch/alert.cpp" \
  -o "$scratch/alert" "$build/options/libcalorix_options.a" "$build/libcalorix_readings.a" \
  "$build/libcalorix_settings.a" "$build/libcalorix_platform.a" -lsystemd -ldl \
  $(pkg-config --libs Qt6Widgets)
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

cat >"$scratch/inner.sh" <<'INNER'
set -euo pipefail
"$scratch/alert" "$build/bin" "$language" >"$scratch/alert.log" 2>&1 &
alert=$!
window=""
for _ in $(seq 50); do
  window=$(xdotool search --onlyvisible --pid "$alert" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the alert window did not come up" >&2; cat "$scratch/alert.log" >&2; exit 1; }
sleep 1.3
import -window root -crop 420x420+750+330 +repage "$out"
# A click on the big number aborts the test.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
wait "$alert" || { echo "the click did not abort the test" >&2; cat "$scratch/alert.log" >&2; exit 1; }
cat "$scratch/alert.log"
INNER
export build out scratch language
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$scratch/inner.sh"
echo "$out"
