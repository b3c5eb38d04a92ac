#!/usr/bin/env bash
# Edits a node's template in its wizard (a double-click on the card), undoes it with Ctrl+Z and redoes it from
# the Edit menu, reading the flow's source in the Code view after each step; then closes the window with the
# change unsaved and answers the prompt: Cancel keeps the window, Discard closes without writing, and, in a
# second start, Save writes the file, which quorb then runs with the new template.
# Usage: edits-undoes-closes.sh QUORB_DESKTOP WORK_DIR QUORB
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
flow=$E2E_WORK/hello.quorbflow
cp "$(dirname "$0")/../../../examples/hello.quorbflow" "$flow"
cp "$flow" "$E2E_WORK/original.quorbflow"
old_template='template: "{{var.GREETING}}, {in1}!"'
new_template='template: "Hi, {in1}?"'
shot=$E2E_WORK/screen.png

open_hello() {
  e2e_start_app
  e2e_key ctrl+o
  e2e_pick_file 'Open Flow' hello.quorbflow
  e2e_wait 10 "the window's title does not name the flow" e2e_app_window '^Hello — Quorb$' >/dev/null
}

# The three cards from left to right: the flow input, the greeting's Format Text, the flow result.
edit_template() {
  three_cards() { e2e_shot "$shot"; [ "$(e2e_find_card_headers "$shot" 220 108 700 638 | wc -l)" -eq 3 ]; }
  e2e_wait 10 "the flow's three cards do not show up" three_cards
  local left top
  read -r left top _ < <(e2e_find_card_headers "$shot" 220 108 700 638 | sort -k1,1n | sed -n 2p)
  e2e_double_click $((left + 90)) $((top + 8))
  local wizard
  wizard=$(e2e_wait_app_window 10 '^Format Text$')
  e2e_use_window "$wizard"
  e2e_click $((E2E_W / 2)) 240
  e2e_key ctrl+a
  e2e_type 'Hi, {in1}?'
  e2e_click $((E2E_W - 62)) $((E2E_H - 31))   # Save
  e2e_use_window
  e2e_wait_window_gone 10 '^Format Text$'
  e2e_wait 10 "the title does not mark the flow as changed" e2e_app_window '^Hello\* — Quorb$' >/dev/null
}

# The flow's source as the Code view shows it (copied from its editor), then back to the canvas.
source_has() {
  local want=$1 what=$2 text=""
  e2e_click 1158 87   # Code
  copy_source() {
    e2e_click 570 400
    e2e_key ctrl+a ctrl+c
    text=$(e2e_clipboard)
    grep -qF "$want" <<<"$text"
  }
  e2e_wait 10 "$what: the source never showed '$want'" copy_source
  e2e_click 1100 87   # Canvas
  e2e_click 600 600   # the empty canvas takes the keys
}

# Answers the unsaved-changes prompt with the button at OFFSET from its centre (-98 Save, 0 Discard, 98 Cancel).
close_and_answer() {
  local offset=$1 prompt
  e2e_close_window
  prompt=$(e2e_wait_app_window 10 '^Unsaved changes$')
  e2e_use_window "$prompt"
  e2e_click $((E2E_W / 2 + offset)) $((E2E_H - 35))
  e2e_use_window
  e2e_wait_window_gone 10 '^Unsaved changes$'
}

# First start: edit, undo, redo, then Cancel and Discard.
open_hello
edit_template
source_has "$new_template" "after the edit"
e2e_key ctrl+z
source_has "$old_template" "after Ctrl+Z"
e2e_click 147 10    # Edit
e2e_wait 10 "the Edit menu does not open" e2e_pixel_is 190 45 0E111A   # the menu's background
e2e_click 151 57    # Redo
source_has "$new_template" "after Edit → Redo"

close_and_answer 98   # Cancel
# The window goes on working with the change still there and marked.
source_has "$new_template" "after Cancel on the prompt"
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "Cancel on the unsaved prompt closed the application"
e2e_app_window '^Hello\* — Quorb$' >/dev/null || e2e_fail "after Cancel the window is no longer marked as changed"
cmp -s "$flow" "$E2E_WORK/original.quorbflow" || e2e_fail "Cancel wrote the flow file"

close_and_answer 0    # Discard
e2e_wait_exit 20
e2e_check_clean_exit
cmp -s "$flow" "$E2E_WORK/original.quorbflow" || e2e_fail "Discard wrote the flow file"

# Second start: edit, then Save on the prompt writes the file.
open_hello
edit_template
close_and_answer -98  # Save
e2e_wait_exit 20
e2e_check_clean_exit
grep -qF "$new_template" "$flow" || e2e_fail "Save on the unsaved prompt did not write the new template: $(cat "$flow")"
result=$(printf '{"name": "Ada"}' | "$E2E_QUORB" run "$flow" --output-format json) ||
  e2e_fail "quorb run failed on the saved flow: $result"
[ "$result" = '{"greeting":"Hi, Ada?"}' ] || e2e_fail "quorb run gave $result for the saved flow"
echo "edit, undo, redo, and each answer of the unsaved prompt behave"
