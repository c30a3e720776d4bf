#!/usr/bin/env bash
# Each desktop entry's StartupWMClass is the class of a window its program
# really maps: the entry's command runs on a private X server (Xvfb) from a
# private program folder, and the server's window tree is read with xwininfo.
set -euo pipefail
source_dir=${1:?usage: desktop-wmclass.sh SOURCE_DIR BIN_DIR}
bin=${2:?usage: desktop-wmclass.sh SOURCE_DIR BIN_DIR}
for tool in Xvfb xwininfo setsid; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/program" "$work/home" "$work/run" && chmod 700 "$work/run"
cp "$bin"/calorix "$bin"/calorix-desktop "$bin"/cxoptions "$bin"/*.lng "$work/program/"
touch "$work/program/oldsettingsdir"

# -noreset: the polling xwininfo is often the server's only client, and a
# server that starts over as its last client leaves drops the connection the
# program opens in that moment (as a desktop's window manager never lets it).
setsid Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n 1 "$work/display")
[ "$display" != : ] || { echo "FAIL: Xvfb did not start"; exit 1; }

failures=0
for entry in calorix cxoptions; do
  desktop=$source_dir/packaging/$entry.desktop
  class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
  [ -n "$class" ] || { echo "FAIL: $entry.desktop has no StartupWMClass"; failures=$((failures + 1)); continue; }
  read -r -a command <<<"$(sed -n 's/^Exec=//p' "$desktop")"
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$display" \
    QT_QPA_PLATFORM=xcb setsid "$work/program/${command[0]}" "${command[@]:1}" \
    >"$work/$entry.out" 2>&1 </dev/null &
  pids+=($!)
  found=
  for _ in $(seq 600); do
    tree=$(DISPLAY=$display xwininfo -root -tree 2>/dev/null || true)
    if grep -q "(\"[^\"]*\" \"$class\")" <<<"$tree"; then found=1; break; fi
    sleep 0.1
  done
  if [ -n "$found" ]; then
    echo "$entry.desktop: $(grep -m 1 -o "(\"[^\"]*\" \"$class\")" <<<"$tree")"
  else
    echo "FAIL: no window of class $class from $entry.desktop; the classes seen:"
    grep -o '("[^"]*" "[^"]*")' <<<"$tree" | sort -u || true
    cat "$work/$entry.out"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "every desktop entry names its windows' class"
