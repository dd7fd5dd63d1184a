#!/usr/bin/env bash
# Footprint of the running program: resident memory after start-up and after
# 10,000 messages, CPU time per check against a server on 127.0.0.1, and the
# system calls and wake-ups while it idles between two ticks. Prints figures;
# asserts nothing.
# Usage: bench/footprint.sh [BUILD-DIR]   (default: build/release, Release)
#        IDLE_SECONDS=60 sets the idle window (each of two runs; keep it under 110).
#        MEMORY_ONLY=1 stops after the private memory comparison.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target nuvari footprint_probe bare_window -j"$(nproc)" >/dev/null
fi
build=$(cd "$build" && pwd)
idle=${IDLE_SECONDS:-60}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
probe="$build/bench/footprint_probe"
app="$build/app/nuvari"
work=$(mktemp -d "${TMPDIR:-/tmp}/nuvari-footprint.XXXXXX")
pid=""
others=""   # the bare window and the X server of the memory comparison
# Under set -e a kill of a process that has already ended would end the trap
# there: the folder would stay behind and the script would exit 1.
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  for p in $others; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "build: $build ($(grep -m1 '^CMAKE_BUILD_TYPE' "$build/CMakeCache.txt" | cut -d= -f2))"
echo "-- window (footprint_probe, the real TfrmMain shown offscreen)"
"$probe" messages 2>/dev/null
# Private memory (Private_Clean + Private_Dirty: what no other process shares)
# of the real program, main view, idle, after start-up; beside a bare Qt
# window of the same size that runs at the same time, so that the two share
# what a desktop would share. Under Xvfb, where xdotool can also take the
# program through the full-picture view (Alt+F twice); else offscreen.
private_kib() { awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s + 0}' "/proc/$1/smaps_rollup"; }
dirty_kib() { awk '/^Private_Dirty:/ {print $2}' "/proc/$1/smaps_rollup"; }
compare() {   # name program-pid bare-pid
  local p b pd bd
  p=$(private_kib "$2"); b=$(private_kib "$3"); pd=$(dirty_kib "$2"); bd=$(dirty_kib "$3")
  awk -v n="$1" -v p="$p" -v b="$b" -v pd="$pd" -v bd="$bd" 'BEGIN {
    printf "%s_private %d KiB  bare window %d KiB  ratio %.2f (target 1.5)\n", n, p, b, p / b
    printf "%s_private_dirty %d KiB  bare window %d KiB  ratio %.2f\n", n, pd, bd, pd / bd }'
}
# Private dirty memory per mapping: the heap, anonymous pages, stacks, and
# each file with its zero-filled pages (.bss, right behind its data).
dirty_by_mapping() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / {
         split($1, a, "-"); name = $6
         if (name == "") name = (a[1] == end && last != "") ? last : "[anon]"
         else { sub(/.*\//, "", name); last = ($2 == "rw-p" && name ~ /\.so[.0-9]*$|^nuvari$|^bare_window$/) ? name : "" }
         end = a[2]; next }
       /^Private_Dirty:/ { d[name] += $2 }
       END { for (n in d) print n, d[n] }' "/proc/$1/smaps"
}
breakdown() {   # program-pid bare-pid: where the difference goes
  dirty_by_mapping "$2" >"$work/bare.map"
  dirty_by_mapping "$1" >"$work/program.map"
  awk 'NR == FNR {b[$1] = $2; next} {m = $2 - b[$1]; if (m >= 16 || m <= -16) printf "  %7d %7d %7d  %s\n", $2, b[$1], m, $1}' \
    "$work/bare.map" "$work/program.map" | sort -k3,3nr
  awk 'NR == FNR {b[$1] = $2; next} {t += $2; m = $2 - b[$1]; if (m < 16 && m > -16) r += m; delete b[$1]}
    END {for (n in b) {m = -b[n]; if (m < 16 && m > -16) r += m; else printf "  %7d %7d %7d  %s\n", 0, b[n], m, n}
         printf "  %23d  the rest\n", r}' "$work/bare.map" "$work/program.map"
}
cpu_ms() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {print s / 1e6}'; }
memory_side_by_side() {
  local dir="$work/memory" x="" platform=offscreen wid="" i
  mkdir -p "$dir"
  printf '[main]\nuselog=0\nautostart=0\nbackground=1\nlastip=192.0.2.1\naddress=host.example.org\nusername=user\nwebip=http://127.0.0.1:9/ip\npassword=K9RO7odKcsQ=\n' >"$dir/nuvari.ini"
  if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    local display=":$((200 + $$ % 300))"
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    x=$!; others="$others $x"
    for i in $(seq 50); do DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    export DISPLAY=$display
    platform=xcb
  fi
  sync   # a freshly linked binary's pages count as dirty until written back
  QT_QPA_PLATFORM=$platform "$build/bench/bare_window" >/dev/null 2>&1 &
  local bare=$!; others="$others $bare"
  (cd "$dir" && QT_QPA_PLATFORM=$platform exec "$app") >/dev/null 2>&1 &
  pid=$!
  echo "platform: $platform"
  if [ "$platform" = xcb ]; then
    wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^Nuvari$' | head -1)
  fi
  sleep 3
  compare main_view_after_startup "$pid" "$bare"
  echo "private dirty by mapping (KiB): program, bare window, more"
  breakdown "$pid" "$bare"
  # CPU time of the start-up (all threads, from the scheduler): the part of
  # the start-up time that the program itself decides, on a busy machine too.
  awk -v p="$(cpu_ms "$pid")" -v b="$(cpu_ms "$bare")" \
    'BEGIN {printf "startup_cpu %.1f ms  bare window %.1f ms  ratio %.2f\n", p, b, p / b}'
  if [ -n "$wid" ]; then
    size() { xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}'; }
    xdotool windowfocus --sync "$wid" keydown alt key f keyup alt
    for i in $(seq 50); do [ "$(size)" = 420x557 ] && break; sleep 0.1; done
    sleep 1
    echo "full view: $(size)"
    compare full_view "$pid" "$bare"
    xdotool windowfocus --sync "$wid" keydown alt key f keyup alt
    for i in $(seq 50); do [ "$(size)" = 336x372 ] && break; sleep 0.1; done
    sleep 1
    # A second time: what the first leaves behind must not pile up.
    xdotool windowfocus --sync "$wid" keydown alt key f keyup alt
    for i in $(seq 50); do [ "$(size)" = 420x557 ] && break; sleep 0.1; done
    sleep 1
    xdotool windowfocus --sync "$wid" keydown alt key f keyup alt
    for i in $(seq 50); do [ "$(size)" = 336x372 ] && break; sleep 0.1; done
    sleep 2
    echo "left the full view twice: $(size)"
    compare main_view_after_full_view "$pid" "$bare"
  fi
  stop_program
  kill "$bare" $x 2>/dev/null || true
  wait "$bare" $x 2>/dev/null || true
  others=""   # ended: their ids may be another process's by the time of the trap
  unset DISPLAY
}
stop_program() { kill -TERM "$pid"; wait "$pid" || true; pid=""; }
echo "-- private memory, side by side with a bare window of 336x372"
memory_side_by_side
[ -n "${MEMORY_ONLY:-}" ] && exit 0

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
switches() {   # "tid voluntary involuntary" per thread
  local t
  for t in /proc/"$pid"/task/*; do
    awk -v tid="${t##*/}" '/^voluntary_ctxt_switches/ {v = $2} /^nonvoluntary_ctxt_switches/ {n = $2} END {print tid, v, n}' "$t/status" 2>/dev/null || true
  done
}
threads() { for t in /proc/"$pid"/task/*; do printf '%s ' "$(cat "$t/comm" 2>/dev/null)"; done; }

echo "-- the program itself"
start_program 1
echo "rss_after_startup $(awk '/^VmRSS/ {print $2}' /proc/$pid/status) KiB"
echo "threads: $(threads)"
switches >"$work/before"
sleep "$idle"
switches >"$work/after"
# Threads that ended meanwhile are not counted; new ones count from zero.
awk 'NR == FNR {v[$1] = $2; n[$1] = $3; next} {dv += $2 - v[$1]; dn += $3 - n[$1]} END {print "idle_'"$idle"'s_context_switches voluntary=" dv+0 " involuntary=" dn+0}' "$work/before" "$work/after"
echo "threads after: $(threads)"
stop_program

if command -v strace >/dev/null; then
  start_program 2
  strace -c -f -p "$pid" -o "$work/strace.txt" 2>/dev/null & tracer=$!
  sleep "$idle"
  kill -INT "$tracer"; wait "$tracer" || true
  calls=$(awk '$NF == "total" {print $4}' "$work/strace.txt")
  echo "idle_${idle}s_system_calls ${calls:-0}  (all threads, strace -c -f)"
  sed -n '1,12p' "$work/strace.txt" | sed 's/^/  /'
  stop_program
else
  echo "idle system calls: strace not installed"
fi
