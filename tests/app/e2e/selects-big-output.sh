#!/usr/bin/env bash
# Runs a node that prints more than the ten megabytes a node's output keeps, selects it, and checks that the
# window keeps answering while the inspector shows its last run and while it repaints afterwards. Each check
# is a round trip through the application's event loop: the application owns the clipboard (the flow's name,
# copied from the inspector), and reading the clipboard asks the application for it. The round-trip times are
# printed; only a round trip that never comes back fails the case. Pictures stay in WORK_DIR (selected.png).
# Usage: selects-big-output.sh QUORB_DESKTOP WORK_DIR [QUORB]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

flow=$E2E_WORK/big.quorbflow
cat >"$flow" <<'EOF'
schemaVersion: "0.1"
id: f_big
name: Big Output
createdAt: "2026-01-01T00:00:00+00:00"
modifiedAt: "2026-01-01T00:00:00+00:00"
nodes:
  - id: print
    typeId: shell.run
    parameters:
      command: sh
      args: |
        -c
        head -c 11000000 /dev/zero | tr '\0' x | fold -w 4000
    ui:
      x: 60
      y: 60
connections: []
EOF
e2e_start_app
canvas=(220 108 700 438)
shot=$E2E_WORK/screen.png

e2e_key ctrl+o
e2e_pick_file 'Open Flow' big.quorbflow
E2E_WINDOW=$(e2e_wait_app_window 10 '^Big Output — Quorb$')
one_card() { e2e_shot "$shot"; [ "$(e2e_find_card_headers "$shot" "${canvas[@]}" | wc -l)" -eq 1 ]; }
e2e_wait 10 "the node's card does not show up" one_card
read -r card_left card_top card_right _ <<<"$(e2e_find_card_headers "$shot" "${canvas[@]}")"

# Run it with the toolbar's Run button (the flow has no input to ask for) and wait for the card's success border.
e2e_click 43 87
succeeded() { e2e_pixel_is $((card_left - 1)) $((card_top + 3)) 4CAF50; }
e2e_wait 60 "the node did not succeed" succeeded

# The application takes the clipboard: the flow's name, copied from the inspector's name box.
e2e_click $((E2E_W - 140)) 174
e2e_key ctrl+a ctrl+c
[ "$(e2e_clipboard)" = "Big Output" ] || e2e_fail "the name box did not copy the flow's name: '$(e2e_clipboard)'"

# One round trip: the clipboard read from the application, bounded; prints how long it took in milliseconds.
worst=0
round_trip() {
  local start end text
  start=$(date +%s%N)
  text=$(timeout 20 xclip -o -selection clipboard 2>/dev/null) || e2e_fail "the window stopped answering ($1)"
  end=$(date +%s%N)
  [ "$text" = "Big Output" ] || e2e_fail "the clipboard read gave '$text' ($1)"
  local ms=$(((end - start) / 1000000))
  [ "$ms" -gt "$worst" ] && worst=$ms
  return 0
}

# Select the node by its header and read the clipboard straight away, then a few times more while the
# inspector fills in.
e2e_click $(((card_left + card_right) / 2)) $((card_top + 6))
for i in $(seq 1 10); do
  round_trip "right after the selection, round trip $i"
  sleep 0.1
done
e2e_shot "$E2E_WORK/selected.png"
echo "worst round trip after the selection: ${worst} ms"

# Repaints of the inspector: scroll it down and back up with the wheel, a round trip after each.
worst=0
e2e_move $((E2E_W - 140)) 400
for i in $(seq 1 6); do
  xdotool click 5
  round_trip "after scrolling the inspector down, step $i"
done
for i in $(seq 1 6); do
  xdotool click 4
  round_trip "after scrolling the inspector up, step $i"
done
echo "worst round trip while the inspector repaints: ${worst} ms"

e2e_close_window
e2e_wait_exit 30
e2e_check_clean_exit
echo "the window kept answering with ten megabytes of output selected"
