#!/usr/bin/env bash
# The XEmbed tray (trayer) as a person uses it: each restore from the tray,
# by a double click on the icon or by the menu's Restore, must bring the
# window back on the first try and keep it there. First from an auto start,
# then again and again after the ".." label hid the window.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"

x11_start
x11_start_tray
NUVARI_DIR=$X11_DIR/run
nuvari_fixture "$NUVARI_DIR" complete
sed -i 's/^autostart=0/autostart=1/' "$NUVARI_DIR/nuvari.ini"
nuvari_start "$NUVARI_DIR"

# The tray menu: a pop-up (override-redirect) window of the program.
tray_menu()
{
    local w
    for w in $(xdotool search --onlyvisible --pid "$NUVARI_PID" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        xwininfo -id "$w" | grep -q 'Width: 22$' && continue
        echo "$w"
        return 0
    done
    return 1
}

# The main window is back: mapped, normal for the window manager, no icon.
restored()
{
    xwininfo -id "$NUVARI_WIN" | grep -q 'Map State: IsViewable' \
        && xprop -id "$NUVARI_WIN" WM_STATE | grep -q 'window state: Normal' \
        && ! nuvari_tray_icon
}

in_tray()
{
    nuvari_tray_icon && ! xwininfo -id "$NUVARI_WIN" | grep -q 'Map State: IsViewable'
}

# A press in the middle of the icon, as the pointer gets there.
point_at_icon()
{
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$(nuvari_tray_icon)")"
    xdotool mousemove $((X + 11)) $((Y + 11))
}

# restore HOW TRY: HOW is dbl or menu.
restore()
{
    x11_until 10 in_tray || x11_fail "try $2: the window did not go to the tray"
    point_at_icon
    if [ "$1" = dbl ]; then
        xdotool click --repeat 2 --delay 100 1
    else
        xdotool click 3
        x11_until 5 tray_menu || x11_fail "try $2: right click gave no menu"
        local X Y WIDTH HEIGHT SCREEN WINDOW
        eval "$(xdotool getwindowgeometry --shell "$(tray_menu)")"
        # Restore is the menu's first item.
        xdotool mousemove $((X + WIDTH / 2)) $((Y + 12))
        sleep 0.2
        xdotool click 1
    fi
    x11_until 5 restored || x11_fail "try $2 ($1): not restored on the first try"
    # It stays: the fault sent it straight back to the tray.
    x11_shot "$X11_DIR/restored.png"
    restored || x11_fail "try $2 ($1): restored, then gone again"
    echo "try $2 ($1): restored"
}

# Auto start: the icon only; the first restore shows the window.
x11_until 10 nuvari_tray_icon || x11_fail "auto start gave no icon"
point_at_icon
xdotool click --repeat 2 --delay 100 1
# Made only now: the program's window, 336 pixels wide.
main_window()
{
    local w
    for w in $(xdotool search --onlyvisible --pid "$NUVARI_PID" 2>/dev/null); do
        xwininfo -id "$w" | grep -q 'Width: 336$' && { echo "$w"; return 0; }
    done
    return 1
}
x11_until 5 main_window || x11_fail "the first restore after the auto start showed no window"
NUVARI_WIN=$(main_window)
x11_until 5 restored || x11_fail "the first restore after the auto start failed"
xdotool mousemove 0 0   # no hint pops up over the window
x11_shot "$X11_DIR/shown.png"

try=0
for how in dbl menu dbl dbl menu dbl menu dbl menu menu dbl dbl; do
    try=$((try + 1))
    # The ".." label at the top right hides the window to the tray.
    eval "$(xdotool getwindowgeometry --shell "$NUVARI_WIN" | grep -E '^(X|Y)=')"
    xdotool mousemove $((X + 297)) $((Y + 10)) click 1
    restore "$how" "$try"
    x11_same "$X11_DIR/restored.png" "$X11_DIR/shown.png" || x11_fail "try $try: the window came back different"
done
nuvari_stop
echo "PASS: every restore from the tray worked on the first try"
