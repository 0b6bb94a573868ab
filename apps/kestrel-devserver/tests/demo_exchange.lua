-- Runs the packed demo (examples/demo) under kestrel-lua as the shell runs it
-- once its data folder is up to date: "Main.lua" and Main, "Logic/Game" and
-- Game.OnInitOK, whose panel comes from "demo.ravelin" through the panel
-- manager; then a click on the panel's button through the toolkit's input
-- injection, and the exchange with the dev server's game socket on the port
-- given as the first argument, which fills the panel's list.
--
-- One host facility is stood in for: Application.Quit ends the run.
local socket = require('socket.core')
local gamePort = assert(tonumber(arg[1]), 'usage: demo_exchange.lua GAME_PORT')

Application = {Quit = function(status) os.exit(status or 0) end}

-- What the gate reply's "GameServer" sets.
Global.GameHost = '127.0.0.1'
Global.GamePort = gamePort

dofile('Main.lua')
Main()
dofile('Logic/Game')
Game.OnInitOK({name = 'GameManager'})

local function Shown(line)
  for _, shown in ipairs(Demo.lines) do
    if shown == line then return true end
  end
  return false
end

-- The socket's thread runs in real time; the demo quits a second of game
-- time after the goodbye reply.
WrapCoroutine(function()
  for _ = 1, 100 do
    if Shown('Tap the button to talk to the game server') then break end
    WaitSeconds(0.01)
  end
  assert(Shown('panel DemoPanel ready'), table.concat(Demo.lines, ' | '))
  assert(DemoPanel.status ~= nil, 'the panel has no Status label')
  assert(DemoPanel.grid ~= nil and DemoPanel.grid.IsFull, 'the list has no pool of entries')
  Kestrel.Util.AddComponent(DemoPanel.panel, 'engine', 'PointerInput')
  assert(PointerInput.Click('DemoPanel/ConnectButton'), 'the click reached no ConnectButton')
  for _ = 1, 2000 do
    socket.sleep(0.005)
    WaitSeconds(0.01)
  end
  error('the demo did not finish its exchange: ' .. table.concat(Demo.lines, ' | '))
end)

-- What the list shows once the exchange is done, printed for the test.
FrameEvents.Update:Add(function()
  if Demo.listed or not Shown('exchange done') then return end
  Demo.listed = true
  local shown = {}
  for i = 1, DemoPanel.grid.NeedCellCount do
    local entry = DemoPanel.panel:FindChild('List/Grid/Entry' .. i)
    if entry.activeSelf then
      table.insert(shown, TextLabel.Get(entry:FindChild('Badge/Rank')).text .. '. ' ..
                          TextLabel.Get(entry:FindChild('Name')).text)
    end
  end
  print('[test] the list shows ' .. table.concat(shown, ', '))
end)
