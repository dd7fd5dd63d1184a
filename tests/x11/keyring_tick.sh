#!/usr/bin/env bash
# The real program on a desktop with a keyring: gnome-keyring-daemon on a
# private session bus. A click on "Keep password in keyring" and okay store
# the password in the keyring, labelled "Nuvari: <host name>" as the keyring's
# own window shows it, found by the id nuvari.ini keeps beside it, and empty
# its value in nuvari.ini; the next start reads
# it from there; unticked and okay, it comes back to nuvari.ini and leaves the
# keyring. The password is compared, never printed.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"

for tool in dbus-daemon dbus-send gnome-keyring-daemon secret-tool; do
    command -v "$tool" >/dev/null || x11_fail "$tool is missing (scripts/deps.sh test installs it)"
done

x11_start
KR_DIR=$X11_DIR/keyring
KR_BUS_PID=
KR_DAEMON_PID=
keyring_stop() {
    local pid
    for pid in "$KR_DAEMON_PID" "$KR_BUS_PID"; do
        [ -n "$pid" ] || continue
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    KR_DAEMON_PID= KR_BUS_PID=
}
trap 'keyring_stop; x11_stop' EXIT

# A bus of its own, without service files: nothing starts behind the test's back.
mkdir -p "$KR_DIR/run" "$KR_DIR/home/.local/share"
chmod 700 "$KR_DIR/run"
cat >"$KR_DIR/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$KR_DIR</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
EOF
: >"$KR_DIR/address"
dbus-daemon --config-file="$KR_DIR/bus.conf" --nofork --print-address=3 3>"$KR_DIR/address" &
KR_BUS_PID=$!
x11_until 10 grep -q '^unix:' "$KR_DIR/address" || x11_fail "the private bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$KR_DIR/address")
export HOME=$KR_DIR/home XDG_RUNTIME_DIR=$KR_DIR/run XDG_DATA_HOME=$KR_DIR/home/.local/share
# No desktop's own wallet: this is the Secret Service's test.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID
printf '%s' 'login-pw-not-a-secret' |
    gnome-keyring-daemon --foreground --components=secrets --unlock >"$KR_DIR/daemon.log" 2>&1 &
KR_DAEMON_PID=$!
login_ready() {
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q collection/login
}
x11_until 20 login_ready || x11_fail "gnome-keyring-daemon made no login collection: $(cat "$KR_DIR/daemon.log")"

password='X11-kept-7b3e90'
stored=$(printf '%s' "$password" | "$NUVARI_ENCODE")
item='Nuvari: host.example.org'
NUVARI_DIR=$X11_DIR/run
mkdir -p "$NUVARI_DIR"
printf '%s\r\n' '[main]' 'uselog=0' 'autostart=0' 'background=1' 'lastip=203.0.113.47' \
    'address=host.example.org' 'username=demo' "password=$stored" 'webip=http://127.0.0.1:9/' \
    >"$NUVARI_DIR/nuvari.ini"
ini=$NUVARI_DIR/nuvari.ini

failed=0
fail() { echo "FAIL: $*"; failed=1; }
value() { sed -n "s/^$1=\(.*\)\r\$/\1/p" "$ini"; }
in_keyring() { [ "$(value passwordstore)" = keyring ] && [ -z "$(value password)" ]; }
in_file() { [ -z "$(value passwordstore)" ] && [ "$(value password)" = "$stored" ]; }
no_item() { ! secret-tool lookup id "$item_id" >/dev/null 2>&1; }

# The options view, its tick beside the password (layout.cpp: 13 x 15 at 174, 192), okay.
tick_and_okay() {
    xdotool keydown alt key o keyup alt
    sleep 0.5
    xdotool mousemove --window "$NUVARI_WIN" 180 199 click 1
    sleep 0.3
    xdotool keydown alt key k keyup alt
}

nuvari_start "$NUVARI_DIR"
x11_wait_window
tick_and_okay
x11_until 10 in_keyring || fail "okay with the tick did not move the password into the keyring"
item_id=$(value passwordid)
[ -n "$item_id" ] || fail "nuvari.ini does not name the keyring item"
kept=$(secret-tool lookup id "$item_id" 2>/dev/null) || true
[ "$kept" = "$password" ] || fail "the keyring does not hold the password under the file's id"
label=$(secret-tool search --all id "$item_id" 2>&1 | sed -n 's/^label = //p')
[ "$label" = "$item" ] || fail "the keyring shows the item as '$label'"
nuvari_stop
grep -q 'passwordstore=keyring' "$ini" || fail "the exit's save lost where the password is"
in_keyring || fail "the exit wrote a password value into nuvari.ini"

# The next start reads it from the keyring: the only place it is now. Moved
# back, the file holds its stored form again, and the keyring lets go.
nuvari_start "$NUVARI_DIR"
x11_wait_window
tick_and_okay
x11_until 10 in_file || fail "okay without the tick did not bring the password back to nuvari.ini"
x11_until 10 no_item || fail "the keyring still holds the password"
nuvari_stop
in_file || fail "the exit's save changed the password's place"
grep -q "$password" "$X11_DIR/nuvari.log" && fail "the program's output holds the password"

if [ "$failed" -eq 0 ]; then
    echo "PASS: the tick moves the password into the keyring, the next start reads it, and back"
fi
exit $failed
