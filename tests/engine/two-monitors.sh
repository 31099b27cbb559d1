#!/usr/bin/env bash
# The engine's two-monitor cases, run on two screens by the shared runner.
#   two-monitors.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?build folder}
source=${2:?source folder}

# A skip here would mean Wine still saw one monitor: that is a failure.
output=$(bash "$source/tests/support/two-monitors.sh" "$source" "$build" wineprefix-two-monitors \
  wine ./engine_tests.exe --gtest_filter='TwoMonitors.*' 2>&1) || { echo "$output"; exit 1; }
echo "$output"
if grep -q SKIPPED <<<"$output" || ! grep -q '\[  PASSED  \]' <<<"$output"; then
  echo "two-monitors: the cases did not run on two monitors" >&2
  exit 1
fi
