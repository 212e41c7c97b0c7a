-- The headless session steps of the reopen benchmark, run by ardour7-lua.
-- What to do comes from the environment (bench/ardour_reopen.py sets it):
--   TV_STEP     "create": a new session at TV_RATE with TV_TRACKS stereo
--               tracks, each holding an insert of TV_EFFECT (plug-in type
--               TV_KIND) playing preset TV_PRESET when TV_EFFECT is set;
--               saved once the tracks reach the master bus and the inserts
--               had TV_SETTLE seconds to load;
--               "reopen": open the session, close it without saving.
--   TV_DIR, TV_NAME  the session folder and name
--   TV_REPORT   a file that receives "<what> <microseconds>" lines: the
--               monotonic clock before and after opening and after closing
-- Every failure ends the script with an error, which gives a non-zero exit.

local dir = os.getenv("TV_DIR")
local name = os.getenv("TV_NAME")
local step = os.getenv("TV_STEP")
local report = assert(io.open(os.getenv("TV_REPORT"), "a"))

local function note(what)
  report:write(what, " ", string.format("%d", ARDOUR.LuaAPI.monotonic_time()), "\n")
  report:flush()
end

local function sleep(seconds) ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000)) end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend and not backend:isnil(), "the dummy audio back end is not available")

if step == "reopen" then
  note("open")
  assert(load_session(dir, name), "cannot open the session")
  note("opened")
  close_session()
  note("closed")
  return
end

assert(step == "create", "unknown step " .. tostring(step))
local effect = os.getenv("TV_EFFECT") or ""
local kind = os.getenv("TV_KIND") or "LXVST"
local preset = os.getenv("TV_PRESET") or ""
assert(create_session(dir, name, tonumber(os.getenv("TV_RATE"))), "cannot create the session")
local made = {}
for k = 1, tonumber(os.getenv("TV_TRACKS")) do
  local tracks = Session:new_audio_track(2, 2, nil, 1, "track-" .. k, ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  assert(tracks:size() == 1, "cannot add a track")
  local track = tracks:front()
  made[#made + 1] = track
  if effect ~= "" then
    local proc = ARDOUR.LuaAPI.new_plugin(Session, effect, ARDOUR.PluginType[kind], "")
    assert(not proc:isnil(), "Ardour does not list the plug-in '" .. effect .. "'")
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")
    if preset ~= "" then
      local plugin = proc:to_insert():plugin(0)
      -- A preset "<type>:<unique id>:<program, 4 digits>" names a program.
      local uri = string.format(preset, plugin:unique_id())
      local p = plugin:preset_by_uri(uri)
      assert(p and p.valid, "the plug-in offers no preset " .. uri)
      assert(plugin:load_preset(p), "cannot choose " .. uri)
    end
  end
end
-- New tracks are routed to the master bus by a background thread.
for _, track in ipairs(made) do
  for _ = 1, 100 do
    if track:output():nth(0):connected() and track:output():nth(1):connected() then break end
    sleep(0.1)
  end
end
sleep(tonumber(os.getenv("TV_SETTLE") or "0"))
Session:save_state("")
close_session()
