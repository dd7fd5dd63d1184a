#!/usr/bin/env bash
# A key held down acts once, when it is released: Page Down held for 1.5 s,
# long enough for the X server to repeat it, pages the list once. A letter
# pressed while Alt was held is Alt+letter at its release, whichever of the
# two keys is let go first.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"
nuvari_open empty

# Each cancel with empty settings lists four "missing" messages: 37 in all,
# the newest page from line 28.
alt() { xdotool keydown alt key "$1" keyup alt; }
alt c
for _ in 1 2 3 4 5 6 7 8; do
    alt o
    alt c
done
panel=231x153+85+200
xdotool key Prior Prior
x11_shot "$X11_DIR/page8.png" "$panel"     # lines 8..17
xdotool key Next
x11_shot "$X11_DIR/page18.png" "$panel"    # lines 18..27
xdotool key Next
x11_shot "$X11_DIR/page28.png" "$panel"    # lines 28..37
x11_same "$X11_DIR/page18.png" "$X11_DIR/page28.png" && x11_fail "pages not told apart"
xdotool key Prior Prior
x11_shot "$X11_DIR/now.png" "$panel"
x11_same "$X11_DIR/now.png" "$X11_DIR/page8.png" || x11_fail "quick presses did not page back"

xdotool keydown Next
sleep 1.5
xdotool keyup Next
x11_shot "$X11_DIR/now.png" "$panel"
if ! x11_same "$X11_DIR/now.png" "$X11_DIR/page18.png"; then
    X11_KEEP=1
    x11_same "$X11_DIR/now.png" "$X11_DIR/page28.png" && x11_fail "held Page Down paged more than once (grabs in $X11_DIR)"
    x11_fail "held Page Down did not page once (grabs in $X11_DIR)"
fi

# The about view shows its text in the list panel.
x11_shot "$X11_DIR/main.png" "$panel"
# expect VIEW WHAT: the panel shows VIEW (main, about)
expect() {
    x11_shot "$X11_DIR/now.png" "$panel"
    x11_same "$X11_DIR/now.png" "$X11_DIR/$1.png" || { X11_KEEP=1; x11_fail "$2: not the $1 view (grabs in $X11_DIR)"; }
}
xdotool keydown alt keydown a keyup alt keyup a
x11_shot "$X11_DIR/about.png" "$panel"
x11_same "$X11_DIR/about.png" "$X11_DIR/main.png" && { X11_KEEP=1; x11_fail "Alt let go before A: no about view (grabs in $X11_DIR)"; }
xdotool keydown alt keydown a keyup a keyup alt
expect main "A let go before Alt"
xdotool key alt+a
expect about "xdotool key alt+a"
# Alt counted once, for that press: A alone does nothing afterwards.
xdotool key a
expect about "A alone after an Alt+A"
xdotool keydown alt keydown a keyup alt keyup a
expect main "Alt let go before A, again"
echo "PASS: a held key pages once, on release; Alt+letter counts in both release orders"
