# Sourced by the test and screenshot scripts: starts a private X server.
#
#   start_xvfb FIRST_NUMBER
#
# takes the first free display number from FIRST_NUMBER up, starts Xvfb there and waits
# until it accepts clients. Sets xvfb_display (":N") and xvfb_pid; returns non-zero, with
# both empty, when the server did not come up. The caller stops it with kill "$xvfb_pid".

start_xvfb() {
  local number=$1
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
