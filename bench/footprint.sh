#!/usr/bin/env bash
# Footprint of the running program: resident memory after start-up and after
# 10,000 messages, CPU time per check against a server on 127.0.0.1, and the
# system calls and wake-ups while it idles between two ticks. Prints figures;
# asserts nothing.
# Usage: bench/footprint.sh [BUILD-DIR]   (default: build/release, Release)
#        IDLE_SECONDS=60 sets the idle window (each of two runs; keep it under 110).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target nuvari footprint_probe -j"$(nproc)" >/dev/null
fi
build=$(cd "$build" && pwd)
idle=${IDLE_SECONDS:-60}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
probe="$build/bench/footprint_probe"
app="$build/app/nuvari"
work=$(mktemp -d "${TMPDIR:-/tmp}/nuvari-footprint.XXXXXX")
pid=""
cleanup() { [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

echo "build: $build ($(grep -m1 '^CMAKE_BUILD_TYPE' "$build/CMakeCache.txt" | cut -d= -f2))"
echo "-- window (footprint_probe, the real TfrmMain shown offscreen)"
"$probe" messages 2>/dev/null
echo "-- checks: web IP page and update from a server on 127.0.0.1 (200 each)"
"$probe" checks 2>/dev/null

# The real program, auto start, its web IP page on a closed port: the first
# check fails at once ("couldn't get ip") and checking goes on; the next tick
# is 120 s away.
start_program() {
  local dir="$work/run$1"
  mkdir -p "$dir"
  printf '[main]\nuselog=1\nautostart=1\nbackground=1\nlastip=192.0.2.1\naddress=host.example.org\nusername=user\nwebip=http://127.0.0.1:9/ip\npassword=K9RO7odKcsQ=\n' >"$dir/nuvari.ini"
  (cd "$dir" && exec "$app") >/dev/null 2>&1 &
  pid=$!
  local i=0
  until grep -q "couldn't get ip" "$dir/activity.log" 2>/dev/null; do
    i=$((i + 1)); [ $i -gt 300 ] && { echo "the program did not run its first check" >&2; exit 1; }
    sleep 0.1
  done
  sleep 1   # let start-up settle
}
stop_program() { kill -TERM "$pid"; wait "$pid" || true; pid=""; }
switches() {   # voluntary and involuntary context switches of all threads
  cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {v += $2} /^nonvoluntary_ctxt_switches/ {n += $2} END {print v, n}'
}

echo "-- the program itself"
start_program 1
echo "rss_after_startup $(awk '/^VmRSS/ {print $2}' /proc/$pid/status) KiB  (threads: $(ls /proc/$pid/task | wc -l))"
read -r v0 n0 < <(switches)
sleep "$idle"
read -r v1 n1 < <(switches)
echo "idle_${idle}s_context_switches voluntary=$((v1 - v0)) involuntary=$((n1 - n0))"
stop_program

if command -v strace >/dev/null; then
  start_program 2
  strace -c -f -p "$pid" -o "$work/strace.txt" 2>/dev/null & tracer=$!
  sleep "$idle"
  kill -INT "$tracer"; wait "$tracer" || true
  calls=$(awk '/^100.00/ {print $4}' "$work/strace.txt")
  echo "idle_${idle}s_system_calls ${calls:-0}  (all threads, strace -c -f)"
  sed -n '1,12p' "$work/strace.txt" | sed 's/^/  /'
  stop_program
else
  echo "idle system calls: strace not installed"
fi
