#!/usr/bin/env bash
# Starts the real quorb-desktop, waits for its main window, photographs it, closes it as a user would and
# checks the exit code, the log and stderr.
# Usage: desktop-starts.sh QUORB_DESKTOP WORK_DIR   (the screenshot and logs stay in WORK_DIR)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_start_app

# The first frame reaches the screen a little after the map: wait until the window is more than one colour.
shot=$E2E_WORK/window.png
painted() { import -window "$E2E_WINDOW" "$shot" && [ "$(convert "$shot" -format '%k' info:)" -gt 1 ]; }
e2e_wait 10 "the window stays blank" painted
# Its background is the dark one, not a blank frame.
centre=$(convert "$shot" -gravity center -crop 1x1+0+0 +repage -format '%[hex:p{0,0}]' info:)
[ "${centre:0:6}" = "080A10" ] || e2e_fail "the window's background is #$centre, not #080A10"

e2e_close_window
e2e_wait_exit 20
e2e_check_clean_exit
echo "quorb-desktop showed its window and closed cleanly"
