#!/usr/bin/env bash
# The VST2 module in Ardour 7, headless, as a user's project would meet it:
#  1. Ardour's scanner reads the module (identity and layout);
#  2. ardour7-lua makes a session of mono tracks, each with a Tessaro instance,
#     records about a second of a sine on them, and saves;
#  3. ardour7-export renders the session to a WAV file through the instances,
#     which must be finite and not silent;
#  4. ardour7-lua reloads the session, finds every instance live, changes its
#     parameter 0 and saves again; the saved session holds each instance with
#     its chunk, and only a live instance can have written the new value.
# usage: ardour-session-test.sh VST2_MODULE WAV_STATS_PROGRAM
# Here-strings, not pipes, feed grep -q: with pipefail, a writer cut off by
# grep's early exit would fail the check.
set -euo pipefail

module="$1"
wavstats="$2"
here="$(cd "$(dirname "$0")" && pwd)"
tracks=3
name=tessaro
unique_id=1416853617  # 'Tsxq'

scratch_prefix=tessaro-ardour
# shellcheck source=ardour-scratch.sh
source "$here/ardour-scratch.sh"

step() { echo "== [${SECONDS}s] $1"; }

step "scan"
scan_module
grep -q "<VST2Info id=\"$unique_id\" name=\"Tessaro\" creator=\"Tessaro Audio\" .*n_inputs=\"1\" n_outputs=\"8\" n_midi_inputs=\"1\"" \
  "$scratch/scan.log" || fail "the scanner does not report Tessaro as expected" "$scratch/scan.log"

step "create a session with $tracks instances"
timeout 120 ardour7-lua "$here/create-session.lua" "$session" "$name" "$plugins" "$tracks" \
  > "$scratch/create.log" 2>&1 || true
grep -qx "created $tracks instances" "$scratch/create.log" || fail "the session was not created" "$scratch/create.log"

step "render"
# The dynamic loader's log shows that the export loaded the plug-in.
render_session "$name" "$scratch/render.wav" LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/ld"
grep -q "calling init: $plugins/tessaro-vst2.so" "$scratch"/ld.* \
  || fail "the export did not load the plug-in" "$scratch/export.log"
stats="$("$wavstats" "$scratch/render.wav")" || fail "the render is no readable WAV file"
echo "$stats"
frames="$(sed -n 's/^frames \([0-9]*\) .*/\1/p' <<< "$stats")"
[ "$frames" -ge 48000 ] || fail "the render holds $frames frames, less than a second"
if grep -q "nonfinite [1-9]" <<< "$stats"; then fail "the render holds samples that are not finite"; fi
# The tracks play a sine through their instances; the room must be heard.
# (Ardour's render of a mono track with this plug-in is trustworthy on output 1.)
peak="$(sed -n 's/^channel 1 peak \([^ ]*\) .*/\1/p' <<< "$stats")"
awk -v peak="$peak" 'BEGIN { exit !(peak > 1e-5) }' || fail "output 1 of the render is silent (peak $peak)"

step "reload, change parameter 0, save again"
timeout 120 ardour7-lua "$here/reload-session.lua" "$session" "$name" "$plugins" \
  > "$scratch/reload.log" 2>&1 || true
grep -qx "reloaded $tracks instances" "$scratch/reload.log" || fail "the session did not reload" "$scratch/reload.log"

saved="$session/$name.ardour"
count="$(grep -c "<Processor [^>]*type=\"lxvst\" unique-id=\"$unique_id\"" "$saved" || true)"
[ "$count" -eq "$tracks" ] || fail "the saved session holds $count Tessaro instances, not $tracks"
chunks=0
while read -r encoded; do
  decoded="$(printf '%s' "$encoded" | base64 -d | tr '\0' '\n')"
  for key in ControllerState PluginState; do
    grep -qx "$key" <<< "$decoded" || fail "a saved chunk has no $key"
  done
  value="$(grep -x -A1 dummy_param <<< "$decoded" | tail -n 1)"
  [ "$value" = "1" ] || fail "a saved chunk holds dummy_param '$value', not the 1 set after the reload"
  chunks=$((chunks + 1))
done < <(grep -o '<chunk program="0">[^<]*</chunk>' "$saved" | sed 's/<[^>]*>//g')
[ "$chunks" -eq "$tracks" ] || fail "the saved session holds $chunks chunks, not $tracks"
echo "Ardour scanned, created, rendered and reloaded $tracks Tessaro instances in ${SECONDS}s"
