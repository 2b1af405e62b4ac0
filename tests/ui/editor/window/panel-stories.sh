#!/usr/bin/env bash
# Stories of the editor's control panels in real windows, told with the room
# editor's story driver (story-driver.sh: its host, room, input and checks).
#
#   panel-stories.sh STORY HOST MODULE OUTDIR
#
# The panel's places in an 800 x 600 window, as it lays itself out there:
#   tabs "Source / Mic" at (620, 12), "Walls / Atmosphere" at (719, 12);
#   emission plot's polar chart centred at (690, 148), response plot's at
#   (690, 424), both 180 x 160 px, so 0 dB lies 78 px and -8 dB 47 px from
#   the centre; dials: source type (703, 287), microphone gain (615, 525),
#   channel (703, 525), humidity (740, 222);
#   plots 212 x 125 px from their top left: absorption (584, 68),
#   reflectivity (584, 289).

# shellcheck source=story-driver.sh
source "$(cd "$(dirname "$0")" && pwd)/story-driver.sh" "$@"

# Fails unless a pixel of column X between rows Y0 and Y1 (inclusive) has the
# colour KIND of a plot's line: cyan, red or green; with "no" before KIND,
# unless none has.
#   expect_line SHOT X Y0 Y1 [no] KIND WHAT
expect_line() {
  local shot="$1" x="$2" y0="$3" y1="$4" want=1 points=() found=0 r g b y
  shift 4
  if [ "$1" = "no" ]; then want=0; shift; fi
  local kind="$1" what="$2"
  for ((y = y0; y <= y1; y++)); do points+=("$x" "$y"); done
  while read -r r g b; do
    case "$kind" in
      cyan) [ "$r" -lt 100 ] && [ "$g" -gt 140 ] && [ "$b" -gt 140 ] && found=1 ;;
      red) [ "$r" -gt 140 ] && [ "$g" -lt 100 ] && [ "$b" -lt 100 ] && found=1 ;;
      green) [ "$r" -lt 100 ] && [ "$g" -gt 140 ] && [ "$b" -lt 100 ] && found=1 ;;
    esac
  done < <(pixels "$shot" "${points[@]}")
  [ "$found" -eq "$want" ] || fail "$what (column $x, rows $y0 to $y1 of $(basename "$shot"))"
}

# Fails unless the number at jq PATH of the state lies within TOLERANCE of VALUE.
#   expect_number STATE PATH VALUE TOLERANCE
expect_number() {
  local actual
  actual=$(jq -r "$2" "$1")
  awk -v a="$actual" -v e="$3" -v t="$4" 'BEGIN { exit !((a - e) ^ 2 <= t ^ 2) }' \
    || fail "$2 is $actual in $(basename "$1"), not $3 within $4"
}

# A click on the room item at jq PATH of the room, then a frame.
#   select_item PATH
select_item() {
  click 0 $(pixel_of "$room" "$1")
  sync_editor 0
}

# A click on microphone 0 selects it and its omni pattern appears in the
# response plot; dragging the gain dial 30 px down and the channel dial 15 px
# right sets -39.6 dB and channel 2.05, each release committing once.
story_panel_microphone_knobs() {
  start_host 1 "$outdir/room.blob"
  open_editor 0
  local from shot saved
  shot=$(shoot 0 unselected)
  expect_line "$shot" 690 343 349 no red "the response plot shows a curve with no microphone selected"
  from=$(mark)
  select_item '.room.mics[0].pos'
  shot=$(shoot 0 selected)
  expect_line "$shot" 690 343 349 red "the response plot does not show the microphone's 0 dB front"
  press 0 615 525 1
  drag_to 0 615 525 615 555 1
  await_after "$from" '^parameter 0 0 -1$'
  press 0 703 525 1
  drag_to 0 703 525 718 525 1
  await_after "$from" '^parameter 0 0 1$'
  sync_editor 0
  saved=$(save_state 0 turned)
  expect_number "$saved" '.room.mics[0].gain' -39.6 0.01
  expect_number "$saved" '.room.mics[0].channel' 2.05 0.01
  expect_state "$saved" '[.room.mics[1:][] | .gain == 0 and .channel != 2.05] | all' "another microphone changed"
  [ "$(parameters_after "$from" 0 | wc -l)" -eq 2 ] || fail "the two turns did not commit once each"
  quit_host
}

# A click on the source selects it; dragging the type dial 50 px right turns
# "Omni" into "Brass", committed, and the emission plot follows: its back
# (up in the plot) falls from 0 to -8 dB.
story_panel_source_type() {
  start_host 1 "$outdir/room.blob"
  open_editor 0
  local from shot saved
  from=$(mark)
  select_item '.room.sources[0].pos'
  shot=$(shoot 0 omni)
  expect_line "$shot" 690 67 73 cyan "the emission plot does not show the omni pattern at 0 dB"
  press 0 703 287 1
  drag_to 0 703 287 753 287 1
  await_after "$from" '^parameter 0 0 -1$'
  saved=$(save_state 0 brass)
  expect_number "$saved" '.room.sources[0].type' 2 0.001
  expect_number "$saved" '.room.sources[1].type' 0 0
  # The audio thread's next block selects the new pattern.
  for _ in $(seq 1 50); do
    sync_editor 0
    shot=$(shoot 0 brass)
    if ! pixels "$shot" 690 70 | awk '{ exit !($2 > 140 && $3 > 140) }'; then break; fi
    sleep 0.1
  done
  expect_line "$shot" 690 67 73 no cyan "the emission plot still shows the omni pattern"
  expect_line "$shot" 690 98 104 cyan "the emission plot does not show the brass pattern's -8 dB back"
  quit_host
}

# On the second tab, dragging the humidity dial 20 px up turns 50 % into 70 %,
# committed; the absorption at about 4 kHz rises from -29 to -23 dB per km
# in the plot.
story_panel_humidity() {
  start_host 1 "$outdir/room.blob"
  open_editor 0
  local from shot saved
  click 0 719 12
  sync_editor 0
  shot=$(shoot 0 humid-50)
  expect_line "$shot" 670 101 107 green "the absorption plot does not show -29 dB/km near 4 kHz"
  from=$(mark)
  press 0 740 222 1
  drag_to 0 740 222 740 202 1
  await_after "$from" '^parameter 0 0 -1$'
  sync_editor 0
  shot=$(shoot 0 humid-70)
  saved=$(save_state 0 humid-70)
  expect_number "$saved" '.atmosphere.humidityPct' 70 0.01
  expect_line "$shot" 670 93 99 green "the absorption plot does not show -23 dB/km near 4 kHz"
  expect_line "$shot" 670 102 107 no green "the absorption plot still shows the old curve"
  quit_host
}

# Two walls with 100-point curves selected by a click and a Shift click; a
# stroke on the reflectivity plot ending 80 % down at 6 kHz paints about 0.36
# there into both walls (the brush aims at 1 - 0.8^2), committed, and the
# plot's curve moves from 0.75 down to it.
story_panel_paint_walls() {
  local painted="$outdir/room-100-points.json"
  jq '.room.walls |= map(.reflectivity.points = [range(100) as $i
        | {x: (24000 * $i / 99), y: (0.8 - 0.2 * $i / 99)}] | .reflectivity.sampleCount = 100)' "$room" > "$painted"
  clap_blob "$outdir/painted.blob" "$painted" 4242
  start_host 1 "$outdir/painted.blob"
  open_editor 0
  local from shot saved
  click 0 719 12
  click 0 $(to_screen "$room" -2.5 5)
  xdotool keydown Shift_L
  click 0 $(to_screen "$room" -8 0)
  xdotool keyup Shift_L
  sync_editor 0
  shot=$(shoot 0 unpainted)
  expect_line "$shot" 690 341 347 green "the reflectivity plot does not show 0.75 at 6 kHz"
  from=$(mark)
  press 0 650 360 1
  drag_to 0 650 360 690 389 1
  await_after "$from" '^parameter 0 0 -1$'
  sync_editor 0
  shot=$(shoot 0 painted)
  saved=$(save_state 0 painted)
  expect_state "$saved" '.room.walls[0].selected != 0 and .room.walls[3].selected != 0' "the two walls are not selected"
  expect_number "$saved" '.room.walls[0].reflectivity.points[25].y' 0.36 0.05
  expect_state "$saved" '.room.walls[0].reflectivity.points == .room.walls[3].reflectivity.points' "the walls' curves differ"
  expect_state "$saved" '.room.walls[1].reflectivity.points[25].y > 0.7' "an unselected wall was painted"
  expect_line "$shot" 690 395 401 green "the reflectivity plot does not show the painted 0.36"
  expect_line "$shot" 690 338 350 no green "the reflectivity plot still shows the old curve"
  quit_host
}

run_story
