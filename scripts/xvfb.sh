# Sourced by the test and screenshot scripts: starts a private X server, and for the
# screenshots a whole session on one (screenshot_session and screenshot_setup, below).
#
#   start_xvfb FIRST_NUMBER
#
# takes the first free display number from FIRST_NUMBER up (from KISTEL_XVFB_FIRST instead
# when that is set, to keep several people's runs on one machine apart), starts Xvfb there
# and waits until it accepts clients. Sets xvfb_display (":N") and xvfb_pid; returns non-zero, with
# both empty, when the server did not come up. The caller stops it with kill "$xvfb_pid".

start_xvfb() {
  local number=${KISTEL_XVFB_FIRST:-$1}
  while [ -e "/tmp/.X11-unix/X${number}" ] || [ -e "/tmp/.X${number}-lock" ]; do
    number=$((number + 1))
  done
  # -noreset: by default the server resets when its last client leaves, and a test that
  # connects during that moment finds no display.
  Xvfb ":${number}" -screen 0 1280x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  xvfb_display=":${number}"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${number}" ] && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$xvfb_pid" 2>/dev/null && return 0
  xvfb_pid=
  xvfb_display=
  return 1
}

# For the screenshot scripts: the display named in SCREENSHOT_DISPLAY, or a private server
# started here, whose pid goes into the caller's array `pids`. Exports DISPLAY once the
# display answers, and a user of its own below WORK (HOME and XDG_RUNTIME_DIR), so that the
# archive root, the lock and the toolkit's files stay there.
#
#   screenshot_session WORK
screenshot_session() {
  if [ -n "${SCREENSHOT_DISPLAY:-}" ]; then
    export DISPLAY=$SCREENSHOT_DISPLAY
  else
    start_xvfb 99 || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=$xvfb_display
    pids+=("$xvfb_pid")
  fi
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  export HOME="$1/anna"
  export XDG_RUNTIME_DIR="$1/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# What every screenshot script does first: checks that BUILD holds the window program
# (sets `kistel` and `kistel_pack`), makes a work folder /tmp/NAME (a short fixed path reads
# better in the pictures; a random one when it is taken), removes it and stops everything
# started (in the caller's array `pids`, the window before its X server) when the script
# ends, and starts the session there.
#
#   screenshot_setup BUILD NAME
screenshot_setup() {
  kistel="$1/kistel"
  kistel_pack="$1/kistel-pack"
  for program in "$kistel" "$kistel_pack"; do
    [ -x "$program" ] || { echo "missing $program: build first" >&2; return 1; }
  done
  work="/tmp/$2"
  mkdir -m 700 "$work" 2>/dev/null || work=$(mktemp -d "/tmp/$2.XXXXXX")
  pids=()
  trap screenshot_cleanup EXIT
  screenshot_session "$work"
}

screenshot_cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}

# Starts the window with ARGUMENTS and puts it in the screen's corner; sets `window`.
#
#   screenshot_window [ARGUMENTS...]
screenshot_window() {
  "$kistel" "$@" &
  pids+=($!)
  window=$(timeout 20 xdotool search --sync --name '^Kistel$' | head -n 1)
  xdotool windowmove "$window" 0 0
  sleep 0.5
}
