#!/usr/bin/env bash
# A tray that comes after Nuvari, as at a login where the auto start is
# quicker than the panel: until it comes the auto-started window waits
# minimised on the task bar; once trayer runs (5 s later) it moves to the
# tray, and a click on the icon restores it. Then the tray goes and comes
# back: ".." meanwhile minimises to the task bar, and the tray takes the
# window again when it returns.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"

x11_start
NUVARI_DIR=$X11_DIR/run
nuvari_fixture "$NUVARI_DIR" complete
sed -i 's/^autostart=0/autostart=1/' "$NUVARI_DIR/nuvari.ini"
nuvari_start "$NUVARI_DIR"

state() { xprop -id "$NUVARI_WIN" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
iconic() { [ "$(state)" = Iconic ] && ! nuvari_tray_icon; }
# In the tray: the icon shows and the window manager let go of the window.
in_tray() { nuvari_tray_icon && ! xwininfo -id "$NUVARI_WIN" | grep -q 'Map State: IsViewable' && [ "$(state)" != Iconic ] && [ "$(state)" != Normal ]; }
restored() { [ "$(state)" = Normal ] && xwininfo -id "$NUVARI_WIN" | grep -q 'Map State: IsViewable'; }
click_icon()
{
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$(nuvari_tray_icon)")"
    xdotool mousemove $((X + 11)) $((Y + 11)) click 1
}
tray_stop()
{
    kill -TERM "$X11_TRAY_PID"
    x11_until 10 x11_ended "$X11_TRAY_PID" || x11_fail "trayer did not end"
    wait "$X11_TRAY_PID" 2>/dev/null || true
    X11_TRAY_PID=
}

# No tray yet: on the task bar, minimised.
x11_wait_managed
x11_until 5 iconic || x11_fail "the auto start without a tray is not minimised on the task bar (WM_STATE $(state))"
sleep 5
iconic || x11_fail "the window left the task bar with no tray there"

x11_start_tray
x11_until 10 in_tray || x11_fail "the window did not move to the tray that came (WM_STATE $(state))"
echo "the tray came: the window moved into it"
click_icon
x11_until 5 restored || x11_fail "a click on the icon did not restore the window"
no_icon() { ! nuvari_tray_icon; }
x11_until 5 no_icon || x11_fail "the icon stayed"

# The tray goes: ".." minimises to the task bar.
tray_stop
eval "$(xdotool getwindowgeometry --shell "$NUVARI_WIN" | grep -E '^(X|Y)=')"
xdotool mousemove $((X + 297)) $((Y + 10)) click 1
x11_until 5 iconic || x11_fail "without a tray, \"..\" did not minimise (WM_STATE $(state))"
echo "no tray: \"..\" minimised to the task bar"
# And comes back.
x11_start_tray
x11_until 10 in_tray || x11_fail "the window did not move to the tray that came back (WM_STATE $(state))"
click_icon
x11_until 5 restored || x11_fail "a click on the icon in the tray that came back did not restore the window"
# Once there, ".." hides to it again.
sleep 1
eval "$(xdotool getwindowgeometry --shell "$NUVARI_WIN" | grep -E '^(X|Y)=')"
xdotool mousemove $((X + 297)) $((Y + 10)) click 1
x11_until 5 in_tray || x11_fail "\"..\" did not hide the window to the tray that came back"
nuvari_stop
echo "PASS: a tray that comes late, or goes and comes back, takes the window"
