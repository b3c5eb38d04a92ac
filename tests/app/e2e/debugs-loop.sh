#!/usr/bin/env bash
# Debugs the loop example: a breakpoint set by clicking the loop body's breakpoint gutter, a run that pauses
# there (the toolbar shows Continue, Step and Abort, the card's border turns to the paused colour), a step,
# continuing to the end, and then what the run showed: its log, the official result (the same as quorb's for
# the file), and the body's output window.
# Usage: debugs-loop.sh QUORB_DESKTOP WORK_DIR QUORB
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
cp "$(dirname "$0")/../../../examples/loop.quorbflow" "$E2E_WORK/loop.quorbflow"
e2e_start_app
shot=$E2E_WORK/screen.png
canvas=(220 108 700 438)

e2e_key ctrl+o
e2e_pick_file 'Open Flow' loop.quorbflow
e2e_wait 10 "the window's title does not name the example" e2e_app_window '^Loop — Quorb$' >/dev/null
three_cards() { e2e_shot "$shot"; [ "$(e2e_find_card_headers "$shot" "${canvas[@]}" | wc -l)" -ge 3 ]; }
e2e_wait 10 "the example's cards do not show up" three_cards

# Pan the canvas with the middle button, 400 px to the left: the loop, its body and the flow result come
# into view (the input and the seed leave it).
e2e_move 850 450
xdotool mousedown 2
for ((i = 1; i <= 10; i++)); do e2e_move $((850 - i * 40)) 450; sleep 0.02; done
xdotool mouseup 2
panned() {
  e2e_shot "$shot"
  mapfile -t cards < <(e2e_find_card_headers "$shot" "${canvas[@]}" | sort -k1,1n -k2,2n)
  [ "${#cards[@]}" -eq 3 ] && [ "${cards[1]%% *}" = "${cards[2]%% *}" ]
}
e2e_wait 10 "after panning, the loop, the body and the result are not in view" panned
read -r body_left body_top _ <<<"${cards[1]}"

# The breakpoint: a click in the body's gutter shows the red mark there.
e2e_click $((body_left + 5)) $((body_top + 10))
e2e_wait 10 "no breakpoint mark in the body's gutter" e2e_colour_in E51400 "$body_left" "$body_top" 14 24

e2e_click 43 87   # Run
inputs=$(e2e_wait_app_window 10 '^Run flow$')
e2e_use_window "$inputs"
e2e_click $((E2E_W - 57)) $((E2E_H - 30))
e2e_use_window
e2e_wait_window_gone 10 '^Run flow$'

# Paused: three buttons in the toolbar after the separator, and the body's border in the paused colour.
debug_buttons() { [ "$(e2e_find_colour "$1" 131824 350 80 240 1 | wc -l)" -ge 150 ]; }
paused() { e2e_shot "$shot"; debug_buttons "$shot"; }
paused_at_body() { paused && [ "$(e2e_pixel "$shot" $((body_left - 1)) $((body_top + 3)))" = 2196F3 ]; }
e2e_wait 20 "the run did not pause at the body's breakpoint" paused_at_body
cp "$shot" "$E2E_WORK/paused.png"

# Step: the body runs once and the run pauses at the body's next pass. The card shows the pause again (not
# the success of the pass before it), and the log ends with the pause, after the events that led to it.
e2e_click 477 87
copy_log() {
  e2e_click 1116 560   # the run log's Copy
  log=$(e2e_clipboard)
  [ "$(grep -c 'paused at breakpoint on body' <<<"$log")" -ge "$1" ]
}
paused_again() {
  local pass=$1
  e2e_wait 10 "no pause at the body's pass $pass" copy_log "$pass"
  e2e_wait 10 "the body's card does not show the pause at its pass $pass" paused_at_body
  [ "$(grep -c 'node body completed' <<<"$log")" -eq $((pass - 1)) ] ||
    e2e_fail "at the body's pass $pass the log does not hold its $((pass - 1)) completions: $log"
  [[ "$(tail -n 1 <<<"$log")" == *'paused at breakpoint on body' ]] ||
    e2e_fail "at the body's pass $pass the log does not end with the pause: $log"
}
paused_again 2

# Continue: the breakpoint holds the run at the third pass once more, then it runs to the end.
e2e_click 397 87
paused_again 3
e2e_click 397 87
finished() { copy_log 3 && grep -q 'graph completed: success' <<<"$log"; }
e2e_wait 20 "the run did not complete after the last Continue" finished
e2e_shot "$shot"
! debug_buttons "$shot" || e2e_fail "Continue, Step and Abort are still in the toolbar after the run"
[ "$(grep -c 'paused at breakpoint on body' <<<"$log")" -eq 3 ] ||
  e2e_fail "expected three pauses at the body, the log says: $log"
grep -q 'node loop: 3/3' <<<"$log" || e2e_fail "the loop did not report its third pass: $log"

# The official result, from the inspector with the body selected, is what quorb gives for the file.
e2e_click $((body_left + 60)) $((body_top + 10))
e2e_wait 10 "the inspector shows no official result" e2e_read_official "$shot"
runner=$("$E2E_QUORB" run "$E2E_WORK/loop.quorbflow" --output-format json </dev/null) ||
  e2e_fail "quorb run failed on the example: $runner"
same=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1]) == json.loads(sys.argv[2]) == {"shout": "Go!!!"})' \
  "$official" "$runner")
[ "$same" = True ] || e2e_fail "the desktop showed $official, quorb gave $runner (both should be {\"shout\": \"Go!!!\"})"

# The body's output window opens from the inspector's View output and closes again.
e2e_click 1144 166
output=$(e2e_wait_app_window 10 '^Output — Concatenate Text$')
e2e_shot "$E2E_WORK/output-window.png"
e2e_wait 10 "the output window did not get the focus" e2e_focus "$output"
e2e_key alt+F4
e2e_wait_window_gone 10 '^Output — Concatenate Text$'

e2e_close_window
e2e_wait_exit 20
e2e_check_clean_exit
echo "the loop paused at its body three times, stepped, continued and gave what quorb gives"
