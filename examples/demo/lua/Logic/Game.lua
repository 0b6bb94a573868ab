-- The game: the shell runs this file once the resources are up to date and
-- then calls Game.OnInitOK, Game.Update every frame, and the pause and quit
-- handlers.

require "Network"
require "Logic.DemoPanel"

Game = {
  -- The panel's own bundle from the CDN: "demo" + the bundle extension,
  -- holding the template "DemoPanel".
  PANEL = "Demo",
  frames = 0,
}

function Game.OnInitOK(gameManager)
  Demo.Show("Game.OnInitOK on " .. gameManager.name)
  Demo.Show("gate: game server " .. tostring(Global.GameHost) .. ":" .. tostring(Global.GamePort) ..
            ", resources from " .. tostring(Global.ResourceHost))
  Kestrel.LuaHelper.GetPanelManager():CreatePanel(Game.PANEL, function(panel)
    Demo.Show("panel " .. panel.name .. " ready")
    Demo.ShowOnPanel = DemoPanel.Show
    for _, line in ipairs(Demo.lines) do DemoPanel.Show(line) end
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
