-- The game-server conversation: the shell calls Network.Start when the
-- network manager starts and Network.OnSocket(key, buffer) for every socket
-- event and message, on the main thread.

Network = {
  CONNECT = 101,
  EXCEPTION = 102,
  DISCONNECT = 103,
  connected = false,
  -- A person sees the list a moment before a run that the shell drives ends.
  QUIT_AFTER_SECONDS = 1,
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
    Demo.Tell("no game server in the gate reply (GameServer should be HOST:PORT)")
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
  Kestrel.LuaHelper.GetNetManager():SendMessage(buffer)
end

-- The exchange: an echo and a greeting; the greeting's reply asks for the
-- leaderboard, whose last entry sends goodbye, and the goodbye's reply ends
-- the run.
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
    Demo.Tell(key == Network.DISCONNECT and "the server closed the connection" or "the connection failed")
    Demo.Quit(1)
  elseif key == Demo.MSG_ECHO then
    local text, number, fraction = buffer:ReadString(), buffer:ReadInt(), buffer:ReadDouble()
    Demo.Show("echo: " .. text .. ", " .. number .. ", " .. fraction)
  elseif key == Demo.MSG_GREETING then
    local text, count = buffer:ReadString(), buffer:ReadInt()
    Demo.Show("greeting: " .. text .. " (greeting " .. count .. ")")
    Demo.Tell(text)
    Send(Demo.MSG_LEADERBOARD, function(b) b:WriteString(Demo.playerName) end)
  elseif key == Demo.MSG_LEADERBOARD then
    local rank, count, name, score = buffer:ReadInt(), buffer:ReadInt(), buffer:ReadString(), buffer:ReadInt()
    if DemoPanel.AddEntry(rank, count, name, score) then
      Demo.Show("leaderboard: " .. count .. " entries, " .. Demo.playerName .. " at " ..
                Network.RankOf(Demo.playerName))
      Send(Demo.MSG_GOODBYE)
    end
  elseif key == Demo.MSG_GOODBYE then
    Demo.Show("goodbye: " .. buffer:ReadString())
    Demo.Show("exchange done")
    DemoPanel.SetButtonText("Leaderboard received")
    Demo.Tell("The game server sent " .. DemoPanel.count .. " entries; " .. Demo.playerName .. " is at rank " ..
              Network.RankOf(Demo.playerName))
    WrapCoroutine(function()
      WaitSeconds(Network.QUIT_AFTER_SECONDS)
      Demo.Quit(0)
    end)
  elseif key == Demo.MSG_UNKNOWN then
    Demo.Show("the server did not know message " .. buffer:ReadShort() .. ": " .. buffer:ReadString())
  else
    Demo.Show("unexpected message " .. tostring(key))
  end
end

function Network.RankOf(name)
  for rank = 1, DemoPanel.count do
    local entry = DemoPanel.entries[rank]
    if entry and entry.name == name then return rank end
  end
  return "?"
end
