#!/usr/bin/env bash
# CPU per check of the real program beside two other dynamic DNS clients,
# inadyn and ddclient, side by side in one run against one nginx on
# 127.0.0.1, each over plain HTTP and over HTTPS (TLS 1.3, an RSA-2048
# certificate made for this run, X25519), all at the same pace: the program
# with auto start on (offscreen), inadyn with "period", ddclient with
# "daemon"; beside them curl_floor, the least a libcurl client does per
# check (bench/curl_floor.cpp). Eight processes, started an eighth of an
# interval apart so that no two checks meet.
#
# CPU: each process in a cgroup of its own (cgroup v1 cpuacct): its
# nanosecond total holds every thread and child the process ever had, also
# those that ended, which /proc's 10 ms ticks and per-thread schedstat do
# not. Sampled every second; a check is counted from nginx's access log (the
# page request). Idle CPU comes from the stretch between two checks, per 120
# s (inadyn wakes every second). A check's own CPU is that of the seconds
# around it less idle at that rate; beside it, the CPU from halfway to
# halfway around it as bench/paced.sh counts it, idle in. The page's address
# changes every second interval, so the checks alternate: "unchanged" (page
# only) and "page + update".
#
# Trust: each client's own default, the system's store. The run's CA goes
# into a copy of /etc/ssl/certs (its bundle and a hash link), bind-mounted
# over the real one in a mount namespace of this script's own: nothing
# outside the run sees it.
#
# Needs root (cgroups, the mount) and `scripts/deps.sh bench`. Takes about
# 25 minutes: run it in the background with its output to a file.
# Usage: bench/peers.sh BUILD-DIR   (a Release build: nuvari, e2e_encode_password, curl_floor)
#        or `cmake --build BUILD-DIR --target peers`.
#        CHECKS=10 (checks of each client counted, the first one not among
#        them); PACE=120 (s, inadyn's period and ddclient's daemon; at least 60,
#        ddclient's minimum; the program's own interval is always 120 s, so a
#        shorter pace is for trying the bench only); KEEP=1 keeps the folder.
set -euo pipefail
if [ -z "${NUVARI_PEERS_NS:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "peers: needs root (cgroups and a private mount)" >&2; exit 1; }
  exec unshare --mount --propagation private env NUVARI_PEERS_NS=1 "$0" "$@"
fi
build=$(cd "${1:?usage: $0 BUILD-DIR}" && pwd)
pace=${PACE:-120}
checks=${CHECKS:-10}
app="$build/app/nuvari"
encode="$build/tests/e2e/e2e_encode_password"
floor="$build/bench/curl_floor"
for f in "$app" "$encode" "$floor"; do [ -x "$f" ] || { echo "peers: $f is missing" >&2; exit 1; }; done
for c in nginx inadyn ddclient openssl python3; do
  command -v "$c" >/dev/null || { echo "peers: no $c (scripts/deps.sh bench)" >&2; exit 1; }
done
buildtype=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$buildtype" = Release ] || echo "peers: warning: $build is a $buildtype build, not Release" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/nuvari-peers.XXXXXX")
ngx="$work/nginx"
cg=/sys/fs/cgroup/cpuacct/nuvari-peers-$$
mkdir -p "$ngx/www" "$ngx/tmp" "$cg"
names=(nuvari-http inadyn-http ddclient-http curlfloor-http nuvari-https inadyn-https ddclient-https curlfloor-https)
pids=()
nginx_pid=""
on_exit() {
  local rc=$? p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "$nginx_pid" ]; then kill -QUIT "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  umount /etc/ssl/certs 2>/dev/null || true
  umount /etc/hosts 2>/dev/null || true
  for p in "$cg"/*/; do [ -d "$p" ] && rmdir "$p" 2>/dev/null || true; done
  rmdir "$cg" 2>/dev/null || true
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
  exit $rc
}
trap on_exit EXIT
trap 'exit 130' INT TERM

# ---- certificates and the trust store every client reads by default
(
  cd "$ngx"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Nuvari peers CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -CAserial ca.srl -days 2 \
    -extfile server.ext -out server.pem 2>/dev/null
)
cp -a /etc/ssl/certs "$work/certs"
cp "$ngx/ca.pem" "$work/certs/nuvari-peers-ca.pem"
ln -s nuvari-peers-ca.pem "$work/certs/$(openssl x509 -hash -noout -in "$ngx/ca.pem").0"
cat "$ngx/ca.pem" >>"$work/certs/ca-certificates.crt"
mount --bind "$work/certs" /etc/ssl/certs
# inadyn looks its host name up when it starts: the names stay on this machine.
cp /etc/hosts "$work/hosts"
for name in "${names[@]}"; do printf '192.0.2.1\t%s.example.org\n' "$name"; done >>"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

# ---- nginx: the page (one file, the address this script sets) at
# /ip/<client>, and /nic/update answering "good <ip>"
set_ip_page() {
  printf '<html><body>Current IP Address: %s</body></html>\n' "$1" >"$ngx/www/ip.txt.new"
  mv "$ngx/www/ip.txt.new" "$ngx/www/ip.txt"
}
write_conf() {
  cat >"$ngx/locations.conf" <<EOF
root $ngx/www;
location /ip/ { try_files /ip.txt =404; }
location = /nic/update { return 200 "good \$arg_myip"; }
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
  log_format peers '\$msec \$server_port \$request_uri \$arg_hostname \$status \$ssl_protocol/\$ssl_curve/\$ssl_session_reused "\$http_user_agent"';
  access_log $ngx/access.log peers;
  ssl_protocols TLSv1.3;
  ssl_ecdh_curve X25519;
  ssl_certificate $ngx/server.pem;
  ssl_certificate_key $ngx/server.key;
  server { listen 127.0.0.1:$1; include $ngx/locations.conf; }
  server { listen 127.0.0.1:$2 ssl; include $ngx/locations.conf; }
}
EOF
}
ip=192.0.2.1
set_ip_page $ip
http=""
for attempt in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  taken=0
  for p in $candidate $((candidate + 1)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then taken=1; fi
  done
  [ $taken = 0 ] || continue
  write_conf "$candidate" $((candidate + 1))
  nginx -p "$ngx" -c "$ngx/nginx.conf" -e "$ngx/error.log" &
  nginx_pid=$!
  for i in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null && { http=$candidate; break; }
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -z "$http" ] || break
  kill -QUIT "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
[ -n "$http" ] || { cat "$ngx/error.log" >&2; echo "peers: nginx did not start" >&2; exit 1; }
https=$((http + 1))

# ---- one folder per client
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=\n')
stored=$(printf '%s' "$password" | "$encode")
for name in "${names[@]}"; do
  dir="$work/$name"
  mkdir -p "$dir" "$cg/$name"
  scheme=${name#*-}
  port=$http yes=false
  [ "$scheme" = https ] && port=$https yes=true
  case $name in
    nuvari-*)
      cat >"$dir/nuvari.ini" <<EOF
[Main]
Address=$name.example.org
uselog=1
webip=$scheme://127.0.0.1:$port/ip/$name
updateserver=$scheme://127.0.0.1:$port
username=bench
password=$stored
lastip=$ip
autostart=1
background=0
EOF
      ;;
    inadyn-*)
      cat >"$dir/inadyn.conf" <<EOF
period = $pace
custom peers@$name {
  ssl = $yes
  checkip-server = 127.0.0.1:$port
  checkip-path = /ip/$name
  checkip-ssl = $yes
  ddns-server = 127.0.0.1:$port
  ddns-path = "/nic/update?hostname=%h&myip=%i"
  username = bench
  password = "$password"
  hostname = $name.example.org
}
EOF
      ;;
    ddclient-*)
      ssl=no
      [ "$scheme" = https ] && ssl=yes
      cat >"$dir/ddclient.conf" <<EOF
daemon=$pace
foreground=yes
syslog=no
pid=$dir/ddclient.pid
cache=$dir/ddclient.cache
ssl=$ssl
use=web, web=$scheme://127.0.0.1:$port/ip/$name
protocol=dyndns2
server=127.0.0.1:$port
login=bench
password='$password'
$name.example.org
EOF
      ;;
    curlfloor-*) printf '%s\n' "$password" >"$dir/password" && chmod 600 "$dir/password" ;;
  esac
  chmod 600 "$dir"/*.conf "$dir"/*.ini 2>/dev/null || true
done

start() {   # name -> runs the client in its folder and its cgroup
  local name=$1 dir="$work/$1"
  (
    echo "$BASHPID" >"$cg/$name/cgroup.procs"
    cd "$dir"
    case $name in
      nuvari-*) QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" exec "$app" ;;
      inadyn-*) exec inadyn -n -f "$dir/inadyn.conf" --cache-dir "$dir" -P "$dir/inadyn.pid" -l notice ;;
      ddclient-*) exec ddclient -file "$dir/ddclient.conf" -foreground -daemon "$pace" ;;
      curlfloor-*)
        port=$http
        [ "${name#*-}" = https ] && port=$https
        exec "$floor" "${name#*-}://127.0.0.1:$port/ip/$name" "${name#*-}://127.0.0.1:$port" "$name.example.org" bench "$pace" <"$dir/password" ;;
    esac
  ) >"$dir/out.log" 2>&1 &
  pids+=($!)
}

# ---- the run: starts an eighth of an interval apart, the page's address
# changed shortly before the first client's every second check, a sample of
# every cgroup each second
echo "peers: nginx on 127.0.0.1: http $http, https $https (TLS 1.3, RSA-2048, X25519); pace $pace s, $checks checks each"
echo "peers: started $(date -u '+%F %T') UTC; about $(((pace * (checks + 2) + pace) / 60)) minutes"
mkfifo "$work/tick"
exec 9<>"$work/tick"
samples="$work/samples.txt"
t0=${EPOCHREALTIME/./}
t0=$((t0 / 1000))   # ms
next_start=0
next_switch=$((2 * pace * 1000 - 10000))
end=$(((checks + 1) * pace * 1000 + (${#names[@]} - 1) * pace * 1000 / ${#names[@]} + pace * 1000 / 2 + 5000))
while :; do
  now=${EPOCHREALTIME/./}
  now=$((now / 1000 - t0))
  if [ $next_start -lt ${#names[@]} ] && [ $now -ge $((next_start * pace * 1000 / ${#names[@]})) ]; then
    start "${names[$next_start]}"
    next_start=$((next_start + 1))
  fi
  if [ $now -ge $next_switch ]; then
    [ $ip = 192.0.2.1 ] && ip=192.0.2.2 || ip=192.0.2.1
    set_ip_page $ip
    next_switch=$((next_switch + 2 * pace * 1000))
  fi
  line="${EPOCHREALTIME}"
  for name in "${names[@]}"; do
    read -r u <"$cg/$name/cpuacct.usage"
    line+=" $u"
  done
  echo "$line" >>"$samples"
  [ $now -lt $end ] || break
  read -r -t 1 -u 9 _ || true
done
for i in "${!names[@]}"; do
  kill -0 "${pids[$i]}" 2>/dev/null || { echo "peers: ${names[$i]} ended early:" >&2; tail -n 20 "$work/${names[$i]}/out.log" >&2; }
done

python3 - "$samples" "$ngx/access.log" "$pace" "${names[@]}" <<'EOF'
import bisect, statistics, sys
samples_file, log_file, pace = sys.argv[1], sys.argv[2], float(sys.argv[3])
names = sys.argv[4:]
times, usage = [], {n: [] for n in names}
for line in open(samples_file):
    f = line.split()
    if len(f) != len(names) + 1:
        continue
    times.append(float(f[0]))
    for n, u in zip(names, f[1:]):
        usage[n].append(int(u) / 1e6)   # ms

def at(n, t):   # CPU (ms) at time t, between the two samples around it
    i = bisect.bisect_left(times, t)
    if i <= 0 or i >= len(times):
        return None
    t1, t2, u1, u2 = times[i - 1], times[i], usage[n][i - 1], usage[n][i]
    return u1 + (u2 - u1) * (t - t1) / (t2 - t1)

pages = {n: [] for n in names}
updates = {n: [] for n in names}
tls = {n: set() for n in names}
for line in open(log_file):
    f = line.split()
    t, uri, host = float(f[0]), f[2].split('?')[0], f[3]
    if uri.startswith('/ip/') and uri[4:] in pages:
        n = uri[4:]
        if not pages[n] or t - pages[n][-1] > 10:   # one check, even if it asked twice
            pages[n].append(t)
        tls[n].add(f[5])
    elif uri == '/nic/update' and host.endswith('.example.org') and host[:-12] in updates:
        updates[host[:-12]].append(t)
        tls[host[:-12]].add(f[5])

def med(v):
    return '%.2f' % statistics.median(v) if v else '-'

def sample_at_or_before(t):
    return bisect.bisect_right(times, t) - 1

rows = {}
for n in names:
    p = pages[n]
    own = 120.0 if n.startswith('nuvari') else pace
    idle = []
    for k in range(1, len(p) - 1):   # idle: from 15 s after a check to 5 s before the next
        x, y = at(n, p[k] + 15), at(n, p[k + 1] - 5)
        if x is not None and y is not None:
            idle.append((y - x) / (p[k + 1] - 20 - p[k]) * 120)
    rate = statistics.median(idle) / 120 if idle else 0.0
    check = {'unchanged': [], 'update': []}   # the seconds around it, less idle
    whole = {'unchanged': [], 'update': []}   # halfway to halfway, idle in
    for k in range(1, len(p)):   # the first check is the start-up's
        sent = any(p[k] <= u <= p[k] + 10 for u in updates[n])
        kind = 'update' if sent else 'unchanged'
        i, j = sample_at_or_before(p[k] - 3), sample_at_or_before(p[k] + 4) + 1
        if i >= 0 and j < len(times):
            check[kind].append(usage[n][j] - usage[n][i] - rate * (times[j] - times[i]))
        lo = (p[k - 1] + p[k]) / 2
        hi = (p[k] + p[k + 1]) / 2 if k + 1 < len(p) else p[k] + own / 2
        a, b = at(n, lo), at(n, hi)
        if a is not None and b is not None:
            whole[kind].append(b - a)
    rows[n] = (check, whole, idle)

def cell(v):
    return '%s (%d)' % (med(v), len(v))

print()
print('CPU of all threads and children, ms, median (number of checks); one run, pace %g s' % pace)
print('check: from 3 s before its page request to 4 s after, less idle at the median idle rate;')
print('idle: between checks (15 s after one to 5 s before the next), per 120 s;')
print('interval: halfway to halfway, idle in')
print('%-9s %-5s %14s %14s %13s %14s %14s   %s' % ('', '', 'check:', '', 'idle', 'interval:', '', ''))
print('%-9s %-5s %14s %14s %13s %14s %14s   %s' % ('client', '', 'unchanged', 'page + update', 'per 120 s',
      'unchanged', 'page + update', 'TLS (version/group/resumed)'))
for n in names:
    check, whole, idle = rows[n]
    client, scheme = n.split('-')
    print('%-9s %-5s %14s %14s %13s %14s %14s   %s' % (client, scheme, cell(check['unchanged']),
          cell(check['update']), cell(idle), cell(whole['unchanged']), cell(whole['update']),
          ','.join(sorted(tls[n]))))
print()
for client in ('nuvari', 'curlfloor'):
    for scheme in ('http', 'https'):
        nv, ia = rows[client + '-' + scheme][0], rows['inadyn-' + scheme][0]
        parts = []
        for kind in ('unchanged', 'update'):
            if nv[kind] and ia[kind]:
                parts.append('%s %.2f' % (kind, statistics.median(nv[kind]) / statistics.median(ia[kind])))
        print('%s / inadyn per check over %s: %s' % (client, scheme, ', '.join(parts) or '-'))
print()
print('each check, ms (idle taken out):')
for n in names:
    check = rows[n][0]
    print('  %-15s unchanged %s | update %s' % (n, ' '.join('%.2f' % v for v in check['unchanged']),
                                              ' '.join('%.2f' % v for v in check['update'])))
EOF
echo "peers: ended $(date -u '+%F %T') UTC; load average $(cut -d' ' -f1-3 /proc/loadavg)"
