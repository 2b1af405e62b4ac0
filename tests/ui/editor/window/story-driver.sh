#!/usr/bin/env bash
# The driver of the editor's window stories (editor-stories.sh, panel-stories.sh):
# tessaro-window-host runs the plug-in with its editor embedded in top-level X
# windows and audio at real-time pace; xdotool drives the editor as a user
# would; a story checks the room that the host saves and pixels of a
# screenshot. Sourced by a stories file with its arguments; the stories file
# ends with run_story.
#
#   STORIES-FILE STORY HOST MODULE OUTDIR
#
# The room (room.json, restored at start) and the view transform give every
# item's place in the window: a world point (x, y) lies at
# (W/2 + (x + center.x) scale.x, H/2 + (y + center.y) scale.y) in a W x H window.
# Screenshots, saved states and the host's log stay in OUTDIR/STORY.
#
# Driving rules (the editor's design asks for them): wait for a frame before
# the first event; move the pointer onto a target before pressing it (a press
# uses the last motion); let a frame pass after a structural change (the editor
# drops input until it has drawn one: sync_editor); press both clicks of a
# double click within 200 ms and 10 px; modifiers are left-hand keys.
set -Eeuo pipefail
story="$1"
host="$2"
module="$3"
outdir="$4/$story"
here="$(cd "$(dirname "$0")" && pwd)"
room="$here/room.json"
rm -rf "$outdir"
mkdir -p "$outdir"
log="$outdir/host.log"
: > "$log"
# shellcheck source=../../window-driving.sh
source "$here/../../window-driving.sh"

on_failure() {
  echo "--- host's standard error ---" >&2
  cat "$outdir/host.err" >&2 || true
}
trap 'fail "command failed at line $LINENO"' ERR
trap 'if [ -n "${host_pid:-}" ]; then kill "$host_pid" 2>/dev/null || true; fi' EXIT

# ---- the host -------------------------------------------------------------

# A CLAP state blob with the room and the instance's owner id (ROOM may be "").
#   clap_blob FILE ROOM OWNER
clap_blob() {
  if [ -n "$2" ]; then
    printf '__dpf_state_begin__\0ControllerState\0%s\0PluginState\0{"ownerId":%d}\0__dpf_state_end__\0\xfe\0' \
      "$(jq -c . "$2")" "$3" > "$1"
  else
    printf '__dpf_state_begin__\0PluginState\0{"ownerId":%d}\0__dpf_state_end__\0\xfe\0' "$3" > "$1"
  fi
}

# Starts the host with N instances, restoring the blobs in order, and waits
# for its audio.
#   start_host N [BLOB...]
start_host() {
  local count="$1" loads=()
  shift
  for blob in "$@"; do loads+=(--load "$blob"); done
  mkfifo "$outdir/commands"
  # Held open here too: a write never waits for a reader, even after a crash.
  exec 9<>"$outdir/commands"
  (trap - ERR; exec 9>&-; exec env "${mesa_environment[@]}" "$host" "$module" --log "$log" \
    --commands "$outdir/commands" --instances "$count" "${loads[@]}" 2> "$outdir/host.err") &
  host_pid=$!
  await '^audio running$'
}

send() {
  echo "$*" >&9
}

# Ends the host; it must exit cleanly (under ASan: without leaks).
quit_host() {
  send quit
  local rc=0
  wait "$host_pid" || rc=$?
  host_pid=""
  [ "$rc" -eq 0 ] || fail "the host exited with $rc"
  grep -q '^error ' "$log" && fail "the host reported an error"
  return 0
}

declare -A window=()  # top-level window id by instance

# Opens editor I, keeping its first frame as first-frame-I.ppm, and waits
# until it has drawn; its first frame must already be 800 x 600. With W H,
# the host sets that size right after showing the editor (open-at), and the
# first frame must be W x H.
#   open_editor I [W H]
open_editor() {
  local from width="${2:-800}" height="${3:-600}"
  from=$(mark)
  if [ "$#" -ge 3 ]; then
    send open-at "$1" "$width" "$height" "$outdir/first-frame-$1.ppm"
  else
    send open "$1" "$outdir/first-frame-$1.ppm"
  fi
  await_after "$from" "^window $1 "
  window[$1]=$(lines_after "$from" | awk -v i="$1" '$1 == "window" && $2 == i { print $3; exit }')
  # The first frame on screen can come after the first frame drawn (drawn
  # before the window was mapped): wait for it, then check its size.
  await_after "$from" "^first-frame $1 "
  lines_after "$from" | grep -q "^first-frame $1 $width $height\$" \
    || fail "editor $1's first frame was not shown at $width x $height"
  sync_editor "$1"
}

# Fails when editor I has asked its host to resize its window.
expect_no_resize_request() {
  if grep -q "^resize-request $1 " "$log"; then
    fail "editor $1 asked its host for a resize: $(grep "^resize-request $1 " "$log" | head -n 1)"
  fi
}

# Waits for a frame of editor I drawn after every input event sent so far.
sync_editor() {
  local from at
  from=$(mark)
  send sync "$1"
  at=$(find_after "$from" "^sync $1\$")
  await_after "$at" "^frame $1 "
}

# Saves instance I's state as NAME; prints the path of its room (JSON).
save_state() {
  local from
  from=$(mark)
  send save "$1" "$outdir/$2"
  await_after "$from" "^saved $1 $outdir/$2\$"
  echo "$outdir/$2.json"
}

# A screenshot of editor I's window as NAME.png; prints its path.
shoot() {
  import -window "${window[$1]}" "$outdir/$2.png"
  echo "$outdir/$2.png"
}

# The host with the room restored into one instance, and its editor open.
open_room() {
  start_host 1 "$outdir/room.blob"
  open_editor 0
}

# Waits for the first commit of editor 0 after the mark: parameter 0 sent as -1.
await_commit() {
  await_after "$1" '^parameter 0 0 -1$'
}

# After a frame of editor I, a screenshot and a save, both as NAME: sets
# `shot` and `saved` (the screenshot's and the room's paths).
capture() {
  sync_editor "$1"
  shot=$(shoot "$1" "$2")
  saved=$(save_state "$1" "$2")
}

# ---- geometry -------------------------------------------------------------

# The window pixel of a world point, rounded, in a W x H window (800 x 600).
#   to_screen STATE X Y [W H]
to_screen() {
  jq -r --argjson x "$2" --argjson y "$3" --argjson w "${4:-800}" --argjson h "${5:-600}" '.view as $v
    | [$w / 2 + ($x + $v.center.x) * $v.scale.x, $h / 2 + ($y + $v.center.y) * $v.scale.y]
    | map(. + 0.5 | floor) | "\(.[0]) \(.[1])"' "$1"
}

# The world point of a window pixel, in a W x H window (800 x 600).
#   to_world STATE PX PY [W H]
to_world() {
  jq -r --argjson px "$2" --argjson py "$3" --argjson w "${4:-800}" --argjson h "${5:-600}" '.view as $v
    | "\(($px - $w / 2) / $v.scale.x - $v.center.x) \(($py - $h / 2) / $v.scale.y - $v.center.y)"' "$1"
}

# A point of the state as "x y": PATH is a jq path to a {x, y} object.
#   point STATE PATH
point() {
  jq -r "$2 | \"\\(.x) \\(.y)\"" "$1"
}

# The window pixel of a point of the state.
#   pixel_of STATE PATH [W H]
pixel_of() {
  local x y
  read -r x y < <(point "$1" "$2")
  to_screen "$1" "$x" "$y" "${3:-800}" "${4:-600}"
}

# Fails unless the point of the state lies within TOLERANCE of (X, Y).
#   expect_point STATE PATH X Y TOLERANCE
expect_point() {
  local x y
  read -r x y < <(point "$1" "$2")
  awk -v x="$x" -v y="$y" -v ex="$3" -v ey="$4" -v t="$5" \
    'BEGIN { exit !((x - ex) ^ 2 + (y - ey) ^ 2 <= t ^ 2) }' \
    || fail "$2 is ($x, $y) in $(basename "$1"), not ($3, $4) within $5"
}

# Fails unless jq's FILTER yields true on the state.
#   expect_state STATE FILTER WHAT
expect_state() {
  [ "$(jq "$2" "$1")" = "true" ] || fail "$3 ($2 on $(basename "$1"))"
}

# Whether the rooms (walls, sources, microphones) and views of two states
# agree, every number within 1e-4 (a room read from text keeps its values as
# floats).
rooms_agree() {
  jq -e -n --slurpfile a "$1" --slurpfile b "$2" '
    def leaves: {room, view} | [paths(scalars) as $p | [$p, getpath($p)]] | sort_by(.[0]);
    ($a[0] | leaves) as $x | ($b[0] | leaves) as $y
    | ($x | length) == ($y | length)
      and all(range(0; $x | length); $x[.][0] == $y[.][0]
        and (if ($x[.][1] | type) == "number"
             then ($x[.][1] - $y[.][1] | fabs) < 1e-4 else $x[.][1] == $y[.][1] end))' >/dev/null
}

# ---- pixels ---------------------------------------------------------------

# Whether a pixel's colour "R G B" looks like KIND: red (a microphone's
# handle), cyan (a source's handle), bright (a wall), white (a selected wall or
# wall end), grey (a wall end that is not selected), dark (ground with at most a
# grid line), lobe and selected-lobe (inside a microphone's lobe away from its
# outline: the fill is stronger while the item is selected), not-red (anything
# but red).
#   looks_like R G B KIND
looks_like() {
  local r="$1" g="$2" b="$3"
  case "$4" in
    red) [ "$r" -gt 200 ] && [ "$g" -lt 80 ] && [ "$b" -lt 80 ] ;;
    not-red) ! looks_like "$r" "$g" "$b" red ;;
    cyan) [ "$r" -lt 80 ] && [ "$g" -gt 200 ] && [ "$b" -gt 200 ] ;;
    bright) [ "$r" -gt 90 ] && [ "$g" -gt 90 ] && [ "$b" -gt 90 ] ;;
    white) [ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -gt 200 ] ;;
    grey) [ "$r" -ge 60 ] && [ "$r" -le 200 ] && [ "$r" -eq "$g" ] && [ "$g" -eq "$b" ] ;;
    dark) [ "$r" -lt 60 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ] ;;
    lobe) [ "$r" -lt 60 ] ;;
    selected-lobe) [ "$r" -ge 60 ] ;;
    *) false ;;
  esac
}

# Fails unless each pixel of the screenshot looks like its KIND.
#   expect_colours SHOT X Y KIND [X Y KIND]...
expect_colours() {
  local shot="$1" points=() kinds=() r g b i=0
  shift
  while [ "$#" -ge 3 ]; do
    points+=("$1" "$2")
    kinds+=("$3")
    shift 3
  done
  while read -r r g b; do
    looks_like "$r" "$g" "$b" "${kinds[$i]}" \
      || fail "pixel (${points[$((2 * i))]}, ${points[$((2 * i + 1))]}) of $(basename "$shot") is ($r $g $b), not ${kinds[$i]}"
    i=$((i + 1))
  done < <(pixels "$shot" "${points[@]}")
  [ "$i" -eq "${#kinds[@]}" ] || fail "could not read the pixels of $(basename "$shot")"
}

# Fails unless the control panel's left border, a lighter column, stands at x.
#   expect_panel_edge SHOT X Y
expect_panel_edge() {
  local left border right
  { read -r left _; read -r border _; read -r right _; } < <(pixels "$1" $(($2 - 2)) "$3" "$2" "$3" $(($2 + 2)) "$3")
  [ "$border" -gt $((left + 10)) ] && [ "$border" -gt $((right + 10)) ] \
    || fail "no panel border at x = $2 in $(basename "$1") ($left $border $right)"
}

# ---- input ----------------------------------------------------------------

# Absolute screen coordinates of pixel (X, Y) of editor I's window (they lie
# side by side, 820 px apart, at the top of the screen).
at() {
  echo $(($1 * 820 + $2)) "$3"
}

# Moves onto (X, Y) of editor I with a fresh motion event (a pointer already
# there would send none) and presses BUTTON there.
#   press I X Y BUTTON
press() {
  xdotool mousemove $(at "$1" $(($2 + 1)) "$3") mousemove $(at "$1" "$2" "$3") mousedown "$4"
}

# Drags the pressed pointer from (X0, Y0) to (X1, Y1) of editor I in four
# steps and releases BUTTON there.
#   drag_to I X0 Y0 X1 Y1 BUTTON
drag_to() {
  local steps=() k
  for k in 1 2 3 4; do
    steps+=(mousemove $(at "$1" $(($2 + ($4 - $2) * k / 4)) $(($3 + ($5 - $3) * k / 4))))
  done
  xdotool "${steps[@]}" mouseup "$6"
}

# Presses BUTTON on (X0, Y0) of editor I, drags to (X1, Y1) and releases.
#   drag I X0 Y0 X1 Y1 BUTTON
drag() {
  press "$1" "$2" "$3" "$6"
  drag_to "$@"
}

# A left click on (X, Y) of editor I.
click() {
  press "$1" "$2" "$3" 1
  xdotool mouseup 1
}

# The parameter lines of instance I after a mark.
parameters_after() {
  lines_after "$1" | grep "^parameter $2 " || true
}

# Every story starts from the known room, restored with owner id 4242.
clap_blob "$outdir/room.blob" "$room" 4242

# Runs the story named on the command line.
run_story() {
  declare -F "story_${story//-/_}" > /dev/null || { echo "unknown story $story" >&2; exit 2; }
  "story_${story//-/_}"
  echo "PASS: $story"
}
