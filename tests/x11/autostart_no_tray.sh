#!/usr/bin/env bash
# Auto start on a desktop without a tray: the window cannot hide in a tray, so
# it must open minimised (iconic for the window manager) and stay reachable from
# the taskbar. Without auto start the same settings open it normally.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"

x11_start

failed=0
fail() { echo "FAIL: $*"; failed=1; }

check() {   # check AUTOSTART EXPECTED_WM_STATE
    local dir state net where
    dir=$(mktemp -d)
    nuvari_fixture "$dir" complete
    sed -i "s/^autostart=0/autostart=$1/" "$dir/nuvari.ini"
    nuvari_start "$dir"
    x11_wait_managed
    # The window manager sets WM_STATE as it takes the window; give it a moment
    # to settle on the state the program asked for.
    x11_until 3 sh -c "xprop -id $NUVARI_WIN WM_STATE | grep -q 'window state: $2'" || true
    state=$(xprop -id "$NUVARI_WIN" WM_STATE | sed -n 's/.*window state: //p')
    net=$(xprop -id "$NUVARI_WIN" _NET_WM_STATE)
    echo "autostart=$1: WM_STATE $state; $net"
    [ "$state" = "$2" ] || fail "autostart=$1 gave WM_STATE $state, expected $2"
    if [ "$2" = Iconic ] && ! grep -q _NET_WM_STATE_HIDDEN <<<"$net"; then
        fail "autostart=$1: the window manager does not mark the window hidden"
    fi
    if grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$net"; then
        fail "autostart=$1: the window is kept off the taskbar"
    fi
    if [ "$2" = Iconic ]; then
        # Brought back from the taskbar, it opens where a normal start puts it:
        # centred on the 800 x 600 screen.
        xdotool windowactivate "$NUVARI_WIN" 2>/dev/null || true
        x11_until 5 sh -c "xprop -id $NUVARI_WIN WM_STATE | grep -q 'window state: Normal'" \
            || fail "the minimised window could not be restored"
        where=$(xwininfo -id "$NUVARI_WIN" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x "," y}')
        echo "restored at $where"
        [ "$where" = "232,114" ] || fail "restored at $where, not centred (232,114)"
    fi
    nuvari_stop
    rm -rf "$dir"
}

check 1 Iconic
check 0 Normal
exit $failed
