# Sourced by the end-to-end scripts: a temporary folder that goes at exit
# (KEEP=1 keeps it), failures counted, polling, and certificates per run.
# The sourcing script defines stop_servers for its own daemons and keeps the
# program's process id in app_pid.
# Usage: . scripts/e2elib.sh NAME   (the folder is $work, its logs in $logs)
work=$(mktemp -d "${TMPDIR:-/tmp}/nuvari-$1.XXXXXX")
logs="$work/logs"
mkdir -p "$logs"
app_pid=""
failures=0

stop_all() {
  if [ -n "$app_pid" ]; then kill -KILL "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  app_pid=""
  stop_servers
}
on_exit() {
  local rc=$?
  stop_all
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
  exit $rc
}
trap on_exit EXIT
trap 'exit 130' INT TERM

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
die() { echo "FAIL: $*" >&2; exit 1; }

# Polls a condition (a shell command) every tenth of a second, up to $2 seconds.
wait_until() {
  local cond=$1 limit=${2:-60} i=0
  while ! eval "$cond"; do
    i=$((i + 1))
    [ $i -ge $((limit * 10)) ] && return 1
    sleep 0.1
  done
}

# make_certs DIR NAME:SAN...: a CA (DIR/ca.pem) and, per NAME, a server
# certificate DIR/NAME.pem with its key for the subjectAltName SAN.
make_certs() {
  local dir=$1 leaf name
  shift
  (
    cd "$dir"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 2 \
      -subj "/CN=Nuvari e2e CA" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    for leaf in "$@"; do
      name=${leaf%%:*}
      openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$name.key" -out "$name.csr" \
        -subj "/CN=$name" 2>/dev/null
      printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "${leaf#*:}" >"$name.ext"
      openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -CAserial ca.srl -days 2 \
        -extfile "$name.ext" -out "$name.pem" 2>/dev/null
    done
  ) || die "could not make the certificates"
}

# The program as the runs start it: offscreen, every sanitizer finding fatal.
export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: see scripts/test.sh.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export XDG_CONFIG_HOME=$work/config   # okay in the options touches the autostart entry
