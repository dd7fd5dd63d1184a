#!/usr/bin/env bash
# Takes the README's screenshots from the real program under Xvfb: the
# picture skin, the blue skin and the options view, each started in a
# scratch folder from a fixture nuvari.ini. Writes docs/screenshots/*.png.
# Usage: scripts/screenshots.sh [path/to/nuvari]
# Without a path it builds build/release/app/nuvari first (as scripts/run.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/docs/screenshots

# Its own tools: Xvfb, ImageMagick's import, xwininfo.
tools=(xvfb xauth imagemagick x11-utils)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}; run as root to install them." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ $# -ge 1 ]; then
  nuvari=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  "$root/scripts/deps.sh" build
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DNUVARI_BUILD_TESTS=OFF -DNUVARI_BUILD_BENCH=OFF >/dev/null
  cmake --build "$root/build/release" --target nuvari -j"$(nproc)"
  nuvari=$root/build/release/app/nuvari
fi
[ -x "$nuvari" ] || { echo "no program at $nuvari" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Fixtures. The password value only has to be non-empty for the settings to
# be complete. Auto start is off and nothing is clicked, so no check runs and
# nothing goes out on the network.
fixture() {  # name background complete
  mkdir -p "$work/$1"
  {
    echo '[main]'
    echo 'uselog=0'
    echo 'autostart=0'
    echo "background=$2"
    echo 'lastip=203.0.113.47'
    echo 'address=myhome.dyndns.example'
    echo 'username=demo'
    echo 'webip=http://checkip.example.net/'
    if [ "$3" = complete ]; then echo 'password=c2VjcmV0'; else echo 'password='; fi
  } >"$work/$1/nuvari.ini"
}
fixture picture-skin 1 complete
fixture blue-skin 0 complete
fixture options 1 incomplete

cat >"$work/shoot.sh" <<'EOF'
#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program in each fixture folder, waits for
# its 336 x 372 window to be mapped and painted, grabs it, then ends it.
set -euo pipefail
nuvari=$1 work=$2 out=$3
shift 3
for name in "$@"; do
  cd "$work/$name"
  "$nuvari" >"$work/$name.log" 2>&1 &
  pid=$!
  id=
  for _ in $(seq 100); do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/ 336x372\+/ {print $1; exit}')
    [ -n "$id" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    echo "$name: no window appeared" >&2
    cat "$work/$name.log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 1   # let the first paint land
  import -window "$id" "$out/$name.png"
  kill -TERM "$pid"
  wait "$pid" || true
  echo "$out/$name.png"
done
EOF
chmod +x "$work/shoot.sh"

mkdir -p "$out"
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s '-screen 0 640x480x24 -noreset' \
  "$work/shoot.sh" "$nuvari" "$work" "$out" picture-skin blue-skin options
