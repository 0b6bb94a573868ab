-- The binding layer's start-up script. The script host runs it once per
-- start, before "Main.lua", through the same decrypting loader as every
-- other script: ship it encrypted in the script folder (kestrel-pack
-- scripts encrypts a tree) beside Main.lua.

-- How many times the state was started (a second start is allowed and runs
-- the start-up scripts again).
BindingStarts = (BindingStarts or 0) + 1

-- True when `value` is a scene object or component handle whose object
-- still exists; false for destroyed handles and for every other value.
function IsAlive(value)
  return type(value) == 'userdata' and SceneObject.IsAlive(value)
end

-- Runs `func(...)` as a coroutine driven by the host, so it may use the
-- waiting helpers; returns the coroutine for WaitFor and StopWait.
function StartTask(func, ...)
  return WrapCoroutine(func, ...)
end
