#!/usr/bin/env bash
# Runs a flow whose one shell command fails with lines on standard error and checks, in the screenshot, that the
# run's status is drawn as one line in the toolbar and in the status bar (the whole text is only the tooltip);
# then opens the library and checks that every node card sits inside the panel, clear of its scroll bar, with
# its name inside its frame. The pictures stay in WORK_DIR (failed.png, library.png) for people to look at.
# Usage: failed-status-and-library.sh QUORB_DESKTOP WORK_DIR [QUORB]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
cat >"$E2E_WORK/fails.quorbflow" <<'FLOW'
schemaVersion: "0.1"
id: f_fails
name: Fails
nodes:
  - id: check
    typeId: shell.run
    parameters:
      command: sh
      args: "-c\necho 'no such file: input.txt' >&2; echo 'second line' >&2; echo 'third line' >&2; exit 2"
connections: []
FLOW
e2e_start_app
e2e_key ctrl+o
e2e_pick_file 'Open Flow' fails.quorbflow
e2e_wait 10 "the window's title does not name the flow" e2e_app_window '^Fails — Quorb$' >/dev/null

# Prints "LEFT TOP RIGHT BOTTOM" of the status text in the window-relative rectangle X Y W H of FILE: the pixels
# in the status colour (#7E879B, the muted text; the buttons' texts are lighter or darker); nothing without any.
status_bounds() {
  e2e_find_colour "$1" 7E879B "$2" "$3" "$4" "$5" |
    awk 'n++ == 0 { l = r = $1; t = b = $2 } { if ($1 < l) l = $1; if ($1 > r) r = $1; if ($2 < t) t = $2; if ($2 > b) b = $2 }
         END { if (n) print l, t, r, b }'
}
# Toolbar: rows 67 to 106 between its top and its bottom line, from its left margin to short of the mode switch
# (whose idle "Code" is in the status colour too). Status bar: the 25 rows under its top line, between "Ready"
# and the zoom.
toolbar=(10 67 $((E2E_W - 180)) 40)
statusbar=(120 $((E2E_H - 25)) $((E2E_W - 240)) 25)

# Run it. The run has ended when the card's border shows the failure and the status bar holds the failure's
# status, which is far wider than "Running…".
shot=$E2E_WORK/failed.png
e2e_click 43 87
failed() {
  e2e_shot "$shot"
  [ -n "$(e2e_find_colour "$shot" E53935 220 108 700 400 | head -n 1)" ] || return 1
  local l t r b
  read -r l t r b <<<"$(status_bounds "$shot" "${statusbar[@]}")"
  [ -n "${r:-}" ] && [ $((r - l)) -gt 150 ]
}
e2e_wait 20 "the shell node's failure does not show on its card and in the status bar" failed

# The status must take one line: at most LINE rows, clear of the bar's top and bottom edges.
one_line() {
  local what=$1 x=$2 y=$3 w=$4 h=$5 line=$6 l top r bottom
  read -r l top r bottom <<<"$(status_bounds "$shot" "$x" "$y" "$w" "$h")"
  [ -n "${top:-}" ] || e2e_fail "$what: no status text drawn"
  [ $((bottom - top + 1)) -le "$line" ] || e2e_fail "$what: the status takes rows $top to $bottom, more than one line"
  [ "$top" -gt "$y" ] && [ "$bottom" -lt $((y + h - 1)) ] || e2e_fail "$what: the status touches the bar's edge ($top to $bottom)"
}
one_line "toolbar" "${toolbar[@]}" 16
one_line "status bar" "${statusbar[@]}" 13

# The library: cards are found by their frame (#262E3F), a run of at least 40 pixels along a card's top or
# bottom edge; the scroll bar by its thumb (#3A4357) at the panel's right.
e2e_click 102 124
shot=$E2E_WORK/library.png
cards_shown() { e2e_shot "$shot"; [ -n "$(e2e_find_colour "$shot" 262E3F 0 140 219 520 | head -n 1)" ]; }
e2e_wait 10 "the library shows no cards" cards_shown
thumb=$(e2e_find_colour "$shot" 3A4357 150 140 69 520 | awk 'NR == 1 || $1 < m { m = $1 } END { print m }')
[ -n "$thumb" ] || e2e_fail "no scroll bar in the library (every category is open, so the cards overflow)"
edges=$(e2e_find_colour "$shot" 262E3F 0 140 219 520 |
  awk '
    function close_run() { if (len >= 40) print y, x0, x0 + len - 1 }
    $2 != y || $1 != x0 + len { close_run(); y = $2; x0 = $1; len = 1; next }
    { len++ }
    END { close_run() }')
[ "$(wc -l <<<"$edges")" -ge 8 ] || e2e_fail "fewer than four cards found in the library: $edges"
# Every card is whole: its frame's edges are all as long as each other (a card cut by the scroll bar, or by
# its group's end, shows a shorter one). No card frame reaches under the thumb or past the panel's right border.
spread=$(awk '{ n = $3 - $2 + 1; if (NR == 1 || n < lo) lo = n; if (n > hi) hi = n } END { print hi - lo }' <<<"$edges")
[ "$spread" -le 1 ] || e2e_fail "the cards' frames are not all whole (edge lengths differ by $spread): $edges"
right=$(awk '$3 > m { m = $3 } END { print m }' <<<"$edges")
[ "$right" -lt "$thumb" ] || e2e_fail "a card reaches x $right, under the scroll bar at $thumb"
left=$(awk 'NR == 1 || $2 < m { m = $2 } END { print m }' <<<"$edges")
[ "$left" -ge 0 ] && [ "$left" -le 20 ] || e2e_fail "the first column of cards starts at x $left, not at the panel's left"

# Every pixel of a card name (#B3BACC) lies inside a card: between the top and bottom edge of a frame whose
# horizontal edge spans it.
stray=$(e2e_find_colour "$shot" B3BACC 0 140 219 520 |
  awk -v edges="$edges" '
    BEGIN { n = split(edges, l, "\n"); for (i = 1; i <= n; i++) { split(l[i], f, " "); ey[i] = f[1]; ex0[i] = f[2]; ex1[i] = f[3] } }
    {
      inside = 0
      for (i = 1; i <= n && !inside; i++)
        for (j = 1; j <= n; j++)
          if (ex0[i] == ex0[j] && ey[i] < $2 && $2 < ey[j] && ey[j] - ey[i] < 70 && ex0[i] - 3 <= $1 && $1 <= ex1[i] + 3) { inside = 1; break }
      if (!inside) print
    }' | head -n 5)
[ -z "$stray" ] || e2e_fail "card names drawn outside their cards at: $stray"

e2e_close_window
e2e_wait_exit 20
e2e_check_clean_exit
echo "a failed run's status is one line in both bars, and the library's cards sit inside the panel"
