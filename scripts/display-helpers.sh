# Sourced by the screenshot scripts: what they need built and a prefix of
# their own, a private display on a free number and waits for windows to
# appear instead of fixed sleeps.
#   build_targets TARGET...      installs what is missing, builds those targets
#                                of the test preset and the stand-ins
#   prepare_prefix DIR           a Wine prefix with the stand-ins registered at
#                                DIR, copied from build/test/screenshot-prefix
#                                (made or brought up to date first), so neither
#                                that one nor the test prefix changes
#   start_display WIDTHxHEIGHT   starts Xvfb, exports DISPLAY, sets display_pid
#   wait_for_window SECONDS XDOTOOL-SEARCH-ARGS...
#                                prints the first visible match's id, or fails
#                                once SECONDS have passed without one

display_pid=""

start_display() {
  local fifo display
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # Xvfb takes the first free number itself and writes it to the pipe.
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  display_pid=$!
  if ! read -r -t 20 display <"$fifo"; then
    rm -f "$fifo"
    echo "display: Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$display"
}

wait_for_window() {
  local seconds=$1 found
  shift
  local deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if found=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n 1) && [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

build_targets() {
  "$root/scripts/bootstrap"
  cmake --preset test >/dev/null
  cmake --build --preset test --target standins "$@"
}

prepare_prefix() {
  local cache="$root/build/test/screenshot-prefix"
  "$root/scripts/wine-prefix" "$cache" "$root/build/test/wine" >/dev/null
  cp -a "$cache" "$1"
}
