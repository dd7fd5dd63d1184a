#!/usr/bin/env bash
# Auto start on a desktop without a tray: the window cannot hide in a tray, so
# it must open minimised (iconic for the window manager) and stay reachable from
# the taskbar. Without auto start the same settings open it normally.
# Usage: test_autostart_no_tray.sh NUVARI_BINARY ENCODE_PASSWORD_BINARY
set -uo pipefail
NUVARI_BINARY=$(realpath "$1")
ENCODE=$(realpath "$2")
. "$(dirname "$0")/x11lib.sh"

x11_start

fixture() {   # fixture DIR AUTOSTART
  local stored
  stored=$(printf 'pw-not-shown' | "$ENCODE")
  # Port 9 on the loopback: the first check fails at once, nothing leaves the host.
  printf '[main]\r\nuselog=0\r\nautostart=%s\r\nbackground=1\r\nlastip=198.51.100.1\r\naddress=host.example.org\r\nusername=jo\r\nwebip=http://127.0.0.1:9/\r\npassword=%s\r\n' \
    "$2" "$stored" >"$1/nuvari.ini"
}

failed=0
check() {   # check AUTOSTART EXPECTED_WM_STATE
  local dir w state net
  dir=$(mktemp -d)
  fixture "$dir" "$1"
  nuvari_start "$dir"
  if ! w=$(x11_wait_window); then
    cat "$dir/nuvari.out"
    failed=1
    return
  fi
  # The window manager sets WM_STATE as it takes the window; give it a moment
  # to settle on the state the program asked for.
  WAIT_SECONDS=3 x11_wait_for eval "xprop -id $w WM_STATE | grep -q 'window state: $2'"
  state=$(xprop -id "$w" WM_STATE | sed -n 's/.*window state: //p')
  net=$(xprop -id "$w" _NET_WM_STATE)
  echo "autostart=$1: WM_STATE $state; $net"
  if [ "$state" != "$2" ]; then
    echo "FAIL: autostart=$1 gave WM_STATE $state, expected $2"
    failed=1
  fi
  if [ "$2" = Iconic ] && ! grep -q _NET_WM_STATE_HIDDEN <<<"$net"; then
    echo "FAIL: autostart=$1: the window manager does not mark the window hidden"
    failed=1
  fi
  if grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$net"; then
    echo "FAIL: autostart=$1: the window is kept off the taskbar"
    failed=1
  fi
  if [ "$2" = Iconic ]; then
    # Brought back from the taskbar, it opens where a normal start puts it: centred.
    xdotool windowactivate "$w" 2>/dev/null
    if ! WAIT_SECONDS=5 x11_wait_for eval "xprop -id $w WM_STATE | grep -q 'window state: Normal'"; then
      echo "FAIL: the minimised window could not be restored"
      failed=1
    fi
    local where
    where=$(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x "," y}')
    echo "restored at $where"
    if [ "$where" != "344,198" ]; then
      echo "FAIL: restored at $where, not centred on the 1024x768 screen (344,198)"
      failed=1
    fi
  fi
  kill -TERM "$NUVARI_PID"
  if ! WAIT_SECONDS=10 x11_wait_for eval '! kill -0 $NUVARI_PID 2>/dev/null'; then
    echo "FAIL: autostart=$1: the program did not end after SIGTERM"
    failed=1
  fi
  wait "$NUVARI_PID" 2>/dev/null
  NUVARI_PID=
  rm -rf "$dir"
}

check 1 Iconic
check 0 Normal
exit $failed
