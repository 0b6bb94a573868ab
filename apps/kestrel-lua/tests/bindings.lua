-- The published classes and the native libraries as game scripts see them.
assert(type(Kestrel.LuaManager) == 'table' and type(Kestrel.LuaHelper) == 'table')
assert(Kestrel.AppConst.LuaTempDir == 'Lua/' and Kestrel.AppConst.FILE_LIST_NAME == 'files.txt')
Kestrel.AppConst.UserId = 'player-7'
assert(Kestrel.AppConst.UserId == 'player-7')
assert(not pcall(function() Kestrel.AppConst.WebUrl = 'x' end))
assert(type(AppConfig.ChannelID) == 'number')

-- Scripts reach one another through the calling helpers.
Shop = {Price = function(item, count) return item .. ':' .. count * 5 end}
assert(Kestrel.Util.CallMethod('Shop', 'Price', 'apple', 3) == 'apple:15')
assert(Kestrel.Util.CallMethod('Shop', 'Missing') == nil)

-- Byte blocks come back as byte arrays; Lua strings go in byte for byte.
local packed = DataDecode.CompressBufferUseGZip('\0\1\2\255')
assert(tostring(packed):find('^ByteArray'))
local unpacked = DataDecode.UncompressBufferUseGZip(packed)
assert(#unpacked == 4 and unpacked[1] == 0 and unpacked[4] == 255)
assert(unpacked:ToString() == '\0\1\2\255')

-- The encrypted form of script files, as the loader reads it.
local ok, message = pcall(DataDecode.DecryptLuaBuffer, 'plain text', Thirdparty.EntryL)
assert(not ok and message:find('DecryptLuaBuffer'), message)

-- Libraries opened at creation need no file.
assert(require('cjson').decode('{"a":[1,2]}').a[2] == 2)
assert(require('cjson.safe').decode('{') == nil)
assert(require('socket.core') and require('mime.core'))
assert(lpeg.match(lpeg.R('09') ^ 1, '2026') == 5)
assert(bit.bxor(5, 3) == 6)

-- A module that is nowhere reports the paths it tried, not a decryption error.
local found, notFound = pcall(require, 'Logic.Nowhere')
assert(not found and notFound:find("module 'Logic.Nowhere' not found") and notFound:find('Logic/Nowhere.lua'),
       notFound)

-- The managers are those the shell attaches, bound the same way.
local http = Kestrel.LuaHelper.GetHttpManager()
assert(http ~= nil and IsAlive(http), 'no HttpManager')
assert(type(http.SendRequest) == 'function')
assert(Kestrel.LuaHelper.GetSoundManager() ~= nil, 'no SoundManager')

-- The binding layer's start-up script has run once, before this file.
assert(BindingStarts == 1 and IsAlive(42) == false and type(StartTask) == 'function')

Kestrel.LuaHelper.OnJsonCallFunc('{"ok":true}', function(data) Json = data end)
assert(Json == '{"ok":true}')
os.exit(0)
