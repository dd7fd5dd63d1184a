#!/usr/bin/env bash
# The program with a StatusNotifier tray: test_tray_sni brings the session
# bus and its stand-ins; this gives it an X server with a window manager.
set -euo pipefail
. "$(dirname "$0")/x11lib.sh"
[ -x "${NUVARI_SNI_TEST:-}" ] || x11_fail "NUVARI_SNI_TEST does not name the built test"
x11_start
rc=0
"$NUVARI_SNI_TEST" || rc=$?
exit $rc
