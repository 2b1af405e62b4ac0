#!/usr/bin/env bash
# Drives the element demo window under an X server (run it through tests/ui/with-xserver.sh).
#
#   window-test.sh SCENARIO DEMO OUTDIR
#
# screenshot: the window opens, draws every widget; saves OUTDIR/elements-demo.png;
#             the lobe and polar fills are even across their angle-0 ray.
# input:      xdotool clicks, drags (left, middle, right) and typing reach the
#             right widgets.
# cycles:     opens and closes the window 50 times (leaks show under ASan).
set -Eeuo pipefail
scenario="$1"
demo="$2"
outdir="$3"
mkdir -p "$outdir"
log="$outdir/elements-demo-$scenario.log"
rm -f "$log"
# shellcheck source=../../window-driving.sh
source "$(dirname "$0")/../../window-driving.sh"

# A command that fails (an X error from xdotool, say) shows the demo's log too.
trap 'fail "command failed at line $LINENO"' ERR

# The centre of a labelled widget, from the demo's "at LABEL x y w h" line.
centre() {
  awk -v label="$1" '$1 == "at" && $2 == label { printf "%d %d\n", $3 + $5 / 2, $4 + $6 / 2; exit }' "$log"
}

# The rectangle of a labelled widget: x y w h.
rect() {
  awk -v label="$1" '$1 == "at" && $2 == label { print $3, $4, $5, $6; exit }' "$log"
}

# Counts the points of a ray in a screenshot, from (CX, CY) at ANGLE (radians,
# counter-clockwise on screen) and radii R0 to R1, where the pixels within 1 px
# of the ray differ from the ones 3 px to either side although those two agree.
# A fill drawn as a fan from the centre shows such a seam along its first edge.
#   seam_points SHOT CX CY ANGLE R0 R1
seam_points() {
  # Only the square around the ray is read: the pixels of the whole window
  # take seconds in awk. Its pixels are numbered from its own corner.
  local half=$(($6 + 5))
  convert "$1" -crop "$((2 * half + 1))x$((2 * half + 1))+$(($2 - half))+$(($3 - half))" +repage \
    -depth 8 txt:- | awk -v cx="$half" -v cy="$half" -v a="$4" -v r0="$5" -v r1="$6" '
    NR > 1 { split($1, p, /[,:]/); px[p[1] "," p[2]] = $3 }
    function at(x, y) { return px[int(x) "," int(y)] }
    END {
      ux = cos(a); uy = -sin(a); n = 0
      for (r = r0; r <= r1; r++) {
        x = cx + r * ux; y = cy + r * uy
        side = at(x - 3 * uy, y + 3 * ux)
        if (side != at(x + 3 * uy, y - 3 * ux)) continue
        for (o = -1; o <= 1; o++)
          if (at(x - o * uy, y + o * ux) != side) { n++; break }
      }
      print n
    }'
}

run_demo() {
  run_with_mesa "$demo" "$@"
}

start_demo() {
  # Without the trap: a demo that ends with the X server after a failure is no
  # second failure.
  (trap - ERR; run_demo --log "$log") &
  demo_pid=$!
  await '^frame 1'
  await '^window '
  window=$(awk '$1 == "window" { print $2; exit }' "$log")
}

stop_demo() {
  xdotool key --window "$window" Escape
  local rc=0
  wait "$demo_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "demo exited with $rc"
}

case "$scenario" in
  screenshot)
    start_demo
    shot="$outdir/elements-demo.png"
    # The first frame is logged before it reaches the screen: an empty or black
    # window has a handful of colours, the widgets bring hundreds.
    colours=0
    for _ in $(seq 1 50); do
      import -window "$window" "$shot"
      colours=$(convert "$shot" -format '%k' info:)
      [ "$colours" -gt 200 ] && break
      sleep 0.1
    done
    size=$(identify -format '%wx%h' "$shot")
    stop_demo
    [ "$size" = "800x600" ] || fail "screenshot is $size"
    [ "$colours" -gt 200 ] || fail "screenshot has only $colours colours"
    # The fills are even across the ray of angle 0 (the lobe's points up, the
    # polar plot's is turned by 0.3 rad), inside the outline and off the grid.
    read -r lx ly < <(centre lobe)
    seam=$(seam_points "$shot" "$lx" "$ly" 1.5707963 4 40)
    [ "$seam" -eq 0 ] || fail "the lobe's fill shows a seam at $seam points of its angle-0 ray"
    read -r ox oy < <(centre polar)
    seam=$(seam_points "$shot" "$ox" "$oy" 0.3 3 20)
    [ "$seam" -eq 0 ] || fail "the polar plot's fill shows a seam at $seam points of its angle-0 ray"
    echo "saved $shot ($colours colours)"
    ;;
  input)
    start_demo
    read -r bx by < <(centre button)
    xdotool mousemove --window "$window" "$bx" "$by" click 1
    await '^press button '
    # A drag that leaves the button still reaches it: the press captured it.
    xdotool mousemove --window "$window" "$bx" "$by" mousedown 1 \
      mousemove --window "$window" $((bx + 40)) $((by + 10)) \
      mousemove --window "$window" $((bx + 300)) $((by + 200)) mouseup 1
    await "^drag button $((bx + 300)) $((by + 200))\$"
    grep -q '^drag right-panel' "$log" && fail "a drag from the button reached the right panel"
    # The middle button drags like the left one (the editor pans with it).
    before=$(mark)
    xdotool mousemove --window "$window" "$bx" "$by" mousedown 2 \
      mousemove --window "$window" $((bx + 20)) $((by + 5)) \
      mousemove --window "$window" $((bx + 50)) $((by + 15)) mouseup 2
    await_after "$before" "^drag button $((bx + 50)) $((by + 15))\$"
    # The right button presses but never drags. A press on the right panel
    # after it shows that its motion has been handled.
    before=$(mark)
    xdotool mousemove --window "$window" "$bx" "$by" mousedown 3 \
      mousemove --window "$window" $((bx + 20)) $((by + 5)) \
      mousemove --window "$window" $((bx + 60)) $((by + 12)) mouseup 3
    read -r px py < <(centre right-panel)
    xdotool mousemove --window "$window" "$px" "$py" click 1
    await_after "$before" '^press right-panel '
    after=$(lines_after "$before")
    grep -q '^press button ' <<<"$after" || fail "the right press did not reach the button"
    grep -q '^drag ' <<<"$after" && fail "a right-button drag dragged"
    # The gain dial: 10 px up turns it up; a double click resets it to 0 dB.
    read -r gx gy < <(centre gain-dial)
    xdotool mousemove --window "$window" "$gx" "$gy" mousedown 1 \
      mousemove --window "$window" "$gx" $((gy - 5)) \
      mousemove --window "$window" "$gx" $((gy - 10)) mouseup 1
    await '^value gain 7\.'
    # The double click must land within 200 ms as the demo measures it; a loaded
    # machine can stretch the gap between the two clicks, so try a few times.
    reset=0
    for _ in 1 2 3 4 5; do
      xdotool mousemove --window "$window" "$gx" "$gy" click --repeat 2 --delay 1 1
      if await_quietly '^value gain 0\.00$' 20; then reset=1; break; fi
    done
    [ "$reset" -eq 1 ] || fail "a double click never reset the gain dial"
    # Typing reaches the focused name field; Backspace removes the last character.
    read -r nx ny < <(centre name)
    before=$(mark)
    xdotool mousemove --window "$window" "$nx" "$ny" click 1
    await_after "$before" '^press name '
    xdotool type --window "$window" --delay 30 'Mic 2'
    await '^text name Mic 2$'
    xdotool key --window "$window" BackSpace
    await '^text name Mic $'
    # A press elsewhere takes the focus away: typing then reaches the pressed
    # panel (its key line shows the character was handled), not the field.
    before=$(mark)
    xdotool mousemove --window "$window" "$px" "$py" click 1
    await_after "$before" '^press right-panel '
    xdotool type --window "$window" --delay 30 'x'
    await_after "$before" '^key right-panel 120$'
    [ "$(grep '^text name' "$log" | tail -1)" = "text name Mic " ] || fail "typing reached an unfocused field"
    # The microphone lobe is hit inside its cardioid, not behind it (it faces up).
    read -r lx ly < <(centre lobe)
    xdotool mousemove --window "$window" "$lx" $((ly - 30)) click 1
    await '^press lobe '
    before=$(mark)
    xdotool mousemove --window "$window" "$lx" $((ly + 40)) click 1
    await_after "$before" '^press right-panel '
    [ "$(grep -c '^press lobe ' "$log")" -eq 1 ] || fail "a press behind the cardioid hit the lobe"
    stop_demo
    ;;
  cycles)
    rc=0
    run_demo --log "$log" --cycles 50 || rc=$?
    [ "$rc" -eq 0 ] || fail "demo exited with $rc"
    grep -q '^cycle 50$' "$log" || fail "not all 50 cycles ran"
    ;;
  *)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
echo "PASS: $scenario"
