-- The script tool is set up as the shell is: a missing panel or bundle is
-- logged and the run goes on, a panel whose template places the UI
-- components loads, and Application.Quit ends the run with its status
-- (the test expects 7). Arguments: the kestrel-pack binary and the panel's
-- source folder.
local pack, source = ...
local data = Kestrel.Util.DataPath
assert(os.execute(string.format('mkdir -p "%s"', data)) == 0)
assert(os.execute(string.format('"%s" bundle "%s" "%sgridpanel.ravelin" 2>/dev/null', pack, source, data)) == 0)
assert(Application and Application.Quit, 'no Application')

-- What a manager only logs, the run goes on after.
Kestrel.LuaHelper.GetPanelManager():CreatePanel('NoSuchPanel', 'Nowhere', function() error('never called') end)
Kestrel.LuaHelper.GetResManager():LoadAssetAsync('no-such.ravelin', 'Nothing', function() end)

GridPanel = {}
Kestrel.LuaHelper.GetPanelManager():CreatePanel('GridPanel', 'Grid', function(panel)
  local grid = Kestrel.Util.Child(panel, 'Grid')
  assert(grid:GetComponent('WrapVerticalGrid'), 'the template placed no WrapVerticalGrid')
  assert(Kestrel.Util.Child(panel, 'Corner'):GetComponent('PositionAdapter'), 'no PositionAdapter')
  Application.Quit(7)
end)
