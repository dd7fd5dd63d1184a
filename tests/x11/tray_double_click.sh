#!/usr/bin/env bash
# Two Nuvari (two folders) side by side in an XEmbed tray (trayer): one double
# click on an icon restores exactly that one window, which then has the
# keyboard focus (Alt+S stops its checking), and its icon goes once the
# double-click interval is over. Each icon in turn, three rounds.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"

x11_start
x11_start_tray

declare -A PID DIR
for n in a b; do
    DIR[$n]=$X11_DIR/run-$n
    nuvari_fixture "${DIR[$n]}" complete
    sed -i 's/^autostart=0/autostart=1/; s/^uselog=0/uselog=1/' "${DIR[$n]}/nuvari.ini"
    (cd "${DIR[$n]}" && exec "$NUVARI") >"$X11_DIR/nuvari-$n.log" 2>&1 &
    PID[$n]=$!
done
stop_both()
{
    local n
    for n in a b; do
        NUVARI_PID=${PID[$n]}
        nuvari_stop
    done
}

# shown PID: its main window, mapped.
shown()
{
    local w
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        xwininfo -id "$w" | grep -q 'Width: 336$' && { echo "$w"; return 0; }
    done
    return 1
}
in_tray() { nuvari_tray_icon "$1" && ! shown "$1"; }
no_icon() { ! nuvari_tray_icon "$1"; }
stops() { grep -c stop "${DIR[$1]}/activity.log" 2>/dev/null || true; }

for n in a b; do
    x11_until 10 in_tray "${PID[$n]}" || x11_fail "$n: no icon after the auto start: $(cat "$X11_DIR/nuvari-$n.log")"
done

for round in 1 2 3; do
    for n in a b; do
        [ $n = a ] && other=b || other=a
        x11_until 10 in_tray "${PID[$n]}" || x11_fail "round $round: $n not in the tray"
        x11_until 10 in_tray "${PID[$other]}" || x11_fail "round $round: $other not in the tray"
        eval "$(xdotool getwindowgeometry --shell "$(nuvari_tray_icon "${PID[$n]}")" | grep -E '^(X|Y)=')"
        xdotool mousemove $((X + 11)) $((Y + 11))
        before=$(stops $n)
        xdotool click --repeat 2 --delay 80 1
        x11_until 5 shown "${PID[$n]}" || x11_fail "round $round: the double click did not restore $n"
        if ! win=$(shown "${PID[$n]}"); then
            # Shown a moment ago: a window gone for good is a fault, one
            # unmapped for a moment (seen once on a loaded machine) is said.
            x11_until 5 shown "${PID[$n]}" || x11_fail "round $round: $n's window went again after the restore" \
                "($(in_tray "${PID[$n]}" >/dev/null && echo back in the tray || echo not in the tray))"
            echo "round $round: $n's window was unmapped for a moment after the restore"
            win=$(shown "${PID[$n]}")
        fi
        # The icon goes once the double-click interval is over; the other stays.
        x11_until 5 no_icon "${PID[$n]}" || x11_fail "round $round: $n's icon stayed"
        in_tray "${PID[$other]}" >/dev/null || x11_fail "round $round: one double click on $n also restored $other"
        x11_until 5 sh -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $win ]" \
            || x11_fail "round $round: $n's restored window has no focus (active: $(xdotool getactivewindow 2>/dev/null || true))"
        xdotool keydown alt key s keyup alt
        x11_until 5 sh -c "[ \$(grep -c stop '${DIR[$n]}/activity.log' || true) -gt $before ]" \
            || x11_fail "round $round: Alt+S did not reach $n's restored window"
        echo "round $round: a double click on $n restored it alone, focused"
        # Back to the tray by "..", checking on again for the next round.
        xdotool keydown alt key s keyup alt
        eval "$(xdotool getwindowgeometry --shell "$win" | grep -E '^(X|Y)=')"
        xdotool mousemove $((X + 297)) $((Y + 10)) click 1
    done
done
stop_both
echo "PASS: a double click restores one window, focused"
