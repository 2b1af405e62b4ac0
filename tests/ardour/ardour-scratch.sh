# Sourced by the Ardour tests: a scratch folder with a copy of the module, and
# Ardour's settings and scan cache pointing there, never at the user's.
#   in:  module (path of the VST2 module), scratch_prefix
#   out: scratch, plugins, session; XDG_CONFIG_HOME, XDG_CACHE_HOME; fail(), scan_module(),
#        render_session()

scratch="$(mktemp -d "/tmp/${scratch_prefix}-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
plugins="$scratch/plugins"
session="$scratch/session"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$plugins" "$XDG_CONFIG_HOME/ardour7"

# Ardour trusts a scan result only while it is newer than the module: give the
# copy a whole-second time, since the scanner stamps its result in whole seconds.
cp "$module" "$plugins/tessaro-vst2.so"
touch -d '2024-01-01 00:00:00' "$plugins/tessaro-vst2.so"
# The session tools read the plug-in path from Ardour's own configuration (the
# export has no way to set it and would silently render without the plug-in).
cat > "$XDG_CONFIG_HOME/ardour7/config" <<CONFIG
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-lxvst" value="$plugins"/>
    <Option name="use-lxvst" value="1"/>
  </Config>
</Ardour>
CONFIG

fail() {
  echo "FAIL: $1"
  if [ -n "${2:-}" ] && [ -f "$2" ]; then cat "$2"; fi
  exit 1
}

# Runs Ardour's scanner on the copy; its report goes to $scratch/scan.log.
scan_module() {
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f -v "$plugins/tessaro-vst2.so" \
    > "$scratch/scan.log" 2>&1 || fail "the scanner failed" "$scratch/scan.log"
}

# render_session SESSION_NAME WAV [VARIABLE=VALUE...]
# Renders the session to a float WAV file with ardour7-export, with the given
# variables in its environment; its output goes to $scratch/export.log. Ardour's
# export tool sometimes dies while it cleans up (a double free) and sometimes
# hangs for good (its butler thread waits forever), with any plug-in: each
# attempt is bounded by a timeout, and a crash or a hang is retried, up to three
# attempts, each said in the log.
render_session() {
  local session_name="$1" wav="$2"
  shift 2
  local attempt status what
  for attempt in 1 2 3; do
    rm -f "$wav"
    status=0
    env "$@" timeout -k 10 90 ardour7-export -b float -o "$wav" "$session" "$session_name" \
      > "$scratch/export.log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
      return 0
    fi
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      what="hung and was stopped after 90 s"
    else
      what="died (exit status $status)"
    fi
    echo "ardour7-export $what on attempt $attempt of 3 (Ardour's export tool does so now and then, with any plug-in). Its output:"
    cat "$scratch/export.log"
  done
  fail "ardour7-export failed three times"
}
