-- The game: the shell runs this file once the resources are up to date and
-- then calls Game.OnInitOK, Game.Update every frame, and the pause and quit
-- handlers.

require "Network"
require "Logic.DemoPanel"

Game = {
  frames = 0,
}

function Game.OnInitOK(gameManager)
  Demo.Show("Game.OnInitOK on " .. gameManager.name)
  Demo.Show("gate: game server " .. tostring(Global.GameHost) .. ":" .. tostring(Global.GamePort) ..
            ", resources from " .. tostring(Global.ResourceHost))
  -- The panel "DemoPanel" of the bundle: its script table is DemoPanel
  -- (Logic/DemoPanel.lua), whose Awake and Start the panel's behaviour calls.
  Kestrel.LuaHelper.GetPanelManager():CreatePanel(Demo.BUNDLE, function(panel)
    Demo.Show("panel " .. panel.name .. " ready")
    Demo.ShowOnPanel = DemoPanel.ShowStatus
  end)
end

function Game.Update(deltaTime, unscaledDeltaTime)
  Game.frames = Game.frames + 1
end

function Game.OnApplicationPause(paused)
  Demo.Show(paused and "paused" or "resumed")
end

function Game.OnApplicationQuit()
  Demo.Show("Game.OnApplicationQuit after " .. Game.frames .. " frames")
end
