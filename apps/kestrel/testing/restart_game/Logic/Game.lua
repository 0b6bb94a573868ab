-- A game for the tests of the desktop shell. At every start it reaches the
-- game manager's device services through the object OnInitOK receives,
-- writes an error to the game log, asks the channel for login data again and
-- counts its starts in the data folder. It restarts itself (a packaged
-- template with the restart component) until it has started as often as the
-- CDN's "wanted.txt" says, then quits with 0 a few frames later.
Game = {frames = 0}

local function ReadNumber(name)
  local file = io.open(Kestrel.Util.DataPath .. name, "r")
  if not file then return 0 end
  local number = tonumber(file:read("*a")) or 0
  file:close()
  return number
end

local function WriteNumber(name, number)
  local file = assert(io.open(Kestrel.Util.DataPath .. name, "w"))
  file:write(tostring(number))
  file:close()
end

function Game.OnInitOK(gameManager)
  local starts = ReadNumber("starts.txt") + 1
  WriteNumber("starts.txt", starts)
  local game = gameManager:GetComponent(Kestrel.GameManager)
  print("[game] start " .. starts .. ": capture file " .. game:GetFullCaptureFileName() .. ", attribution " ..
        tostring(AttributionManager.Instance ~= nil))
  GameLogger.EnableStreamWriter = true
  Kestrel.Util.LogError("[game] the error of start " .. starts)
  Thirdparty.LoginGame()
  Game.last = starts >= ReadNumber("wanted.txt")
  if not Game.last then Kestrel.Util.LoadTemplate("Restart"):Instantiate() end
end

function Game.Update()
  Game.frames = Game.frames + 1
  -- A few frames on, so the channel's answer to the last login arrives first.
  if Game.last and Game.frames == 10 then Application.Quit(0) end
end

function Game.OnApplicationQuit()
  print("[game] quit after " .. ReadNumber("starts.txt") .. " starts")
end
