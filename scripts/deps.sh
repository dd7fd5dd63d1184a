#!/usr/bin/env bash
# Installs the Debian 12 packages Nuvari needs, skipping what is already there.
# Usage: scripts/deps.sh build|test
set -euo pipefail

build_pkgs=(build-essential cmake pkg-config qt6-base-dev libgl-dev
            libcurl4-openssl-dev libbotan-2-dev libxcb1-dev fonts-dejavu-core ca-certificates)
test_pkgs=(clang libclang-rt-14-dev nginx-light openssl libssl-dev strace xvfb xauth
           desktop-file-utils appstream systemd dpkg-dev
           openbox trayer x11-utils xdotool imagemagick x11-xkb-utils dbus-daemon
           sway grim qt6-wayland libwayland-dev jq dbus-bin python3-debian)

case "${1:-build}" in
  build) wanted=("${build_pkgs[@]}") ;;
  test)  wanted=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Run this command as root (for example with sudo) so they can be installed." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
