#!/usr/bin/env bash
# Builds Nuvari and starts it in the current folder (where nuvari.ini and activity.log live).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" build
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DNUVARI_BUILD_TESTS=OFF -DNUVARI_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target nuvari -j"$(nproc)"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: running on Qt's offscreen platform."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$root/build/release/app/nuvari"
