-- The headless session steps of the Ardour host test, run by ardour7-lua.
-- What to do comes from the environment (the driver sets it):
--   TV_STEP      "create": a new session at TV_RATE with one stereo track
--                "signal-<name>" per track of the plan, saved once they
--                reach the master bus;
--                "first": open the session, insert the effect on each track,
--                choose the track's program, change its parameter, automate
--                and change programs as the plan says, confirm each of them
--                through Ardour, bounce TV_FRAMES frames of each track as
--                "first-<name>", save and close;
--                "again": open the session, confirm that every effect plays
--                the state saved (the values and latency "first" reported),
--                bounce each track as "again-<name>" and close unsaved.
--   TV_PLAN      a Lua file returning the plan: { tracks = { track, ... } },
--                each track { name, program (host number), values (the
--                parameter values the program loads, by parameter number),
--                thresh (a parameter the program names "Thresh" where the
--                effect's own names reach Ardour), set = { when ("right":
--                right after the program choice, "later": once the program
--                plays), param, value }, automate = { param, points (a
--                list of { frame, value }) }, change = { program, values, thresh,
--                param, value } (a second program chosen once the first
--                plays, its own parameter set right after it) }
--   TV_DIR, TV_NAME  the session folder and name
--   TV_REPORT    a file that receives one line per fact the driver checks
--   TV_EFFECT    the effect's name as Ardour lists it ("talvoncore")
--   TV_KIND      its plug-in type: "LXVST" (default) or "VST3"
--   TV_DEADLINE  seconds any one confirmation may take (default 120)
--   TV_WARMUP    seconds of engine cycles run before the bounces (default 2)
-- Nothing is placed by waiting a time: each step waits (polling, bounded by
-- the deadline) until Ardour shows the state the next step depends on. A
-- program load runs on the effect's own queue, and Ardour tells the effect
-- no offline process level, so a bounce started before the load has landed
-- would play whatever the effect passes meanwhile. Ardour's Lua interface
-- gives no plug-in program number or name, so a program choice is confirmed
-- by what the program loads as Ardour reads it back from the effect: its
-- parameter values (the effect's starts at 0 before any program loads), the
-- parameter names it sets, and a latency other than the one before. A
-- parameter set right after the choice is written before the load reads
-- the program's own value and again once the load ends, so reading back
-- both that value and the program's others confirms the load's end.
-- Every failure ends the script with an error, which gives a non-zero exit.

local dir = os.getenv("TV_DIR")
local name = os.getenv("TV_NAME")
local step = os.getenv("TV_STEP")
local report = assert(io.open(os.getenv("TV_REPORT"), "a"))
local plan = dofile(os.getenv("TV_PLAN"))
local deadline = tonumber(os.getenv("TV_DEADLINE") or "120")
local effect_name = os.getenv("TV_EFFECT") or "talvoncore"
local kind = os.getenv("TV_KIND") or "LXVST"
-- Parameter values read back through the host: single precision, and the
-- VST3 host's normalised round trip.
local CLOSE = 1e-4

local function note(...)
  report:write(table.concat({...}, " "), "\n")
  report:flush()
end

local function now() return ARDOUR.LuaAPI.monotonic_time() end

-- until_: polls `cond` (true, or false and what it saw) until it holds;
-- fails naming `what` and the last state seen once the deadline passes.
local function until_(what, cond)
  local start = now()
  while true do
    local ok, seen = cond()
    if ok then return end
    if now() - start > deadline * 1000000 then
      error(what .. ": not confirmed within " .. deadline .. " s (last seen: " .. tostring(seen) .. ")")
    end
    ARDOUR.LuaAPI.usleep(5000)
  end
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend and not backend:isnil(), "the dummy audio back end is not available")

-- connected: both outputs of the track reach another port.
local function connected(track)
  return track:output():nth(0):connected() and track:output():nth(1):connected()
end

if step == "create" then
  local rate = tonumber(os.getenv("TV_RATE"))
  assert(create_session(dir, name, rate), "cannot create the session")
  local made = {}
  for _, entry in ipairs(plan.tracks) do
    local tracks = Session:new_audio_track(2, 2, nil, 1, "signal-" .. entry.name, ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true)
    assert(tracks:size() == 1, "cannot add a track")
    made[#made + 1] = tracks:front()
  end
  -- New tracks are routed to the master bus by a background thread.
  for _, track in ipairs(made) do
    until_("a new track's route to the master bus", function() return connected(track), "unconnected" end)
  end
  note("rate", Session:nominal_sample_rate())
  Session:save_state("")
  close_session()
  return
end

assert(step == "first" or step == "again", "unknown step " .. tostring(step))
local frames = tonumber(os.getenv("TV_FRAMES"))

assert(load_session(dir, name), "cannot open the session")

local function track(entry)
  local route = Session:route_by_name("signal-" .. entry.name)
  assert(not route:isnil(), "the session has no track 'signal-" .. entry.name .. "'")
  return route:to_track()
end

-- effect: the track's effect insert (a processor), made and inserted first
-- when absent and `insert` asks for it.
local function effect(t, insert)
  local proc = t:nth_plugin(0)
  if proc:isnil() and insert then
    proc = ARDOUR.LuaAPI.new_plugin(Session, effect_name, ARDOUR.PluginType[kind], "")
    assert(not proc:isnil(), "Ardour does not list the effect '" .. effect_name .. "'")
    assert(t:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the effect")
  end
  assert(not proc:isnil(), "the track holds no effect")
  return proc
end

local function value(proc, param)
  return (ARDOUR.LuaAPI.get_processor_param(proc, param, false))
end

local function latency(proc) return proc:to_insert():signal_latency() end

local function label(proc, param) return proc:to_insert():plugin(0):parameter_label(param) end

-- shows: the effect reads back every value of `want` (parameter -> value);
-- false and the values it read otherwise.
local function shows(proc, want)
  local ok, seen = true, {}
  for param, v in pairs(want) do
    local got = value(proc, param)
    seen[#seen + 1] = param .. "=" .. string.format("%.5f", got)
    if math.abs(got - v) > CLOSE then ok = false end
  end
  return ok, table.concat(seen, " ") .. " latency " .. latency(proc)
end

-- choose: asks for host program `program` (a preset "<type>:<unique id>:
-- <program, 4 digits>", the type "VST" for the effect library, "VST3-P"
-- (program list) for VST3), and, right after it, writes `set` when given.
local function choose(proc, program, set)
  local plugin = proc:to_insert():plugin(0)
  local uri = string.format("%s:%s:%04d", kind == "VST3" and "VST3-P" or "VST", plugin:unique_id(), program)
  local preset = plugin:preset_by_uri(uri)
  assert(preset and preset.valid, "the effect offers no program " .. uri)
  assert(plugin:load_preset(preset), "cannot choose " .. uri)
  assert(plugin:last_preset().uri == uri, "Ardour does not hold " .. uri .. " as chosen")
  if set then ARDOUR.LuaAPI.set_processor_param(proc, set.param, set.value) end
end

-- landed: waits until the effect shows program `p` loaded (its values,
-- with `set` in place of the program's own, its "Thresh" name, and where
-- `other` is given a latency other than that one).
local function landed(entry, proc, p, set, other)
  local want = {}
  for param, v in pairs(p.values) do want[param] = v end
  if set then want[set.param] = set.value end
  until_(entry.name .. ": program " .. p.program .. " loaded", function()
    local ok, seen = shows(proc, want)
    if ok and p.thresh and kind ~= "VST3" and label(proc, p.thresh) ~= "Thresh" then
      ok, seen = false, seen .. " name '" .. label(proc, p.thresh) .. "'"
    end
    if ok and other and latency(proc) == other then ok = false end
    return ok, seen
  end)
end

if step == "first" then
  local procs = {}
  for k, entry in ipairs(plan.tracks) do procs[k] = effect(track(entry), true) end
  -- Each track's program, with the parameter set right after the choice
  -- where the plan says so; the loads run side by side.
  local before = {}
  for k, entry in ipairs(plan.tracks) do
    before[k] = latency(procs[k])
    choose(procs[k], entry.program, entry.set.when == "right" and entry.set or nil)
  end
  for k, entry in ipairs(plan.tracks) do
    local proc = procs[k]
    local right = entry.set.when == "right" and entry.set or nil
    landed(entry, proc, entry, right, entry.thresh and before[k] or nil)
    if entry.set.when == "later" then
      -- The program plays (confirmed above): the change comes now.
      ARDOUR.LuaAPI.set_processor_param(proc, entry.set.param, entry.set.value)
      until_(entry.name .. ": the later parameter change", function()
        return shows(proc, {[entry.set.param] = entry.set.value})
      end)
    end
    if entry.change then
      -- A second program, with another latency, chosen once the first plays.
      local was = latency(proc)
      choose(proc, entry.change.program, entry.change)
      landed(entry, proc, entry.change, entry.change, was)
    end
    if entry.automate then
      local a = entry.automate
      local control = proc:to_automatable():automation_control(
        Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, a.param), false)
      assert(not control:isnil(), entry.name .. ": no automation control for parameter " .. a.param)
      local list = control:alist()
      list:clear_list()
      for _, point in ipairs(a.points) do
        list:add(Temporal.timepos_t(point[1]), point[2], false, false)
      end
      control:set_automation_state(ARDOUR.AutoState.Play)
      until_(entry.name .. ": automation playing", function()
        return control:automation_state() == ARDOUR.AutoState.Play, control:automation_state()
      end)
    end
  end
else
  -- Reopened: each effect restores its saved state on its queue; the
  -- values and latency "first" confirmed before its bounce must come back.
  -- The latency may differ by the effect's block alignment after a
  -- suspend (a few frames), never by a program's look-ahead: within 1 ms.
  local slack = Session:nominal_sample_rate() // 1000
  local saved = {}
  for k, v in pairs(plan.saved or {}) do saved[k] = v end
  for _, entry in ipairs(plan.tracks) do
    local proc = effect(track(entry), false)
    local want = saved[entry.name]
    assert(want, entry.name .. ": no saved state to confirm")
    local thresh = entry.change and entry.change.thresh or entry.thresh
    until_(entry.name .. ": the saved state restored", function()
      local ok, seen = shows(proc, want.values)
      if ok and thresh and kind ~= "VST3" and label(proc, thresh) ~= "Thresh" then
        ok, seen = false, seen .. " name '" .. label(proc, thresh) .. "'"
      end
      if ok and math.abs(latency(proc) - want.latency) > slack then ok = false end
      return ok, seen
    end)
  end
end

-- With every state confirmed, the engine plays TV_WARMUP seconds (counted
-- in its process cycles, however long they take) before the bounces, as
-- the render warms up before its signal: an effect hands over from the
-- pass-through it plays during a load and installs a program's long kernels
-- in the background while the host plays.
local warmup = tonumber(os.getenv("TV_WARMUP") or "2")
local cycles = math.ceil(warmup * Session:nominal_sample_rate() / Session:get_block_size())
assert(ARDOUR.LuaAPI.wait_for_process_callback(cycles, deadline * 1000), "the engine does not run")

for _, entry in ipairs(plan.tracks) do
  local t = track(entry)
  local proc = effect(t, false)
  local values = {}
  for param = 0, proc:to_insert():plugin(0):parameter_count() - 1 do
    if entry.automate == nil or entry.automate.param ~= param then
      values[#values + 1] = param .. "=" .. string.format("%.6f", value(proc, param))
    end
  end
  note("state", entry.name, step, latency(proc), table.concat(values, ","))
  local label_ = step .. "-" .. entry.name
  local region = t:bounce_range(0, frames, ARDOUR.InterThreadInfo(), t:main_outs(), false, label_)
  assert(not region:isnil(), "the bounce '" .. label_ .. "' gave no region")
end
if step == "first" then Session:save_state("") end
close_session()
