# Sourced by the screenshot scripts: a private display on a free number and
# waits for windows to appear instead of fixed sleeps.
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
