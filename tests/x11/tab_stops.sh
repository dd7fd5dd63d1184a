#!/usr/bin/env bash
# Tab moves through the four edit boxes in their order, then through the
# view's other controls ("(test)", the three tick boxes, okay, cancel) and the
# title bar ("o", "?", "..", "x"), ten stops, back to the address box: two
# rounds of typing land in the boxes they were meant for and reach nuvari.ini.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"
nuvari_open empty   # incomplete settings: the options view, caret in the address box

# Round one types into empty boxes; round two enters each box again (which
# selects its text), goes to the end and adds to it.
for round in 1 2; do
    for box in a u p w; do
        [ "$round" = 1 ] || xdotool key End
        xdotool type --delay 30 "$box$round"
        xdotool key Tab
    done
    xdotool key --delay 30 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
done
xdotool keydown alt key k keyup alt   # okay
sleep 0.3
nuvari_stop   # saves the settings

ini=$NUVARI_DIR/nuvari.ini
for expected in address=a1a2 username=u1u2 webip=w1w2; do
    grep -q "^$expected" "$ini" || x11_fail "expected $expected, got $(grep -E '^(address|username|webip)=' "$ini" | tr '\r\n' '  ')"
done
stored=$(printf '%s' p1p2 | "$NUVARI_ENCODE")
grep -q "^password=$stored" "$ini" || x11_fail "the password box did not get p1p2"
echo "PASS: Tab visits the four edit boxes in order and comes back to the first after the ten other stops"
