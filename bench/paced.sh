#!/usr/bin/env bash
# CPU per check of the window as the program starts it with auto start on,
# at a pace (checks spaced so that caches go cold), against a server on
# 127.0.0.1: offscreen with no tray (shown minimised), hidden in a tray, and
# shown. All threads and the main thread alone, medians. Prints figures;
# asserts nothing.
# Usage: bench/paced.sh BUILD-DIR [BASELINE-BUILD-DIR]
#        A baseline runs at the same time, half an interval apart, and its
#        figures print beside.
#        INTERVAL=3000 (ms between checks), CHECKS=11 (of each kind).
set -euo pipefail
build=$(cd "$1" && pwd)
base=${2:+$(cd "$2" && pwd)}
interval=${INTERVAL:-3000}
checks=${CHECKS:-11}
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d "${TMPDIR:-/tmp}/nuvari-paced.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "CPU per check, one every $interval ms, median of $checks (all threads / main thread)"
for variant in offscreen tray shown; do
  (cd "$work" && mkdir -p "new-$variant" && cd "new-$variant" \
    && exec "$build/bench/footprint_probe" paced "$variant" "$interval" "$checks") >"$work/new.txt" 2>/dev/null &
  new=$!
  if [ -n "$base" ]; then
    sleep "$(awk -v i="$interval" 'BEGIN {print i / 2000}')"
    (cd "$work" && mkdir -p "base-$variant" && cd "base-$variant" \
      && exec "$base/bench/footprint_probe" paced "$variant" "$interval" "$checks") >"$work/base.txt" 2>/dev/null &
    wait $!
  fi
  wait "$new"
  sed 's/^/  /' "$work/new.txt"
  [ -n "$base" ] && sed 's/^/  baseline: /' "$work/base.txt"
done
