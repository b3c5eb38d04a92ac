#!/usr/bin/env bash
# Starts the real quorb-desktop where no session bus can be found (no address, no runtime folder), as on a
# bare X server: its window shows, it closes cleanly, and it leaves nothing running behind it (no bus started
# for the display on its behalf).
# Usage: starts-without-session-bus.sh QUORB_DESKTOP WORK_DIR   (logs stay in WORK_DIR)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# Everything the application starts inherits this mark, so what outlives it can be found.
mark="QUORB_E2E_NO_BUS=$$"
export "${mark?}"
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
e2e_start_app
e2e_close_window
e2e_wait_exit 20
e2e_check_clean_exit

# The processes (other than this script and its helpers) whose environment holds the mark.
marked() {
  local p
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" = "$$" ] && continue
    if tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qx "$mark"; then
      case "$(cat "/proc/$p/comm" 2>/dev/null)" in bash | tr | grep | cat | sleep) ;; *) echo "$p $(cat "/proc/$p/comm")" ;; esac
    fi
  done
}
left=$(marked)
if [ -n "$left" ]; then
  # Ended here, so a failing run leaves nothing either.
  for p in $(awk '{ print $1 }' <<<"$left"); do kill "$p" 2>/dev/null || true; done
  e2e_fail "left running after the application ended: $left"
fi
echo "quorb-desktop started without a session bus, closed cleanly and left nothing running"
