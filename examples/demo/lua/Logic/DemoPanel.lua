-- The table behind the panel object "DemoPanel": the panel's script
-- behaviour calls Awake when the panel is made and Start on the next frame.

DemoPanel = {}

local MAX_LINES = 8

function DemoPanel.Awake(panel)
  DemoPanel.panel = panel
  DemoPanel.log = TextLabel.Get(panel:FindChild("Log"))
  DemoPanel.shown = {}
end

function DemoPanel.Start()
  local button = DemoPanel.panel:FindChild("ConnectButton")
  PointerListener.Get(button):SetClick(function()
    PointerListener.Get(button):Clear()  -- one exchange per run
    Demo.Show("ConnectButton clicked")
    Network.Connect()
  end)
  Demo.Show("click ConnectButton to talk to the game server")
end

-- Keeps the last few lines on the panel's label.
function DemoPanel.Show(text)
  if not DemoPanel.log then return end
  table.insert(DemoPanel.shown, text)
  if #DemoPanel.shown > MAX_LINES then table.remove(DemoPanel.shown, 1) end
  DemoPanel.log.text = table.concat(DemoPanel.shown, "\n")
end
