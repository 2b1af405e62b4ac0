#!/usr/bin/env bash
# A project whose Tessaro chunks carry a room of its own, in Ardour 7 headless:
#  1. Ardour makes a session of three mono tracks with a Tessaro instance each
#     (the Ardour host test's script) and saves it;
#  2. this test writes a room and an owner id into each instance's chunk in the
#     saved session file, as a project saved with that room would hold them;
#  3. ardour7-export renders the session in a new process, through instances
#     that restored the room;
#  4. ardour7-lua reloads the session in another process and saves it again.
# Every chunk of the saved session must hold the room text as it was written and
# its own owner id: an instance saves the text it restored only while the room
# it holds is that state, so a room that was not applied would come back as the
# default room.
# usage: ardour-room-test.sh VST2_MODULE WAV_STATS_PROGRAM ROOM_FILE ARDOUR_SCRIPTS_DIR
set -euo pipefail

module="$1"
wavstats="$2"
room_file="$3"
scripts="$4"
name=tessaro
owners=(101 202 303)

scratch_prefix=tessaro-ardour-room
# shellcheck source=../ardour/ardour-scratch.sh
source "$scripts/ardour-scratch.sh"

room="$(cat "$room_file")"
saved="$session/$name.ardour"
chunks_of() { grep -o '<chunk program="0">[^<]*</chunk>' "$1" | sed 's/<[^>]*>//g'; }

echo "== scan"
# Ardour finds only plug-ins that its scanner has cached.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f "$plugins/tessaro-vst2.so" \
  > "$scratch/scan.log" 2>&1 || fail "the scanner failed" "$scratch/scan.log"

echo "== create a session with ${#owners[@]} instances"
timeout 120 ardour7-lua "$scripts/create-session.lua" "$session" "$name" "$plugins" "${#owners[@]}" \
  > "$scratch/create.log" 2>&1 || true
grep -qx "created ${#owners[@]} instances" "$scratch/create.log" || fail "the session was not created" "$scratch/create.log"
[ "$(chunks_of "$saved" | wc -l)" -eq "${#owners[@]}" ] || fail "the new session holds no chunk per instance"

echo "== write the room into the chunks"
encoded=()
for owner in "${owners[@]}"; do
  printf 'ControllerState\0%s\0PluginState\0{"ownerId":%s}\0\0dummy_param\0-1\0\0' "$room" "$owner" \
    > "$scratch/chunk"
  encoded+=("$(base64 -w0 "$scratch/chunk")")
done
CHUNKS="${encoded[*]}" perl -0pi -e \
  'BEGIN { @c = split / /, $ENV{CHUNKS} } s{(<chunk program="0">)[^<]*(</chunk>)}{$1 . shift(@c) . $2}ge' "$saved"

echo "== render"
render_session "$name" "$scratch/render.wav"
stats="$("$wavstats" "$scratch/render.wav")" || fail "the render is no readable WAV file"
echo "$stats"
frames="$(sed -n 's/^frames \([0-9]*\) .*/\1/p' <<< "$stats")"
[ "$frames" -ge 48000 ] || fail "the render holds $frames frames, less than a second"
if grep -q "nonfinite [1-9]" <<< "$stats"; then fail "the render holds samples that are not finite"; fi

echo "== reload and save again"
timeout 120 ardour7-lua "$scripts/reload-session.lua" "$session" "$name" "$plugins" \
  > "$scratch/reload.log" 2>&1 || true
grep -qx "reloaded ${#owners[@]} instances" "$scratch/reload.log" || fail "the session did not reload" "$scratch/reload.log"

found=()
while read -r chunk; do
  printf '%s' "$chunk" | base64 -d > "$scratch/saved-chunk"
  value_of() { tr '\0' '\n' < "$scratch/saved-chunk" | grep -x -A1 "$1" | tail -n 1; }
  [ "$(value_of ControllerState)" = "$room" ] || fail "a saved chunk holds another room: $(value_of ControllerState | head -c 300)"
  found+=("$(value_of PluginState)")
done < <(chunks_of "$saved")
[ "${#found[@]}" -eq "${#owners[@]}" ] || fail "the saved session holds ${#found[@]} chunks"
for owner in "${owners[@]}"; do
  grep -qx "{\"ownerId\":$owner}" <<< "$(printf '%s\n' "${found[@]}")" || fail "no saved chunk keeps the owner id $owner"
done
echo "Ardour rendered the restored room and saved it back unchanged in ${SECONDS}s"
