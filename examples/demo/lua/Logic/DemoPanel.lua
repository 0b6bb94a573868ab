-- The table behind the panel object "DemoPanel": the panel's script
-- behaviour calls Awake when the panel is made and Start on the next frame.
--
-- The panel: a background texture, a title, the leaderboard list in a sliced
-- frame, a status line and a sliced-sprite button, all from the bundle's
-- atlas "ui". The list is a WrapVerticalGrid: a pool of entries made from
-- the bundle's template "ListEntry" that the grid moves as the list scrolls,
-- asking DemoPanel.ShowEntry what each entry now shows.

DemoPanel = {
  entries = {},  -- the leaderboard as the game server sent it, by rank
  count = 0,     -- the entries the server said it sends
}

local STATUS_AT_START = "Tap the button to talk to the game server"

function DemoPanel.Awake(panel)
  DemoPanel.panel = panel
  DemoPanel.status = TextLabel.Get(panel:FindChild("Status"))
  DemoPanel.hint = panel:FindChild("Hint")
  DemoPanel.button = panel:FindChild("ConnectButton")
  local gridObject = panel:FindChild("List/Grid")
  DemoPanel.grid = WrapVerticalGrid.Get(gridObject)
  -- The pool: as many entries as the grid's rows hold, laid out by the grid.
  local template = Kestrel.LuaHelper.GetResManager():LoadAsset(Demo.BUNDLE, "ListEntry")
  for i = 1, DemoPanel.grid.NeedCellCount do
    local entry = template:Instantiate(gridObject)
    entry.name = "Entry" .. i
    entry:SetActive(false)
  end
  DemoPanel.grid:SortBasedOnScrollMovement()
  DemoPanel.grid.onUpdateItem = function(entry, wrapIndex, realIndex) DemoPanel.ShowEntry(entry, realIndex) end
end

function DemoPanel.Start()
  local button = DemoPanel.button
  PointerListener.Get(button):SetClick(function()
    PointerListener.Get(button):Clear()  -- one exchange per run
    AtlasSprite.Get(button).spriteName = "button_down"
    DemoPanel.SetButtonText("Talking to the game server")
    DemoPanel.PlayClick()
    Demo.Show("ConnectButton clicked")
    Network.Connect()
  end)
  Demo.Tell(STATUS_AT_START)
end

function DemoPanel.SetButtonText(text)
  TextLabel.Get(DemoPanel.button:FindChild("Label")).text = text
end

function DemoPanel.ShowStatus(text)
  if DemoPanel.status then DemoPanel.status.text = text end
end

-- The click sound from the bundle, through the sound manager.
function DemoPanel.PlayClick()
  local sounds = Kestrel.LuaHelper.GetSoundManager()
  local clip = sounds:LoadAudioClip(string.lower(Demo.BUNDLE) .. "/click")
  if clip == nil then
    Demo.Show("no click sound in the bundle")
    return
  end
  sounds:Play(clip)
  Demo.Show(string.format("played the click sound (%s, %.2f s)", clip.name, clip.length))
end

-- One entry from the game server; the list shows once the last one is in.
function DemoPanel.AddEntry(rank, count, name, score)
  DemoPanel.entries[rank] = {name = name, score = score}
  DemoPanel.count = count
  if rank < count then return false end
  DemoPanel.hint:SetActive(false)
  DemoPanel.grid.MaxRow = math.ceil(count / DemoPanel.grid.ColumnLimit) - 1
  DemoPanel.grid:ForceUpdateItems()
  return true
end

-- What the pooled `entry` shows for the data cell `index` (from 0).
function DemoPanel.ShowEntry(entry, index)
  local shown = DemoPanel.entries[index + 1]
  entry:SetActive(shown ~= nil)
  if not shown then return end
  TextLabel.Get(entry:FindChild("Badge/Rank")).text = tostring(index + 1)
  local name = TextLabel.Get(entry:FindChild("Name"))
  name.text = shown.name
  if shown.name == Demo.playerName then
    name:SetColour(1, 0.85, 0.45)
  else
    name:SetColour(0.96, 0.94, 1)
  end
  TextLabel.Get(entry:FindChild("Score")).text = tostring(shown.score)
end
