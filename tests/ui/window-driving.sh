# Shell helpers for the tests that drive a window under an X server (run them
# through with-xserver.sh). Sourced; the sourcing script sets `log`, the file
# that its program writes one line per event to, and may define
# `on_failure`, called by fail before the log is shown.

# Reports a failure with the log and ends the test.
fail() {
  echo "FAIL: $*" >&2
  if declare -F on_failure > /dev/null; then on_failure || true; fi
  echo "--- log ---" >&2
  cat "$log" >&2 || true
  exit 1
}

# The number of lines in the log so far: a mark for await_after and lines_after.
mark() {
  wc -l < "$log"
}

# The log's lines after a mark.
lines_after() {
  tail -n +"$(($1 + 1))" "$log"
}

# Waits until a line after the mark matches the pattern (grep -E), up to 20 s,
# and prints that line's number: a mark for waiting on what follows it.
find_after() {
  local found
  for _ in $(seq 1 200); do
    found=$(lines_after "$1" 2>/dev/null | grep -nE -m 1 "$2" | cut -d: -f1) || true
    if [ -n "$found" ]; then
      echo $(($1 + found))
      return 0
    fi
    sleep 0.1
  done
  fail "no line matching '$2' after line $1"
}

# Waits until a line after the mark matches the pattern, up to 20 s.
await_after() {
  find_after "$@" > /dev/null
}

# Waits until the log has a line matching the pattern, up to 20 s.
await() {
  await_after 0 "$1"
}

# Like await, but only reports: up to N tenths of a second.
await_quietly() {
  for _ in $(seq 1 "$2"); do
    if grep -qE "$1" "$log" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The environment of a program that draws with Mesa's software driver, kept
# loaded when the build found it ($TESSARO_MESA_PRELOAD): a driver unloaded at
# each window close leaves its blocks unreferenced and without a module name
# for the leak suppressions.
mesa_environment=(LIBGL_ALWAYS_SOFTWARE=1)
if [ -n "${TESSARO_MESA_PRELOAD:-}" ]; then
  mesa_environment+=(LD_PRELOAD="$TESSARO_MESA_PRELOAD")
fi

# Runs a program in that environment.
run_with_mesa() {
  env "${mesa_environment[@]}" "$@"
}

# The colours of pixels of a screenshot, one "R G B" line (0 to 255) per point,
# read by one ImageMagick run.
#   pixels SHOT X Y [X Y]...
pixels() {
  local shot="$1" format=""
  shift
  while [ "$#" -ge 2 ]; do
    format+="%[fx:int(255*p{$1,$2}.r+0.5)] %[fx:int(255*p{$1,$2}.g+0.5)] %[fx:int(255*p{$1,$2}.b+0.5)]\n"
    shift 2
  done
  convert "$shot" -format "$format" info:
}
