#!/usr/bin/env bash
# Drives the element demo window under an X server (run it through tests/ui/with-xserver.sh).
#
#   window-test.sh SCENARIO DEMO OUTDIR
#
# screenshot: the window opens, draws every widget; saves OUTDIR/elements-demo.png.
# input:      xdotool clicks, drags and typing reach the right widgets.
# cycles:     opens and closes the window 50 times (leaks show under ASan).
set -Eeuo pipefail
scenario="$1"
demo="$2"
outdir="$3"
mkdir -p "$outdir"
log="$outdir/elements-demo-$scenario.log"
rm -f "$log"

fail() {
  echo "FAIL: $*" >&2
  echo "--- demo log ---" >&2
  cat "$log" >&2 || true
  exit 1
}

# A command that fails (an X error from xdotool, say) shows the demo's log too.
trap 'fail "command failed at line $LINENO"' ERR

# Waits until the log has a line matching the pattern (grep -E), up to 15 s.
await() {
  for _ in $(seq 1 150); do
    if grep -qE "$1" "$log" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  fail "no line matching '$1'"
}

# Like await, but only reports: up to N tenths of a second.
await_quietly() {
  for _ in $(seq 1 "$2"); do
    if grep -qE "$1" "$log" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The centre of a labelled widget, from the demo's "at LABEL x y w h" line.
centre() {
  awk -v label="$1" '$1 == "at" && $2 == label { printf "%d %d\n", $3 + $5 / 2, $4 + $6 / 2; exit }' "$log"
}

# The rectangle of a labelled widget: x y w h.
rect() {
  awk -v label="$1" '$1 == "at" && $2 == label { print $3, $4, $5, $6; exit }' "$log"
}

# Runs the demo with Mesa's driver kept loaded when the build found it.
run_demo() {
  if [ -n "${TESSARO_DEMO_PRELOAD:-}" ]; then
    LD_PRELOAD="$TESSARO_DEMO_PRELOAD" "$demo" "$@"
  else
    "$demo" "$@"
  fi
}

start_demo() {
  run_demo --log "$log" &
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
    sleep 0.5
    shot="$outdir/elements-demo.png"
    import -window "$window" "$shot"
    colours=$(convert "$shot" -format '%k' info:)
    size=$(identify -format '%wx%h' "$shot")
    stop_demo
    [ "$size" = "800x600" ] || fail "screenshot is $size"
    # An empty or black window has a handful of colours; the widgets bring hundreds.
    [ "$colours" -gt 200 ] || fail "screenshot has only $colours colours"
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
    xdotool mousemove --window "$window" "$nx" "$ny" click 1
    sleep 0.3
    xdotool type --window "$window" --delay 30 'Mic 2'
    await '^text name Mic 2$'
    xdotool key --window "$window" BackSpace
    await '^text name Mic $'
    # A press elsewhere takes the focus away: typing then changes nothing.
    read -r px py < <(centre right-panel)
    xdotool mousemove --window "$window" "$px" "$py" click 1
    await '^press right-panel '
    sleep 0.3
    xdotool type --window "$window" --delay 30 'x'
    sleep 0.3
    [ "$(grep '^text name' "$log" | tail -1)" = "text name Mic " ] || fail "typing reached an unfocused field"
    # The microphone lobe is hit inside its cardioid, not behind it (it faces up).
    read -r lx ly < <(centre lobe)
    xdotool mousemove --window "$window" "$lx" $((ly - 30)) click 1
    await '^press lobe '
    xdotool mousemove --window "$window" "$lx" $((ly + 40)) click 1
    sleep 0.3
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
