#!/usr/bin/env bash
# Quitting with a display when nuvari.ini cannot be written: the exit error
# box stays up until it is answered (nothing answers it here), and one
# SIGTERM still ends the program, normally, with the file unchanged.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"

nuvari_open complete
ini=$NUVARI_DIR/nuvari.ini
cp "$ini" "$X11_DIR/before.ini"
chmod 0444 "$ini"

# The "x" label at the top right of the window.
xdotool mousemove --window "$NUVARI_WIN" 324 12 click 1

box_up() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$NUVARI_PID" --name '^Nuvari$' 2>/dev/null); do
        [ "$w" != "$NUVARI_WIN" ] && return 0
    done
    return 1
}
x11_until 10 box_up || x11_fail "no exit box appeared"
sleep 2
x11_ended "$NUVARI_PID" && x11_fail "the program ended with its exit box unanswered"
box_up || x11_fail "the exit box went away unanswered"
grep -q 'Unable to write' "$X11_DIR/nuvari.log" && x11_fail "the exit error went to standard error with a display"

kill -TERM "$NUVARI_PID"
x11_until 10 x11_ended "$NUVARI_PID" || x11_fail "one SIGTERM did not end the program with its exit box up"
rc=0
wait "$NUVARI_PID" || rc=$?
NUVARI_PID=
[ "$rc" = 0 ] || x11_fail "the program ended with status $rc"
cmp -s "$ini" "$X11_DIR/before.ini" || x11_fail "nuvari.ini changed"
echo "PASS: the exit box waits with a display; one SIGTERM ends the program"
