-- ardour7-lua create-session.lua SESSION_DIR NAME PLUGIN_DIR TRACKS
-- Makes a session of mono tracks, each with a Tessaro instance, records about a
-- second of the dummy backend's sine wave on all of them (so the session has
-- regions to play through the instances and a range to export), saves and
-- prints "created N instances".

local dir, name, pluginDir, trackCount = arg[1], arg[2], arg[3], tonumber(arg[4])

ARDOUR.config():set_plugin_path_lxvst(pluginDir)
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:stop(false)
AudioEngine:set_device_name("Sine Wave")
assert(AudioEngine:start(false) == 0, "the dummy backend did not start")

local session = create_session(dir, name, 48000)
assert(session, "cannot create the session")

local tracks = session:new_audio_track(1, 2, nil, trackCount, "Track",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == trackCount, "cannot add the tracks")

local instances = 0
for track in tracks:iter() do
  -- Strict I/O keeps the mono track mono after the 8-output plug-in, so that its
  -- first output reaches the master bus (an 8-channel track renders silent).
  track:set_strict_io(true)
  local plugin = ARDOUR.LuaAPI.new_plugin(session, "Tessaro", ARDOUR.PluginType.LXVST, "")
  assert(not plugin:isnil(), "Ardour finds no Tessaro plug-in")
  assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "cannot add Tessaro to " .. track:name())
  track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  instances = instances + 1
end

session:maybe_enable_record(false)
session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
-- Roll until 1.1 s are recorded, however busy the machine (at most 20 s).
for _ = 1, 400 do
  if session:transport_sample() >= 52800 then break end
  ARDOUR.LuaAPI.usleep(50000)
end
session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
session:disable_record(false, false)
-- Disarmed, the tracks play their regions; armed, they would monitor the
-- (silent) inputs of whatever backend renders the session later.
for track in tracks:iter() do
  track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
end

local range = session:locations():session_range_location()
assert(range and range:_end():samples() >= 48000, "less than a second was recorded")

session:save_state("", false, false, false, false, false)
close_session()
print("created " .. instances .. " instances")
