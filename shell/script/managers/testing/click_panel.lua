-- A panel made from a bundle by the panel manager, bound to its script table
-- and clicked through the toolkit's input injection: its handler runs once
-- per accepted click. Arguments: the kestrel-pack binary and the bundle's
-- source folder.
local pack, source = ...
local data = Kestrel.Util.DataPath
assert(os.execute(string.format('mkdir -p "%s"', data)) == 0)
assert(os.execute(string.format('"%s" bundle "%s" "%sclickpanel.ravelin" 2>/dev/null', pack, source, data)) == 0)

local log = {}
local function note(text) log[#log + 1] = text end
local clicks = 0

ClickPanel = {
  Awake = function(go) note('Awake ' .. go.name) end,
  Start = function() note('Start') end,
}

Kestrel.LuaHelper.GetPanelManager():CreatePanel('ClickPanel', 'Click', function(panel)
  note('created ' .. panel.name)
  local behaviour = Kestrel.LuaBehaviour.Get(panel)
  local button = Kestrel.Util.Child(panel, 'Button')
  behaviour:AddClick(button, function(go)
    assert(go.name == 'Button')
    clicks = clicks + 1
  end)
  Kestrel.Util.AddComponent(panel, 'engine', 'PointerInput')
  StartTask(function()
    assert(PointerInput.Click('ClickPanel/Button'))
    assert(PointerInput.Click('ClickPanel/Button'))  -- within the lock: ignored
    assert(clicks == 1, clicks)
    WaitSeconds(0.1)
    assert(PointerInput.Click('ClickPanel/Button'))  -- still within 0.15 s
    assert(clicks == 1, clicks)
    WaitSeconds(0.1)
    assert(PointerInput.Click('ClickPanel/Button'))
    assert(clicks == 2, clicks)
    assert(table.concat(log, ',') == 'Awake ClickPanel,created ClickPanel,Start', table.concat(log, ','))
    os.exit(0)
  end)
end)
