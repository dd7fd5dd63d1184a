#!/usr/bin/env bash
# The ".." label on native Wayland, with the real program under sway's
# headless backend and a mouse plugged in through the compositor's virtual
# pointer protocol. Wayland never tells a program that its window was
# minimised, so the window must go to the tray at once: with a tray (swaybar
# hosts StatusNotifierItems on the session bus) the window leaves the
# compositor and the icon registers; without one the window stays.
#
# Runs as an unprivileged user (nobody, when started as root) with a runtime
# folder and a session bus of its own, rendering in software.
# Environment: NUVARI (the built program), VIRTUAL_POINTER (the helper built
# from virtual_pointer.cpp). Exits 77 (skipped) only when the compositor
# cannot start on this machine; missing tools fail it.
set -euo pipefail

WL_DIR=
SHOTS=
STARTED=()   # processes to end, in the order started
NUVARI_PID=

exec 9>&2   # failures are told even from inside a quiet wait

fail()
{
    echo "FAIL: $*" >&9
    local shot
    for shot in "$SHOTS"/*.png; do
        [ -e "$shot" ] || continue
        cp "$shot" "${TMPDIR:-/tmp}/nuvari-wayland-$(basename "$shot")" \
            && echo "screenshot: ${TMPDIR:-/tmp}/nuvari-wayland-$(basename "$shot")" >&9
    done
    exit 1
}

# until_ SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
until_()
{
    local tries=$(($1 * 10))
    shift
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

ended()
{
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}

stop_pid()
{
    kill -TERM "$1" 2>/dev/null || true
    until_ 5 ended "$1" || kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

cleanup()
{
    local i
    [ -z "$NUVARI_PID" ] || stop_pid "$NUVARI_PID"
    NUVARI_PID=
    for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
        stop_pid "${STARTED[i]}"
    done
    STARTED=()
    if [ -n "$WL_DIR" ] && [ -z "${WL_KEEP:-}" ]; then
        rm -rf "$WL_DIR"
    fi
}

for tool in sway swaymsg grim jq dbus-daemon dbus-send setpriv convert identify; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh test installs it)"
done
[ -x "${NUVARI:-}" ] || fail "NUVARI does not name the built program"
[ -x "${VIRTUAL_POINTER:-}" ] || fail "VIRTUAL_POINTER is not built (libwayland-dev is missing; scripts/deps.sh test installs it)"

WL_DIR=$(mktemp -d "${TMPDIR:-/tmp}/nuvari-wayland.XXXXXX")
trap cleanup EXIT
chmod 755 "$WL_DIR"
# The compositor wants no root; everything on its side runs as one user.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
fi

# The program and the sanitizers' suppressions where that user can read them.
SHOTS=$WL_DIR/shots
mkdir -p "$WL_DIR/bin" "$SHOTS"
cp "$NUVARI" "$WL_DIR/bin/nuvari"
cp "$VIRTUAL_POINTER" "$WL_DIR/bin/virtual_pointer"
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]] && [ -r "${BASH_REMATCH[1]}" ]; then
    cp "${BASH_REMATCH[1]}" "$WL_DIR/bin/lsan.supp"
    export LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$WL_DIR/bin/lsan.supp}
fi
chmod -R a+rX "$WL_DIR/bin"
# Whole stacks through Qt's libraries, so that the suppressions see its frames.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0
fi

unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SWAYSOCK I3SOCK QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE \
    QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_WAYLAND_DISABLE_WINDOWDECORATION QT_WAYLAND_SHELL_INTEGRATION

if [ ${#as_user[@]} -gt 0 ]; then
    chown nobody "$SHOTS"
fi
u() { "${as_user[@]}" "$@"; }

# A fresh session for one case: runtime folder, session bus, sway, and with
# "tray" a swaybar that hosts the tray. Sets SESSION (its folder).
session_start()
{
    SESSION=$WL_DIR/$1
    unset SWAYSOCK WAYLAND_DISPLAY   # sway would take the last session's
    mkdir -p "$SESSION/run" "$SESSION/home" "$SESSION/app"
    export XDG_RUNTIME_DIR=$SESSION/run HOME=$SESSION/home XDG_CONFIG_HOME=$SESSION/home/config \
        XDG_CACHE_HOME=$SESSION/home/cache DBUS_SESSION_BUS_ADDRESS=unix:path=$SESSION/run/bus
    {
        echo 'xwayland disable'
        echo 'output HEADLESS-1 resolution 800x600'
        if [ "$1" = tray ]; then
            printf '%s\n' 'bar {' '    position bottom' '    tray_output *' '}'
        fi
    } >"$SESSION/sway.conf"
    # complete settings aimed at a closed local port; no check runs without Start
    printf '%s\r\n' '[main]' 'uselog=0' 'autostart=0' 'background=1' 'lastip=203.0.113.47' \
        'address=host.example.org' 'username=demo' 'password=c2VjcmV0' \
        'webip=http://127.0.0.1:9/' >"$SESSION/app/nuvari.ini"
    if [ ${#as_user[@]} -gt 0 ]; then
        chown -R nobody:"$(id -g nobody)" "$SESSION"
    fi
    chmod 700 "$SESSION/run"

    "${as_user[@]}" dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
        >"$SESSION/dbus.log" 2>&1 &
    STARTED+=($!)
    until_ 10 u dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId \
        || fail "the session bus did not start: $(cat "$SESSION/dbus.log")"

    "${as_user[@]}" env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$SESSION/sway.conf" >"$SESSION/sway.log" 2>&1 &
    local sway=$!
    STARTED+=($sway)
    if ! until_ 15 compgen -G "$SESSION/run/sway-ipc.*.sock" || ! until_ 5 compgen -G "$SESSION/run/wayland-[0-9]"; then
        echo "SKIP: sway cannot start here:"
        tail -n 20 "$SESSION/sway.log"
        exit 77
    fi
    SWAYSOCK=$(compgen -G "$SESSION/run/sway-ipc.*.sock" | head -n1)
    WAYLAND_DISPLAY=$(basename "$(compgen -G "$SESSION/run/wayland-[0-9]" | head -n1)")
    export SWAYSOCK WAYLAND_DISPLAY
    until_ 10 u swaymsg -t get_outputs || fail "sway does not answer: $(tail -n 20 "$SESSION/sway.log")"
    if [ "$1" = tray ]; then
        until_ 15 tray_hosted || fail "swaybar's tray did not come up: $(tail -n 20 "$SESSION/sway.log")"
    fi

    # The mouse is there before the program, as on a desktop.
    coproc POINTER { exec "${as_user[@]}" "$WL_DIR/bin/virtual_pointer" 800 600 2>"$SESSION/pointer.log"; }
    STARTED+=($POINTER_PID)
    answer
}

watcher() { u dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "string:$1"; }
tray_hosted() { watcher IsStatusNotifierHostRegistered | grep -q 'boolean true'; }

# The pointer's "ok" to its start or its last command.
answer()
{
    local reply=
    [ -n "${POINTER[0]:-}" ] && read -r -t 10 reply <&"${POINTER[0]}" || true
    [ "$reply" = ok ] || fail "the virtual pointer did not take ${1:-its start}: $(cat "$SESSION/pointer.log")"
}

pointer()
{
    [ -n "${POINTER[1]:-}" ] || fail "the virtual pointer ended: $(cat "$SESSION/pointer.log")"
    echo "$*" >&"${POINTER[1]}"
    answer "\"$*\""
}

# click X Y: a left click at window position X, Y.
click()
{
    pointer move $((WIN_X + $1)) $((WIN_Y + $2))
    pointer press
    pointer release
}

# The program's window in the compositor's tree: "x y width height".
window_rect()
{
    u swaymsg -t get_tree | jq -er --argjson pid "$NUVARI_PID" \
        '[.. | objects | select(.pid? == $pid)] | first // empty | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)"'
}

in_tree() { window_rect >/dev/null; }
gone() { ! in_tree; }

# shot NAME: the whole output.
shot() { u grim "$SHOTS/$1.png" 2>>"$SESSION/grim.log" || fail "grim could not take a screenshot: $(cat "$SESSION/grim.log")"; }
colours() { convert "$SHOTS/$1.png" -crop "$2" +repage -format '%k' info:; }
painted() { shot window && [ "$(colours window "${WIN_W}x${WIN_H}+$WIN_X+$WIN_Y")" -gt 1 ]; }

# No decorations: Qt 6.4 loads EGL and the GPU driver at the first window
# only to learn whether it could draw a title bar, which the frameless window
# never gets (Qt 6.8 no longer asks). Mesa's software driver, unloaded before
# the leak check, leaves a once-only global behind that would be reported as
# the program's. Decorations do not touch the window, the tray or the drag.
nuvari_start()
{
    (cd "$SESSION/app" && exec "${as_user[@]}" env QT_QPA_PLATFORM=wayland QT_WAYLAND_DISABLE_WINDOWDECORATION=1 \
        "$WL_DIR/bin/nuvari") >"$SESSION/nuvari.log" 2>&1 &
    NUVARI_PID=$!
    until_ 20 in_tree || fail "no Nuvari window appeared: $(cat "$SESSION/nuvari.log")"
    read -r WIN_X WIN_Y WIN_W WIN_H < <(window_rect)
    echo "window at $WIN_X,$WIN_Y, ${WIN_W}x$WIN_H"
    [ "${WIN_W}x$WIN_H" = 336x372 ] || fail "the window is ${WIN_W}x$WIN_H"
    until_ 10 painted || fail "the window shows nothing"
}

# The program's StatusNotifierItem on the bus: one of the watcher's items
# belongs to its process.
tray_item()
{
    local item pid
    for item in $(watcher RegisteredStatusNotifierItems | sed -n 's/.*string "\([^"/]*\).*/\1/p'); do
        pid=$(u dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$item" | sed -n 's/.*uint32 //p')
        [ "$pid" = "$NUVARI_PID" ] && return 0
    done
    return 1
}

session_stop()
{
    if ! ended "$NUVARI_PID"; then
        kill -TERM "$NUVARI_PID"
        until_ 10 ended "$NUVARI_PID" || fail "the program did not end on SIGTERM"
    fi
    local rc=0
    wait "$NUVARI_PID" || rc=$?
    NUVARI_PID=
    [ "$rc" -eq 0 ] || fail "the program ended with status $rc: $(cat "$SESSION/nuvari.log")"
    local i
    for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
        stop_pid "${STARTED[i]}"
    done
    STARTED=()
}

# With a tray: the window leaves the compositor and the icon registers.
session_start tray
nuvari_start
bar_height=$((600 - $(u swaymsg -t get_tree | jq '[.. | objects | select(.type? == "workspace" and .name == "1")] | first | .rect.height')))
tray_area="60x$bar_height+740+$((600 - bar_height))"
shot tray-before
[ "$(colours tray-before "$tray_area")" -eq 1 ] || fail "swaybar's tray shows something before the minimise"
click 295 12   # ".."
until_ 10 gone || fail "the window is still in the compositor's tree after \"..\": $(window_rect)"
until_ 10 tray_item || fail "no tray item of the program registered"
pointer move 100 50   # the cursor away from where the window was and from the bar
shot tray-after
[ "$(colours tray-after "${WIN_W}x${WIN_H}+$WIN_X+$WIN_Y")" -eq 1 ] || fail "the window still shows on the screen"
[ "$(colours tray-after "$tray_area")" -gt 1 ] || fail "swaybar's tray shows no icon"
echo "with a tray: the window left the compositor's tree; the icon registered and shows in swaybar"
session_stop

# Without a tray: "o" after ".." opens the options view in the window that stayed.
session_start notray
nuvari_start
shot notray-before
list_area="231x153+$((WIN_X + 85))+$((WIN_Y + 200))"
convert "$SHOTS/notray-before.png" -crop "$list_area" +repage "$SHOTS/list-before.png"
click 295 12   # ".."
click 263 12   # "o"
options_shown()
{
    shot notray-after
    convert "$SHOTS/notray-after.png" -crop "$list_area" +repage "$SHOTS/list-after.png"
    local rc=0
    compare -metric AE "$SHOTS/list-before.png" "$SHOTS/list-after.png" null: >/dev/null 2>&1 || rc=$?
    [ "$rc" -eq 1 ]   # 1: they differ; 2: no comparison
}
until_ 10 options_shown || fail "the window did not take the clicks after \"..\""
in_tree || fail "without a tray the window left the compositor's tree"
echo "without a tray: the window stayed in the compositor's tree and took the next click"

# A press on the background moves the window, through the compositor's own
# move: held down, the pointer goes on moving until the window follows, as a
# person's hand does (the move starts once the program's request reaches sway).
drag_x=$((WIN_X + 200)) drag_y=$((WIN_Y + 60))
pointer move "$drag_x" "$drag_y"
pointer press
moved()
{
    local x y w h
    read -r x y w h < <(window_rect)
    [ "$x" -gt "$WIN_X" ] && [ "$y" -gt "$WIN_Y" ]
}
drag_step()
{
    drag_x=$((drag_x + 2)) drag_y=$((drag_y + 1))
    pointer move "$drag_x" "$drag_y"
    moved
}
until_ 10 drag_step || fail "dragging the background did not move the window: $(window_rect)"
pointer release
echo "moved to $(window_rect)"
session_stop
echo "passed"
