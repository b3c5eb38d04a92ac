#!/usr/bin/env bash
# Starts the real quorb-desktop under Xvfb with a small window manager in a private D-Bus session, waits for
# its main window, photographs it, closes it as a user would and checks the exit code, the log and stderr.
# Usage: desktop-starts.sh QUORB_DESKTOP WORK_DIR   (the screenshot and logs stay in WORK_DIR)
set -euo pipefail
app=$1
work=$2

if [ -z "${QUORB_E2E_SESSION:-}" ]; then
  for tool in dbus-run-session xvfb-run openbox xdotool xprop import convert; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)"; exit 1; }
  done
  rm -rf "$work" && mkdir -p "$work"
  exec env QUORB_E2E_SESSION=1 dbus-run-session -- \
    xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- stdout"; cat "$work/out.log" 2>/dev/null || true
  echo "--- stderr"; cat "$work/err.log" 2>/dev/null || true
  exit 1
}

# The window manager must own the screen before the window maps, or the map request can be lost.
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

mkdir -m 700 -p "$work/runtime"
env -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" "$app" >"$work/out.log" 2>"$work/err.log" &
app_pid=$!
pids+=("$app_pid")

window=""
for _ in $(seq 1 200); do
  kill -0 "$app_pid" 2>/dev/null || fail "quorb-desktop ended before showing a window"
  for w in $(xdotool search --onlyvisible --name 'Quorb$' 2>/dev/null || true); do
    if [ "$(xdotool getwindowpid "$w" 2>/dev/null || true)" = "$app_pid" ]; then window=$w; fi
  done
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no visible window whose title ends in 'Quorb' within 20 s"

# Let the first frame reach the screen, then photograph the window: it is the dark background with the
# canvas, not a blank frame.
sleep 0.5
import -window "$window" "$work/window.png"
colours=$(convert "$work/window.png" -format '%k' info:)
[ "$colours" -gt 1 ] || fail "the window is blank ($colours colour)"
centre=$(convert "$work/window.png" -gravity center -crop 1x1+0+0 +repage -format '%[hex:p{0,0}]' info:)
[ "${centre:0:6}" = "080A10" ] || fail "the window's background is #$centre, not #080A10"

# Close it as a user would: the window manager's close key sends the window a delete request.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
code=""
for _ in $(seq 1 200); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    set +e; wait "$app_pid"; code=$?; set -e
    break
  fi
  sleep 0.1
done
[ -n "$code" ] || fail "quorb-desktop still runs 20 s after its window was closed"
[ "$code" -eq 0 ] || fail "exit code $code"

# The log is flushed at the end: its last line is the exit entry, in the log's own layout.
last=$(tail -n 1 "$work/out.log")
case "$last" in
  \[[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\ INF\]\ quorb-desktop\ exiting\ with\ code\ 0) ;;
  *) fail "the log does not end with the exit entry: '$last'" ;;
esac
if grep -qE 'Sanitizer|runtime error:' "$work/err.log"; then fail "sanitizer report on stderr"; fi
echo "quorb-desktop showed its window and closed cleanly"
