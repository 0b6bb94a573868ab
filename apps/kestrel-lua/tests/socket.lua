-- The game-server socket from a script: a LuaSocket server on loopback, the
-- network manager as its client, ByteBuffer for every body.
local socket = require('socket.core')

local server = assert(socket.tcp())
assert(server:bind('127.0.0.1', 0))
assert(server:listen(4))
local _, port = server:getsockname()

-- Layouts and errors of the buffer, as scripts see them.
local built = Kestrel.ByteBuffer.New()
built:WriteShort(258)
built:WriteString('abc')
built:WriteFloat(1.0)
built:WriteInt(-2)
assert(built:ToBytes():ToString() == '\2\1\3\0abc\63\128\0\0\254\255\255\255')
local read = Kestrel.ByteBuffer.New('\2\1\3\0abc')
assert(read:ReadShort() == 258 and read:ReadString() == 'abc')
local ok, message = pcall(function() return read:ReadInt() end)
assert(not ok and message:find('ByteBuffer.ReadInt: needs 4 bytes at position 7, 0 remain', 1, true), message)
ok, message = pcall(function() read:WriteByte(1) end)
assert(not ok and message:find('open for reading', 1, true), message)
-- A value that does not fit the field is refused, naming the field's range;
-- the constructor is also Kestrel.ByteBuffer.new.
local short = Kestrel.ByteBuffer.new()
ok, message = pcall(function() short:WriteShort(70000) end)
assert(not ok and message:find("bad argument #1 to 'Kestrel.ByteBuffer:WriteShort' " ..
                                 '(number from 0 to 65535 expected, got 70000)', 1, true), message)
ok, message = pcall(function() short:WriteByte(-1) end)
assert(not ok and message:find('(number from 0 to 255 expected, got -1)', 1, true), message)
-- Byte blocks and script strings go in and come out byte for byte.
local blocks = Kestrel.ByteBuffer.New()
blocks:WriteBytes('\0\1')
blocks:WriteBuffer('a\0b')
blocks:WriteDouble(-0.1)
local again = Kestrel.ByteBuffer.New(blocks:ToBytes())
local bytes = again:ReadBytes()
assert(#bytes == 2 and bytes[1] == 0 and bytes[2] == 1)
assert(again:ReadBuffer() == 'a\0b' and again:ReadDouble() == -0.1)
again:Close()
ok, message = pcall(function() again:ReadByte() end)
assert(not ok and message:find('the buffer is closed', 1, true), message)

local net = Kestrel.LuaHelper.GetNetManager()
assert(net, 'no network manager')
local events = {}
Network = {
  Start = function() Network.started = true end,
  Echo = function(a, b) return a, b end,
  OnSocket = function(key, buffer) events[#events + 1] = {key = key, buffer = buffer} end,
}
net:OnInit()
assert(Network.started)
local first, second = net:CallMethod('Echo', 'x', 5)
assert(first == 'x' and second == 5)
assert(net:CallMethod('Missing') == nil)

-- Waits frame by frame for the socket's thread, which runs in real time.
local function WaitUntil(what, done)
  for _ = 1, 2000 do
    if done() then return end
    socket.sleep(0.005)
    WaitSeconds(0.01)
  end
  error('gave up waiting for ' .. what)
end

WrapCoroutine(function()
  Kestrel.AppConst.SocketAddress = '127.0.0.1'
  Kestrel.AppConst.SocketPort = tonumber(port)
  net:SendConnect()
  server:settimeout(5)
  local client = assert(server:accept())
  client:settimeout(5)
  WaitUntil('the connect event', function() return #events >= 1 end)
  assert(events[1].key == 101, events[1].key)

  local hello = Kestrel.ByteBuffer.New()
  hello:WriteShort(1001)
  hello:WriteString('hello')
  net:SendMessage(hello)
  assert(not pcall(function() hello:WriteByte(1) end), 'the sent buffer stays open')
  assert(client:receive(11) == '\9\0\233\3\5\0hello')

  local reply = Kestrel.ByteBuffer.New()
  reply:WriteShort(2002)
  reply:WriteInt(42)
  reply:WriteString('hi')
  local body = reply:ToBytes():ToString()
  assert(client:send(string.char(#body, 0) .. body))
  WaitUntil('the reply', function() return #events >= 2 end)
  assert(events[2].key == 2002, events[2].key)
  assert(events[2].buffer:ReadInt() == 42 and events[2].buffer:ReadString() == 'hi')

  client:close()
  WaitUntil('the disconnect event', function() return #events >= 3 end)
  assert(events[3].key == 103 and events[3].buffer:ToBytes():ToString() == 'g\0')

  -- Scripts may queue events of their own; they arrive like the socket's.
  local own = Kestrel.ByteBuffer.New()
  own:WriteString('mine')
  net:AddEvent(4004, own)
  WaitUntil('the script event', function() return #events >= 4 end)
  assert(events[4].key == 4004 and events[4].buffer == own)
  Network.Unload = function() Network.unloaded = true end
  net:Unload()
  assert(Network.unloaded)
  server:close()
  os.exit(0)
end)
