#!/usr/bin/env bash
# One Nuvari per settings folder, on a desktop with a tray: a second start in
# the folder of one that sits in the tray ends at once with status 0 and brings
# that one's window forward (out of the tray, or raised), without running a
# start-up of its own; a start in another folder runs beside it; after a
# kill -9 the next start runs normally.
# Run by root, the programs run as nobody: a real user cannot read the
# process details of a running Nuvari (it is not dumpable), root can.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"

x11_start
x11_start_tray

runs=()
stop_runs()
{
    local pid
    for pid in "${runs[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    x11_stop
}
trap stop_runs EXIT

failed=0
fail() { echo "FAIL: $*"; failed=1; }

as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 755 "$X11_DIR"
    chmod 644 "$XAUTHORITY"
fi
runtime=$X11_DIR/runtime
mkdir -m 700 "$runtime"
for d in a b; do
    nuvari_fixture "$X11_DIR/$d" complete
    sed -i 's/^autostart=0/autostart=1/; s/^uselog=0/uselog=1/' "$X11_DIR/$d/nuvari.ini"
done
[ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$runtime" "$X11_DIR/a" "$X11_DIR/b"

# The sanitizer build's settings reach the program.
sanitizers=()
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [ -z "${!v:-}" ] || sanitizers+=("$v=${!v}")
done

# run DIR LOG: starts the program in DIR in the background; sets RUN_PID.
run()
{
    (cd "$1" && exec "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$1" DISPLAY="$DISPLAY" \
        XAUTHORITY="$XAUTHORITY" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime" \
        XDG_CONFIG_HOME="$X11_DIR/config" "${sanitizers[@]}" "$NUVARI") >"$2" 2>&1 &
    RUN_PID=$!
    runs+=("$RUN_PID")
}

# main_window PID: the main window (336 pixels wide, unlike the docked tray
# icon) when it is mapped.
main_window()
{
    local w
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 336$' && { echo "$w"; return 0; }
    done
    return 1
}
visible() { main_window "$1" >/dev/null; }
# above PID1 PID2: the window manager stacks the first's main window over
# the second's (the tray host's dock stays above both).
above()
{
    local w1 w2 w order=()
    w1=$(main_window "$1") && w2=$(main_window "$2") || return 1
    for w in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,/ /g'); do order+=($((w))); done
    local i1=-1 i2=-1 i
    for i in "${!order[@]}"; do
        [ "${order[$i]}" = "$w1" ] && i1=$i
        [ "${order[$i]}" = "$w2" ] && i2=$i
    done
    [ "$i1" -ge 0 ] && [ "$i2" -ge 0 ] && [ "$i1" -gt "$i2" ]
}
starts() { grep -c 'start (' "$1/activity.log" 2>/dev/null || true; }
alive() { ! x11_ended "$1"; }

# A second start: how long it took and its status.
second_start()
{
    local t0 t1 rc=0 pid
    t0=$(date +%s%N)
    run "$1" "$X11_DIR/second.log"
    pid=$RUN_PID
    x11_until 20 x11_ended "$pid" || { fail "the second start in $1 is still running"; kill -KILL "$pid"; }
    wait "$pid" || rc=$?
    t1=$(date +%s%N)
    echo "second start in $(basename "$1"): status $rc after $(((t1 - t0) / 1000000)) ms"
    [ "$rc" -eq 0 ] || fail "the second start ended with status $rc: $(cat "$X11_DIR/second.log")"
}

# 1. The first sits in the tray; a second start in its folder brings it forward.
run "$X11_DIR/a" "$X11_DIR/first.log"
first=$RUN_PID
x11_until 20 sh -c "grep -q 'start (' '$X11_DIR/a/activity.log'" || x11_fail "no auto start: $(cat "$X11_DIR/first.log")"
visible "$first" && fail "the auto-started window shows although a tray is there"
ini_before=$(md5sum <"$X11_DIR/a/nuvari.ini")
second_start "$X11_DIR/a"
x11_until 10 visible "$first" || fail "the running one's window did not come forward"
alive "$first" || fail "the running one ended"
[ "$(starts "$X11_DIR/a")" = 1 ] || fail "the second start started checking too: $(cat "$X11_DIR/a/activity.log")"
[ "$(md5sum <"$X11_DIR/a/nuvari.ini")" = "$ini_before" ] || fail "the second start wrote nuvari.ini"
grep -q 'c2VjcmV0\|secret' "$X11_DIR/second.log" && fail "the second start printed the password"

# 2. A start in another folder runs beside it, its window over the first's
# (both are centred); a second start in the first's folder raises that one.
sed -i 's/^autostart=1/autostart=0/' "$X11_DIR/b/nuvari.ini"
run "$X11_DIR/b" "$X11_DIR/other.log"
other=$RUN_PID
x11_until 20 above "$other" "$first" || fail "the start in another folder did not show: $(cat "$X11_DIR/other.log")"
alive "$first" || fail "the first ended when another folder's started"
echo "two folders: both running ($first, $other)"
second_start "$X11_DIR/a"
x11_until 10 above "$first" "$other" || fail "the shown window of the running one was not raised"
alive "$other" || fail "the other folder's one ended"

# 3. A kill -9 leaves nothing in the way: the next start runs normally and
# answers the start after it.
kill -KILL "$first"
x11_until 10 x11_ended "$first" || x11_fail "kill -9 did not end the program"
wait "$first" 2>/dev/null || true
run "$X11_DIR/a" "$X11_DIR/after.log"
after=$RUN_PID
x11_until 20 sh -c "[ \"\$(grep -c 'start (' '$X11_DIR/a/activity.log')\" = 2 ]" \
    || fail "after a kill -9 the next start did not run: $(cat "$X11_DIR/after.log")"
visible "$after" && fail "the start after the kill shows although a tray is there"
second_start "$X11_DIR/a"
x11_until 10 visible "$after" || fail "the start after the kill did not come forward"
echo "after kill -9: the next start runs and answers"

for pid in "$after" "$other"; do
    kill -TERM "$pid" 2>/dev/null || true
    x11_until 10 x11_ended "$pid" || fail "the program did not end on SIGTERM"
    wait "$pid" 2>/dev/null || true
done
exit $failed
