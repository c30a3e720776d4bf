# Sourced by the scripts that run the monitor on a virtual desktop: Xvfb on a
# free display, the openbox window manager and a trayer tray at the bottom.
# The caller keeps a `pids` array; every process started here is appended to
# it, so the caller's cleanup ends them newest first.

# install_missing COMMAND=PACKAGE...: installs the Debian packages of the
# commands that are not there yet.
install_missing() {
  local pair missing=()
  for pair in "$@"; do
    command -v "${pair%%=*}" >/dev/null || missing+=("${pair#*=}")
  done
  ((${#missing[@]})) || return 0
  echo "installing ${missing[*]}" >&2
  local sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# start_virtual_desktop LOG_DIR [TRAYER_OPTION...]: starts the desktop,
# exports DISPLAY and waits until the window manager and the tray are up.
start_virtual_desktop() {
  local logs=$1
  shift
  local number=90
  while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp -noreset >"$logs/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=":$number"
  local _
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$number ]] && break; sleep 0.1; done
  openbox >"$logs/openbox.log" 2>&1 &
  pids+=($!)
  trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
    "$@" >"$logs/trayer.log" 2>&1 &
  pids+=($!)
  sleep 2
}
