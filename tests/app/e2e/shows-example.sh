#!/usr/bin/env bash
# Opens the loop example through the Open Flow picker and checks its node cards on the screen: the card body,
# the header band and the idle border, then, after a run, the success border. The pictures stay in WORK_DIR
# (example.png before the run, example-run.png after it) for people to look at.
# Usage: shows-example.sh QUORB_DESKTOP WORK_DIR [QUORB]   (run from the build tree: examples/ is found from here)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
example=$(dirname "$0")/../../../examples/loop.quorbflow
cp "$example" "$E2E_WORK/loop.quorbflow"
e2e_start_app
canvas=(220 108 700 638)

e2e_key ctrl+o
e2e_pick_file 'Open Flow' loop.quorbflow
e2e_wait 10 "the window's title does not name the example" e2e_app_window '^Loop — Quorb$' >/dev/null

# The first three cards fit in the canvas at the start; from left to right the flow input, the seed's Format
# Text and the loop.
shot=$E2E_WORK/example.png
three_cards() { e2e_shot "$shot"; [ "$(e2e_find_card_headers "$shot" "${canvas[@]}" | wc -l)" -ge 3 ]; }
e2e_wait 10 "fewer than three node cards on the canvas" three_cards
mapfile -t cards < <(e2e_find_card_headers "$shot" "${canvas[@]}" | sort -k1,1n)
[ "${#cards[@]}" -eq 3 ] || e2e_fail "expected the example's first three cards on the canvas, found: ${cards[*]}"

# Each card: a border all round in the idle colour, the header band, and the body below it. The points sit in
# the breakpoint gutter's column and below the header's left end, where no text or connector is drawn.
check_card() {
  local left=$1 top=$2 right=$3 bottom=$4 border=$5 what=$6 p
  p=$(e2e_pixel "$shot" $((left - 1)) $((top + 3)))
  [ "$p" = "$border" ] || e2e_fail "$what: left border #$p, not #$border (card $*)"
  p=$(e2e_pixel "$shot" $((right + 1)) $((top + 3)))
  [ "$p" = "$border" ] || e2e_fail "$what: right border #$p, not #$border (card $*)"
  p=$(e2e_pixel "$shot" $((left + 6)) $((top - 1)))
  [ "$p" = "$border" ] || e2e_fail "$what: top border #$p, not #$border (card $*)"
  p=$(e2e_pixel "$shot" $((left + 2)) $((top + 2)))
  [ "$p" = 171C29 ] || e2e_fail "$what: header #$p, not #171C29 (card $*)"
  [ $((bottom - top)) -ge 16 ] || e2e_fail "$what: the header band is $((bottom - top + 1)) px high (card $*)"
  p=$(e2e_pixel "$shot" $((left + 2)) $((bottom + 3)))
  [ "$p" = 10141D ] || e2e_fail "$what: body #$p, not #10141D (card $*)"
}
for card in "${cards[@]}"; do
  # shellcheck disable=SC2086  # the card's four numbers
  check_card $card 30384A "idle card"
done

# The line from the flow input to the seed's Format Text is drawn in the gap between their cards, where its
# connectors are (not from the canvas's corner): accent pixels clear of both cards' connector rings.
read -r input_top input_right <<<"$(awk '{ print $2, $3 }' <<<"${cards[0]}")"
read -r format_left <<<"$(awk '{ print $1 }' <<<"${cards[1]}")"
[ $((format_left - input_right)) -gt 40 ] || e2e_fail "the first two cards are too close to look between: ${cards[*]}"
line=$(e2e_find_colour "$shot" 4263FF $((input_right + 15)) "$input_top" $((format_left - input_right - 30)) 150 | wc -l)
[ "$line" -ge 10 ] || e2e_fail "no connection line between the flow input's card and the format node's ($line pixels)"

# Run it (the seed is optional: the run window is answered as it stands). The input and the format node show
# success; the loop reports only its pass count (3/3 in its header), so its card keeps the idle border.
e2e_click 43 87
inputs=$(e2e_wait_app_window 10 '^Run flow$')
e2e_use_window "$inputs"
e2e_click $((E2E_W - 57)) $((E2E_H - 30))   # Run
e2e_use_window
e2e_wait_window_gone 10 '^Run flow$'
shot=$E2E_WORK/example-run.png
left_border() {
  # shellcheck disable=SC2086  # the card's four numbers
  set -- $1
  e2e_pixel "$shot" $(($1 - 1)) $(($2 + 3))
}
succeeded() {
  e2e_shot "$shot"
  [ "$(left_border "${cards[0]}")" = 4CAF50 ] && [ "$(left_border "${cards[1]}")" = 4CAF50 ]
}
e2e_wait 20 "the flow input's and the format node's borders did not turn to the success colour" succeeded
# shellcheck disable=SC2086
check_card ${cards[0]} 4CAF50 "the flow input after the run"
# shellcheck disable=SC2086
check_card ${cards[1]} 4CAF50 "the format node after the run"
[ "$(left_border "${cards[2]}")" = 30384A ] || e2e_fail "the loop's border is #$(left_border "${cards[2]}") after the run"

e2e_close_window
e2e_wait_exit 20
e2e_check_clean_exit
echo "the example's cards look as they should, idle and after a run"
