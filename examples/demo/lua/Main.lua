-- The demo's entry point: the shell runs this file and calls Main() when the
-- script machine starts, before "Logic/Game".

Demo = {
  -- The game server's scripted messages (kestrel-devserver).
  MSG_ECHO = 1,
  MSG_GREETING = 2,
  MSG_GOODBYE = 3,
  MSG_UNKNOWN = 0xFFFF,
  playerName = "Newcomer",
  -- Every line the demo shows goes through here, so a headless run prints
  -- exactly what the panel shows.
  lines = {},
}

function Demo.Show(text)
  print("[demo] " .. text)
  table.insert(Demo.lines, text)
  if Demo.ShowOnPanel then Demo.ShowOnPanel(text) end
end

-- Quits through whatever the host publishes for it.
function Demo.Quit(status)
  Demo.Show("quitting" .. (status and (" with " .. tostring(status)) or ""))
  local application = rawget(_G, "Application")
  if application and application.Quit then
    application.Quit(status)
  elseif Kestrel.Util.Quit then
    Kestrel.Util.Quit(status)
  else
    Kestrel.Util.LogError("the demo cannot quit: the host publishes no Application.Quit")
  end
end

function Main()
  Kestrel.AppConst.EnableLog = true
  Demo.Show("Main: scripts started from " .. Kestrel.Util.DataPath .. "lua")
end
