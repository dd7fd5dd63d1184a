# Shell helpers of the X11 tests: a virtual X server with a window manager
# (and, when asked, a tray host), the built program in a folder of its own,
# and bounded waits for its windows. Sourced by the tests/x11/test_*.sh scripts.
#
#   x11_start            Xvfb on a free display plus openbox; exports DISPLAY;
#                        everything started here is stopped when the script exits
#   x11_start_tray       trayer, the tray host (after x11_start)
#   nuvari_start DIR     runs the built program ($NUVARI_BINARY) in DIR;
#                        its pid goes into NUVARI_PID, its output into DIR/nuvari.out
#   x11_wait_window      waits (bounded) for the program's main window; prints its id
#   x11_stop             stops the program, the tray host, the window manager and Xvfb
#
# A missing tool ends the test as skipped (exit 77); scripts/deps.sh installs them all.

X11_PIDS=()
X11_TMP=
NUVARI_PID=

x11_need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed (scripts/deps.sh test installs it)"
      exit 77
    fi
  done
}

# Polls "$@" every 0.1 s until it succeeds or WAIT_SECONDS (default 10) pass.
x11_wait_for() {
  local max=${WAIT_SECONDS:-10} i
  for ((i = 0; i < max * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

x11_start() {
  x11_need Xvfb openbox xdotool xprop
  X11_TMP=$(mktemp -d)
  trap x11_stop EXIT
  trap 'exit 143' TERM INT

  # -displayfd picks a free display number and writes it once the server is ready.
  local fifo=$X11_TMP/display
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >"$X11_TMP/xvfb.log" 2>&1 &
  X11_PIDS+=($!)
  local number
  if ! read -r -t 20 number <"$fifo" || [ -z "$number" ]; then
    echo "FAIL: Xvfb did not start"; cat "$X11_TMP/xvfb.log"; exit 1
  fi
  export DISPLAY=:$number
  unset WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=xcb

  # An empty configuration folder: openbox's own defaults, whatever the user has.
  XDG_CONFIG_HOME=$X11_TMP/config openbox --sm-disable >"$X11_TMP/openbox.log" 2>&1 &
  X11_PIDS+=($!)
  # Openbox owns the WM_S0 selection once it manages the screen.
  if ! x11_wait_for x11_has_wm; then
    echo "FAIL: openbox did not start"; cat "$X11_TMP/openbox.log"; exit 1
  fi
}

x11_has_wm() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

x11_start_tray() {
  x11_need trayer
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 \
    >"$X11_TMP/trayer.log" 2>&1 &
  X11_PIDS+=($!)
  # The tray host owns the tray selection of screen 0 once it is ready.
  if ! x11_wait_for x11_has_tray; then
    echo "FAIL: trayer did not start"; cat "$X11_TMP/trayer.log"; exit 1
  fi
}

x11_has_tray() {
  xdotool search --classname trayer >/dev/null 2>&1 ||
    xdotool search --class trayer >/dev/null 2>&1
}

nuvari_start() {
  local dir=$1
  (cd "$dir" && exec "$NUVARI_BINARY" >"$dir/nuvari.out" 2>&1) &
  NUVARI_PID=$!
}

# The program's top-level window that the window manager manages (it carries
# WM_STATE once managed, shown or iconic); the main window is 336 pixels wide.
x11_find_window() {
  local w
  for w in $(xdotool search --pid "$NUVARI_PID" 2>/dev/null); do
    xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state' || continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 336$' || continue
    echo "$w"
    return 0
  done
  return 1
}

x11_wait_window() {
  local w
  for ((i = 0; i < 200; i++)); do
    if w=$(x11_find_window); then
      echo "$w"
      return 0
    fi
    kill -0 "$NUVARI_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: no Nuvari window appeared" >&2
  return 1
}

x11_stop() {
  if [ -n "$NUVARI_PID" ] && kill -0 "$NUVARI_PID" 2>/dev/null; then
    kill -TERM "$NUVARI_PID" 2>/dev/null
    WAIT_SECONDS=5 x11_wait_for eval '! kill -0 "$NUVARI_PID" 2>/dev/null' || kill -KILL "$NUVARI_PID" 2>/dev/null
  fi
  NUVARI_PID=
  local i
  for ((i = ${#X11_PIDS[@]} - 1; i >= 0; i--)); do
    kill -TERM "${X11_PIDS[i]}" 2>/dev/null
    wait "${X11_PIDS[i]}" 2>/dev/null
  done
  X11_PIDS=()
  [ -n "$X11_TMP" ] && rm -rf "$X11_TMP"
  X11_TMP=
}
