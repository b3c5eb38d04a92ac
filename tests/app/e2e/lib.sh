# Shared start-up for the desktop end-to-end cases: a private D-Bus session, Xvfb on a free display, openbox,
# quorb-desktop with its own HOME and XDG folders, window lookups, real X input, screenshots and teardown.
#
# A case script starts with
#   source "$(dirname "$0")/lib.sh"
#   e2e_init "$@"                      # arguments: QUORB_DESKTOP WORK_DIR [QUORB]
#   e2e_start_app [ARGS...]            # sets E2E_APP_PID and E2E_WINDOW
# and everything it started is killed when it exits, however it exits. The work folder keeps the logs and the
# screenshots for people to look at; it is emptied at the start of each run.
#
# Every wait polls with a deadline; nothing sleeps for long on a guess. Coordinates given to the input and pixel
# helpers are relative to the main window's client area unless a name says otherwise.

E2E_SCREEN_W=1600
E2E_SCREEN_H=1000

# Re-enters the calling script inside a private D-Bus session, then brings up the X server and the window
# manager. Fails early, with the package to install, when a tool is missing.
e2e_init() {
  E2E_APP=$(realpath "$1")
  E2E_WORK=$(realpath -m "$2")
  E2E_QUORB=${3:+$(realpath "$3")}
  if [ -z "${QUORB_E2E_SESSION:-}" ]; then
    local tool
    for tool in dbus-run-session Xvfb openbox xdotool xprop xwininfo import convert xclip python3; do
      command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)"; exit 1; }
    done
    rm -rf "$E2E_WORK" && mkdir -p "$E2E_WORK"
    # Each case gets its own home, so settings, recent files and the keyring stay out of the user's.
    local home=$E2E_WORK/home
    mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.local/state"
    mkdir -m 700 -p "$E2E_WORK/runtime"
    exec env QUORB_E2E_SESSION=1 HOME="$home" XDG_CONFIG_HOME="$home/.config" \
      XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" \
      XDG_RUNTIME_DIR="$E2E_WORK/runtime" \
      dbus-run-session -- bash "$0" "$@"
  fi
  E2E_PIDS=()
  E2E_RUN=0
  trap e2e_teardown EXIT
  trap 'exit 143' TERM INT HUP
  e2e_start_display
  e2e_start_window_manager
}

# Kills what this case started, newest first, and waits for each so no X server outlives the test.
e2e_teardown() {
  local i p
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    p=${E2E_PIDS[i]}
    kill "$p" 2>/dev/null || true
  done
  for p in "${E2E_PIDS[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
}

# Prints the reason, the application's output and where the last picture of the screen is, and fails.
# Writes to stderr, so the reason shows even when the failing helper ran inside a command substitution.
e2e_fail() {
  {
    echo "FAIL: $*"
    if [ -n "${DISPLAY:-}" ] && import -window root "$E2E_WORK/failure.png" 2>/dev/null; then
      echo "screen at the failure: $E2E_WORK/failure.png"
    fi
    echo "--- stdout"; cat "${E2E_OUT:-/dev/null}" 2>/dev/null || true
    echo "--- stderr"; cat "${E2E_ERR:-/dev/null}" 2>/dev/null || true
  } >&2
  exit 1
}

# Polls COMMAND until it succeeds or SECONDS pass; fails the case with DESCRIPTION then.
# Usage: e2e_wait SECONDS DESCRIPTION COMMAND [ARGS...]
# A busy machine can make any step many times slower than usual; the waits poll, so a generous bound
# costs nothing when the step is quick and only lengthens a failing case. E2E_WAIT_SCALE multiplies every bound.
e2e_wait() {
  local seconds=$(($1 * ${E2E_WAIT_SCALE:-3})) what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "$what (waited ${seconds} s)"
    sleep 0.1
  done
}

# Xvfb picks the display number itself (-displayfd), so cases running side by side never race for one.
e2e_start_display() {
  local number=""
  Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN_W}x${E2E_SCREEN_H}x24" -nolisten tcp \
    3>"$E2E_WORK/display" >"$E2E_WORK/xvfb.log" 2>&1 &
  E2E_PIDS+=($!)
  local deadline=$((SECONDS + 20 * ${E2E_WAIT_SCALE:-3}))
  while [ -z "$number" ]; do
    number=$(head -n 1 "$E2E_WORK/display" 2>/dev/null || true)
    [ -n "$number" ] && break
    [ "$SECONDS" -lt "$deadline" ] || { cat "$E2E_WORK/xvfb.log"; e2e_fail "Xvfb did not start"; }
    sleep 0.05
  done
  export DISPLAY=":$number"
}

# The window manager must own the screen before the window maps, or the map request can be lost.
e2e_start_window_manager() {
  openbox >"$E2E_WORK/openbox.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait 20 "openbox did not take the screen" e2e_wm_running
}
e2e_wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# Starts quorb-desktop with ARGS and waits for its main window. Each start has its own log pair
# (out-N.log, err-N.log) in the work folder. Sets E2E_APP_PID, E2E_WINDOW, E2E_OUT, E2E_ERR.
e2e_start_app() {
  E2E_RUN=$((E2E_RUN + 1))
  E2E_OUT=$E2E_WORK/out-$E2E_RUN.log
  E2E_ERR=$E2E_WORK/err-$E2E_RUN.log
  (cd "$E2E_WORK" && exec env -u QT_QPA_PLATFORM "$E2E_APP" "$@") >"$E2E_OUT" 2>"$E2E_ERR" &
  E2E_APP_PID=$!
  E2E_PIDS+=("$E2E_APP_PID")
  E2E_WINDOW=""
  e2e_wait 20 "no visible window whose title ends in 'Quorb'" e2e_find_main_window
  e2e_wait 10 "the main window did not get the focus" e2e_focus "$E2E_WINDOW"
  E2E_MAIN_GEOMETRY=""
  e2e_use_window "$E2E_WINDOW"
  E2E_MAIN_GEOMETRY="$E2E_OX $E2E_OY $E2E_W $E2E_H"
}
e2e_find_main_window() {
  kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "quorb-desktop ended before showing a window"
  E2E_WINDOW=$(e2e_app_window 'Quorb$') || return 1
}

# Prints the id of the application's visible window whose title matches the extended regular expression
# NAME; returns 1 when there is none yet.
e2e_app_window() {
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
    if [ "$(xdotool getwindowpid "$w" 2>/dev/null || true)" = "$E2E_APP_PID" ]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# Waits up to SECONDS for an application window whose title matches NAME and prints its id.
e2e_wait_app_window() {
  local seconds=$(($1 * ${E2E_WAIT_SCALE:-3})) name=$2 w
  local deadline=$((SECONDS + seconds))
  until w=$(e2e_app_window "$name"); do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "no window titled like '$name' (waited ${seconds} s)"
    sleep 0.1
  done
  echo "$w"
}

# Waits until no application window's title matches NAME.
e2e_wait_window_gone() {
  local seconds=$(($1 * ${E2E_WAIT_SCALE:-3})) name=$2
  local deadline=$((SECONDS + seconds))
  while e2e_app_window "$name" >/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the window titled like '$name' is still open (waited ${seconds} s)"
    sleep 0.1
  done
}

# Activates WINDOW and succeeds once it has the input focus.
e2e_focus() {
  xdotool windowactivate "$1" 2>/dev/null || true
  [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$1" ]
}

# Makes WINDOW the one the input and pixel helpers measure from: reads where its client area sits on the
# screen (E2E_OX, E2E_OY) and its size (E2E_W, E2E_H). Without WINDOW, the main window again, as it was
# measured at the start (it does not move), so this works also once the main window has closed.
e2e_use_window() {
  if [ -z "${1:-}" ] && [ -n "${E2E_MAIN_GEOMETRY:-}" ]; then
    read -r E2E_OX E2E_OY E2E_W E2E_H <<<"$E2E_MAIN_GEOMETRY"
    return
  fi
  local info
  info=$(xwininfo -id "${1:-$E2E_WINDOW}")
  E2E_OX=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  E2E_OY=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  E2E_W=$(sed -n 's/^ *Width: *//p' <<<"$info")
  E2E_H=$(sed -n 's/^ *Height: *//p' <<<"$info")
}

# Real X input, at window-relative X Y. BUTTON defaults to the left one.
e2e_move() { xdotool mousemove --sync $((E2E_OX + $1)) $((E2E_OY + $2)); }
e2e_click() { e2e_move "$1" "$2"; xdotool click "${3:-1}"; }
e2e_double_click() { e2e_move "$1" "$2"; xdotool click --repeat 2 --delay 80 1; }

# Drags with the left button from X1 Y1 to X2 Y2 in small steps, as a hand would, so the widget sees the
# press, the moves past its drag threshold and the release.
e2e_drag() {
  local x1=$1 y1=$2 x2=$3 y2=$4 i steps=12
  e2e_move "$x1" "$y1"
  xdotool mousedown 1
  for ((i = 1; i <= steps; i++)); do
    e2e_move $((x1 + (x2 - x1) * i / steps)) $((y1 + (y2 - y1) * i / steps))
    sleep 0.02
  done
  sleep 0.05
  xdotool mouseup 1
}

# Keys to the focused window, e.g. e2e_key ctrl+s; text typed as by a keyboard.
e2e_key() { xdotool key --clearmodifiers "$@"; }
e2e_type() { xdotool type --clearmodifiers --delay 15 "$1"; }

# Photographs the whole screen into FILE (dialogs and menus included; window-relative pixels still work,
# since the helpers below add the main window's origin).
e2e_shot() { import -window root "$1"; }

# Prints the colour of window-relative pixel X Y of screenshot FILE as six upper-case hex digits.
e2e_pixel() {
  local hex
  hex=$(convert "$1" -crop "1x1+$((E2E_OX + $2))+$((E2E_OY + $3))" +repage -format '%[hex:p{0,0}]' info:)
  echo "${hex:0:6}"
}

# Prints "X Y" for every pixel of colour HEX (six hex digits) inside the window-relative rectangle
# X Y W H of screenshot FILE, one pair a line, in window coordinates, row by row.
e2e_find_colour() {
  local file=$1 hex=$2 x=$3 y=$4 w=$5 h=$6
  # Every other pixel made transparent, so the sparse listing holds only the matches.
  convert "$file" -crop "${w}x${h}+$((E2E_OX + x))+$((E2E_OY + y))" +repage \
    -alpha set -channel RGBA -fill none +opaque "#${hex^^}" sparse-color:- |
    tr ' ' '\n' | awk -F, -v dx="$x" -v dy="$y" 'NF >= 3 { print $1 + dx, $2 + dy }'
}

# Prints "X Y" for the centre of every connector ring (a round mark 9 to 16 px across in colour HEX, the accent
# by default) inside the window-relative rectangle X Y W H of screenshot FILE, sorted top to bottom, then left
# to right. A ring a connection line touches merges with the line and is not reported, so look rings up
# before connecting them.
e2e_find_rings() {
  local file=$1 x=$2 y=$3 w=$4 h=$5 hex=${6:-4263FF}
  e2e_find_colour "$file" "$hex" "$x" "$y" "$w" "$h" |
    awk '
      {
        for (i = 1; i <= n; i++)
          if ($1 >= x0[i] - 2 && $1 <= x1[i] + 2 && $2 >= y0[i] - 2 && $2 <= y1[i] + 2) break
        if (i > n) { n++; x0[i] = x1[i] = $1; y0[i] = y1[i] = $2; next }
        if ($1 < x0[i]) x0[i] = $1; if ($1 > x1[i]) x1[i] = $1
        if ($2 < y0[i]) y0[i] = $2; if ($2 > y1[i]) y1[i] = $2
      }
      END {
        for (i = 1; i <= n; i++) {
          w = x1[i] - x0[i] + 1; h = y1[i] - y0[i] + 1
          if (w >= 9 && w <= 16 && h >= 9 && h <= 16) print int((x0[i] + x1[i]) / 2), int((y0[i] + y1[i]) / 2)
        }
      }' | sort -k2,2n -k1,1n
}

# Prints "LEFT TOP RIGHT BOTTOM" for the header band of every node card inside the window-relative rectangle
# X Y W H of screenshot FILE, sorted top to bottom, then left to right. A header band is a block of rows
# holding runs of at least 40 pixels of the header colour HEX (#171C29 by default), at most 16 rows apart (a
# long title leaves only shorter runs in its rows). Its first row spans the card from border to border; a later
# row extends the band when its run reaches the right border.
e2e_find_card_headers() {
  local file=$1 x=$2 y=$3 w=$4 h=$5 hex=${6:-171C29}
  e2e_find_colour "$file" "$hex" "$x" "$y" "$w" "$h" |
    awk '
      function close_run() { if (run_len >= 40) runs[++nr] = run_y " " run_x0 " " (run_x0 + run_len - 1) }
      $2 != run_y || $1 != run_x0 + run_len { close_run(); run_y = $2; run_x0 = $1; run_len = 1; next }
      { run_len++ }
      END {
        close_run()
        for (i = 1; i <= nr; i++) {
          split(runs[i], r, " ")
          for (c = 1; c <= nc; c++) if (r[1] - bottom[c] <= 16 && r[2] >= left[c] && r[2] <= right[c]) break
          if (c > nc) { nc++; left[c] = r[2]; top[c] = r[1]; right[c] = r[3]; bottom[c] = r[1]; continue }
          if (r[3] == right[c]) bottom[c] = r[1]
        }
        for (c = 1; c <= nc; c++) print left[c], top[c], right[c], bottom[c]
      }' | sort -k2,2n -k1,1n
}

# Prints the window-relative Y where the first vertical run of at least MIN pixels of colour HEX starts in
# column X between Y0 and Y1 of screenshot FILE; nothing when there is none.
e2e_find_run() {
  local file=$1 x=$2 y0=$3 y1=$4 hex=$5 min=$6
  convert "$file" -crop "1x$((y1 - y0))+$((E2E_OX + x))+$((E2E_OY + y0))" +repage txt:- |
    awk -v want="#${hex^^}" -v dy="$y0" -v min="$min" '
      NR == 1 { next }
      { split($1, p, /[,:]/); y = p[2] + dy }
      toupper($3) == want { if (start == "") start = y; if (y - start + 1 >= min) { print start; exit } ; next }
      { start = "" }'
}

# Prints the clipboard's text (empty when it holds none).
e2e_clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }

# Copies the selected node's official result out of the inspector into $official; fails while there is none.
# The box is as high as its lines: look down its right part, clear of the indented JSON text. Screenshot into $1.
e2e_read_official() {
  e2e_shot "$1"
  local y
  y=$(e2e_find_run "$1" 1150 108 545 0A0D14 30)
  [ -n "$y" ] || return 1
  e2e_click 1150 $((y + 10))
  e2e_key ctrl+a ctrl+c
  official=$(e2e_clipboard)
  [ -n "$official" ]
}

# Succeeds when the pixel at X Y of a fresh screenshot has colour HEX; for polling with e2e_wait.
e2e_pixel_is() {
  e2e_shot "$E2E_WORK/poll.png"
  [ "$(e2e_pixel "$E2E_WORK/poll.png" "$1" "$2")" = "${3^^}" ]
}

# Succeeds when a fresh screenshot has colour HEX somewhere in the window-relative rectangle X Y W H; for
# polling with e2e_wait where a border or mark may sit a pixel either way.
e2e_colour_in() {
  e2e_shot "$E2E_WORK/poll.png"
  [ -n "$(e2e_find_colour "$E2E_WORK/poll.png" "$1" "$2" "$3" "$4" "$5" | head -n 1)" ]
}

# Answers the file picker titled TITLE (e.g. 'Open Flow', 'Save Flow As') with NAME, a file name in the work
# folder, where the application was started and so where the picker opens. Only a bare name is typed: with a
# whole path typed while the picker's completion list was up, the picker at times opened a folder the path
# passes through instead of taking the file.
e2e_pick_file() {
  local title=$1 name=$2 picker
  picker=$(e2e_wait_app_window 10 "^$title\$")
  e2e_wait 10 "the '$title' picker did not get the focus" e2e_focus "$picker"
  e2e_type "$name"
  e2e_key Return
  e2e_wait_window_gone 10 "^$title\$"
}

# Waits up to SECONDS for the application to end and sets E2E_EXIT_CODE.
e2e_wait_exit() {
  local seconds=$1
  local deadline=$((SECONDS + seconds))
  while kill -0 "$E2E_APP_PID" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "quorb-desktop still runs ${seconds} s after it was asked to close"
    sleep 0.1
  done
  set +e; wait "$E2E_APP_PID"; E2E_EXIT_CODE=$?; set -e
}

# Closes the main window as a user would: the window manager's close key sends it a delete request.
e2e_close_window() {
  e2e_wait 10 "the main window did not get the focus" e2e_focus "$E2E_WINDOW"
  e2e_key alt+F4
}

# Checks that the last start ended well: exit code 0, the log's last line is the exit entry in the log's own
# layout, and no sanitizer spoke on stderr.
e2e_check_clean_exit() {
  [ "$E2E_EXIT_CODE" -eq 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
  local last
  last=$(tail -n 1 "$E2E_OUT")
  case "$last" in
    \[[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\ INF\]\ quorb-desktop\ exiting\ with\ code\ 0) ;;
    *) e2e_fail "the log does not end with the exit entry: '$last'" ;;
  esac
  if grep -qE 'Sanitizer|runtime error:' "$E2E_ERR"; then e2e_fail "sanitizer report on stderr"; fi
}
