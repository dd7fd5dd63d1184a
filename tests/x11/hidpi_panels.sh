#!/usr/bin/env bash
# At a scale factor of 2 the list panel's and the IP panel's text must be
# painted in the screen's own pixels, as sharp as the labels beside it, not
# painted at half size and blown up. A blown-up piece is made of 2 x 2 blocks
# of one colour: rebuilt from every second pixel it comes out the same, while
# text drawn at full size has edges inside the blocks.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"

x11_start 1600x1200x24
export QT_SCALE_FACTOR=2
NUVARI_DIR=$X11_DIR/run
nuvari_fixture "$NUVARI_DIR" complete
nuvari_start "$NUVARI_DIR"
x11_wait_window

failed=0
fail() { echo "FAIL: $*"; failed=1; }

shot=$X11_DIR/window.png
x11_shot "$shot"
size=$(identify -format '%wx%h' "$shot")
[ "$size" = 672x744 ] || fail "the window is $size at scale 2, not 672x744"

# within GEOMETRY: the pixels of the piece that are not part of 2 x 2 blocks.
within() {
    convert "$shot" -crop "$1" +repage "$X11_DIR/piece.png"
    convert "$X11_DIR/piece.png" -sample 50% -sample 200% "$X11_DIR/rebuilt.png"
    compare -metric AE "$X11_DIR/piece.png" "$X11_DIR/rebuilt.png" null: 2>&1 || true
}
# dark GEOMETRY: the pixels of the piece darker than mid grey (black text on
# the light panels).
dark() {
    convert "$shot" -crop "$1" +repage -colorspace gray -threshold 50% -negate \
        -format '%[fx:round(mean*w*h)]' info:
}

# Window pixels at scale 2: the list panel's rows (85,200 231x153 at scale 1,
# the footer row left out) and the IP panel (85,168 131x23), both without
# their frames; for reference, the Start label on the blown-up background.
list=454x272+174+404
ip=254x38+174+340
label=80x32+440+342
list_dark=$(dark "$list")
ip_dark=$(dark "$ip")
list_sharp=$(within "$list")
ip_sharp=$(within "$ip")
label_sharp=$(within "$label")
echo "list rows: $list_dark dark pixels, $list_sharp pixels outside 2x2 blocks"
echo "IP panel: $ip_dark dark pixels, $ip_sharp pixels outside 2x2 blocks"
echo "Start label (reference): $label_sharp pixels outside 2x2 blocks"

[ "$list_dark" -gt 100 ] || fail "no text in the list panel"
[ "$ip_dark" -gt 100 ] || fail "no text in the IP panel"
# Text painted at full size breaks the blocks along every glyph edge.
[ $((list_sharp * 2)) -ge "$list_dark" ] || fail "the list text is blown up from half size"
[ $((ip_sharp * 2)) -ge "$ip_dark" ] || fail "the IP panel's text is blown up from half size"

if [ "$failed" -ne 0 ]; then
    cp "$shot" "${TMPDIR:-/tmp}/nuvari-hidpi-failed.png" && echo "screenshot: ${TMPDIR:-/tmp}/nuvari-hidpi-failed.png"
fi
nuvari_stop
exit $failed
