-- The headless session steps of the Ardour host test, run by ardour7-lua.
-- The session holds one stereo track per program to try, "signal-<program>"
-- (host program numbers); each holds the demo signal and, once "first" has
-- run, an insert of the effect playing that program. What to do comes from
-- the environment (the driver sets it):
--   TV_STEP      "create": a new session at TV_RATE with the tracks, saved
--                once they reach the master bus;
--                "first": open the session, insert the effect on each track,
--                choose the track's program, bounce TV_FRAMES frames of each
--                track as "first-<program>", save and close;
--                "again": open the session, bounce each track as
--                "again-<program>" and close without saving.
--   TV_PROGRAMS  the host program numbers, comma-separated
--   TV_DIR, TV_NAME  the session folder and name
--   TV_REPORT    a file that receives one line per fact the driver checks
--   TV_SETTLE    seconds the engine runs before the bounces (programs load
--                while it runs; a bounce does not wait for a load, and a
--                program's load takes several seconds on a busy two-core
--                machine, so the default leaves a wide margin)
--   TV_EFFECT    the effect's name as Ardour lists it ("talvoncore")
--   TV_KIND      its plug-in type: "LXVST" (default) or "VST3"
-- Every failure ends the script with an error, which gives a non-zero exit.

local dir = os.getenv("TV_DIR")
local name = os.getenv("TV_NAME")
local step = os.getenv("TV_STEP")
local report = assert(io.open(os.getenv("TV_REPORT"), "a"))

local function note(...)
  report:write(table.concat({...}, " "), "\n")
  report:flush()
end

local function sleep(seconds) ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000)) end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend and not backend:isnil(), "the dummy audio back end is not available")

-- connected: both outputs of the track reach another port.
local function connected(track)
  return track:output():nth(0):connected() and track:output():nth(1):connected()
end

local effect_name = os.getenv("TV_EFFECT") or "talvoncore"
local kind = os.getenv("TV_KIND") or "LXVST"

local programs = {}
for program in string.gmatch(os.getenv("TV_PROGRAMS"), "[^,]+") do programs[#programs + 1] = program end

if step == "create" then
  local rate = tonumber(os.getenv("TV_RATE"))
  assert(create_session(dir, name, rate), "cannot create the session")
  local made = {}
  for _, program in ipairs(programs) do
    local tracks = Session:new_audio_track(2, 2, nil, 1, "signal-" .. program, ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true)
    assert(tracks:size() == 1, "cannot add a track")
    made[#made + 1] = tracks:front()
  end
  -- New tracks are routed to the master bus by a background thread.
  for _, track in ipairs(made) do
    for _ = 1, 100 do
      if connected(track) then break end
      sleep(0.1)
    end
    assert(connected(track), "a new track never reached the master bus")
  end
  note("rate", Session:nominal_sample_rate())
  Session:save_state("")
  close_session()
  return
end

assert(step == "first" or step == "again", "unknown step " .. tostring(step))
local frames = tonumber(os.getenv("TV_FRAMES"))
local settle = tonumber(os.getenv("TV_SETTLE") or "10")

assert(load_session(dir, name), "cannot open the session")

local function track(program)
  local route = Session:route_by_name("signal-" .. program)
  assert(not route:isnil(), "the session has no track 'signal-" .. program .. "'")
  return route:to_track()
end

-- effect: the track's talvoncore insert, made and inserted first when absent.
local function effect(t, insert)
  local proc = t:nth_plugin(0)
  if proc:isnil() and insert then
    proc = ARDOUR.LuaAPI.new_plugin(Session, effect_name, ARDOUR.PluginType[kind], "")
    assert(not proc:isnil(), "Ardour does not list the effect '" .. effect_name .. "'")
    assert(t:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the effect")
  end
  assert(not proc:isnil(), "the track holds no effect")
  return proc:to_insert()
end

if step == "first" then
  for _, program in ipairs(programs) do
    local plugin = effect(track(program), true):plugin(0)
    -- Programs are presets "<type>:<unique id>:<program, 4 digits>", the
    -- type "VST" for the effect library, "VST3-P" (program list) for VST3.
    local uri = string.format("%s:%s:%04d", kind == "VST3" and "VST3-P" or "VST", plugin:unique_id(), tonumber(program))
    local preset = plugin:preset_by_uri(uri)
    assert(preset and preset.valid, "the effect offers no program " .. uri)
    assert(plugin:load_preset(preset), "cannot choose " .. uri)
  end
end

sleep(settle)
for _, program in ipairs(programs) do
  local t = track(program)
  note("latency", program, step, effect(t, false):signal_latency())
  local label = step .. "-" .. program
  local region = t:bounce_range(0, frames, ARDOUR.InterThreadInfo(), t:main_outs(), false, label)
  assert(not region:isnil(), "the bounce '" .. label .. "' gave no region")
end
if step == "first" then Session:save_state("") end
close_session()
