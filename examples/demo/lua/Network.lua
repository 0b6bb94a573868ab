-- The game-server conversation: the shell calls Network.Start when the
-- network manager starts and Network.OnSocket(key, buffer) for every socket
-- event and message, on the main thread.

Network = {
  CONNECT = 101,
  EXCEPTION = 102,
  DISCONNECT = 103,
  connected = false,
  expected = 0,  -- replies still to come
}

function Network.Start()
  Demo.Show("Network.Start")
end

function Network.Unload()
  Network.connected = false
end

-- The game server named by the gate reply.
function Network.Connect()
  local host, port = Global.GameHost, Global.GamePort
  if host == nil or host == "" or port == nil or port <= 0 then
    Demo.Show("no game server in the gate reply (GameServer should be HOST:PORT)")
    Demo.Quit(1)
    return
  end
  Kestrel.AppConst.SocketAddress = host
  Kestrel.AppConst.SocketPort = port
  Demo.Show("connecting to " .. host .. ":" .. port)
  Kestrel.LuaHelper.GetNetManager():SendConnect()
end

local function Send(id, write)
  local buffer = Kestrel.ByteBuffer.New()
  buffer:WriteShort(id)
  if write then write(buffer) end
  Network.expected = Network.expected + 1
  Kestrel.LuaHelper.GetNetManager():SendMessage(buffer)
end

-- The exchange: an echo and a greeting; the greeting's reply sends goodbye,
-- and the goodbye's reply ends the run.
function Network.Exchange()
  Send(Demo.MSG_ECHO, function(b)
    b:WriteString("ping from " .. Demo.playerName)
    b:WriteInt(42)
    b:WriteDouble(0.5)
  end)
  Send(Demo.MSG_GREETING, function(b) b:WriteString(Demo.playerName) end)
end

function Network.OnSocket(key, buffer)
  if key == Network.CONNECT then
    Network.connected = true
    Demo.Show("connected")
    Network.Exchange()
  elseif key == Network.EXCEPTION or key == Network.DISCONNECT then
    -- Before the goodbye the exchange is unfinished: the run failed.
    Network.connected = false
    Demo.Show(key == Network.DISCONNECT and "the server closed the connection" or "the connection failed")
    Demo.Quit(1)
  elseif key == Demo.MSG_ECHO then
    local text, number, fraction = buffer:ReadString(), buffer:ReadInt(), buffer:ReadDouble()
    Demo.Show("echo: " .. text .. ", " .. number .. ", " .. fraction)
    Network.expected = Network.expected - 1
  elseif key == Demo.MSG_GREETING then
    local text, count = buffer:ReadString(), buffer:ReadInt()
    Demo.Show("greeting: " .. text .. " (greeting " .. count .. ")")
    Network.expected = Network.expected - 1
    Send(Demo.MSG_GOODBYE)
  elseif key == Demo.MSG_GOODBYE then
    Demo.Show("goodbye: " .. buffer:ReadString())
    Network.expected = Network.expected - 1
    Demo.Show("exchange done")
    Demo.Quit(0)
  elseif key == Demo.MSG_UNKNOWN then
    Demo.Show("the server did not know message " .. buffer:ReadShort() .. ": " .. buffer:ReadString())
  else
    Demo.Show("unexpected message " .. tostring(key))
  end
end
