#!/usr/bin/env bash
# Ends the real quorb-desktop with signals while a flow's long command is running, as a logout or Ctrl+C in a
# terminal does: the first signal stops the run, whose child then ends, and the application exits with
# 128 + the signal after its last log entry, asking nothing; when stopping takes long, a second signal ends
# every child at once and exits.
# Usage: terminate-while-running.sh QUORB_DESKTOP WORK_DIR [QUORB]   (screenshots and logs stay in WORK_DIR)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

project=$E2E_WORK/project
mkdir -p "$project"
holder_pid_file=$E2E_WORK/holder.pid
# One shell.run node that sleeps for five minutes; with a holder, its shell first starts a helper in a session
# of its own that keeps the node's output open for a minute, so stopping the run waits that long. The helper
# is not part of the run's process tree; this script ends it itself.
write_flow() {
  local file=$1 name=$2 holder=$3 args='exec sleep 300'
  [ "$holder" = yes ] && args="(setsid sh -c 'echo \$\$ > \"$holder_pid_file\"; exec sleep 60' &); exec sleep 300"
  cat >"$file" <<FLOW
schemaVersion: "0.1"
id: f_$name
name: $name
createdAt: "2026-01-01T00:00:00+00:00"
modifiedAt: "2026-01-01T00:00:00+00:00"
nodes:
  - id: wait
    typeId: shell.run
    parameters:
      command: sh
      args: |
        -c
        $args
connections: []
FLOW
}
end_holder() {
  local p
  p=$(cat "$holder_pid_file" 2>/dev/null || true)
  [ -n "$p" ] && kill "$p" 2>/dev/null || true
}
trap 'end_holder; e2e_teardown' EXIT

# The app's process tree, one "pid command line" line per process below it.
tree() {
  ps -eo pid=,ppid=,args= | awk -v root="$E2E_APP_PID" '
    { pid[NR] = $1; ppid[NR] = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); args[NR] = $0 }
    END {
      inside[root] = 1
      do {
        grew = 0
        for (i = 1; i <= NR; i++) {
          if (!(pid[i] in inside) && (ppid[i] in inside)) { inside[pid[i]] = 1; print pid[i], args[i]; grew = 1 }
        }
      } while (grew)
    }'
}
# Running once the shell has made way for the sleep: the sleep is then the only process under the app.
running() { [[ "$(tree)" =~ ^[0-9]+\ sleep\ 300$ ]]; }
logged() { grep -qF "$1" "$E2E_OUT"; }

# Starts the app, opens FLOW through the picker and runs it with the toolbar's Run button; sets sleep_pid.
start_and_run() {
  local flow=$1 title=$2 shot run run_x run_y picker
  e2e_start_app
  e2e_key ctrl+o
  picker=$(e2e_wait_app_window 10 '^Open Flow$')
  e2e_wait 10 "the file picker did not get the focus" e2e_focus "$picker"
  e2e_type "$flow"
  e2e_key Return
  e2e_wait_window_gone 10 '^Open Flow$'
  E2E_WINDOW=$(e2e_wait_app_window 10 "^$title.*Quorb\$")
  e2e_use_window
  e2e_wait 10 "the main window did not get the focus" e2e_focus "$E2E_WINDOW"
  shot=$E2E_WORK/opened-$E2E_RUN.png
  e2e_shot "$shot"
  run=$(e2e_find_colour "$shot" 4263FF 0 40 400 80 | sed -n 1p)
  [ -n "$run" ] || e2e_fail "no Run button in the toolbar (see $shot)"
  read -r run_x run_y <<<"$run"
  e2e_click $((run_x + 4)) $((run_y + 4))
  e2e_wait 20 "the run did not start its sleep" running
  sleep_pid=$(tree | awk '{ print $1 }')
}

# Ends with the last log entry in the log's own layout, for CODE.
check_exit_entry() {
  local code=$1 last
  [ "$E2E_EXIT_CODE" -eq "$code" ] || e2e_fail "exit code $E2E_EXIT_CODE, not $code"
  last=$(tail -n 1 "$E2E_OUT")
  case "$last" in
    \[[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\ INF\]\ quorb-desktop\ exiting\ with\ code\ $code) ;;
    *) e2e_fail "the log does not end with the exit entry: '$last'" ;;
  esac
  # A child killed just before the exit may still wait to be reaped by init: dead all the same.
  if alive "$sleep_pid"; then e2e_fail "the run's sleep ($sleep_pid) outlived the application"; fi
}
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ "$state" != Z* ]]
}

# One termination: the run stops, the app exits by itself, with 143.
write_flow "$project/term.quorbflow" Term no
start_and_run "$project/term.quorbflow" Term
kill -TERM "$E2E_APP_PID"
e2e_wait_exit 30
logged "received SIGTERM; stopping every run and exiting" || e2e_fail "no entry for the signal"
check_exit_entry 143

# A stop that waits for the helper's output: the second signal ends everything at once, with 130.
write_flow "$project/held.quorbflow" Held yes
start_and_run "$project/held.quorbflow" Held
e2e_wait 10 "the helper did not start" test -s "$holder_pid_file"
kill -TERM "$E2E_APP_PID"
e2e_wait 10 "the first signal was not taken" logged "received SIGTERM; stopping every run and exiting"
kill -INT "$E2E_APP_PID"
e2e_wait_exit 30
logged "received SIGINT again; ending every child process and exiting now" || e2e_fail "no entry for the second signal"
check_exit_entry 130
end_holder
echo "quorb-desktop stopped its run on SIGTERM and exited with 143, and ended everything at once on a second signal"
