#!/usr/bin/env bash
# A real StatusNotifier tray, lxqt-panel, with its tray before its task bar
# (the layout where a double click's second click used to hit the restored
# window's new task bar button), on a private session bus:
# - the panel starts 5 s after an auto-started Nuvari: the window waits
#   minimised, then moves into the tray; a click on the icon restores it;
# - the panel ends and starts again while Nuvari sits in its tray: the icon
#   comes back and a click restores;
# - two Nuvari (two folders) side by side: one double click on an icon
#   restores exactly one window, which has the keyboard focus.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"
command -v lxqt-panel >/dev/null || x11_fail "lxqt-panel is missing (scripts/deps.sh test installs it)"
command -v dbus-daemon >/dev/null || x11_fail "dbus-daemon is missing (scripts/deps.sh test installs it)"

x11_start
mkdir -p "$XDG_CONFIG_HOME/lxqt"
cat >"$XDG_CONFIG_HOME/lxqt/panel.conf" <<'EOF'
[General]
__userfile__=true
panels=panel1

[panel1]
plugins=statusnotifier,taskbar
position=Bottom
desktop=0

[statusnotifier]
type=statusnotifier

[taskbar]
type=taskbar
buttonWidth=220
groupingEnabled=false
EOF
BUS_PID=
PANEL_PID=
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$X11_DIR/bus" 4>"$X11_DIR/bus.pid"
BUS_PID=$(cat "$X11_DIR/bus.pid")
DBUS_SESSION_BUS_ADDRESS=$(cat "$X11_DIR/bus")
export DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR=$X11_DIR/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

declare -A PID DIR
cleanup()
{
    local n
    for n in "${!PID[@]}"; do
        kill -TERM "${PID[$n]}" 2>/dev/null || true
        wait "${PID[$n]}" 2>/dev/null || true
    done
    [ -z "$PANEL_PID" ] || { kill -TERM "$PANEL_PID" 2>/dev/null || true; wait "$PANEL_PID" 2>/dev/null || true; }
    [ -z "$BUS_PID" ] || kill -TERM "$BUS_PID" 2>/dev/null || true
    x11_stop
}
trap cleanup EXIT

start_nuvari()   # NAME
{
    DIR[$1]=$X11_DIR/run-$1
    nuvari_fixture "${DIR[$1]}" complete
    sed -i 's/^autostart=0/autostart=1/; s/^uselog=0/uselog=1/' "${DIR[$1]}/nuvari.ini"
    (cd "${DIR[$1]}" && exec "$NUVARI") >"$X11_DIR/nuvari-$1.log" 2>&1 &
    PID[$1]=$!
}
panel_start()
{
    lxqt-panel >"$X11_DIR/panel.log" 2>&1 &
    PANEL_PID=$!
    x11_until 20 sh -c 'xdotool search --onlyvisible --class lxqt-panel' || x11_fail "lxqt-panel did not start: $(cat "$X11_DIR/panel.log")"
}
panel_stop()
{
    kill -TERM "$PANEL_PID"
    x11_until 10 x11_ended "$PANEL_PID" || x11_fail "lxqt-panel did not end"
    wait "$PANEL_PID" 2>/dev/null || true
    PANEL_PID=
}
# items: the StatusNotifier items the panel's watcher holds.
items()
{
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | grep -c 'string "' || true
}
# main NAME: its main window, mapped or not, once the program made it.
main_window()
{
    local w
    for w in $(xdotool search --pid "${PID[$1]}" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 336$' && { echo "$w"; return 0; }
    done
    return 1
}
state() { local w; w=$(main_window "$1") || return 0; xprop -id "$w" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
shown() { [ "$(state "$1")" = Normal ]; }
iconic() { [ "$(state "$1")" = Iconic ]; }
hidden() { local s; s=$(state "$1"); [ "$s" != Normal ] && [ "$s" != Iconic ]; }
# The tray's icons, left to right: the x of each run of the icon's navy
# columns in the panel's left part, where the tray is.
icons()
{
    local panel X Y WIDTH HEIGHT SCREEN WINDOW
    panel=$(xdotool search --onlyvisible --class lxqt-panel | head -n1)
    eval "$(xdotool getwindowgeometry --shell "$panel")"
    import -window root -crop "200x${HEIGHT}+${X}+${Y}" +repage "$X11_DIR/panel.png"
    convert "$X11_DIR/panel.png" txt:- | awk -F'[,: ()]+' -v px="$X" -v py="$((Y + HEIGHT / 2))" '
        NR > 1 && $3 < 60 && $4 < 60 && $5 > 100 { navy[$1] = 1 }
        END {
            start = -1
            for (x = 0; x <= 200; x++) {
                if (x in navy) { if (start < 0) start = x; last = x }
                else if (start >= 0 && x - last > 3) { print px + int((start + last) / 2), py; start = -1 }
            }
        }'
}
has_items() { [ "$(items)" -ge "$1" ]; }
has_icons() { [ "$(icons | wc -l)" -eq "$1" ]; }
click_at() { xdotool mousemove "$1" "$2" click --repeat "$3" --delay 80 1; }
stops() { grep -c stop "${DIR[$1]}/activity.log" 2>/dev/null || true; }
stopped_since() { [ "$(stops "$1")" -gt "$2" ]; }
minimise()   # NAME: the ".." label
{
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$(main_window "$1")")"
    xdotool mousemove $((X + 297)) $((Y + 10)) click 1
}

# The panel 5 s after the auto start.
start_nuvari a
x11_until 10 iconic a || x11_fail "without a tray the auto start is not minimised (WM_STATE $(state a))"
sleep 5
panel_start
x11_until 10 has_items 1 || x11_fail "no item registered with the panel that came: $(cat "$X11_DIR/nuvari-a.log")"
x11_until 10 hidden a || x11_fail "the window did not move to the tray that came (WM_STATE $(state a))"
x11_until 10 has_icons 1 || x11_fail "no icon drawn in the panel"
read -r ix iy < <(icons) || x11_fail "no icon drawn in the panel"
click_at "$ix" "$iy" 1
x11_until 5 shown a || x11_fail "a click on the icon did not restore the window"
echo "the panel came: the window moved into its tray and a click restored it"

# The panel restarts while Nuvari sits in its tray.
sleep 1
minimise a
x11_until 5 hidden a || x11_fail "\"..\" did not hide the window to the tray"
panel_stop
panel_start
x11_until 10 has_items 1 || x11_fail "the item did not register again with the restarted panel"
x11_until 10 has_icons 1 || x11_fail "no icon drawn in the restarted panel"
read -r ix iy < <(icons) || x11_fail "no icon drawn in the restarted panel"
click_at "$ix" "$iy" 1
x11_until 5 shown a || x11_fail "a click on the icon in the restarted panel did not restore the window"
echo "the panel restarted: the icon came back and a click restored"

# Two icons side by side, a double click on each in turn.
sleep 1
minimise a
start_nuvari b
x11_until 10 hidden a || x11_fail "a not in the tray"
x11_until 10 has_items 2 || x11_fail "b's item did not register"
for round in 1 2 3 4; do
    x11_until 10 hidden a || x11_fail "round $round: a not in the tray"
    x11_until 10 hidden b || x11_fail "round $round: b not in the tray"
    x11_until 10 has_icons 2 || x11_fail "round $round: not two icons in the tray"
    sleep 0.5
    mapfile -t at < <(icons)
    which=$((round % 2))
    before_a=$(stops a) before_b=$(stops b)
    # shellcheck disable=SC2086
    click_at ${at[$which]} 2
    either_shown() { shown a || shown b; }
    x11_until 5 either_shown \
        || x11_fail "round $round: the double click restored nothing"
    sleep 1   # the double-click interval, and any late second restore
    if shown a && shown b; then
        x11_fail "round $round: one double click restored both windows"
    fi
    shown a && n=a || n=b
    [ $n = a ] && other=b || other=a
    hidden $other || x11_fail "round $round: $other left the tray (WM_STATE $(state $other))"
    win=$(main_window $n)
    x11_until 5 sh -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $win ]" \
        || x11_fail "round $round: $n's restored window has no focus"
    xdotool keydown alt key s keyup alt
    [ $n = a ] && before=$before_a || before=$before_b
    x11_until 5 stopped_since $n "$before" \
        || x11_fail "round $round: Alt+S did not reach $n's restored window"
    echo "round $round: one double click restored $n alone, focused"
    xdotool keydown alt key s keyup alt
    minimise $n
done
echo "PASS: lxqt-panel's tray taken when it comes, after a restart, and a double click restores one window"
