#!/usr/bin/env bash
# Runs test cases of EXE in a second Wine prefix that reports Windows 10 build
# BUILD. The prefix shares drive C with the test prefix but has registries of
# its own and its own wineserver, so nothing else sees the older build.
#   old-build.sh EXE BUILD FILTER
set -euo pipefail
exe=$1 build=$2 filter=$3
source_prefix=${WINEPREFIX:?the test prefix}
prefix=$(dirname "$exe")/old-build-prefix-$$
cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

mkdir -p "$prefix/dosdevices"
cp "$source_prefix"/*.reg "$source_prefix/.update-timestamp" "$prefix/"
ln -s "$source_prefix/drive_c" "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"
sed -i -e "s/^\"CurrentBuild\"=\".*\"/\"CurrentBuild\"=\"$build\"/" \
       -e "s/^\"CurrentBuildNumber\"=\".*\"/\"CurrentBuildNumber\"=\"$build\"/" "$prefix/system.reg"

MISTPANE_EXPECT_BUILD=$build WINEPREFIX=$prefix wine "$exe" --gtest_filter="$filter" </dev/null
