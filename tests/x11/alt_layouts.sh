#!/usr/bin/env bash
# Alt plus the physical key of a Latin letter gives its command whatever the
# keyboard layout: Russian only, Russian with US as second group, Greek.
# Each view is told by its pixels, against grabs made under the US layout.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"
nuvari_open complete

# The tick boxes and okay/cancel show only in the options view; the list
# panel shows messages in the main view and the about text in the about view.
options=120x100+8+240
panel=231x153+85+200
alt() { xdotool keydown alt key "$1" keyup alt; }
shots() {  # name
    x11_shot "$X11_DIR/$1-options.png" "$options"
    x11_shot "$X11_DIR/$1-panel.png" "$panel"
}
# expect VIEW WHAT: the window shows VIEW (main, options, about)
expect() {
    shots now
    x11_same "$X11_DIR/now-options.png" "$X11_DIR/$1-options.png" \
        && x11_same "$X11_DIR/now-panel.png" "$X11_DIR/$1-panel.png" \
        || { X11_KEEP=1; x11_fail "$2: not the $1 view (grabs kept in $X11_DIR)"; }
}

setxkbmap -layout us
shots main
alt o; shots options
alt c; expect main "us: Alt+C"
alt a; shots about
alt a; expect main "us: Alt+A"
x11_same "$X11_DIR/options-options.png" "$X11_DIR/main-options.png" && x11_fail "options view not told apart"
x11_same "$X11_DIR/about-panel.png" "$X11_DIR/main-panel.png" && x11_fail "about view not told apart"

for layout in ru ru,us; do
    setxkbmap -layout "$layout"
    sleep 0.3
    alt Cyrillic_shcha; expect options "$layout: Alt+O key"
    alt Cyrillic_es; expect main "$layout: Alt+C key"
    alt Cyrillic_ef; expect about "$layout: Alt+A key"
    alt Cyrillic_ef; expect main "$layout: Alt+A key again"
done

setxkbmap -layout gr
sleep 0.3
alt Greek_omicron; expect options "gr: Alt+O key"
alt Greek_psi; expect main "gr: Alt+C key"
echo "PASS: Alt letters act by their physical key in every layout"
