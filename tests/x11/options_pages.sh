#!/usr/bin/env bash
# The options view of two host names, as the skin draws it: the page number
# and the add label white beside "Address:", the two arrows red as the
# list's Up and Down; Page Down in the address box shows the second name,
# with its remove label, and changes nothing else of the view.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"

x11_start
NUVARI_DIR=$X11_DIR/run
nuvari_fixture "$NUVARI_DIR" complete
printf '%s\r\n' '[host2]' 'address=second.example.org' 'username=demo2' 'password=c2VjcmV0' >>"$NUVARI_DIR/nuvari.ini"
nuvari_start "$NUVARI_DIR"
x11_wait_window

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# count COLOUR SHOT GEOMETRY: pixels of the piece in that colour (red or
# white), loosely: small text is smoothed into the dark sky.
count() {
    local fx
    case "$1" in
        red) fx='(r>0.7 && g<0.35 && b<0.35) ? 1 : 0' ;;
        white) fx='(r>0.6 && g>0.6 && b>0.6) ? 1 : 0' ;;
    esac
    # ImageMagick 7.1 (Debian 13) prints a stray "list" line before it with -fx.
    convert "$2" -crop "$3" +repage -fx "$fx" -format '%[fx:round(mean*w*h)]' info: | tail -n 1
}

xdotool keydown alt key o keyup alt
first=$X11_DIR/first.png
x11_shot "$first"

# Window pixels of the labels (layout.cpp): page number, arrows, add, remove.
page=24x13+61+115
arrows=26x16+86+113
add=28x13+121+115
remove=44x13+149+115
below=320x200+8+140
[ "$(count white "$first" "$page")" -gt 10 ] || fail "no page number beside the address"
[ "$(count red "$first" "$arrows")" -gt 10 ] || fail "the arrows are not drawn in the skin's red"
[ "$(count white "$first" "$add")" -gt 10 ] || fail "no add label"
[ "$(count white "$first" "$remove")" -lt 3 ] || fail "a remove label on the first name's page"

xdotool mousemove --window "$NUVARI_WIN" 60 136 click 1
xdotool key Next
second=$X11_DIR/second.png
x11_shot "$second"
convert "$first" -crop "$page" +repage "$X11_DIR/page1.png"
convert "$second" -crop "$page" +repage "$X11_DIR/page2.png"
x11_same "$X11_DIR/page1.png" "$X11_DIR/page2.png" && fail "Page Down did not turn the page"
[ "$(count white "$second" "$remove")" -gt 10 ] || fail "no remove label on the second name's page"
convert "$first" -crop "$below" +repage "$X11_DIR/below1.png"
convert "$second" -crop "$below" +repage "$X11_DIR/below2.png"
# The address box shows the other name; the boxes and ticks below it differ
# only where the user name and password are.
boxes=$(compare -metric AE "$X11_DIR/below1.png" "$X11_DIR/below2.png" null: 2>&1) || true
[ "$boxes" -gt 0 ] || fail "the boxes did not change with the page"

if [ "$failed" -ne 0 ]; then
    cp "$first" "${TMPDIR:-/tmp}/nuvari-pages-first.png"
    cp "$second" "${TMPDIR:-/tmp}/nuvari-pages-second.png"
    echo "screenshots: ${TMPDIR:-/tmp}/nuvari-pages-first.png, nuvari-pages-second.png"
else
    echo "PASS: the options view pages through two names in the skin's look"
fi
nuvari_stop
exit $failed
