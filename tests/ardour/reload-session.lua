-- ardour7-lua reload-session.lua SESSION_DIR NAME PLUGIN_DIR
-- Opens the saved session, checks that every track's Tessaro instance is a live
-- plug-in, sets its parameter 0 to 1 (so that only a live instance can write the
-- new value into its chunk), saves and prints "reloaded N instances".

local dir, name, pluginDir = arg[1], arg[2], arg[3]

ARDOUR.config():set_plugin_path_lxvst(pluginDir)
AudioEngine:set_backend("None (Dummy)", "", "")

local session = load_session(dir, name)
assert(session, "cannot load the session")

local instances = 0
for route in session:get_routes():iter() do
  local processor = route:nth_plugin(0)
  if not processor:isnil() then
    local insert = processor:to_insert()
    assert(not insert:isnil(), route:name() .. ": the processor is no plug-in insert")
    local plugin = insert:plugin(0)
    assert(not plugin:isnil() and plugin:name() == "Tessaro", route:name() .. ": Tessaro did not load")
    assert(ARDOUR.LuaAPI.set_processor_param(processor, 0, 1.0), route:name() .. ": cannot set parameter 0")
    instances = instances + 1
  end
end

ARDOUR.LuaAPI.usleep(200000)  -- a few blocks with the restored instances
session:save_state("", false, false, false, false, false)
close_session()
print("reloaded " .. instances .. " instances")
