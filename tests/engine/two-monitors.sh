#!/usr/bin/env bash
# Runs the engine's two-monitor cases on two monitors side by side: Xephyr
# with two Xinerama screens inside a private Xvfb, and a Wine prefix of its
# own with RandR off (so Wine takes the monitors from Xinerama). The prefix
# is kept under the build folder and reused.
#   two-monitors.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?build folder}
source=${2:?source folder}

export WINEPREFIX="$build/wineprefix-two-monitors" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

pids=()
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

exec 3< <(Xvfb -displayfd 1 -screen 0 2200x900x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 20 outer <&3 || { echo "two-monitors: Xvfb did not start" >&2; exit 1; }
exec 4< <(DISPLAY=":$outer" Xephyr -displayfd 1 +xinerama -screen 1024x768+0+0 -screen 1024x768+1030+0 \
  -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 20 inner <&4 || { echo "two-monitors: Xephyr did not start" >&2; exit 1; }
export DISPLAY=":$inner"

"$source/scripts/wine-prefix" "$WINEPREFIX" "$build/wine" >/dev/null
wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /d N /f </dev/null >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
wineboot </dev/null >/dev/null 2>&1 || true

cd "$build/tests"
# A skip here would mean Wine still saw one monitor: that is a failure.
output=$(wine ./engine_tests.exe --gtest_filter='TwoMonitors.*' 2>&1) || { echo "$output"; exit 1; }
echo "$output"
if grep -q SKIPPED <<<"$output" || ! grep -q '\[  PASSED  \] 1 test' <<<"$output"; then
  echo "two-monitors: the cases did not run on two monitors" >&2
  exit 1
fi
