# Shared helpers of the X11 tests: a private X server (Xvfb) with openbox,
# an optional tray host (trayer), and the real program in a scratch folder.
# Source it from a test script that runs with `set -euo pipefail`.
#
#   x11_start [WxHxD]         Xvfb on a free display (800x600x24) + openbox; exports DISPLAY
#   x11_start_tray            trayer as the tray host
#   nuvari_fixture DIR KIND   writes DIR/nuvari.ini (KIND: complete|empty)
#   nuvari_start DIR          runs $NUVARI in DIR (with DIR/nuvari.ini); sets NUVARI_PID
#   x11_wait_window           waits for the Nuvari window; sets NUVARI_WIN
#   nuvari_open KIND          all of x11_start, nuvari_fixture, nuvari_start, x11_wait_window
#                             in $X11_DIR/run; sets NUVARI_DIR
#   x11_wait_managed          waits for it to be managed, shown or iconic; sets NUVARI_WIN
#   nuvari_stop               SIGTERM to the program, then waits for it to end
#   x11_shot FILE [GEOMETRY]  grabs the Nuvari window (or a WxH+X+Y piece of it)
#   x11_same A B              true when two grabs are pixel for pixel the same
#   x11_stop                  ends everything started here (also on exit)
#   nuvari_tray_icon [PID]    the program's icon window inside an XEmbed tray
#
# Nothing waits without a bound: each wait fails the test after a few seconds.

# A command that fails outside a check would end the test without a word.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

X11_DIR=
X11_XVFB_PID=
X11_WM_PID=
X11_TRAY_PID=
NUVARI_PID=
NUVARI_WIN=

x11_fail()
{
    echo "FAIL: $*" >&2
    # Whatever the program said (a sanitizer report, Qt's warnings) shows why.
    if [ -n "$X11_DIR" ] && [ -s "$X11_DIR/nuvari.log" ]; then
        echo "the program's output (last 40 lines):" >&2
        tail -n 40 "$X11_DIR/nuvari.log" >&2
    fi
    exit 1
}

# x11_until SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
x11_until()
{
    local tries=$(($1 * 10))
    shift
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# x11_ended PID: the process is gone, or a zombie that nobody waited for yet.
x11_ended()
{
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }   # the state follows the command name in parentheses
    [ "${stat%% *}" = Z ]
}

x11_start()
{
    for tool in Xvfb xauth openbox xdotool xprop xwininfo import compare mcookie; do
        command -v "$tool" >/dev/null || x11_fail "$tool is missing (scripts/deps.sh test installs it)"
    done
    local screen=${1:-800x600x24}
    X11_DIR=$(mktemp -d "${TMPDIR:-/tmp}/nuvari-x11.XXXXXX")
    trap x11_stop EXIT

    # The server reads every cookie of its file whatever display it names;
    # the client needs the entry of the display that the server picked.
    local cookie
    cookie=$(mcookie)
    export XAUTHORITY=$X11_DIR/Xauthority
    # Okay in the options writes or removes the autostart entry: keep it here.
    export XDG_CONFIG_HOME=$X11_DIR/config
    # Whole stacks under the sanitizers, so that a suppression can name the Qt
    # function behind an allocation made deep inside Qt's own libraries.
    if [ -n "${ASAN_OPTIONS:-}" ]; then
        export ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0
    fi
    : >"$XAUTHORITY"
    xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
    # -displayfd: the server picks a free display and writes its number
    # once it accepts connections. A server that two starts raced for, or a
    # window manager that could not reach it, is started again.
    local attempt
    for attempt in 1 2 3; do
        : >"$X11_DIR/display"
        Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$XAUTHORITY" \
            3>"$X11_DIR/display" >"$X11_DIR/xvfb.log" 2>&1 &
        X11_XVFB_PID=$!
        x11_until 10 grep -q '^[0-9][0-9]*$' "$X11_DIR/display" || x11_fail "Xvfb did not start: $(cat "$X11_DIR/xvfb.log")"
        export DISPLAY=:$(head -n1 "$X11_DIR/display")
        xauth -q add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
        unset WAYLAND_DISPLAY
        export QT_QPA_PLATFORM=xcb

        if x11_until 10 xprop -root _NET_WM_NAME; then
            openbox --sm-disable >"$X11_DIR/openbox.log" 2>&1 &
            X11_WM_PID=$!
            # A window manager announces itself on the root window.
            x11_until 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' && return 0
        fi
        echo "X server or openbox did not come up (attempt $attempt): $(cat "$X11_DIR/openbox.log" 2>/dev/null)" >&2
        if [ -n "$X11_WM_PID" ]; then
            kill -TERM "$X11_WM_PID" 2>/dev/null || true
            wait "$X11_WM_PID" 2>/dev/null || true
        fi
        kill -TERM "$X11_XVFB_PID" 2>/dev/null || true
        wait "$X11_XVFB_PID" 2>/dev/null || true
        X11_WM_PID= X11_XVFB_PID=
    done
    x11_fail "openbox did not start: $(cat "$X11_DIR/openbox.log")"
}

x11_start_tray()
{
    command -v trayer >/dev/null || x11_fail "trayer is missing (scripts/deps.sh test installs it)"
    trayer --edge bottom --align right --width 10 --height 24 >"$X11_DIR/trayer.log" 2>&1 &
    X11_TRAY_PID=$!
    # The tray host owns the system tray selection of screen 0.
    x11_until 10 sh -c 'xprop -root | grep -q _NET_SUPPORTING_WM_CHECK && xdotool search --class trayer' \
        || x11_fail "trayer did not start: $(cat "$X11_DIR/trayer.log")"
}

# nuvari_fixture DIR complete|empty: complete settings point at a closed
# local port, so nothing leaves the machine even when a check runs; the
# password value only has to be non-empty.
nuvari_fixture()
{
    mkdir -p "$1"
    case "$2" in
        complete)
            printf '%s\r\n' '[main]' 'uselog=0' 'autostart=0' 'background=1' 'lastip=203.0.113.47' \
                'address=host.example.org' 'username=demo' 'password=c2VjcmV0' \
                'webip=http://127.0.0.1:9/' >"$1/nuvari.ini"
            ;;
        empty) : >"$1/nuvari.ini" ;;
        *) x11_fail "nuvari_fixture: unknown kind $2" ;;
    esac
}

nuvari_start()
{
    [ -x "${NUVARI:-}" ] || x11_fail "NUVARI does not name the built program"
    (cd "$1" && exec "$NUVARI") >"$X11_DIR/nuvari.log" 2>&1 &
    NUVARI_PID=$!
}

# The program's own window: titled Nuvari, 336 x 372, mapped and painted.
x11_wait_window()
{
    local tries=100
    NUVARI_WIN=
    while [ -z "$NUVARI_WIN" ]; do
        if x11_ended "$NUVARI_PID"; then
            local rc=0
            wait "$NUVARI_PID" || rc=$?
            NUVARI_PID=
            x11_fail "the program ended (exit status $rc)"
        fi
        NUVARI_WIN=$(xdotool search --onlyvisible --pid "$NUVARI_PID" --name '^Nuvari$' 2>/dev/null | head -n1) || true
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || x11_fail "no Nuvari window appeared"
        [ -n "$NUVARI_WIN" ] || sleep 0.1
    done
    xdotool mousemove 0 0   # no hint pops up over the window
    xdotool windowactivate --sync "$NUVARI_WIN" >/dev/null 2>&1 || true
    x11_until 5 sh -c "[ \"\$(xdotool getactivewindow)\" = $NUVARI_WIN ]" || x11_fail "the window did not get the focus"
    sleep 0.5   # the first paint
}

# The usual opening of a test: the program under its window manager, with
# complete or empty settings, its window shown and focused.
nuvari_open()
{
    x11_start
    NUVARI_DIR=$X11_DIR/run
    nuvari_fixture "$NUVARI_DIR" "$1"
    nuvari_start "$NUVARI_DIR"
    x11_wait_window
}

# The program's top-level window once the window manager manages it (it then
# carries WM_STATE, shown or iconic); the main window is 336 pixels wide.
x11_managed_window()
{
    local w
    for w in $(xdotool search --pid "$NUVARI_PID" 2>/dev/null); do
        xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state' || continue
        xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 336$' || continue
        echo "$w"
        return 0
    done
    return 1
}

x11_wait_managed()
{
    x11_until 10 x11_managed_window || x11_fail "no managed Nuvari window appeared"
    NUVARI_WIN=$(x11_managed_window)
}

nuvari_stop()
{
    [ -n "$NUVARI_PID" ] || return 0
    kill -TERM "$NUVARI_PID" 2>/dev/null || true
    x11_until 10 x11_ended "$NUVARI_PID" || x11_fail "the program did not end on SIGTERM"
    wait "$NUVARI_PID" 2>/dev/null || true
    NUVARI_PID=
}

# nuvari_tray_icon [PID]: the program's 22 x 22 icon window, mapped inside an
# XEmbed tray; fails while there is none.
nuvari_tray_icon()
{
    local w
    for w in $(xdotool search --pid "${1:-$NUVARI_PID}" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
        xwininfo -id "$w" | grep -q 'Width: 22$' || continue
        echo "$w"
        return 0
    done
    return 1
}

# x11_shot FILE [WxH+X+Y]: the window, or a piece of it in window pixels.
x11_shot()
{
    sleep 0.3   # let the last command's repaint land
    if [ $# -ge 2 ]; then
        import -window "$NUVARI_WIN" -crop "$2" +repage "$1"
    else
        import -window "$NUVARI_WIN" "$1"
    fi
}

x11_same()
{
    local differing
    differing=$(compare -metric AE "$1" "$2" null: 2>&1) || true
    [ "$differing" = 0 ]
}

x11_stop()
{
    local pid
    for pid in "$NUVARI_PID" "$X11_TRAY_PID" "$X11_WM_PID" "$X11_XVFB_PID"; do
        [ -n "$pid" ] || continue
        kill -TERM "$pid" 2>/dev/null || true
        x11_until 5 x11_ended "$pid" || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    NUVARI_PID= X11_TRAY_PID= X11_WM_PID= X11_XVFB_PID=
    if [ -n "$X11_DIR" ] && [ -z "${X11_KEEP:-}" ]; then
        rm -rf "$X11_DIR"
    fi
}
