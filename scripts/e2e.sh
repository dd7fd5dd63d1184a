#!/usr/bin/env bash
# End to end: the real nuvari program (offscreen, sanitizers on) against
# nginx on 127.0.0.1. nginx runs from a temporary folder with its own
# configuration and serves the web IP page (a file this script rewrites) and
# /nic/update behind HTTP Basic authentication, answering like the update
# service: "good <ip>", "nochg", "badauth" or "911" by host name, 401 for a
# wrong password, a dropped connection while www/drop.flag exists. It listens
# three times: HTTPS with a certificate from a CA made for this run (the
# default), plain HTTP, and HTTPS with a certificate for another name. The
# update server is built into the program, so build/e2e is configured with
# the port nginx got, and with the run's CA as the only trusted one (a
# test-build setting; the shipped program trusts the system's store).
# Usage: scripts/e2e.sh        (KEEP=1 keeps the temporary folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/e2e"
. "$root/scripts/e2elib.sh" e2e
ngx="$work/nginx"
mkdir -p "$ngx/www" "$ngx/tmp"
nginx_pid=""
port=""
stop_servers() {
  if [ -n "$nginx_pid" ]; then kill -QUIT "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  nginx_pid=""
}

http_get() {   # path -> whole reply on stdout
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.0\r\nHost: localhost\r\n\r\n' "$1" >&3
  cat <&3
  exec 3<&-
}

set_ip_page() { printf '<html><body>Current IP Address: %s</body></html>\n' "$1" >"$ngx/www/ip.txt.new"; mv "$ngx/www/ip.txt.new" "$ngx/www/ip.txt"; }

# ---- account: a fresh random password, never printed or put on a command line
user=e2euser
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=\n')
if command -v openssl >/dev/null; then
  printf '%s:%s\n' "$user" "$(printf '%s' "$password" | openssl passwd -apr1 -stdin)" >"$ngx/htpasswd"
else
  printf '%s:{PLAIN}%s\n' "$user" "$password" >"$ngx/htpasswd"
fi
chmod 600 "$ngx/htpasswd"

# ---- certificates for this run: a CA, a server certificate for 127.0.0.1
# and one for another name (which the program must refuse)
make_certs "$ngx" good:IP:127.0.0.1 other:DNS:other.example

# ---- nginx on ports that are free now; another try if one was taken meanwhile
write_conf() {
  cat >"$ngx/locations.conf" <<EOF
root $ngx/www;
location = /ip.txt { }
location = /nic/update {
  auth_basic "members";
  auth_basic_user_file $ngx/htpasswd;
  # "return" would run before the password check; the reply comes after it.
  try_files /.none @reply;
}
location @reply {
  # 444: close the connection without a reply.
  if (-f $ngx/www/drop.flag) { return 444; }
  if (\$arg_hostname = "nochg.example.org") { return 200 "nochg"; }
  if (\$arg_hostname = "badauth.example.org") { return 200 "badauth"; }
  if (\$arg_hostname = "outage.example.org") { return 200 "911"; }
  # A service that echoes the credentials it was sent.
  if (\$arg_hostname = "echo.example.org") { return 200 "badauth \$http_authorization"; }
  return 200 "good \$arg_myip";
}
EOF
  cat >"$ngx/nginx.conf" <<EOF
master_process off;
daemon off;
worker_processes 1;
pid $ngx/nginx.pid;
error_log $ngx/error.log warn;
events { worker_connections 64; }
http {
  client_body_temp_path $ngx/tmp/body;
  proxy_temp_path $ngx/tmp/proxy;
  fastcgi_temp_path $ngx/tmp/fastcgi;
  uwsgi_temp_path $ngx/tmp/uwsgi;
  scgi_temp_path $ngx/tmp/scgi;
  default_type text/plain;
  # Never the Authorization header: it carries the password.
  log_format nuvari '\$request_method \$request_uri user=\$remote_user status=\$status';
  access_log $ngx/access.log nuvari;
  # Whether a request's TLS session was resumed ("r") or new (".").
  log_format sessions '\$request_method \$request_uri reused=\$ssl_session_reused';
  access_log $ngx/sessions.log sessions;
  ssl_protocols TLSv1.2 TLSv1.3;
  server {
    listen 127.0.0.1:$1 ssl;
    ssl_certificate $ngx/good.pem;
    ssl_certificate_key $ngx/good.key;
    include $ngx/locations.conf;
  }
  server {
    listen 127.0.0.1:$2;
    access_log $ngx/plain.log nuvari;
    include $ngx/locations.conf;
  }
  server {
    listen 127.0.0.1:$3 ssl;
    ssl_certificate $ngx/other.pem;
    ssl_certificate_key $ngx/other.key;
    access_log $ngx/other.log nuvari;
    include $ngx/locations.conf;
  }
}
EOF
}

set_ip_page 203.0.113.10
for attempt in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  taken=0
  for p in $candidate $((candidate + 1)) $((candidate + 2)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then taken=1; fi
  done
  [ $taken = 0 ] || continue
  write_conf "$candidate" $((candidate + 1)) $((candidate + 2))
  : >"$ngx/error.log"
  nginx -p "$ngx" -c "$ngx/nginx.conf" -e "$ngx/error.log" &
  nginx_pid=$!
  tport=$candidate
  port=$((candidate + 1))   # plain HTTP, which http_get speaks
  oport=$((candidate + 2))
  if wait_until "! kill -0 $nginx_pid 2>/dev/null || http_get /ip.txt 2>/dev/null | grep -q 203.0.113.10" 10 \
     && kill -0 "$nginx_pid" 2>/dev/null; then
    break
  fi
  kill -QUIT "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
  port=""
done
[ -n "$port" ] || { cat "$ngx/error.log" >&2; die "nginx did not start"; }
echo "nginx on 127.0.0.1: https $tport, http $port, https with another name $oport"

# ---- the program, built to send its updates to this nginx
echo "== building build/e2e"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DNUVARI_SANITIZE=ON -DNUVARI_WERROR=ON \
      -DNUVARI_BUILD_BENCH=OFF -DNUVARI_UPDATE_SERVER="https://127.0.0.1:$tport" \
      -DNUVARI_TEST_CA_FILE="$ngx/ca.pem" >"$logs/configure.log" 2>&1
cmake --build "$build" --target nuvari e2e_encode_password -j"$(nproc)" >"$logs/build.log" 2>&1 \
  || { tail -n 40 "$logs/build.log"; die "build failed"; }
app="$build/app/nuvari"
stored=$(printf '%s' "$password" | "$build/tests/e2e/e2e_encode_password")
wrong_stored=$(printf '%s' "not-$password" | "$build/tests/e2e/e2e_encode_password")


# fixture <dir> <address> <lastip> <stored password> [<updateserver>]: keys in
# their own order, a comment, a blank line, a key and a section the program
# does not own; updateserver only when given.
fixture() {
  mkdir -p "$1"
  cat >"$1/nuvari.ini" <<EOF
; written by hand
[other]
note=left alone

[Main]
Address=$2
uselog=1
webip=https://127.0.0.1:$tport/ip.txt
${5:+updateserver=$5}
username=$user
extra = kept  as is
password=$4
lastip=$3
autostart=1
background=0
; end of main
[tail]
x=1
EOF
  cp "$1/nuvari.ini" "$1.fixture"
}

updates() { grep -c '^GET /nic/update' "$ngx/access.log" || true; }
ip_fetches() { grep -c '^GET /ip.txt' "$ngx/access.log" || true; }

# run <dir> <condition>: starts the program in <dir>, waits for the condition,
# ends it with SIGTERM and checks that it exits cleanly.
run() {
  local dir=$1 cond=$2 name
  name=$(basename "$dir")
  (cd "$dir" && exec "$app") >"$logs/$name.out" 2>&1 &
  app_pid=$!
  # A program that dies early ends the wait at once.
  wait_until "$cond || ! kill -0 $app_pid 2>/dev/null" 60 || true
  eval "$cond" || fail "$name: never came to pass: $cond"
  kill -TERM "$app_pid" 2>/dev/null || true
  if ! wait_until "! kill -0 $app_pid 2>/dev/null" 30; then
    fail "$name: still running 30 s after SIGTERM"
    kill -KILL "$app_pid" 2>/dev/null || true
  fi
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [ $rc -eq 0 ] || fail "$name: exit status $rc"
  if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error' "$logs/$name.out"; then
    fail "$name: sanitizer report"
    cat "$logs/$name.out" >&2
  fi
}

# check_ini <dir> <lastip>: the fixture with only the lastip value changed;
# the password in its stored form, every other line as it was (beside an
# updateserver key, a record taken adds what it was taken for: lastipfor).
check_ini() {
  sed "s/^lastip=.*/lastip=$2/" "$1.fixture" >"$1.expected"
  if ! grep -v '^lastipfor=' "$1/nuvari.ini" | cmp -s "$1.expected" -; then
    fail "$(basename "$1"): nuvari.ini differs from the fixture beyond lastip=$2"
    diff "$1.expected" "$1/nuvari.ini" | grep -v '^[<>] password=' >&2 || true
  fi
}

log_has() { grep -qE "$2"$'\r?$' "$1/activity.log" 2>/dev/null; }
log_count() { grep -cE "$2"$'\r?$' "$1/activity.log" 2>/dev/null || true; }

# ---- 1. auto start with complete settings: one update, logged, recorded
good="$work/good"
fixture "$good" good.example.org "" "$stored"
echo "== auto start"
run "$good" "log_has $good ' good 203\\.0\\.113\\.10'"
[ "$(updates)" = 1 ] || fail "auto start: $(updates) update requests, expected 1"
grep -q "^GET /nic/update?system=dyndns&hostname=good.example.org&myip=203.0.113.10&wildcard=off user=$user status=200\$" "$ngx/access.log" \
  || fail "auto start: no update request with the right query and accepted credentials"
# The update goes to the server the page came from: its handshake resumes the page's session.
grep -q '^GET /ip.txt reused=\.$' "$ngx/sessions.log" || fail "auto start: the page's handshake was not a full one"
grep -q '^GET /nic/update?.*hostname=good.example.org.* reused=r$' "$ngx/sessions.log" \
  || fail "auto start: the update did not resume the page's TLS session"
log_has "$good" ' start \(good\.example\.org\)' || fail "auto start: no \"start (good.example.org)\" in activity.log"
check_ini "$good" 203.0.113.10

# ---- 2. the address changes: one more update (a restart checks at once)
echo "== address changed"
set_ip_page 203.0.113.20
run "$good" "log_has $good ' good 203\\.0\\.113\\.20'"
[ "$(updates)" = 2 ] || fail "changed: $(updates) update requests in all, expected 2"
grep -q "myip=203.0.113.20&wildcard=off user=$user status=200\$" "$ngx/access.log" || fail "changed: no update for 203.0.113.20"
check_ini "$good" 203.0.113.20

# ---- 3. unchanged: the page is fetched, nothing is sent
echo "== unchanged"
fetches=$(ip_fetches)
# The comparison follows the fetch at once; a second is ample for an update
# that should not come to show up.
run "$good" "[ \$(ip_fetches) -gt $fetches ] && sleep 1"
[ "$(updates)" = 2 ] || fail "unchanged: an update was sent ($(updates) in all)"
[ "$(log_count "$good" ' good 203\.0\.113\.[0-9]+')" = 2 ] || fail "unchanged: a reply was logged"
check_ini "$good" 203.0.113.20

# ---- 4. refusals: the reply (or "bad user/pass"), then "stop", one request;
# only "nochg" records the address, a refusal keeps the old one
refusal() {   # name address stored-password expected-reply expected-status recorded-address
  local dir="$work/$1" before
  fixture "$dir" "$2" 198.51.100.1 "$3"
  echo "== refusal: $1"
  before=$(updates)
  run "$dir" "log_has $dir ' stop'"
  [ "$(updates)" = $((before + 1)) ] || fail "$1: $(( $(updates) - before )) update requests, expected 1"
  grep -q "hostname=$2&myip=203.0.113.20&wildcard=off user=$user status=$5\$" "$ngx/access.log" \
    || fail "$1: no update request answered with status $5"
  # The reply, then "stop", as the last two lines.
  case "$(tail -n 2 "$dir/activity.log" | tr -d '\r')" in
    *" $4"$'\n'*" stop") ;;
    *) fail "$1: activity.log does not end in \"$4\" then \"stop\"" ;;
  esac
  check_ini "$dir" "$6"
}
refusal nochg nochg.example.org "$stored" nochg 200 203.0.113.20
refusal badauth badauth.example.org "$stored" badauth 200 198.51.100.1
refusal wrongpass good.example.org "$wrong_stored" "bad user/pass" 401 198.51.100.1
refusal echo echo.example.org "$stored" "badauth Basic ***" 200 198.51.100.1

# ---- updates that reach no answer of the service: the address stays as it
# was, the list says why, checking goes on (no "stop")
# unanswered <name> <address> <expected line> [<updateserver>]
unanswered() {
  local dir="$work/$1"
  fixture "$dir" "$2" 198.51.100.1 "$stored" "${4:-}"
  echo "== no answer: $1"
  run "$dir" "log_has $dir ' $3'"
  log_has "$dir" ' stop' && fail "$1: checking stopped"
  check_ini "$dir" 198.51.100.1
}
touch "$ngx/www/drop.flag"
before=$(updates)
unanswered dropped good.example.org 'update failed: connection dropped'
[ "$(updates)" = $((before + 1)) ] || fail "dropped: $(( $(updates) - before )) update requests reached nginx, expected 1"
rm -f "$ngx/www/drop.flag"
# The next check (here: the next start) sends the update again.
echo "== dropped, then the retry"
run "$work/dropped" "log_has $work/dropped ' good 203\\.0\\.113\\.20'"
check_ini "$work/dropped" 203.0.113.20

unanswered outage outage.example.org '911'
log_has "$work/outage" ' update paused until [0-9]{2}:[0-9]{2}' || fail "outage: no \"update paused until\" line"

# The update server from nuvari.ini: one whose certificate is for another
# name never sees the request; plain http:// still works.
unanswered unverified good.example.org 'update failed: certificate not trusted' "https://127.0.0.1:$oport"
[ -s "$ngx/other.log" ] && fail "unverified: the server with the wrong certificate got a request"
plain="$work/plain"
fixture "$plain" good.example.org 198.51.100.1 "$stored" "http://127.0.0.1:$port"
echo "== update server from nuvari.ini, plain http"
run "$plain" "log_has $plain ' good 203\\.0\\.113\\.20'"
grep -q "^GET /nic/update?system=dyndns&hostname=good.example.org&myip=203.0.113.20&wildcard=off user=$user status=200\$" \
  "$ngx/plain.log" || fail "plain: the update did not go to the plain listener"
check_ini "$plain" 203.0.113.20
grep -q '^lastipfor=[0-9a-f]\{16\}$' "$plain/nuvari.ini" || fail "plain: no lastipfor beside the record taken"

# A bad value: the message, and no check at all.
bad="$work/badserver"
fixture "$bad" good.example.org 198.51.100.1 "$stored" "https://127.0.0.1:$tport/nic"
echo "== bad update server"
fetches=$(ip_fetches)
run "$bad" "log_has $bad ' bad update server: https://127\\.0\\.0\\.1:$tport/nic'"
[ "$(ip_fetches)" = "$fetches" ] || fail "bad update server: a check ran"
check_ini "$bad" 198.51.100.1

# ---- the password in clear nowhere
if grep -rqF -- "$password" "$logs" "$ngx"/*.log "$work"/*/activity.log 2>/dev/null; then
  fail "the password appears in a log or in the program's output"
fi
# Nor the Basic credentials that carry it (given on a pipe, never on a command line).
if printf '%s:%s' "$user" "$password" | base64 -w0 \
   | grep -rqF -f /dev/stdin "$logs" "$work"/*/activity.log 2>/dev/null; then
  fail "the Basic credentials appear in a log or in the program's output"
fi

if [ $failures -ne 0 ]; then
  for f in "$ngx"/*.log; do echo "--- nginx $(basename "$f")"; cat "$f"; done
  for f in "$logs"/*.out; do echo "--- $(basename "$f")"; tail -n 20 "$f"; done
  for d in "$work"/*/; do [ -f "$d/activity.log" ] && { echo "--- $d/activity.log"; cat "$d/activity.log"; }; done
  die "$failures end-to-end check(s) failed"
fi
echo "end to end: all scenarios passed"
