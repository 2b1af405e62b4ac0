#!/usr/bin/env bash
# Stories of the room editor in real windows, told with story-driver.sh.
#
#   editor-stories.sh STORY HOST MODULE OUTDIR
# shellcheck source=story-driver.sh
source "$(cd "$(dirname "$0")" && pwd)/story-driver.sh" "$@"

# The host's first editor on the restored room: 800 x 600 from before it
# opens to its first frame, without asking its host for the size it has
# already, every item where the view puts it in that first frame and later,
# nothing changed by opening it. A second instance, without
# an editor, saves the room: an instance serves the text it restored until the
# room changes, but its first save builds the text from the engine's room.
story_opens() {
  clap_blob "$outdir/second.blob" "" 4343
  start_host 2 "$outdir/room.blob" "$outdir/second.blob"
  open_editor 0
  local shot saved geometry image
  shot=$(shoot 0 opened)
  saved=$(save_state 1 opened)
  grep -q '^window 0 [0-9]* 800 600$' "$log" || fail "the editor did not report 800 x 600 before opening"
  geometry=$(xdotool getwindowgeometry "${window[0]}" | awk '$1 == "Geometry:" { print $2 }')
  [ "$geometry" = "800x600" ] || fail "the host's window is $geometry"
  rooms_agree "$room" "$saved" || fail "opening the editor changed the room"
  expect_no_resize_request 0
  for image in "$outdir/first-frame-0.ppm" "$shot"; do
    [ "$(identify -format '%wx%h' "$image")" = "800x600" ] || fail "$(basename "$image") is not 800 x 600"
    expect_colours "$image" $(pixel_of "$room" '.room.mics[0].pos') red $(pixel_of "$room" '.room.mics[1].pos') red \
      $(pixel_of "$room" '.room.mics[2].pos') red $(pixel_of "$room" '.room.sources[0].pos') cyan 320 320 bright
    expect_panel_edge "$image" 580 310
  done
  quit_host
}

# A left drag on a microphone's handle moves it by the drag, and the release
# commits once (parameter 0 to -1).
story_drag_microphone() {
  open_room
  local from shot saved x y
  read -r x y < <(pixel_of "$room" '.room.mics[1].pos')
  from=$(mark)
  drag 0 "$x" "$y" $((x + 40)) $((y - 40)) 1
  await_commit "$from"
  capture 0 dragged
  expect_point "$saved" '.room.mics[1].pos' 2 4 0.01
  expect_point "$saved" '.room.mics[0].pos' -5 3 0
  [ "$(parameters_after "$from" 0 | wc -l)" -eq 1 ] || fail "the drag did not commit exactly once"
  expect_colours "$shot" $((x + 40)) $((y - 40)) red "$x" "$y" dark
  quit_host
}

# Control and a left drag on the ground select what the band covers; a drag on
# one selected handle moves the group, and nothing else.
story_rubber_band() {
  open_room
  local from shot saved x y
  from=$(mark)
  xdotool keydown Control_L
  drag 0 420 150 470 450 1
  xdotool keyup Control_L
  sync_editor 0
  # A selected item's lobe is filled more strongly.
  shot=$(shoot 0 band)
  expect_colours "$shot" 455 170 selected-lobe 455 410 selected-lobe 215 170 lobe
  read -r x y < <(pixel_of "$room" '.room.mics[1].pos')
  drag 0 "$x" "$y" $((x - 40)) "$y" 1
  await_commit "$from"
  capture 0 moved
  expect_point "$saved" '.room.mics[1].pos' 0 3 0.01
  expect_point "$saved" '.room.mics[2].pos' 0 -3 0.01
  expect_point "$saved" '.room.mics[0].pos' -5 3 0
  expect_point "$saved" '.room.sources[0].pos' -1 0 0
  expect_state "$saved" '[.room.mics[].selected != 0] == [false, true, true] and [.room.sources[].selected] == [0, 0]' \
    "the band did not select microphones 1 and 2 alone"
  expect_colours "$shot" 400 180 red 400 420 red 440 420 dark
  quit_host
}

# Pans by a middle drag on the ground and zooms by a wheel step up with
# Control, then writes the room with the view that these make of its own to
# OUTDIR/expected.json: the drag moves the center by (40, 20) px / scale; the
# zoom scales by tanh(0.1) + 1 and keeps the world point under the pointer
# (300, 240) in place. Sets `expected`; fails unless the editor shows the room
# in that view.
pan_and_zoom() {
  local shot
  drag 0 250 250 290 270 2
  xdotool mousemove $(at 0 301 240) mousemove $(at 0 300 240) keydown Control_L click 4 keyup Control_L
  sync_editor 0
  expected="$outdir/expected.json"
  jq '.view.center as $c0 | .view.scale.x as $s0
    | [$c0.x + 40 / $s0, $c0.y - 20 / $s0] as $c1
    | [(300 - 400) / $s0 - $c1[0], (240 - 300) / -$s0 - $c1[1]] as $w
    | (((0.1 | tanh) + 1) * $s0) as $s
    | .view = {center: {x: ((300 - 400) / $s - $w[0]), y: ((240 - 300) / -$s - $w[1])}, scale: {x: $s, y: -$s}}' \
    "$room" > "$expected"
  shot=$(shoot 0 zoomed)
  expect_colours "$shot" $(pixel_of "$expected" '.room.mics[0].pos') red $(pixel_of "$expected" '.room.mics[2].pos') red \
    $(pixel_of "$expected" '.room.sources[0].pos') cyan
}

# A middle drag on the ground pans by the drag; Control and the wheel zoom
# about the pointer. Neither is an edit to commit.
story_pan_zoom() {
  open_room
  local from expected
  from=$(mark)
  pan_and_zoom
  [ -z "$(parameters_after "$from" 0)" ] || fail "panning or zooming committed an edit"
  quit_host
}

# The view is saved with the room: the next save after a pan and a zoom holds
# the new view.
story_pan_zoom_saved() {
  open_room
  local saved expected
  pan_and_zoom
  saved=$(save_state 0 zoomed)
  rooms_agree "$expected" "$saved" || fail "the saved state does not hold the panned and zoomed view: $(jq -c .view "$saved")"
  quit_host
}

# Presses a double click at (X, Y) of editor 0 and keeps the second press
# down, until a screenshot shows pixel (PX, PY) as KIND, the sign that the
# press made a new wall (a loaded machine may stretch the clicks past 200 ms as
# the editor measures them; a release then changes nothing). The audio pauses
# meanwhile: every event waits for the block that holds the room's lock, which
# a sanitized build on a busy machine stretches to tens of milliseconds. Leaves
# a frame drawn after the new wall. The saved state cannot tell: it changes at
# the release's commit.
#   double_press_for_wall X Y PX PY KIND
double_press_for_wall() {
  local x="$1" y="$2" r g b attempt from
  from=$(mark)
  send pause
  await_after "$from" '^audio paused$'
  for attempt in 1 2 3 4 5; do
    xdotool mousemove $(at 0 $((x + 1)) "$y") mousemove $(at 0 "$x" "$y") click 1 mousedown 1
    sync_editor 0
    read -r r g b < <(pixels "$(shoot 0 "double-press-$attempt")" "$3" "$4")
    if looks_like "$r" "$g" "$b" "$5"; then
      send resume
      return 0
    fi
    xdotool mouseup 1
    sync_editor 0
  done
  fail "five double clicks made no wall"
}

# A double click on the ground starts a wall there; the drag that follows
# (after a frame) pulls its end out, and the release commits it.
story_draw_wall() {
  open_room
  local from shot saved
  from=$(mark)
  # The new wall's end, selected, is drawn where the press was.
  double_press_for_wall 120 250 120 250 white
  drag_to 0 120 250 120 330 1
  await_commit "$from"
  capture 0 drawn
  expect_state "$saved" '.room.walls | length == 7' "the room does not have one wall more"
  expect_point "$saved" '.room.walls[6].start.pos' -7 1.25 0.03
  expect_point "$saved" '.room.walls[6].end.pos' -7 -0.75 0.03
  expect_colours "$shot" 120 290 bright
  quit_host
}

# A wall end released 2 px from another wall's end snaps onto it exactly.
story_snap_wall_end() {
  open_room
  local from shot before saved x y tx ty
  before=$(shoot 0 before)
  expect_colours "$before" 300 380 dark
  read -r x y < <(pixel_of "$room" '.room.walls[4].end.pos')
  read -r tx ty < <(pixel_of "$room" '.room.walls[5].start.pos')
  from=$(mark)
  drag 0 "$x" "$y" $((tx - 2)) "$ty" 1
  await_commit "$from"
  capture 0 snapped
  expect_state "$saved" '.room.walls[4].end.pos == .room.walls[5].start.pos' "the end did not snap onto the other wall's end"
  expect_point "$saved" '.room.walls[4].start.pos' -6 -2 0
  expect_colours "$shot" 300 380 bright
  quit_host
}

# A click on a wall's line selects the wall; Delete removes it and the key's
# release commits.
story_delete_wall() {
  open_room
  local from shot saved
  from=$(mark)
  click 0 320 320
  sync_editor 0
  xdotool key Delete
  await_commit "$from"
  capture 0 deleted
  expect_state "$saved" '.room.walls | length == 5' "the room does not have one wall less"
  expect_state "$saved" '[.room.walls[] | select(.start.pos == {"x": -2.0, "y": -2.0})] == []' "the clicked wall is still there"
  expect_state "$saved" '(.room.mics | length) == 3 and (.room.sources | length) == 2' "Delete removed more than the wall"
  expect_colours "$shot" 320 320 dark
  quit_host
}

# "m" after a press on the ground adds a microphone under the pointer.
story_add_microphone() {
  open_room
  local from shot saved
  from=$(mark)
  click 0 460 300
  sync_editor 0
  xdotool key m
  await_commit "$from"
  capture 0 added
  expect_state "$saved" '.room.mics | length == 4' "no microphone was added"
  expect_point "$saved" '.room.mics[3].pos' 1.5 0 0.01
  expect_state "$saved" '.room.mics[3] | .type == 0 and .channel == 1' "the new microphone is not an omni on channel 1"
  expect_colours "$shot" 460 300 red
  quit_host
}

# Typing into a source's name field renames the source; the rename is
# committed, so the host saves it with the room.
story_rename_source() {
  open_room
  local from before shot saved x y changed
  read -r x y < <(pixel_of "$room" '.room.sources[0].pos')
  before=$(shoot 0 before)
  from=$(mark)
  click 0 "$x" $((y + 15))
  sync_editor 0
  xdotool key --delay 20 Right Right Right Right Right BackSpace BackSpace BackSpace BackSpace
  xdotool type --delay 20 'Hi-hat'
  await_commit "$from"
  capture 0 renamed
  expect_state "$saved" '.room.sources[0].name == "Hi-hat"' "the source was not renamed"
  expect_state "$saved" '.room.sources[1].name == "Snare"' "the other source was renamed"
  changed=$(compare -metric AE -crop 60x14+$((x - 30))+$((y + 8)) "$before" "$shot" null: 2>&1 || true)
  [ "${changed%% *}" -gt 20 ] || fail "the name under the source looks the same ($changed pixels differ)"
  quit_host
}

# A state saved after an edit and restored after a second one brings the saved
# room back exactly, and the editor shows it. The restored room is saved by a
# second instance, whose first save builds the text from the engine's room
# (the restoring instance would serve the text it restored).
story_save_restore() {
  clap_blob "$outdir/second.blob" "" 4343
  start_host 2 "$outdir/room.blob" "$outdir/second.blob"
  open_editor 0
  local from shot saved restored x y
  read -r x y < <(pixel_of "$room" '.room.mics[0].pos')
  from=$(mark)
  drag 0 "$x" "$y" $((x + 40)) $((y + 40)) 1
  await_commit "$from"
  saved=$(save_state 0 saved)
  expect_point "$saved" '.room.mics[0].pos' -4 2 0.01
  from=$(mark)
  drag 0 $((x + 40)) $((y + 40)) $((x + 80)) $((y + 80)) 1
  await_after "$from" '^parameter 0 0 1$'
  from=$(mark)
  send load 0 "$outdir/saved"
  await_after "$from" "^loaded 0 $outdir/saved ok\$"
  sync_editor 0
  shot=$(shoot 0 restored)
  restored=$(save_state 1 restored)
  [ "$(jq -S . "$saved")" = "$(jq -S . "$restored")" ] || fail "the restored room differs from the saved one"
  expect_colours "$shot" $((x + 40)) $((y + 40)) red $((x + 80)) $((y + 80)) dark
  quit_host
}

# Two instances, two editors on the one shared room: an edit in the first
# shows in the second at its next frame, and both save the same room.
story_two_editors() {
  clap_blob "$outdir/second.blob" "" 4343
  start_host 2 "$outdir/room.blob" "$outdir/second.blob"
  open_editor 0
  open_editor 1
  local from shot first second x y
  read -r x y < <(pixel_of "$room" '.room.mics[1].pos')
  from=$(mark)
  drag 0 "$x" "$y" $((x + 40)) $((y - 40)) 1
  await_commit "$from"
  sync_editor 1
  shot=$(shoot 1 second-editor)
  first=$(save_state 0 first)
  second=$(save_state 1 second)
  expect_point "$first" '.room.mics[1].pos' 2 4 0.01
  [ "$(jq -S . "$first")" = "$(jq -S . "$second")" ] || fail "the two instances save different rooms"
  [ -z "$(parameters_after "$from" 1)" ] || fail "the second instance committed an edit it did not make"
  expect_colours "$shot" $((x + 40)) $((y - 40)) red "$x" "$y" dark
  quit_host
}

# After a press on the control panel, Delete does not reach the room view,
# and the wheel over the panel neither pans nor zooms.
story_panel_keeps_keys() {
  open_room
  local from shot saved
  click 0 320 320
  from=$(mark)
  click 0 700 300
  sync_editor 0
  xdotool key Delete
  xdotool click 5 keydown Control_L click 4 keyup Control_L
  capture 0 panel
  expect_state "$saved" '.room.walls | length == 6' "Delete after a press on the panel removed a wall"
  [ -z "$(parameters_after "$from" 0)" ] || fail "keys or the wheel over the panel committed an edit"
  # The wall is still selected, and the room is where it was.
  expect_colours "$shot" 320 320 white $(pixel_of "$room" '.room.mics[0].pos') red \
    $(pixel_of "$room" '.room.sources[0].pos') cyan
  quit_host
}

# Asked right after its creation, before it is embedded (when hosts decide
# whether their window may be resized), the editor says it may be resized,
# both ways, with no ratio kept, down to 760 x 600 (the hints carry the
# minimum where the ratio would be, as DPF gives it). The host then resizes its
# window (as a user would) to 1000 x 720 and 1100 x 800: the editor follows,
# the panel keeps to the right edge, the room stays centred and is still
# edited where it is drawn. Made 300 x 200, the window is held at the minimum,
# where the panel and the room view still fit.
story_resize() {
  open_room
  grep -q '^resizing 0 yes hints 1 1 0 760 600 adjust 800 600 smallest 760 600$' "$log" \
    || fail "the editor did not offer resizing down to its minimum before it was embedded"
  local from shot saved x y width height
  from=$(mark)
  for size in 1000x720 1100x800; do
    width=${size%x*}
    height=${size#*x}
    xdotool windowsize "${window[0]}" "$width" "$height"
    await_after "$from" "^resized 0 $width $height\$"
    sync_editor 0
    shot=$(shoot 0 "resized-$size")
    [ "$(identify -format '%wx%h' "$shot")" = "$size" ] || fail "the window was not resized to $size"
    read -r x y < <(pixel_of "$room" '.room.mics[1].pos' "$width" "$height")
    expect_colours "$shot" "$x" "$y" red
    expect_panel_edge "$shot" $((width - 220)) 310
  done
  drag 0 "$x" "$y" $((x + 40)) "$y" 1
  await_commit "$from"
  saved=$(save_state 0 resized)
  expect_point "$saved" '.room.mics[1].pos' 2 3 0.01
  expect_state "$saved" '.view.scale == {"x": 40.0, "y": -40.0}' "resizing changed the view"
  from=$(mark)
  xdotool windowsize "${window[0]}" 300 200
  await_after "$from" '^resized 0 760 600$'
  sync_editor 0
  shot=$(shoot 0 resized-to-minimum)
  [ "$(identify -format '%wx%h' "$shot")" = "760x600" ] || fail "the window was not held at 760 x 600"
  expect_colours "$shot" $(pixel_of "$saved" '.room.mics[1].pos' 760 600) red \
    $(pixel_of "$saved" '.room.sources[0].pos' 760 600) cyan
  expect_panel_edge "$shot" 540 310
  expect_no_resize_request 0
  quit_host
}

# A host that restores a saved editor size sets it right after show, before
# the editor's first frame: the editor takes it without asking for a resize
# back, and its first frame shows the room at that size with the panel at the
# right edge. A size set after the first frame is taken as well.
story_host_size() {
  start_host 1 "$outdir/room.blob"
  open_editor 0 1000 720
  local from shot image
  grep -q '^window 0 [0-9]* 1000 720$' "$log" || fail "the host's window is not 1000 x 720"
  shot=$(shoot 0 opened)
  for image in "$outdir/first-frame-0.ppm" "$shot"; do
    [ "$(identify -format '%wx%h' "$image")" = "1000x720" ] || fail "$(basename "$image") is not 1000 x 720"
    expect_colours "$image" $(pixel_of "$room" '.room.mics[0].pos' 1000 720) red \
      $(pixel_of "$room" '.room.sources[0].pos' 1000 720) cyan
    expect_panel_edge "$image" 780 310
  done
  from=$(mark)
  xdotool windowsize "${window[0]}" 1200 800
  await_after "$from" '^resized 0 1200 800$'
  sync_editor 0
  shot=$(shoot 0 resized)
  [ "$(identify -format '%wx%h' "$shot")" = "1200x800" ] || fail "the window was not resized to 1200 x 800"
  expect_colours "$shot" $(pixel_of "$room" '.room.mics[0].pos' 1200 800) red
  expect_panel_edge "$shot" 980 310
  expect_no_resize_request 0
  quit_host
}

# After a drag, the moved microphone's handle is drawn larger while the
# pointer is over it; once the pointer has left the window, the next frame
# draws it at its normal size.
story_leave_ends_hover() {
  open_room
  local from shot x y
  read -r x y < <(pixel_of "$room" '.room.mics[1].pos')
  from=$(mark)
  drag 0 "$x" "$y" $((x + 40)) $((y - 40)) 1
  await_commit "$from"
  sync_editor 0
  shot=$(shoot 0 hovered)
  expect_colours "$shot" $((x + 46)) $((y - 40)) red
  xdotool mousemove 900 700
  sync_editor 0
  shot=$(shoot 0 left)
  expect_colours "$shot" $((x + 46)) $((y - 40)) not-red $((x + 40)) $((y - 40)) red
  quit_host
}

# The VST2 module's editor opens in its host window, draws the room and closes.
story_vst2_editor() {
  start_host 1
  open_editor 0
  local shot saved geometry
  capture 0 opened
  geometry=$(xdotool getwindowgeometry "${window[0]}" | awk '$1 == "Geometry:" { print $2 }')
  [ "$geometry" = "800x600" ] || fail "the host's window is $geometry"
  expect_state "$saved" '(.room.walls | length) == 4 and (.room.mics | length) == 2' "the editor does not show the default room"
  expect_colours "$shot" $(pixel_of "$saved" '.room.mics[0].pos') red $(pixel_of "$saved" '.room.sources[0].pos') cyan
  expect_panel_edge "$shot" 580 310
  local from
  from=$(mark)
  send close 0
  await_after "$from" '^closed 0$'
  quit_host
}

# A double click on a corner where two walls meet starts a new wall there; the
# drag after it pulls out the new wall's end and leaves the corner in place.
story_corner_double_click() {
  open_room
  local from shot saved x y
  read -r x y < <(pixel_of "$room" '.room.walls[0].end.pos')
  from=$(mark)
  # The new wall deselects the corner's own ends: their wider hovered discs
  # turn grey around the new end's.
  double_press_for_wall "$x" "$y" $((x + 7)) $((y + 3)) grey
  drag_to 0 "$x" "$y" $((x - 40)) $((y + 40)) 1
  await_commit "$from"
  capture 0 drawn
  expect_state "$saved" '.room.walls | length == 7' "the room does not have one wall more"
  expect_state "$saved" '.room.walls[6].start.pos == {"x": 3.0, "y": 5.0}' "the new wall does not start at the corner"
  expect_point "$saved" '.room.walls[6].end.pos' 2 4 0.03
  expect_point "$saved" '.room.walls[0].end.pos' 3 5 0
  expect_point "$saved" '.room.walls[1].start.pos' 3 5 0
  expect_colours "$shot" $((x - 20)) $((y + 20)) bright
  quit_host
}

# Delete pressed while a selected source's name is being typed removes the
# source (its instance's source comes back as a new one) and types into the
# field that was just removed, without harm.
story_delete_while_typing() {
  open_room
  local from shot saved x y
  read -r x y < <(pixel_of "$room" '.room.sources[0].pos')
  click 0 "$x" "$y"
  click 0 "$x" $((y + 15))
  sync_editor 0
  xdotool key --delay 20 Right Right Right Right Right
  xdotool type --delay 20 'abcdefghijklnopqrstu'
  sync_editor 0
  saved=$(save_state 0 typed)
  expect_state "$saved" '.room.sources[0] | .name == "Kickabcdefghijklnopqrstu" and .selected != 0' "the selected source's name was not typed"
  from=$(mark)
  xdotool key Delete
  await_after "$from" '^parameter 0 0 '
  sync_editor 0
  # The engine makes the instance's source again at its next audio block.
  for _ in $(seq 1 100); do
    saved=$(save_state 0 deleted)
    [ "$(jq '[.room.sources[] | select(.owner == 4242)] | length' "$saved")" -eq 1 ] && break
    sleep 0.1
  done
  expect_state "$saved" '[.room.sources[].name] == ["Snare", "Source (1)"]' "the source was not removed and made again"
  expect_state "$saved" '.room.sources[1] | .owner == 4242 and .pos == {"x": 0.0, "y": 0.0}' "the instance's source did not come back"
  sync_editor 0
  shot=$(shoot 0 deleted)
  expect_colours "$shot" "$x" "$y" dark 400 300 cyan
  quit_host
}

# The host opens and closes the editor 50 times, each time until its first
# frame; under ASan the host's exit finds no leak of ours.
story_cycles() {
  local rc=0
  (trap - ERR; run_with_mesa "$host" "$module" --log "$log" --cycles 50 --load "$outdir/room.blob" \
    2> "$outdir/host.err") || rc=$?
  [ "$rc" -eq 0 ] || fail "the host exited with $rc"
  grep -q '^cycle 50$' "$log" || fail "not all 50 cycles ran"
}

run_story
