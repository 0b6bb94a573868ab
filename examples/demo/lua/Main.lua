-- The demo's entry point: the shell runs this file and calls Main() when the
-- script machine starts, before "Logic/Game".

Demo = {
  -- The game server's scripted messages (kestrel-devserver).
  MSG_ECHO = 1,
  MSG_GREETING = 2,
  MSG_GOODBYE = 3,
  MSG_LEADERBOARD = 4,
  MSG_UNKNOWN = 0xFFFF,
  -- The bundle of the panel, the list's entries and the click sound: "demo"
  -- plus the bundle extension in the data folder.
  BUNDLE = "Demo",
  playerName = "Newcomer",
  -- Every line the demo prints, in order, so a test can read the run back.
  lines = {},
}

-- A line for the terminal (and the log of the run).
function Demo.Show(text)
  print("[demo] " .. text)
  table.insert(Demo.lines, text)
end

-- A line for the terminal that the panel's status line shows too.
function Demo.Tell(text)
  Demo.Show(text)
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
