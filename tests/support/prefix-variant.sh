#!/bin/sh
# Runs some cases of PROGRAM in a copy of the test prefix that differs in one
# way, for situations a test cannot set up in the shared prefix without
# disturbing the tests that run beside it:
#   older-build     Windows reports build 16299
#   windows11-build Windows reports build 22621 (Windows 11 22H2)
#   no-text-editor  no handler for plain-text files is registered
#   prefix-variant.sh VARIANT PROGRAM GTEST_FILTER   (WINEPREFIX: the test prefix)
set -eu
variant=$1 program=$2 filter=$3
prefix=${WINEPREFIX:?}
# One copy per run, so cases of the same variant can run side by side.
copy="$prefix-$variant-$$"

rm -rf "$copy"
mkdir -p "$copy"
# Registry and prefix state are copied; the large drive_c is hard-linked:
# Wine only adds files there during this run. The tests running beside this
# one make and remove folders in the shared drive_c while it is copied, so a
# copy that lost a file on the way is made again.
cp -a "$prefix"/*.reg "$prefix"/.update-timestamp "$prefix"/dosdevices "$copy"/
attempt=1
until cp -al "$prefix"/drive_c "$copy"/ 2>/dev/null; do
  if [ $attempt -ge 5 ]; then
    echo "prefix-variant: could not copy $prefix/drive_c" >&2
    exit 1
  fi
  attempt=$((attempt + 1))
  rm -rf "$copy"/drive_c
  sleep 0.2
done

export WINEPREFIX="$copy"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$copy"
}
trap cleanup EXIT

reg() { wine reg "$@" /f </dev/null >/dev/null 2>&1; }
case $variant in
  older-build)
    key='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
    reg add "$key" /v CurrentBuild /d 16299
    reg add "$key" /v CurrentBuildNumber /d 16299
    export MISTPANE_EXPECTED_BUILD=16299
    ;;
  windows11-build)
    key='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
    reg add "$key" /v CurrentBuild /d 22621
    reg add "$key" /v CurrentBuildNumber /d 22621
    export MISTPANE_EXPECTED_BUILD=22621
    ;;
  no-text-editor)
    reg delete 'HKCR\txtfile'
    export MISTPANE_NO_TEXT_EDITOR=1
    ;;
  *)
    echo "prefix-variant: unknown variant $variant" >&2
    exit 2
    ;;
esac
wine "$program" --gtest_filter="$filter" </dev/null
