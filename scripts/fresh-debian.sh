#!/usr/bin/env bash
# The README's two commands on a fresh Debian 12 ("bookworm", where CI runs
# them) or Debian 13 ("trixie"), run by hand: makes a tree of that release
# with mmdebstrap from the archive this machine's apt uses, copies a clean
# clone of this repository's HEAD into it and, in a chroot as root, runs
# scripts/run.sh (built, started, ended with SIGTERM) and then scripts/test.sh.
# A machine that has been worked on can hide what a fresh one shows (a
# package installed by hand); the tree holds only what the scripts install.
# Usage (as root): scripts/fresh-debian.sh 12|13 [--keep] [--reuse] [TREE] [-- COMMAND...]
#   12|13    the release
#   TREE     where the tree goes (default /var/tmp/nuvari-debian12 or -debian13)
#   --keep   leave the tree in place afterwards (it is removed otherwise)
#   --reuse  use the tree already at TREE as it is (its packages included)
#            instead of making a new one; only the clone is laid anew
#   -- COMMAND...  run COMMAND in the clone instead of the two commands, to
#            look into a failure; an existing clone is kept as it is then
# Takes half an hour or more: run it in the background with its output in a file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
case "${1:-}" in
  12) release=12 suite=bookworm ;;
  13) release=13 suite=trixie ;;
  *) usage ;;
esac
shift
keep=0
reuse=0
tree=/var/tmp/nuvari-debian$release
command=()
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --reuse) reuse=1; keep=1 ;;
    --) shift; command=("$@"); break ;;
    -*) usage ;;
    *) tree=$1 ;;
  esac
  shift
done
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian: run as root (mmdebstrap, chroot and mounts need it)" >&2; exit 1; }
case "$tree" in "$root"|"$root"/*) echo "fresh-debian: the tree must lie outside the repository" >&2; exit 1 ;; esac
say() { echo "fresh-debian: $*"; }

# The archive of this machine's apt: the first Debian source that is not the
# security archive, from deb822 .sources files or the one-line list.
mirror_of() {  # main|security
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v want="$1" 'BEGIN { RS = ""; FS = "\n" }
        { uris = ""; suites = ""
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris) }
            if ($i ~ /^Suites:/) { suites = $i }
          }
          split(uris, u, /[ \t]+/)
          sec = (suites ~ /-security/)
          if (u[1] != "" && ((want == "security") == sec)) print u[1] }' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb[ \t]\+\(\[[^]]*\][ \t]\+\)\?\([^ \t]\+\)[ \t]\+\([^ \t]\+\).*/\2 \3/p' /etc/apt/sources.list \
        | awk -v want="$1" '{ sec = ($2 ~ /-security/); if ((want == "security") == sec) print $1 }'
    fi
  } | head -n1
}
mirror=$(mirror_of main)
security=$(mirror_of security)
[ -n "$mirror" ] || { echo "fresh-debian: no Debian archive found in this machine's apt sources" >&2; exit 1; }

mounts=()
cleanup() {
  local rc=$? i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
  done
  if [ $keep = 1 ]; then
    say "tree kept at $tree (again with: $0 $release --reuse $tree)"
  elif [ -d "$tree" ]; then
    # Only once nothing is mounted inside it any more.
    if ! grep -q " $tree/" /proc/mounts; then rm -rf --one-file-system "$tree"; fi
  fi
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ $reuse = 1 ] && [ -f "$tree/etc/debian_version" ]; then
  say "reusing $tree (Debian $(cat "$tree/etc/debian_version"))"
else
  [ ! -e "$tree" ] || [ -z "$(ls -A "$tree")" ] \
    || { echo "fresh-debian: $tree exists and is not empty (--reuse uses it, or remove it)" >&2; exit 1; }
  if ! command -v mmdebstrap >/dev/null; then
    say "installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap \
      || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap; }
  fi
  sources=("deb $mirror $suite main" "deb $mirror $suite-updates main")
  [ -z "$security" ] || sources+=("deb $security $suite-security main")
  say "making a Debian $release tree in $tree from $mirror"
  mmdebstrap --variant=important --components=main "$suite" "$tree" "${sources[@]}"
fi
say "Debian $(cat "$tree/etc/debian_version") in $tree"

# What the installer of a real machine leaves and a bare tree lacks: name
# resolution for apt, and localhost in /etc/hosts.
cp -L /etc/resolv.conf "$tree/etc/resolv.conf"
[ -s "$tree/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$tree/etc/hosts"
# Packages installed in the tree must not start their services (nginx on
# port 80) on this machine: the chroot shares its network.
printf '#!/bin/sh\nexit 101\n' >"$tree/usr/sbin/policy-rc.d"
chmod 755 "$tree/usr/sbin/policy-rc.d"

mount_in() {  # type source target [options]
  mkdir -p "$tree$3"
  mount -t "$1" ${4:+-o "$4"} "$2" "$tree$3"
  mounts+=("$tree$3")
}
grep -q " $tree/proc " /proc/mounts && { echo "fresh-debian: $tree is in use (proc is mounted)" >&2; exit 1; }
# The tree's root a mount point of its own, as a machine's is: \`ip netns\`
# (the router test's namespaces) makes it a slave mount, and fails otherwise.
mount --bind "$tree" "$tree"
mounts+=("$tree")
mount_in proc proc /proc
mount_in sysfs sysfs /sys ro
# A /dev of its own, as a container has: the usual nodes, its own ptys.
mount_in tmpfs dev /dev mode=755
for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
  set -- $node
  mknod -m 666 "$tree/dev/$1" c "$2" "$3"
done
ln -s /proc/self/fd "$tree/dev/fd"
ln -s /proc/self/fd/0 "$tree/dev/stdin"
ln -s /proc/self/fd/1 "$tree/dev/stdout"
ln -s /proc/self/fd/2 "$tree/dev/stderr"
mount_in devpts devpts /dev/pts newinstance,ptmxmode=0666,mode=620,gid=5
ln -s pts/ptmx "$tree/dev/ptmx"
mount_in tmpfs shm /dev/shm mode=1777
mount_in tmpfs tmp /tmp mode=1777
mount_in tmpfs run /run mode=755
mkdir -m 1777 "$tree/run/lock"

# A clean clone of HEAD where any user may enter (the tests run the program
# as nobody too).
src=/srv/nuvari
if [ ${#command[@]} -eq 0 ] || [ ! -d "$tree$src/.git" ]; then
  rm -rf "$tree$src"
  mkdir -p "$tree/srv"
  git clone -q --no-local "$root" "$tree$src"
  git -C "$tree$src" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
  chmod 755 "$tree/srv" "$tree$src"
fi
say "clone of $(git -C "$tree$src" rev-parse --short HEAD) at $src"

# A root login's environment, nothing of this one's.
in_tree=(chroot "$tree" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
         HOME=/root LANG=C.UTF-8 TERM=dumb)

if [ ${#command[@]} -ne 0 ]; then
  rc=0
  "${in_tree[@]}" sh -c 'cd "$0" && exec "$@"' "$src" "${command[@]}" || rc=$?
  say "Debian $(cat "$tree/etc/debian_version"): ${command[*]}: status $rc"
  exit $rc
fi

# 1. scripts/run.sh: builds and starts the program; it runs until ended, so
# once it is up it gets SIGTERM and must end normally.
say "== scripts/run.sh"
mkdir -p "$tree/root/run-check"
"${in_tree[@]}" sh -c "cd /root/run-check && exec $src/scripts/run.sh" &
run_pid=$!
started=0
while kill -0 "$run_pid" 2>/dev/null; do
  if [ "$(readlink "/proc/$run_pid/exe" 2>/dev/null)" = "$tree$src/build/release/app/nuvari" ]; then
    started=1
    break
  fi
  sleep 1
done
run_rc=0
if [ $started = 1 ]; then
  sleep 10
  if kill -0 "$run_pid" 2>/dev/null; then
    kill -TERM "$run_pid"
    wait "$run_pid" || run_rc=$?
    [ $run_rc -eq 0 ] && say "scripts/run.sh: the program ran 10 s and ended with status 0 on SIGTERM" \
      || say "scripts/run.sh: FAILED: the program ended with status $run_rc on SIGTERM"
  else
    wait "$run_pid" || run_rc=$?
    say "scripts/run.sh: FAILED: the program ended by itself within 10 s (status $run_rc)"
    [ $run_rc -ne 0 ] || run_rc=1
  fi
else
  wait "$run_pid" || run_rc=$?
  say "scripts/run.sh: FAILED before the program started (status $run_rc)"
  [ $run_rc -ne 0 ] || run_rc=1
fi

# 2. scripts/test.sh: every test, plain and with sanitizers, packaging, e2e, fuzzing.
say "== scripts/test.sh"
test_rc=0
"${in_tree[@]}" sh -c "cd $src && exec scripts/test.sh" || test_rc=$?

say "Debian $(cat "$tree/etc/debian_version"): scripts/run.sh status $run_rc, scripts/test.sh status $test_rc"
[ $run_rc -eq 0 ] && [ $test_rc -eq 0 ]
