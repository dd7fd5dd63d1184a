#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 or 13) Nuvari needs, skipping what
# is already there.
# Usage: scripts/deps.sh build|test|bench
#        bench: what bench/peers.sh runs beside the program (other DDNS
#        clients); the tests never need it.
set -euo pipefail

# QtKeychain loads libsecret when it runs: without it no Secret Service is reached.
build_pkgs=(build-essential cmake pkg-config qt6-base-dev libgl-dev
            libcurl4-openssl-dev libssl-dev libxcb1-dev fonts-dejavu-core ca-certificates
            libnatpmp-dev qtkeychain-qt6-dev libsecret-1-0)
# miniupnpd-nftables: the router stand-in of test_router, the daemon alone
# (no service, no questions at install), started by the test in namespaces.
test_pkgs=(clang nginx-light openssl strace xvfb xauth
           desktop-file-utils appstream systemd dpkg-dev
           openbox trayer x11-utils xdotool imagemagick x11-xkb-utils dbus-daemon
           sway grim qt6-wayland libwayland-dev jq dbus-bin python3-debian
           iproute2 lxqt-panel miniupnpd-nftables gnome-keyring libsecret-tools
           at-spi2-core python3-pyatspi)
bench_pkgs=(nginx-light openssl python3 inadyn ddclient libio-socket-ssl-perl curl)

# The choices below read apt's lists; root fetches them once when there are none.
updated=0
if [ "$(id -u)" -eq 0 ] && ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  apt-get update -qq
  updated=1
fi

# grep reads to the end: with -q, apt-cache could die of SIGPIPE, which
# pipefail would take for "no candidate".
has_candidate() { apt-cache policy "$1" 2>/dev/null | grep 'Candidate: [0-9]' >/dev/null; }

# Botan 3 where the distribution has it (Debian 13), Botan 2 otherwise.
botan_dev() {
  if has_candidate libbotan-3-dev; then echo libbotan-3-dev; else echo libbotan-2-dev; fi
}

# The sanitizer and fuzzer runtime of the clang that "clang" stands for there
# (clang-14 on Debian 12, clang-19 on Debian 13).
clang_rt_dev() {
  local v
  v=$(dpkg-query -W -f='${Depends}' clang 2>/dev/null | grep -o 'clang-[0-9]\+' | head -n1) || true
  [ -n "$v" ] || v=$(apt-cache depends clang 2>/dev/null | grep -o 'clang-[0-9]\+' | head -n1) || true
  # Unknown only without apt's lists and clang: named once root has them.
  [ -z "$v" ] || echo "libclang-rt-${v#clang-}-dev"
}

build_pkgs+=("$(botan_dev)")
case "${1:-build}" in
  build) wanted=("${build_pkgs[@]}") ;;
  test)  wanted=("${build_pkgs[@]}" "${test_pkgs[@]}" $(clang_rt_dev)) ;;
  bench) wanted=("${build_pkgs[@]}" "${bench_pkgs[@]}") ;;
  *) echo "usage: $0 build|test|bench" >&2; exit 2 ;;
esac

# The bench runs inadyn and ddclient itself: their packages' services, which
# would update a real account from the packaged configuration, stay off at
# boot too. Root only; nothing to do where they are not installed.
quiet_services() {
  [ "$1" = bench ] && [ "$(id -u)" -eq 0 ] || return 0
  local s
  for s in inadyn ddclient; do
    [ -e "/lib/systemd/system/$s.service" ] && { systemctl disable --quiet "$s" 2>/dev/null || true; }
    [ -e "/etc/init.d/$s" ] && { update-rc.d "$s" disable >/dev/null 2>&1 || true; }
  done
  return 0
}

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then quiet_services "${1:-build}"; exit 0; fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Run this command as root (for example with sudo) so they can be installed." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
[ $updated = 1 ] || apt-get update -qq
# The bench's packages may not start their services (ddclient and inadyn
# would run as daemons, nginx would take port 80): a policy-rc.d of our own
# while they install, unless the machine has one.
own_policy=""
if [ "${1:-build}" = bench ] && [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  own_policy=/usr/sbin/policy-rc.d
  trap 'rm -f "$own_policy"' EXIT
fi
apt-get install -y -qq --no-install-recommends "${missing[@]}"
quiet_services "${1:-build}"
