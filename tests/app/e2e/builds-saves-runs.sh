#!/usr/bin/env bash
# Builds a flow by hand (a flow contract, a Format Text node from the library, two connections dragged between
# connectors), saves it through the Save Flow As picker, runs it in the desktop with an input typed into the
# run window, and then runs the saved file with quorb: both give the same result.
# Usage: builds-saves-runs.sh QUORB_DESKTOP WORK_DIR QUORB
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_start_app
saved=$E2E_WORK/greet.quorbflow
shot=$E2E_WORK/screen.png
canvas=(220 108 700 440)   # the canvas above the run log, window-relative X Y W H

# The library tab of the side panel, then a flow contract: a flow input and a flow result.
e2e_click 102 124
e2e_click 109 182
rings_at_least() { e2e_shot "$shot"; [ "$(e2e_find_rings "$shot" "${canvas[@]}" | wc -l)" -ge "$1" ]; }
e2e_wait 10 "the flow contract's cards do not show up" rings_at_least 3

# Format Text from the library; its wizard asks for the template before the node is added.
e2e_click 111 395   # the second card of the second row
wizard=$(e2e_wait_app_window 10 '^Format Text$')
e2e_use_window "$wizard"
e2e_click $((E2E_W / 2)) 240
e2e_type 'Hello, {in1}!'
e2e_click $((E2E_W - 62)) $((E2E_H - 31))   # Add
e2e_use_window
e2e_wait_window_gone 10 '^Format Text$'
e2e_wait 10 "the Format Text card does not show up" rings_at_least 6

# The new card lands over the flow input's: move it down by its header, then click the empty canvas so no card
# is selected (a selected card's border is in the connectors' colour).
e2e_shot "$shot"
[ "$(e2e_pixel "$shot" 440 242)" = 171C29 ] || e2e_fail "no card header where the Format Text card should be"
e2e_drag 440 242 440 402
e2e_click 600 640
e2e_wait 10 "the moved card's connectors do not show up" rings_at_least 6

# The rings: the flow input's output and the flow result's input in the top row (the result's own output to
# their right), the format node's in1, in2 and result below.
mapfile -t rings < <(e2e_find_rings "$shot" "${canvas[@]}")
[ "${#rings[@]}" -eq 6 ] || e2e_fail "expected 6 connectors on the canvas, found ${#rings[@]}: ${rings[*]}"
read -r request_x request_y <<<"${rings[0]}"
read -r value_x value_y <<<"${rings[1]}"
read -r in1_x in1_y <<<"${rings[3]}"
read -r result_x result_y <<<"${rings[4]}"
[ "$request_y" -eq "$value_y" ] && [ "$in1_y" -eq "$result_y" ] && [ "$in1_y" -gt "$request_y" ] ||
  e2e_fail "the connectors are not where the cards were placed: ${rings[*]}"

# A connected connector is drawn filled.
filled() { e2e_pixel_is "$1" "$2" 4263FF; }
e2e_drag "$request_x" "$request_y" "$in1_x" "$in1_y"
e2e_wait 10 "dragging from the input's request to in1 made no connection" filled "$in1_x" "$in1_y"
e2e_drag "$result_x" "$result_y" "$value_x" "$value_y"
e2e_wait 10 "dragging from the format result to the flow result made no connection" filled "$value_x" "$value_y"
e2e_shot "$E2E_WORK/built.png"

# Ctrl+S on a new flow asks where to save it.
e2e_key ctrl+s
e2e_pick_file 'Save Flow As' greet.quorbflow
e2e_wait 10 "the flow was not written to $saved" test -s "$saved"
e2e_wait 10 "the window's title does not name the saved file" e2e_app_window '^greet\.quorbflow — Quorb$' >/dev/null

# Run it in the desktop: the run window asks for the flow input, typed as JSON.
e2e_click 43 87
inputs=$(e2e_wait_app_window 10 '^Run flow$')
e2e_use_window "$inputs"
e2e_click $((E2E_W - 150)) 98
e2e_type '"Ada"'
e2e_click $((E2E_W - 57)) $((E2E_H - 30))   # Run
e2e_use_window
e2e_wait_window_gone 10 '^Run flow$'
# The last card's border turns green when the run has succeeded.
e2e_wait 20 "the flow result's card does not show success" \
  e2e_colour_in 4CAF50 $((value_x - 14)) $((value_y - 2)) 6 5
e2e_shot "$E2E_WORK/ran.png"

# What the desktop showed: the run log, through its Copy button, names the three nodes' completions and the
# run's success; the flow result's official result is copied from its text box in the inspector.
copy_log() {
  e2e_click 1116 560   # the run log's Copy (the log opened when the run started)
  log=$(e2e_clipboard)
  grep -q 'graph completed: success' <<<"$log"
}
e2e_wait 10 "the run log does not show the run's success" copy_log
[ "$(grep -c ' completed (' <<<"$log")" -eq 3 ] || e2e_fail "the run log does not show three node completions: $log"
e2e_click $((value_x + 40)) $((value_y - 23))   # select the flow result by its header
e2e_wait 10 "the inspector shows no official result" e2e_read_official "$shot"
echo "desktop result: $official"

# The saved file through the runner, with the same input.
runner=$(printf '{"request": "Ada"}' | "$E2E_QUORB" run "$saved" --output-format json) ||
  e2e_fail "quorb run failed on the saved flow: $runner"
echo "quorb result:   $runner"
same=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1]) == json.loads(sys.argv[2]) == {"value": "Hello, Ada!"})' \
  "$official" "$runner")
[ "$same" = True ] || e2e_fail "the desktop showed $official, quorb gave $runner (both should be {\"value\": \"Hello, Ada!\"})"

e2e_close_window
e2e_wait_exit 20
e2e_check_clean_exit
echo "the flow built, saved and run in the desktop gives what quorb gives"
