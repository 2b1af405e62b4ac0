#!/usr/bin/env bash
# Runs a command on a private Xvfb server that picks a free display itself
# (-displayfd), so that parallel tests never meet on one display, and waits for
# the server to be gone before returning.
#   [TESSARO_XVFB_SCREEN=WxHxD] with-xserver.sh COMMAND [ARGS...]
set -euo pipefail
dir="$(mktemp -d /tmp/tessaro-xvfb-XXXXXX)"
# -noreset keeps the server up between the windows a test opens and closes.
Xvfb -displayfd 3 -screen 0 "${TESSARO_XVFB_SCREEN:-1024x768x24}" -noreset -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 1 200); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$dir/display")"
unset XAUTHORITY
"$@"
