#!/usr/bin/env bash
# Quits the real quorb-desktop while a flow's long command is running: the window asks whether to stop the
# run, shows the waiting window while the run stops, then exits cleanly, and no process the run started
# outlives it.
# Usage: quit-while-running.sh QUORB_DESKTOP WORK_DIR [QUORB]   (screenshots and logs stay in WORK_DIR)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# The flow: one shell.run node that sleeps for five minutes. Before that, its shell starts a helper in a
# session of its own that keeps the node's output open for a while: the stop then waits for the output to
# end, long enough for the waiting window to be seen. The helper is not part of the run's process tree, and
# this script ends it itself.
project=$E2E_WORK/project
mkdir -p "$project"
holder_pid_file=$E2E_WORK/holder.pid
flow=$project/wait.quorbflow
cat >"$flow" <<EOF
schemaVersion: "0.1"
id: f_wait
name: Wait
createdAt: "2026-01-01T00:00:00+00:00"
modifiedAt: "2026-01-01T00:00:00+00:00"
nodes:
  - id: wait
    typeId: shell.run
    parameters:
      command: sh
      args: |
        -c
        (setsid sh -c 'echo \$\$ > "$holder_pid_file"; exec sleep 60' &); exec sleep 300
connections: []
EOF
end_holder() {
  local p
  p=$(cat "$holder_pid_file" 2>/dev/null || true)
  [ -n "$p" ] && kill "$p" 2>/dev/null || true
}
trap 'end_holder; e2e_teardown' EXIT

e2e_start_app

# Open it as a person does: Ctrl+O, the file's full path typed into the picker, Enter.
e2e_key ctrl+o
picker=$(e2e_wait_app_window 10 '^Open Flow$')
e2e_wait 10 "the file picker did not get the focus" e2e_focus "$picker"
e2e_type "$flow"
e2e_key Return
e2e_wait_window_gone 10 '^Open Flow$'
E2E_WINDOW=$(e2e_wait_app_window 10 '^Wait.*Quorb$')
e2e_use_window

# Run it with the toolbar's Run button: the first accent-coloured pixel in the toolbar row.
e2e_wait 10 "the main window did not get the focus" e2e_focus "$E2E_WINDOW"
shot=$E2E_WORK/opened.png
e2e_shot "$shot"
run=$(e2e_find_colour "$shot" 4263FF 0 40 400 80 | sed -n 1p)
[ -n "$run" ] || e2e_fail "no Run button in the toolbar (see $shot)"
read -r run_x run_y <<<"$run"
e2e_click $((run_x + 4)) $((run_y + 4))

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
# Running once the helper has started and left the tree, and the shell has made way for the sleep: the sleep
# is then the only process under the app.
running() {
  local t
  t=$(tree)
  [ -s "$holder_pid_file" ] && [[ "$t" =~ ^[0-9]+\ sleep\ 300$ ]]
}
e2e_wait 20 "the run did not start its sleep" running
tree >"$E2E_WORK/tree.txt"
sleep_pid=$(awk '{ print $1 }' "$E2E_WORK/tree.txt")

# Quit as a person does. The window asks first; Enter takes its default answer, "Stop".
e2e_close_window
question=$(e2e_wait_app_window 10 '^Run in progress$')
e2e_wait 10 "the question did not get the focus" e2e_focus "$question"
e2e_shot "$E2E_WORK/question.png"
e2e_key Return

# The waiting window shows while the run stops, then the application ends by itself.
stopping=$(e2e_wait_app_window 10 '^Stopping runs$')
e2e_shot "$E2E_WORK/stopping.png"
e2e_wait_exit 30
e2e_check_clean_exit

# Nothing the run started survives the application.
if kill -0 "$sleep_pid" 2>/dev/null; then e2e_fail "the run's sleep ($sleep_pid) outlived the application"; fi
echo "quorb-desktop asked, showed the waiting window ($stopping), stopped the run and exited cleanly"
