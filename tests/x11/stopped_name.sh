#!/usr/bin/env bash
# The real program with two names on a loopback server: the first refused
# and stopped, the second taken. The second removed with okay: checking ends
# with it, so Start (Alt+S) starts the first name again instead of stopping,
# and its refused update went out once until then.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"

x11_start
SERVER_PID=
trap '[ -z "$SERVER_PID" ] || kill "$SERVER_PID" 2>/dev/null || true; x11_stop' EXIT

# The web IP page and the update server: [main]'s name refused, any other taken.
requests=$X11_DIR/requests
: >"$requests"
python3 - "$X11_DIR/port" "$requests" <<'EOF' &
import http.server
import sys

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[2], "a") as log:
            log.write(self.path + "\n")
        if self.path.startswith("/ip"):
            body = b"Current IP Address: 11.1.2.3"
        elif "hostname=host.example.org&" in self.path:
            body = b"badauth"
        else:
            body = b"good 11.1.2.3"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[1] + ".new", sys.argv[1])
server.serve_forever()
EOF
SERVER_PID=$!
x11_until 10 test -s "$X11_DIR/port" || x11_fail "the loopback server did not start"
url=http://127.0.0.1:$(cat "$X11_DIR/port")

stored=$(printf '%s' 'pw-not-shown' | "$NUVARI_ENCODE")
NUVARI_DIR=$X11_DIR/run
mkdir -p "$NUVARI_DIR"
ini=$NUVARI_DIR/nuvari.ini
printf '%s\r\n' '[main]' 'uselog=1' 'autostart=0' 'background=1' 'lastip=11.0.0.1' \
    'address=host.example.org' 'username=demo' "webip=$url/ip" "password=$stored" "updateserver=$url" \
    '[host2]' 'address=second.example.org' 'username=demo2' "password=$stored" 'lastip=11.0.0.1' \
    "updateserver=$url" >"$ini"
log=$NUVARI_DIR/activity.log
nuvari_start "$NUVARI_DIR"
x11_wait_window

failed=0
fail() { echo "FAIL: $*"; failed=1; }
updates_of_main() { grep -c 'hostname=host.example.org&' "$requests" || true; }

xdotool keydown alt key s keyup alt
x11_until 20 grep -q 'second.example.org: good 11.1.2.3' "$log" || x11_fail "the check did not end"
grep -q 'host.example.org: stop' "$log" || fail "the first name was not stopped"

# Options, the second page (Page Down in the address box), remove, okay.
xdotool keydown alt key o keyup alt
sleep 0.5
xdotool mousemove --window "$NUVARI_WIN" 60 136 click 1
xdotool key Next
sleep 0.3
xdotool mousemove --window "$NUVARI_WIN" 171 121 click 1
sleep 0.3
xdotool keydown alt key k keyup alt
x11_until 10 sh -c "! grep -q host2 '$ini'" || x11_fail "okay did not remove the second name"
[ "$(updates_of_main)" -eq 1 ] || fail "the refused update went out again"

xdotool keydown alt key s keyup alt
x11_until 10 grep -q ' start (host.example.org)'$'\r' "$log" || fail "Start did not start the first name: checking had not ended"
x11_until 10 sh -c "[ \$(grep -c 'hostname=host.example.org&' '$requests') -eq 2 ]" || fail "Start sent no update"

nuvari_stop
if grep -q 'pw-not-shown' "$X11_DIR/nuvari.log" "$log"; then
    fail "the password was printed"
fi
[ "$failed" -ne 0 ] || echo "PASS: checking ends with the last name still on; the refused one waits for Start"
exit $failed
