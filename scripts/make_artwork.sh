#!/usr/bin/env bash
# Redraws every picture in resources/images and resources/icons.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" build
cmake -S "$root" -B "$root/build/artwork" -DNUVARI_BUILD_TESTS=OFF -DNUVARI_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/artwork" --target artwork
