#!/usr/bin/env bash
# Checks what `cmake --install` and `cpack -G DEB` make of a built tree:
# the desktop entry and metainfo validate, the launcher picks the right
# folder, the systemd units verify, and the Debian package has the expected
# control data, files and dependencies and installs into a throw-away root.
# Needs no display and no network.
# Usage: packaging/check.sh [build-dir]   (default: build/test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/test}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
pass() { echo "packaging: ok   $*"; }
fail() { echo "packaging: FAIL $*" >&2; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { fail "$1 is missing (scripts/deps.sh test installs it)"; exit 1; }; }
for tool in desktop-file-validate appstreamcli cpack dpkg-deb dpkg; do need "$tool"; done
/usr/bin/python3 -c 'import debian.copyright' 2>/dev/null \
  || { fail "python3-debian is missing (scripts/deps.sh test installs it)"; exit 1; }

[ -x "$build/app/nuvari" ] || { fail "no $build/app/nuvari: build first"; exit 1; }

# 1. A prefix install into a scratch folder, paths pointing inside it.
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 \
  || { cat "$tmp/install.log" >&2; fail "cmake --install"; exit 1; }
expected=(
  bin/nuvari
  bin/nuvari-launch
  share/applications/nuvari.desktop
  share/metainfo/org.example.nuvari.metainfo.xml
  share/doc/nuvari/README.md
  share/doc/nuvari/copyright
  lib/systemd/system/nuvari.service
  lib/systemd/user/nuvari.service
)
# The user-facing readme, once the tree has one.
[ -f "$root/readme.txt" ] && expected+=(share/doc/nuvari/readme.txt)
missing=()
for f in "${expected[@]}"; do [ -e "$prefix/$f" ] || missing+=("$f"); done
icons=$(cd "$prefix/share/icons/hicolor" 2>/dev/null && find . -path '*/apps/nuvari.*' | sort | tr '\n' ' ')
[ -n "$icons" ] || missing+=("share/icons/hicolor/*/apps/nuvari.*")
if [ ${#missing[@]} -eq 0 ]; then
  pass "cmake --install layout (icons: $icons)"
else
  fail "cmake --install is missing: ${missing[*]}"
fi
[ -x "$prefix/bin/nuvari-launch" ] || fail "launcher is not executable"
# Each PNG sits in the folder of the size it really has (IHDR width, height).
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }
wrong=()
for png in "$prefix"/share/icons/hicolor/*/apps/nuvari.png; do
  [ -e "$png" ] || continue
  dir=$(basename "$(dirname "$(dirname "$png")")")
  [ "$(png_size "$png")" = "$dir" ] || wrong+=("$dir:$(png_size "$png")")
done
if [ -d "$root/resources/icons" ]; then   # the artwork has desktop icons: all of them
  for size in 16 32 48 64 128 256; do
    [ -e "$prefix/share/icons/hicolor/${size}x${size}/apps/nuvari.png" ] || wrong+=("${size}x${size}:missing")
  done
  [ -e "$prefix/share/icons/hicolor/scalable/apps/nuvari.svg" ] || wrong+=("scalable:missing")
fi
[ ${#wrong[@]} -eq 0 ] && pass "hicolor icons: sizes match their folders" || fail "hicolor icons: ${wrong[*]}"

# 2. Desktop entry and AppStream metainfo.
if desktop-file-validate "$prefix/share/applications/nuvari.desktop" >"$tmp/dfv.log" 2>&1 \
   && [ ! -s "$tmp/dfv.log" ]; then
  pass "desktop-file-validate nuvari.desktop"
else
  cat "$tmp/dfv.log" >&2; fail "desktop-file-validate nuvari.desktop"
fi
desktop_value() { sed -n "s/^$1=//p" "$prefix/share/applications/nuvari.desktop"; }
if [ "$(desktop_value Exec)" = "$prefix/bin/nuvari-launch" ] && [ "$(desktop_value Icon)" = nuvari ] \
   && [ "$(desktop_value Categories)" = "Network;" ]; then
  pass "desktop entry starts the installed launcher, icon nuvari, category Network"
else
  fail "desktop entry: Exec=$(desktop_value Exec) Icon=$(desktop_value Icon) Categories=$(desktop_value Categories)"
fi
if appstreamcli validate --no-net "$prefix/share/metainfo/org.example.nuvari.metainfo.xml" >"$tmp/as.log" 2>&1; then
  pass "appstreamcli validate --no-net org.example.nuvari.metainfo.xml"
else
  cat "$tmp/as.log" >&2; fail "appstreamcli validate"
fi
grep -qx '  <project_license>GPL-3.0-or-later</project_license>' \
  "$prefix/share/metainfo/org.example.nuvari.metainfo.xml" \
  && pass "metainfo: project_license GPL-3.0-or-later" || fail "metainfo lacks project_license GPL-3.0-or-later"
grep -q '<launchable type="desktop-id">nuvari.desktop</launchable>' \
  "$prefix/share/metainfo/org.example.nuvari.metainfo.xml" \
  && pass "metainfo launches nuvari.desktop" || fail "metainfo does not name nuvari.desktop"

# 2b. The licence: the full GPL-3 text at the top of the tree, and the
# installed copyright file in Debian's machine-readable format 1.0 (parsed
# strictly by python3-debian) naming it for every file.
if [ ! -f /usr/share/common-licenses/GPL-3 ] || cmp -s "$root/LICENSE" /usr/share/common-licenses/GPL-3; then
  pass "LICENSE is the GPL-3 text"
else
  fail "LICENSE is not the GPL-3 text of /usr/share/common-licenses/GPL-3"
fi
if /usr/bin/python3 - "$prefix/share/doc/nuvari/copyright" >"$tmp/copyright.log" 2>&1 <<'EOF_PY'
import sys
from debian.copyright import Copyright, FilesParagraph, LicenseParagraph
with open(sys.argv[1], encoding="utf-8") as f:
    c = Copyright(f, strict=True)
assert c.header.format == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/", c.header.format
files = c.find_files_paragraph("usr/bin/nuvari")
assert files is not None and files.license.synopsis == "GPL-3.0-or-later", "Files: * is not GPL-3.0-or-later"
assert files.copyright.strip(), "Files: * has no Copyright"
licences = [p for p in c.all_paragraphs() if isinstance(p, LicenseParagraph)]
assert any(p.license.synopsis == "GPL-3.0-or-later" and p.license.text.strip() for p in licences), \
    "no License paragraph with the GPL-3.0-or-later text"
EOF_PY
then
  pass "copyright: machine-readable format 1.0, GPL-3.0-or-later for every file"
else
  cat "$tmp/copyright.log" >&2; fail "copyright file"
fi

# 3. The launcher, with a stand-in program that reports where it runs.
stub=$tmp/stub
cp -a "$prefix" "$stub"
cat >"$stub/bin/nuvari" <<'EOF'
#!/bin/sh
echo "$(pwd) $(stat -c %a .) $(umask)"
EOF
launch() { env -i PATH=/usr/bin:/bin "$@" sh -c 'umask 022; exec "$0"' "$stub/bin/nuvari-launch"; }
# The launcher names the installed program; point this copy at the stand-in.
sed -i "s|$prefix/|$stub/|g" "$stub/bin/nuvari-launch"
check_launch() {  # expected-folder description env...
  local want=$1 what=$2; shift 2
  local got
  got=$(launch "$@" 2>&1) || true
  if [ "$got" = "$want 700 0077" ]; then pass "launcher: $what"; else fail "launcher: $what: got '$got', want '$want 700 0077'"; fi
}
check_launch "$tmp/xdg/nuvari" "XDG_CONFIG_HOME/nuvari, created 0700, files owner-only" \
  HOME="$tmp/home1" XDG_CONFIG_HOME="$tmp/xdg"
check_launch "$tmp/home2/.config/nuvari" "~/.config/nuvari without XDG_CONFIG_HOME" HOME="$tmp/home2"
check_launch "$tmp/home3/.config/nuvari" "relative XDG_CONFIG_HOME ignored" \
  HOME="$tmp/home3" XDG_CONFIG_HOME=relative/path
mkdir -p "$tmp/home4/.config/nuvari" && chmod 700 "$tmp/home4/.config/nuvari"
echo '[main]' >"$tmp/home4/.config/nuvari/nuvari.ini"
check_launch "$tmp/home4/.config/nuvari" "existing folder reused" HOME="$tmp/home4"
grep -qx '\[main\]' "$tmp/home4/.config/nuvari/nuvari.ini" \
  && pass "launcher: existing nuvari.ini left alone" || fail "launcher: existing nuvari.ini changed"
if [ -f "$stub/share/doc/nuvari/readme.txt" ]; then
  [ "$(readlink "$tmp/xdg/nuvari/readme.txt")" = "$stub/share/doc/nuvari/readme.txt" ] \
    && pass "launcher: readme.txt linked into the folder for the about view" \
    || fail "launcher: no readme.txt link in the folder"
fi
: >"$tmp/file-in-the-way"
if launch HOME="$tmp/none" XDG_CONFIG_HOME="$tmp/file-in-the-way" >/dev/null 2>&1; then
  fail "launcher: started although its folder could not be made"
else
  pass "launcher: stops when its folder cannot be made"
fi

# 4. systemd units (systemd-analyze checks keys, paths and the binary).
if command -v systemd-analyze >/dev/null; then
  if systemd-analyze verify "$prefix/lib/systemd/system/nuvari.service" >"$tmp/sa.log" 2>&1 \
     && ! grep -q 'nuvari' "$tmp/sa.log"; then
    pass "systemd-analyze verify (system unit)"
  else
    cat "$tmp/sa.log" >&2; fail "systemd-analyze verify (system unit)"
  fi
  mkdir -m 0700 "$tmp/xdg-runtime"
  if XDG_RUNTIME_DIR=$tmp/xdg-runtime HOME=$tmp/home1 \
       systemd-analyze --user verify "$prefix/lib/systemd/user/nuvari.service" >"$tmp/sau.log" 2>&1 \
     && ! grep -q 'nuvari' "$tmp/sau.log"; then
    pass "systemd-analyze --user verify (user unit)"
  else
    cat "$tmp/sau.log" >&2; fail "systemd-analyze --user verify (user unit)"
  fi
else
  echo "packaging: skip systemd-analyze is not installed; units not verified"
fi
unit=$prefix/lib/systemd/system/nuvari.service
before=$failures
for line in "ExecStart=$prefix/bin/nuvari" Environment=QT_QPA_PLATFORM=offscreen StateDirectory=nuvari \
            'WorkingDirectory=%S/nuvari' KillSignal=SIGTERM Restart=on-failure; do
  grep -qxF "$line" "$unit" || fail "system unit lacks $line"
done
[ "$failures" -eq "$before" ] \
  && pass "system unit runs offscreen in its state folder, SIGTERM, restart on failure"

# 4b. The system unit, played by hand: its ExecStart with its Environment=,
# WorkingDirectory= and UMask= in a scratch state folder, with auto start set;
# once it has checked (the web IP page is a closed local port, so nothing
# leaves the machine) it is stopped with the unit's KillSignal=, then started
# and stopped again. The settings must come through both runs intact.
svc=$tmp/svc
mkdir -p "$svc/state/nuvari" "$svc/runtime/nuvari" "$svc/cache/nuvari"
chmod 700 "$svc/state/nuvari" "$svc/runtime/nuvari"
expand() { sed "s|%S|$svc/state|g; s|%t|$svc/runtime|g; s|%C|$svc/cache|g"; }
unit_value() { sed -n "s/^$1=//p" "$unit" | expand; }
exec_start=$(unit_value ExecStart)
workdir=$(unit_value WorkingDirectory)
kill_signal=$(unit_value KillSignal)
unit_umask=$(unit_value UMask)
mapfile -t unit_env < <(unit_value Environment)
# Like DynamicUser=: an unprivileged user, HOME=/, owning only its own folders.
as_service_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$tmp"
  chown -R 65534:65534 "$svc"
  as_service_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
cat >"$workdir/nuvari.ini" <<'EOF_INI'
[main]
uselog=1
autostart=1
lastip=203.0.113.47
address=myhome.dyndns.example
username=demo
webip=http://127.0.0.1:9/
password=c2VjcmV0
[kept]
note=left alone
EOF_INI
[ ${#as_service_user[@]} -eq 0 ] || chown 65534:65534 "$workdir/nuvari.ini"
# The fixture lacks "background": the write at exit adds it, which shows the save.
{ cat "$workdir/nuvari.ini"; echo 'background=1'; } >"$tmp/expected.ini"
log_lines() { if [ -f "$workdir/activity.log" ]; then wc -l <"$workdir/activity.log"; else echo 0; fi; }
run_service() {  # run number
  (cd "$workdir" && umask "$unit_umask" \
     && exec "${as_service_user[@]}" env -i PATH=/usr/bin:/bin HOME=/ "${unit_env[@]}" $exec_start) \
    >"$tmp/service$1.log" 2>&1 &
  local pid=$! i lines
  # Each run logs its start and the outcome of its first check.
  for i in $(seq 400); do
    kill -0 "$pid" 2>/dev/null || break
    lines=$(log_lines)
    [ "$lines" -ge $((2 * $1)) ] && break
    sleep 0.05
  done
  kill -s "${kill_signal#SIG}" "$pid" 2>/dev/null || true
  for i in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
    fail "service run $1: still running 10 s after $kill_signal"; cat "$tmp/service$1.log" >&2; return
  fi
  local rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { fail "service run $1: exit status $rc"; cat "$tmp/service$1.log" >&2; return; }
  lines=$(log_lines)
  [ "$lines" -ge $((2 * $1)) ] \
    || { fail "service run $1: no check logged in activity.log"; cat "$workdir/activity.log" >&2; return; }
  if [ "$(sort "$workdir/nuvari.ini")" = "$(sort "$tmp/expected.ini")" ]; then
    pass "service run $1: checks offscreen in its state folder, $kill_signal saves the settings, status 0"
  else
    fail "service run $1: nuvari.ini not saved as expected"; diff "$tmp/expected.ini" "$workdir/nuvari.ini" >&2 || true
  fi
}
run_service 1
run_service 2
want_owner=$(id -u); [ ${#as_service_user[@]} -eq 0 ] || want_owner=65534
[ "$(stat -c '%a %u' "$workdir/activity.log")" = "600 $want_owner" ] \
  && pass "service: ran as uid $want_owner, activity.log created owner-only (UMask=$unit_umask)" \
  || fail "service: activity.log mode and owner $(stat -c '%a %u' "$workdir/activity.log")"

# 5. The Debian package, built from this build folder into a scratch folder.
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/deb") >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB"; exit 1; }
deb=$(find "$tmp/deb" -maxdepth 1 -name 'nuvari_*.deb' | head -n1)
[ -n "$deb" ] && pass "cpack -G DEB built $(basename "$deb")" || { fail "cpack made no nuvari_*.deb"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = nuvari ] || fail "Package: $(field Package)"
[ "$(field Section)" = net ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "Maintainer or Description empty"
depends=$(field Depends)
dep_names=$(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/[[:space:]]//g' | sort -u)
# Debian 13 names several runtime packages with a t64 suffix; Botan is 2 or 3,
# whichever the build found.
for p in libqt6widgets6 libqt6gui6 libqt6network6 libqt6dbus6 libqt6core6 libcurl4 ca-certificates fonts-dejavu-core; do
  echo "$dep_names" | grep -qxE "${p}(t64)?" || fail "Depends lacks $p ($depends)"
done
echo "$dep_names" | grep -qxE 'libbotan-[23]-[0-9]+' || fail "Depends lacks Botan ($depends)"
pass "dpkg-deb -I: Package nuvari, Section net, Depends: $depends"

# Every library the program links must come from a package it depends on,
# or from one that such a package itself depends on (libGL under Qt's GUI
# module, for builds that link it directly).
dpkg-deb -x "$deb" "$tmp/root"
indirect=$(for p in $dep_names; do dpkg-query -W -f='${Depends}\n' "$p" 2>/dev/null || true; done \
  | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/[[:space:]]//g' | sort -u)
unowned=()
while read -r soname; do
  owners=$(dpkg -S "*/$soname" 2>/dev/null | sed 's/:.*//; s/,/\n/g' | sed 's/[[:space:]]//g' | sort -u) || true
  ok=
  for o in $owners; do printf '%s\n%s\n' "$dep_names" "$indirect" | grep -qx "$o" && ok=1; done
  [ -n "$ok" ] || unowned+=("$soname(${owners//$'\n'/ })")
done < <(readelf -d "$tmp/root/usr/bin/nuvari" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ ${#unowned[@]} -eq 0 ]; then
  pass "every linked library comes from a declared dependency (or one of theirs)"
else
  fail "libraries from packages not in Depends: ${unowned[*]}"
fi

listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for f in "${expected[@]}"; do
  echo "$listing" | grep -qx "/usr/$f" || fail "package lacks /usr/$f"
done
echo "$listing" | grep -q '^/usr/share/icons/hicolor/.*/apps/nuvari\.\(png\|svg\)$' \
  || fail "package has no hicolor icon"
[ "$(sed -n 's/^Exec=//p' "$tmp/root/usr/share/applications/nuvari.desktop")" = /usr/bin/nuvari-launch ] \
  || fail "packaged desktop entry does not start /usr/bin/nuvari-launch"
grep -qxF 'ExecStart=/usr/bin/nuvari' "$tmp/root/usr/lib/systemd/system/nuvari.service" \
  || fail "packaged unit does not start /usr/bin/nuvari"
grep -qF "'/usr/bin/nuvari'" "$tmp/root/usr/bin/nuvari-launch" \
  || fail "packaged launcher does not start /usr/bin/nuvari"
if ! grep -rlF "$tmp" "$tmp/root" >/dev/null 2>&1 && ! grep -rlF "$build" "$tmp/root/usr/share" "$tmp/root/usr/lib" >/dev/null 2>&1; then
  pass "dpkg-deb -c / -x: files under /usr, no build or staging paths inside"
else
  fail "package files mention the build or staging folder"
fi
if appstreamcli validate-tree --no-net "$tmp/root" >"$tmp/vt.log" 2>&1; then
  pass "appstreamcli validate-tree on the unpacked package"
else
  cat "$tmp/vt.log" >&2; fail "appstreamcli validate-tree"
fi

# 6. Install into a throw-away dpkg root (its dependencies are not there, so
# they are reported and forced), then let apt resolve them against this system.
droot=$tmp/dpkg-root
mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
: >"$droot/var/lib/dpkg/status"
if dpkg --root="$droot" --force-depends --force-script-chrootless -i "$deb" >"$tmp/dpkg.log" 2>&1 \
   && dpkg --root="$droot" -s nuvari | grep -qx 'Status: install ok installed' \
   && [ -x "$droot/usr/bin/nuvari" ] && [ -x "$droot/usr/bin/nuvari-launch" ]; then
  pass "dpkg --root installs the package into a throw-away root ($(dpkg --root="$droot" -L nuvari | wc -l) paths)"
else
  cat "$tmp/dpkg.log" >&2; fail "dpkg --root install"
fi
if command -v apt-get >/dev/null; then
  if apt-get install --simulate "$deb" >"$tmp/apt.log" 2>&1; then
    pass "apt-get install --simulate resolves every dependency"
  else
    cat "$tmp/apt.log" >&2; fail "apt-get install --simulate"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "packaging: $failures check(s) failed" >&2
  exit 1
fi
echo "packaging: all checks passed"
