#!/usr/bin/env bash
# Opens the loop example and drives the canvas's zoom with the keyboard on the real window: Ctrl+=, Ctrl+plus and
# Ctrl+keypad plus zoom in one step, Ctrl+minus and Ctrl+keypad minus zoom out one step (the cards grow and
# shrink by the step, and the status bar's zoom text changes and comes back), then Shift+Home fits the whole
# flow, whose last two cards lie beyond the canvas at the start. The pictures stay in WORK_DIR.
# Usage: zooms-and-fits-with-keys.sh QUORB_DESKTOP WORK_DIR [QUORB]   (run from the build tree)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
cp "$(dirname "$0")/../../../examples/loop.quorbflow" "$E2E_WORK/loop.quorbflow"
e2e_start_app
canvas=(220 108 700 638)
canvas_centre_x=$((canvas[0] + canvas[2] / 2))

e2e_key ctrl+o
e2e_pick_file 'Open Flow' loop.quorbflow
e2e_wait 10 "the window's title does not name the example" e2e_app_window '^Loop — Quorb$' >/dev/null
shot=$E2E_WORK/zoom.png
cards_at_least() { e2e_shot "$shot"; [ "$(e2e_find_card_headers "$shot" "${canvas[@]}" | wc -l)" -ge "$1" ]; }
e2e_wait 10 "fewer than three node cards on the canvas" cards_at_least 3
count=$(e2e_find_card_headers "$shot" "${canvas[@]}" | wc -l)
[ "$count" -lt 5 ] || e2e_fail "all five cards fit at the start already; nothing would show the fit"

# A signature of the status bar's zoom text (its right end): equal pictures, equal text.
status_text() {
  convert "$1" -crop "110x20+$((E2E_OX + E2E_W - 120))+$((E2E_OY + E2E_H - 23))" +repage -format '%#' info:
}
# The width of the card whose header is nearest the canvas's middle (the zoom keeps the middle in place).
middle_card_width() {
  e2e_find_card_headers "$1" "${canvas[@]}" |
    awk -v c="$canvas_centre_x" '
      { d = ($1 + $3) / 2 - c; if (d < 0) d = -d; if (best == "" || d < best) { best = d; w = $3 - $1 + 1 } }
      END { print w }'
}

# The canvas takes the keys once it has the focus: a click on empty canvas below the cards gives it.
e2e_click 570 690
e2e_shot "$shot"
base_text=$(status_text "$shot")
base_width=$(middle_card_width "$shot")
[ -n "$base_width" ] || e2e_fail "no card near the canvas's middle"

# Presses KEYS and waits until the status bar's zoom text is the one described by WANT ("base", or "other":
# different from the base); then checks the middle card's width against the base width times RATIO.
zoom_with() {
  local keys=$1 want=$2 ratio=$3 name=$4
  e2e_key "$keys"
  status_is() {
    e2e_shot "$shot"
    local text
    text=$(status_text "$shot")
    if [ "$want" = base ]; then [ "$text" = "$base_text" ]; else [ "$text" != "$base_text" ]; fi
  }
  e2e_wait 10 "$name: the status bar's zoom did not change as it should" status_is
  local width
  width=$(middle_card_width "$shot")
  cp "$shot" "$E2E_WORK/zoom-$name.png"
  awk -v w="$width" -v b="$base_width" -v r="$ratio" 'BEGIN { e = b * r; exit !(w >= e - 3 && w <= e + 3) }' ||
    e2e_fail "$name: the middle card is $width px wide, not about $base_width × $ratio"
}
step=1.2599  # one zoom step: the cube root of two
zoom_with ctrl+equal other "$step" ctrl-equal
zoom_with ctrl+minus base 1 ctrl-minus
zoom_with ctrl+plus other "$step" ctrl-plus
zoom_with ctrl+KP_Subtract base 1 ctrl-keypad-minus
zoom_with ctrl+KP_Add other "$step" ctrl-keypad-plus
zoom_with ctrl+minus base 1 ctrl-minus-again

# Shift+Home fits the flow: all five cards are on the canvas, at a zoom below 100 %.
e2e_key shift+Home
fitted() { cards_at_least 5 && [ "$(status_text "$shot")" != "$base_text" ]; }
e2e_wait 10 "Shift+Home did not bring all five cards onto the canvas" fitted
cp "$shot" "$E2E_WORK/fitted.png"
fitted_width=$(middle_card_width "$shot")
[ "$fitted_width" -lt "$base_width" ] || e2e_fail "the fitted cards are not smaller ($fitted_width px, $base_width at 100 %)"

e2e_close_window
e2e_wait_exit 20
e2e_check_clean_exit
echo "the zoom keys step the canvas's zoom and Shift+Home fits the flow"
