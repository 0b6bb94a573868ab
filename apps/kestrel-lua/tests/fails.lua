-- Fails on purpose: the tool must report the message and traceback and exit non-zero.
local function Check(items)
  if #items == 0 then
    error('inventory is empty')
  end
end
Check({})
