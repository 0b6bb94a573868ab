-- The arguments reach the script as ... and as the global arg.
local first, second = ...
assert(first == 'first' and second == 'second', tostring(first))
assert(arg[1] == 'first' and arg[2] == 'second' and #arg == 2)
assert(arg[0]:find('arguments.lua$'), arg[0])
assert(arg[-1] == 'kestrel-lua')
os.exit(0)
