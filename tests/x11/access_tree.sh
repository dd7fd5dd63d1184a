#!/usr/bin/env bash
# A screen reader's view of the program: the desktop's accessibility bus
# (at-spi2-core) on a private session bus, accessibility switched on as a
# desktop's settings do it (org.a11y.Status IsEnabled), then access_tree.py
# reads the tree and works the controls through their actions alone.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"
launcher=/usr/libexec/at-spi-bus-launcher
for tool in dbus-daemon dbus-send "$launcher"; do
    command -v "$tool" >/dev/null || x11_fail "$tool is missing (scripts/deps.sh test installs it)"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || x11_fail "python3-pyatspi is missing (scripts/deps.sh test installs it)"

x11_start
BUS_PID= LAUNCHER_PID=
end_buses()
{
    x11_stop
    for pid in "$LAUNCHER_PID" "$BUS_PID"; do
        [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
    done
}
trap end_buses EXIT
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$X11_DIR/bus" 4>"$X11_DIR/bus.pid"
BUS_PID=$(cat "$X11_DIR/bus.pid")
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$X11_DIR/bus")
"$launcher" --launch-immediately >"$X11_DIR/launcher.log" 2>&1 &
LAUNCHER_PID=$!
if ! x11_until 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress; then
    echo "SKIP: the accessibility bus did not start: $(cat "$X11_DIR/launcher.log")"
    exit 77
fi
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null

NUVARI_DIR=$X11_DIR/run
nuvari_fixture "$NUVARI_DIR" complete
nuvari_start "$NUVARI_DIR"
x11_wait_window
/usr/bin/python3 "$(dirname "$0")/access_tree.py" "$NUVARI_PID" "$NUVARI_DIR/nuvari.ini" \
    || x11_fail "the program as a screen reader reads it (log: $(cat "$X11_DIR/nuvari.log"))"
