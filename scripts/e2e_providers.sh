#!/usr/bin/env bash
# End to end against the services with APIs of their own: the real nuvari
# program (offscreen, sanitizers on) against each stand-in of tests/support,
# run as a process of its own (e2e_standin) over HTTPS with a CA made for
# this run, which build/e2e then trusts. For each service: the
# update goes out and is recorded; the secret never shows in the log or the
# program's output; nuvari.ini keeps its provider line as it was. Then a
# refused Cloudflare token stops checking with nothing recorded.
# Usage: scripts/e2e_providers.sh        (KEEP=1 keeps the temporary folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The build of scripts/e2e.sh, set to trust this run's CA: only what the
# settings header holds is built again.
build="$root/build/e2e"
. "$root/scripts/e2elib.sh" e2e-providers
mkdir -p "$work/certs"
standin_pid=""
stop_servers() {
  if [ -n "$standin_pid" ]; then kill -TERM "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true; fi
  standin_pid=""
}

make_certs "$work/certs" good:IP:127.0.0.1

echo "== building build/e2e"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DNUVARI_SANITIZE=ON -DNUVARI_WERROR=ON \
      -DNUVARI_BUILD_BENCH=OFF -DNUVARI_UPDATE_SERVER=https://members.dyndns.org \
      -DNUVARI_TEST_CA_FILE="$work/certs/ca.pem" >"$logs/configure.log" 2>&1
cmake --build "$build" --target nuvari e2e_encode_password e2e_standin -j2 >"$logs/build.log" 2>&1 \
  || { tail -n 40 "$logs/build.log"; die "build failed"; }
app="$build/app/nuvari"


log_has() { grep -qE "$2"$'\r?$' "$1/activity.log" 2>/dev/null; }

# case <name> <provider> <address> <username> <secret for the program> <secret for the stand-in> <last line> <recorded>
case_run() {
  local name=$1 provider=$2 address=$3 username=$4 secret=$5 served=$6 last=$7 recorded=$8
  local dir="$work/$name"
  mkdir -p "$dir"
  printf '%s\n' "$served" | "$build/tests/e2e/e2e_standin" "$provider" "$work/certs/good.pem" \
    "$work/certs/good.key" 203.0.113.7 >"$logs/$name.standin.out" 2>"$logs/$name.standin.err" &
  standin_pid=$!
  wait_until "[ -s '$logs/$name.standin.out' ]" 20 || die "$name: the stand-in did not start"
  local page server
  read -r page server <"$logs/$name.standin.out"
  local stored
  stored=$(printf '%s' "$secret" | "$build/tests/e2e/e2e_encode_password")
  cat >"$dir/nuvari.ini" <<INI
[main]
provider=$provider
updateserver=$server
address=$address
username=$username
password=$stored
webip=$page
lastip=198.51.100.1
autostart=1
uselog=1
INI
  (cd "$dir" && exec "$app") >"$logs/$name.out" 2>&1 &
  app_pid=$!
  wait_until "log_has '$dir' ' $last' || ! kill -0 $app_pid 2>/dev/null" 60 || true
  log_has "$dir" " $last" || fail "$name: activity.log never said \"$last\""
  kill -TERM "$app_pid" 2>/dev/null || true
  wait_until "! kill -0 $app_pid 2>/dev/null" 30 || { fail "$name: still running after SIGTERM"; kill -KILL "$app_pid"; }
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [ $rc -eq 0 ] || fail "$name: exit status $rc"
  kill -TERM "$standin_pid" 2>/dev/null || true
  wait "$standin_pid" 2>/dev/null || true
  standin_pid=""
  grep -q "^lastip=$recorded"$'\r\\?$' "$dir/nuvari.ini" || fail "$name: lastip is not $recorded"
  [ "$(grep -c '^provider=' "$dir/nuvari.ini")" = 1 ] || fail "$name: the provider line changed"
  grep -qE 'AddressSanitizer|LeakSanitizer|runtime error' "$logs/$name.out" && fail "$name: sanitizer report"
  if grep -qF -- "${secret##* }" "$dir/activity.log" "$logs/$name.out"; then fail "$name: the secret was shown"; fi
  echo "$name: $(tail -n 1 "$dir/activity.log" | tr -d '\r')"
}

token=$(head -c 16 /dev/urandom | base64 | tr -d '/+=\n')
case_run cloudflare cloudflare home.example.com "" "$token" "$token" updated 203.0.113.7
case_run duckdns duckdns myhome.duckdns.org "" "$token" "$token" UPDATED 203.0.113.7
case_run porkbun porkbun home.example.com "pk1_$token" "sk1_$token" "pk1_$token sk1_$token" SUCCESS 203.0.113.7
case_run namecheap namecheap home.example.com example.com "$token" "$token" updated 203.0.113.7
case_run cloudflare-refused cloudflare home.example.com example.com "not-$token" "$token" stop 198.51.100.1
log_has "$work/cloudflare-refused" ' Authentication error \(10000\)' || fail "cloudflare-refused: no refusal listed"

if [ "$failures" -gt 0 ]; then
  for d in "$work"/*/; do [ -f "$d/activity.log" ] && { echo "--- $d/activity.log"; cat "$d/activity.log"; }; done
  die "$failures failure(s)"
fi
echo "e2e providers: all passed"
