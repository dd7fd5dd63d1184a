#!/usr/bin/env bash
# Start-up of the real program against a bare Qt window of the same size: the
# time from exec to its first window mapped (startup_probe waits for the X
# server's MapNotify) and the CPU time of all its threads until it has settled
# after that. Under Xvfb alone and under openbox with trayer as the tray host;
# each with a fresh folder (no nuvari.ini) and with auto start on (web IP page
# on a closed port: the first check fails at once). With a tray, auto start
# maps the tray icon instead of the window. A fresh settings folder per run;
# the programs take turns; private session and system buses. Medians. Prints
# figures; asserts nothing. Beside them the floor (bench/floor_window.cpp):
# what any window of the program's size with its libraries, background and
# a line of its text takes; the program cannot start faster than that.
# Usage: bench/startup.sh BUILD-DIR [BASELINE-BUILD-DIR [MORE-BUILD-DIRS...]]   (RUNS=15)
#        Builds after the baseline (say, one per change) print as base2, base3...
set -euo pipefail
build=$(cd "$1" && pwd)
base=${2:+$(cd "$2" && pwd)}
shift $(($# < 2 ? $# : 2))
runs=${RUNS:-15}
probe="$build/bench/startup_probe"
for tool in Xvfb openbox trayer xdotool xprop dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/nuvari-startup.XXXXXX")
others=""
cleanup() {
  for p in $others; do kill -TERM "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The single-instance guard's folder, the autostart entry and the session bus
# stay in here.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
read -r bus_address bus_pid < <(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 | paste -s -d ' ')
others="$others $bus_pid"
export DBUS_SESSION_BUS_ADDRESS=$bus_address
# A desktop has a system bus too: a second private one stands in for it
# (neither logind nor NetworkManager on it).
read -r bus_address bus_pid < <(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 | paste -s -d ' ')
others="$others $bus_pid"
export DBUS_SYSTEM_BUS_ADDRESS=$bus_address

# floor: the program's libraries loaded, its background and a line of its text.
programs=(bare floor nuvari)
declare -A exe=([bare]="$build/bench/bare_window" [floor]="$build/bench/floor_window" [nuvari]="$build/app/nuvari")
if [ -n "$base" ]; then
  programs+=(base)
  exe[base]="$base/app/nuvari"
fi
more=1
for dir in "$@"; do
  more=$((more + 1))
  programs+=("base$more")
  exe[base$more]="$(cd "$dir" && pwd)/app/nuvari"
  echo "base$more: ${exe[base$more]}"
done

until_ok() {   # SECONDS COMMAND...
  local tries=$(($1 * 10))
  shift
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1)); [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

desktop_up() {   # none|tray
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  others="$others $xvfb"
  until_ok 10 grep -q '^[0-9][0-9]*$' "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(head -n1 "$work/display")
  wm=""; tray=""
  if [ "$1" = tray ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    until_ok 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || { echo "openbox did not start" >&2; exit 1; }
    trayer --edge bottom --align right --width 10 --height 24 >/dev/null 2>&1 &
    tray=$!
    until_ok 10 xdotool search --class trayer || { echo "trayer did not start" >&2; exit 1; }
    others="$others $wm $tray"
  fi
}

desktop_down() {
  local p
  for p in $tray $wm $xvfb; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
}

median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

run_case() {   # desktop settings
  local i p n dir folder=0 order
  rm -f "$work"/*.times
  for i in $(seq "$runs"); do
    # A different program goes first each time.
    order=("${programs[@]:$((i % ${#programs[@]}))}" "${programs[@]:0:$((i % ${#programs[@]}))}")
    for p in "${order[@]}"; do
      folder=$((folder + 1))
      dir="$work/run/$folder"
      mkdir -p "$dir"
      if [ "$2" = autostart ]; then
        printf '[main]\r\nuselog=1\r\nautostart=1\r\nbackground=1\r\nlastip=192.0.2.1\r\naddress=host.example.org\r\nusername=user\r\nwebip=http://127.0.0.1:9/ip\r\npassword=K9RO7odKcsQ=\r\n' >"$dir/nuvari.ini"
      fi
      "$probe" "$dir" "${exe[$p]}" >>"$work/$p.times" || echo "  run $i of $p failed" >&2
      rm -rf "$dir"
    done
  done
  declare -A wall cpu
  for p in "${programs[@]}"; do
    wall[$p]=$(cut -d' ' -f1 "$work/$p.times" | median)
    cpu[$p]=$(cut -d' ' -f2 "$work/$p.times" | median)
  done
  local what=window
  [ "$1/$2" = tray/autostart ] && what="tray icon"
  echo "-- $1/$2 ($what mapped; median of $runs)"
  for p in "${programs[@]}"; do
    awk -v p="$p" -v w="${wall[$p]}" -v c="${cpu[$p]}" -v bw="${wall[bare]}" -v bc="${cpu[bare]}" \
      'BEGIN {printf "  %-6s wall %6.1f ms  ratio %.2f   cpu %6.1f ms  ratio %.2f\n", p, w, w / bw, c, c / bc}'
  done
  for p in "${programs[@]:3}"; do
    awk -v p="$p" -v nw="${wall[nuvari]}" -v nc="${cpu[nuvari]}" -v bw="${wall[$p]}" -v bc="${cpu[$p]}" \
      'BEGIN {printf "  nuvari against %s: wall %+.1f ms, cpu %+.1f ms\n", p, nw - bw, nc - bc}'
  done
}

echo "build: $build${base:+  baseline: $base}"
for desktop in none tray; do
  desktop_up "$desktop"
  for settings in fresh autostart; do
    run_case "$desktop" "$settings"
  done
  desktop_down
done
