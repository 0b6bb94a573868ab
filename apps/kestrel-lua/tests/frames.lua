-- The looper and the waiting helpers, frame by frame (60 frames a second).
local log = {}
local function note(text) log[#log + 1] = text end

local updates = 0
local updateHandle = FrameEvents.Update:Add(function(owner, dt)
  assert(owner == log and math.abs(dt - 1 / 60) < 1e-9)
  updates = updates + 1
end, log)

local worker = WrapCoroutine(function(name)
  note(name .. ' start')
  WaitEndOfFrame()
  note('end of frame')
  WaitFixedStep()
  note('fixed step')
  WaitSeconds(0.5)
  note('half a second')
end, 'worker')

local stopped = WrapCoroutine(function() WaitSeconds(0.1) note('never') end)
StopWait(stopped)

StartTask(function()
  WaitFor(worker)
  note('joined')
  FrameEvents.Update:Remove(updateHandle)
  assert(updates >= 30, updates)
  assert(table.concat(log, ',') == 'worker start,end of frame,fixed step,half a second,joined', table.concat(log, ','))
  os.exit(0)
end)

local ok, message = pcall(WaitSeconds, 1)
assert(not ok and message:find('must be called from inside a coroutine'), message)
