#!/usr/bin/env bash
# Runs one test command on a display of two side-by-side screens: Xephyr with
# two Xinerama screens inside a private Xvfb, in a Wine prefix of its own with
# Wine's RandR off, so that Wine reads the monitors from Xinerama. The prefix
# is kept in the build folder and reused; its wineserver, Xephyr and Xvfb are
# ours and are stopped at the end. The command runs in BUILD_DIR/tests.
#   two-monitors.sh SOURCE_DIR BUILD_DIR PREFIX_NAME COMMAND...
# Each caller names its own prefix: two of them may run at once, and one
# wineserver -k would end the other's programs.
set -euo pipefail

usage="usage: two-monitors.sh SOURCE_DIR BUILD_DIR PREFIX_NAME COMMAND..."
root=${1:?$usage}
build=${2:?$usage}
prefix="$build/${3:?$usage}"
shift 3
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

servers=()
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

exec 3< <(Xvfb -displayfd 1 -screen 0 2200x900x24 -nolisten tcp 2>/dev/null)
servers+=($!)
read -r -t 20 outer <&3 || { echo "two-monitors: Xvfb did not start" >&2; exit 1; }
exec 4< <(DISPLAY=":$outer" Xephyr -displayfd 1 +xinerama -screen 1024x768+0+0 -screen 1024x768+1030+0 \
  -nolisten tcp 2>/dev/null)
servers+=($!)
read -r -t 20 inner <&4 || { echo "two-monitors: Xephyr did not start" >&2; exit 1; }
export DISPLAY=":$inner"

"$root/scripts/wine-prefix" "$prefix" "$build/wine" >/dev/null
wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /d N /f </dev/null >/dev/null 2>&1
# The driver setting is read when the server and the desktop start.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
wineboot </dev/null >/dev/null 2>&1 || true

cd "$build/tests"
"$@" </dev/null
