-- Runs the packed demo (examples/demo) under kestrel-lua as the shell runs it
-- once its data folder is up to date: "Main.lua" and Main, "Logic/Game" and
-- Game.OnInitOK, then the click on the panel's button, and the exchange with
-- the dev server's game socket on the port given as the first argument.
--
-- Two host facilities are stood in for here: the panel manager hands the
-- callback a panel object at once, and Application.Quit ends the run.
local socket = require('socket.core')
local gamePort = assert(tonumber(arg[1]), 'usage: demo_exchange.lua GAME_PORT')

Application = {Quit = function(status) os.exit(status or 0) end}
local panels = {}
local panelManager = {
  CreatePanel = function(_, name, func)
    panels[#panels + 1] = name
    func({name = name .. 'Panel'})
  end,
}
Kestrel.LuaHelper.GetPanelManager = function() return panelManager end

-- What the gate reply's "GameServer" sets.
Global.GameHost = '127.0.0.1'
Global.GamePort = gamePort

dofile('Main.lua')
Main()
dofile('Logic/Game')
Game.OnInitOK({name = 'GameManager'})
assert(panels[1] == 'Demo', 'the demo asked for no panel "Demo"')
assert(Demo.lines[#Demo.lines] == 'panel DemoPanel ready', Demo.lines[#Demo.lines])

-- The button's click handler, as DemoPanel.Start installs it.
Network.Connect()

-- The socket's thread runs in real time; the demo quits on the goodbye reply.
WrapCoroutine(function()
  for _ = 1, 2000 do
    socket.sleep(0.005)
    WaitSeconds(0.01)
  end
  error('the demo did not finish its exchange: ' .. table.concat(Demo.lines, ' | '))
end)
