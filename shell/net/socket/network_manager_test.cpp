#include "shell/net/socket/network_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/runtime/drivers.h"
#include "engine/runtime/runtime.h"
#include "shell/core/app_const.h"
#include "shell/core/core_test_support.h"
#include "shell/core/noti_const.h"
#include "shell/core/socket_command.h"
#include "shell/core/util.h"
#include "shell/net/socket/testing/loopback_peer.h"

namespace Kestrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Frame;
using testing::LoopbackPeer;
using testing::Message;

Bytes Join(std::vector<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// What one `Network.OnSocket(key, buffer)` call received: the key and the
// buffer's unread bytes (all of them for a writing buffer).
struct Delivery {
  std::int32_t key = 0;
  Bytes bytes;
  bool operator==(const Delivery&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Delivery& delivery) {
  out << "{" << delivery.key << ":";
  for (const auto byte : delivery.bytes) out << " " << static_cast<int>(byte);
  return out << "}";
}

// Stands in for the script host: records every script call, and runs
// `onSocket` from inside the dispatch when a test sets it.
class RecordingBridge : public ScriptBridge {
 public:
  std::optional<std::vector<std::any>> CallMethod(std::string_view module, std::string_view func,
                                                  const ScriptArgs& args) override {
    calls.push_back(std::string(module) + "." + std::string(func));
    if (func != "OnSocket") return std::vector<std::any>{std::any(std::string("result of ") + std::string(func))};
    auto buffer = std::any_cast<std::shared_ptr<ByteBuffer>>(args.at(1));
    Delivery delivery{std::any_cast<std::int32_t>(args.at(0)), {}};
    if (buffer->CurrentMode() == ByteBuffer::Mode::Reading) {
      while (buffer->Remaining() > 0) delivery.bytes.push_back(buffer->ReadByte());
    } else {
      delivery.bytes = buffer->ToBytes();
    }
    deliveries.push_back(std::move(delivery));
    if (onSocket) onSocket();
    return std::vector<std::any>{};
  }

  std::vector<std::string> calls;
  std::vector<Delivery> deliveries;
  std::function<void()> onSocket;
};

// The socket manager on a "GameManager" object of a fresh runtime, frames
// stepped by hand, the socket command registered, a recording script
// bridge and the debug log on so that its lines can be checked.
class NetworkManagerTest : public testing::CoreTest {
 protected:
  NetworkManagerTest() {
    AppConst::EnableLog = true;
    Util::SetScriptBridge(&bridge);
    AppFacade::Instance()->RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);
  }
  ~NetworkManagerTest() override {
    gameManager = {};
    runtime.reset();
    AppConst::SocketAddress.clear();
    AppConst::SocketPort = 0;
  }

  NetworkManager& Manager() { return *manager.Get(); }

  void ConnectTo(int port) {
    AppConst::SocketAddress = "127.0.0.1";
    AppConst::SocketPort = port;
    Manager().SendConnect();
  }
  // Connects to `peer`, accepts and delivers the connect event.
  void Connect(LoopbackPeer& peer) {
    ConnectTo(peer.Port());
    ASSERT_TRUE(peer.Accept()) << DumpLog();
    ASSERT_TRUE(WaitQueued(1));
    Pump();
    ASSERT_EQ(bridge.deliveries, (std::vector<Delivery>{{Protocal::Connect, {}}}));
    bridge.deliveries.clear();
  }

  // Waits (on the I/O thread's progress, not on a clock) until `count`
  // events are queued; false when the patience ran out.
  bool WaitQueued(std::size_t count) {
    return WaitFor([&] { return Manager().Events().Size() >= count; });
  }
  // Waits until the client has read and processed `total` bytes in all.
  bool WaitRead(std::uint64_t total) {
    return WaitFor([&] { return Manager().Socket().ReceivedByteCount() >= total; });
  }
  static bool WaitFor(const std::function<bool()>& done) {
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackPeer::kPatienceMilliseconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::yield();
    }
    return true;
  }
  void Pump() { driver.Step(1.0 / 60); }

  std::string DumpLog() const {
    std::string all;
    for (const auto& entry : log.Entries()) all += entry.message + "\n";
    return all;
  }
  bool Logged(const std::string& text) const {
    for (const auto& message : log.Messages(engine::LogType::Error)) {
      if (message == text) return true;
    }
    return false;
  }

  RecordingBridge bridge;
  testing::LogRecorder log;
  std::unique_ptr<engine::Runtime> runtime = std::make_unique<engine::Runtime>();
  engine::ManualDriver driver{*runtime};
  engine::ObjectRef gameManager = runtime->CreateObject("GameManager");
  engine::ComponentRef<NetworkManager> manager = gameManager->AddComponent<NetworkManager>();
};

// One row: the stream as the server sends it, one piece per read (each
// piece is read by the client before the next is sent), how many events
// have been delivered after each piece, and every delivery at the end.
struct Split {
  const char* name;
  std::vector<std::pair<Bytes, std::size_t>> pieces;
  std::vector<Delivery> deliveries;
};

std::vector<Split> Splits() {
  const Bytes first = Frame(Message(1, "a"));
  const Bytes second = Frame(Message(2, "bc"));
  const Bytes five = Frame(Message(5, "xyz"));
  const std::string longPayload = [] {
    std::string payload(65533, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    return payload;
  }();
  const Bytes longest = Frame(Message(9, longPayload));
  std::vector<std::pair<Bytes, std::size_t>> longPieces;
  for (std::size_t at = 0; at < longest.size(); at += 8000) {
    const std::size_t end = std::min(longest.size(), at + 8000);
    longPieces.emplace_back(
        Bytes(longest.begin() + static_cast<std::ptrdiff_t>(at), longest.begin() + static_cast<std::ptrdiff_t>(end)),
        end == longest.size() ? 1 : 0);
  }
  const Delivery exception{Protocal::Exception, {0x66, 0x00}};
  return {
      {"two frames in one read", {{Join({first, second}), 2}}, {{1, Text("a")}, {2, Text("bc")}}},
      {"one byte, then the rest",
       {{Bytes(first.begin(), first.begin() + 1), 0}, {Bytes(first.begin() + 1, first.end()), 1}},
       {{1, Text("a")}}},
      {"the length field alone waits",
       {{Bytes(five.begin(), five.begin() + 2), 0}, {Bytes(five.begin() + 2, five.end()), 1}},
       {{5, Text("xyz")}}},
      {"a frame and the next one's first byte",
       {{Join({first, Bytes(second.begin(), second.begin() + 1)}), 1}, {Bytes(second.begin() + 1, second.end()), 2}},
       {{1, Text("a")}, {2, Text("bc")}}},
      {"a 65535-byte body over many reads", longPieces, {{9, Text(longPayload)}}},
      {"a zero-length body waits, then has no id", {{{0x00, 0x00}, 0}, {first, 1}}, {exception}},
      {"a one-byte body closes the connection",
       {{Join({first, {0x01, 0x00, 0xaa}, second}), 2}},
       {{1, Text("a")}, exception}},
  };
}

TEST_F(NetworkManagerTest, ReassemblesEverySplitOfTheStream) {
  for (const Split& split : Splits()) {
    SCOPED_TRACE(split.name);
    LoopbackPeer peer;
    Connect(peer);
    std::uint64_t sent = Manager().Socket().ReceivedByteCount();
    for (const auto& [piece, deliveredAfter] : split.pieces) {
      peer.Send(piece);
      sent += piece.size();
      ASSERT_TRUE(WaitRead(sent));
      Pump();
      EXPECT_EQ(bridge.deliveries.size(), deliveredAfter);
    }
    EXPECT_EQ(bridge.deliveries, split.deliveries);
    if (!split.deliveries.empty() && split.deliveries.back().key == Protocal::Exception) {
      EXPECT_TRUE(peer.WaitForClientClose());
      EXPECT_FALSE(Manager().Socket().IsConnected());
    }
    // Closed from this side first, so that the server's end going away
    // with `peer` queues nothing into the next row.
    Manager().Socket().Close();
    bridge.deliveries.clear();
  }
  EXPECT_TRUE(
      Logged("Connection was closed by the server:>ByteBuffer.ReadShort: needs 2 bytes at position 0, "
             "1 remain Distype:>Exception"));
  EXPECT_TRUE(
      Logged("Connection was closed by the server:>ByteBuffer.ReadShort: needs 2 bytes at position 0, "
             "0 remain Distype:>Exception"));
}

TEST_F(NetworkManagerTest, SendFramesTheBodyAndClosesTheBuffer) {
  LoopbackPeer peer;
  Connect(peer);
  ByteBuffer three;
  three.WriteShort(258);
  three.WriteByte(7);
  Manager().SendMessage(three);
  EXPECT_EQ(three.CurrentMode(), ByteBuffer::Mode::Closed);
  EXPECT_EQ(peer.Receive(5), (Bytes{0x03, 0x00, 0x02, 0x01, 0x07}));

  // A body the length field cannot carry is refused whole; the next one
  // is the first thing the server sees.
  ByteBuffer tooLong;
  tooLong.WriteBuffer(std::string(65536, 'x'));
  Manager().SendMessage(tooLong);
  EXPECT_EQ(tooLong.CurrentMode(), ByteBuffer::Mode::Closed);
  EXPECT_TRUE(Logged("SendMessage: a body of 65540 bytes does not fit the 2-byte length (at most 65535); not sent"));
  ByteBuffer after;
  after.WriteShort(1);
  Manager().SendMessage(after);
  EXPECT_EQ(peer.Receive(4), (Bytes{0x02, 0x00, 0x01, 0x00}));
}

TEST_F(NetworkManagerTest, SendWhileDisconnectedDropsTheMessageAndClosesTheBuffer) {
  ByteBuffer message;
  message.WriteShort(1);
  Manager().SendMessage(message);
  EXPECT_TRUE(Logged("client.connected----->>false"));
  EXPECT_EQ(message.CurrentMode(), ByteBuffer::Mode::Closed);

  LoopbackPeer peer;
  Connect(peer);
  peer.CloseClient();
  ASSERT_TRUE(WaitQueued(1));
  ByteBuffer late;
  late.WriteShort(2);
  Manager().SendMessage(late);
  EXPECT_EQ(late.CurrentMode(), ByteBuffer::Mode::Closed);
  EXPECT_EQ(log.Messages(engine::LogType::Error).back(), "client.connected----->>false");
}

TEST_F(NetworkManagerTest, ServerCloseGivesDisconnect) {
  LoopbackPeer peer;
  Connect(peer);
  EXPECT_TRUE(Manager().Socket().IsConnected());
  peer.CloseClient();
  ASSERT_TRUE(WaitQueued(1));
  Pump();
  EXPECT_EQ(bridge.deliveries, (std::vector<Delivery>{{Protocal::Disconnect, {0x67, 0x00}}}));
  EXPECT_TRUE(Logged("Connection was closed by the server:>bytesRead < 1 Distype:>Disconnect"));
  EXPECT_FALSE(Manager().Socket().IsConnected());
}

TEST_F(NetworkManagerTest, ReconnectStartsWithAnEmptyReceiveBuffer) {
  LoopbackPeer peer;
  Connect(peer);
  peer.Send(Bytes{0x0a, 0x00, 0x01, 0x02, 0x03});  // ten bytes announced, three sent
  ASSERT_TRUE(WaitRead(5));
  peer.CloseClient();
  ASSERT_TRUE(WaitQueued(1));
  Pump();
  ASSERT_EQ(bridge.deliveries, (std::vector<Delivery>{{Protocal::Disconnect, {0x67, 0x00}}}));
  bridge.deliveries.clear();

  Connect(peer);
  // Joined to the cut frame, these seven bytes would complete its ten.
  peer.Send(Frame(Message(5, "new")));
  ASSERT_TRUE(WaitRead(12));
  Pump();
  EXPECT_EQ(bridge.deliveries, (std::vector<Delivery>{{5, Text("new")}}));
}

TEST_F(NetworkManagerTest, ConnectingAgainClosesTheOpenConnectionWithoutAnEvent) {
  LoopbackPeer first;
  LoopbackPeer second;
  Connect(first);
  Connect(second);
  EXPECT_TRUE(first.WaitForClientClose());
  second.Send(Frame(Message(3, "")));
  ASSERT_TRUE(WaitQueued(1));
  Pump();
  EXPECT_EQ(bridge.deliveries, (std::vector<Delivery>{{3, {}}}));
}

TEST_F(NetworkManagerTest, AnIpv6AddressConnectsOverIpv6) {
  std::optional<LoopbackPeer> peer;
  try {
    peer.emplace(LoopbackPeer::Ipv6{});
  } catch (const std::runtime_error& error) {
    GTEST_SKIP() << error.what();
  }
  AppConst::SocketAddress = "::1";
  AppConst::SocketPort = peer->Port();
  Manager().SendConnect();
  ASSERT_TRUE(peer->Accept());
  peer->Send(Frame(Message(6, "v6")));
  ASSERT_TRUE(WaitQueued(2));
  Pump();
  EXPECT_EQ(bridge.deliveries, (std::vector<Delivery>{{Protocal::Connect, {}}, {6, Text("v6")}}));
}

TEST_F(NetworkManagerTest, FailedConnectGivesException) {
  engine::testing::RefusingPort refusing;
  ConnectTo(refusing.Port());
  ASSERT_TRUE(WaitQueued(1));
  Pump();
  EXPECT_EQ(bridge.deliveries, (std::vector<Delivery>{{Protocal::Exception, {0x66, 0x00}}}));
  EXPECT_TRUE(Logged("Connection was closed by the server:>connect to 127.0.0.1:" + std::to_string(refusing.Port()) +
                     " failed: Connection refused Distype:>Exception"));
}

TEST_F(NetworkManagerTest, AnAddressThatCannotBeUsedLogsAndQueuesNothing) {
  struct Case {
    std::string host;
    std::int32_t port;
    std::string logged;
  };
  for (const Case& bad :
       std::vector<Case>{{"", 4000, "host invalid"},
                         {"127.0.0.1", 0, "SendConnect: port 0 of 127.0.0.1 is not in 1..65535"},
                         {"127.0.0.1", 70000, "SendConnect: port 70000 of 127.0.0.1 is not in 1..65535"}}) {
    SCOPED_TRACE(bad.host + ":" + std::to_string(bad.port));
    AppConst::SocketAddress = bad.host;
    AppConst::SocketPort = bad.port;
    const std::size_t errorsBefore = log.Messages(engine::LogType::Error).size();
    Manager().SendConnect();
    const auto errors = log.Messages(engine::LogType::Error);
    ASSERT_EQ(errors.size(), errorsBefore + 1);
    EXPECT_EQ(errors.back(), bad.logged);
    EXPECT_FALSE(Manager().Socket().IsConnected());
    EXPECT_EQ(Manager().Events().Size(), 0u);
  }
}

TEST_F(NetworkManagerTest, EventsQueuedDuringThePumpArriveInTheSameFrame) {
  Manager().AddEvent(7, std::make_shared<ByteBuffer>());
  bridge.onSocket = [&] {
    if (bridge.deliveries.size() == 1) {
      auto buffer = std::make_shared<ByteBuffer>();
      buffer->WriteByte(9);
      Manager().AddEvent(8, buffer);
    }
  };
  Pump();
  EXPECT_EQ(bridge.deliveries, (std::vector<Delivery>{{7, {}}, {8, {9}}}));
  EXPECT_EQ(Manager().Events().Size(), 0u);
}

TEST(SocketEventQueueTest, AFullQueuePausesItsSourceUntilThePopThatFindsItEmpty) {
  SocketEventQueue queue;
  const SocketEventQueue::Source source = queue.OpenSource();
  int resumed = 0;
  const auto resume = [&resumed] { ++resumed; };
  // A 1 KiB body counts as 1024 + EVENT_COST bytes; scripts' events count too.
  const std::size_t cost = 1024 + SocketEventQueue::EVENT_COST;
  const std::size_t toFill = (SocketEventQueue::MAX_QUEUED_BYTES + cost - 1) / cost;
  for (std::size_t i = 0; i + 1 < toFill; ++i) {
    ASSERT_TRUE(queue.PushFrom(source, {1, std::make_shared<ByteBuffer>(std::string(1024, 'x'))}));
  }
  EXPECT_FALSE(queue.PauseWhileFull(source, resume)) << "paused below the limit";
  queue.Push({2, std::make_shared<ByteBuffer>(std::string(1024, 'x'))});
  EXPECT_EQ(queue.QueuedBytes(), toFill * cost);
  ASSERT_TRUE(queue.PauseWhileFull(source, resume));
  EXPECT_TRUE(queue.Paused());
  // Room alone does not resume: only the pump's end does, once.
  for (std::size_t i = 0; i < toFill; ++i) ASSERT_TRUE(queue.Pop());
  EXPECT_EQ(resumed, 0);
  EXPECT_FALSE(queue.Pop());
  EXPECT_EQ(resumed, 1);
  EXPECT_FALSE(queue.Pop());
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(queue.QueuedBytes(), 0u);

  // A source retired while it waits is never resumed, and a retired one stops.
  for (std::size_t i = 0; i < toFill; ++i) queue.Push({3, std::make_shared<ByteBuffer>(std::string(1024, 'x'))});
  ASSERT_TRUE(queue.PauseWhileFull(source, resume));
  queue.CloseSource(source);
  EXPECT_FALSE(queue.Paused());
  while (queue.Pop()) {
  }
  EXPECT_EQ(resumed, 1);
  EXPECT_TRUE(queue.PauseWhileFull(source, resume));
  EXPECT_FALSE(queue.Paused());
}

// The fault it guards against: 100 MB of 8-byte frames were read and queued
// whole (1.3 GB) and pumped in one frame of 11 s.
TEST_F(NetworkManagerTest, AFloodIsNotReadWhileTheQueueIsFullAndFlowsOnAfterEachPump) {
  LoopbackPeer peer;
  Connect(peer);
  // 1 KiB frames, 32 MiB in all: far more than the queue and both ends'
  // socket buffers hold.
  constexpr std::size_t kFrames = 32 * 1024;
  Bytes flood;
  for (std::size_t i = 0; i < kFrames; ++i) {
    const Bytes frame = Frame(Message(static_cast<std::uint16_t>(i), std::string(1022, 'f')));
    flood.insert(flood.end(), frame.begin(), frame.end());
  }
  std::atomic<bool> allSent{false};
  std::thread sender([&] {
    try {
      peer.Send(flood);
      allSent = true;
    } catch (const std::exception&) {
    }
  });
  SocketEventQueue& events = Manager().Events();
  ASSERT_TRUE(WaitFor([&] { return events.Paused(); })) << "the connection never stopped reading";
  // At most the limit and the events of the one read that filled it.
  const std::size_t oneRead = SocketClient::MAX_READ + (SocketClient::MAX_READ / 3 + 1) * SocketEventQueue::EVENT_COST;
  EXPECT_LE(events.QueuedBytes(), SocketEventQueue::MAX_QUEUED_BYTES + oneRead);
  EXPECT_LT(Manager().Socket().ReceivedByteCount(), flood.size()) << "TCP holds the rest at the server";
  EXPECT_FALSE(allSent);

  std::size_t delivered = 0;
  while (delivered < kFrames) {
    ASSERT_TRUE(WaitQueued(1)) << delivered << " of " << kFrames << " delivered";
    // Every event queued when the pump starts arrives in that frame.
    const std::size_t queued = events.Size();
    Pump();
    ASSERT_GE(bridge.deliveries.size(), queued);
    for (const Delivery& delivery : bridge.deliveries) {
      ASSERT_EQ(delivery.key, static_cast<std::int32_t>(delivered)) << "out of order";
      ++delivered;
    }
    bridge.deliveries.clear();
  }
  sender.join();
  EXPECT_TRUE(allSent);
  EXPECT_EQ(delivered, kFrames);
}

TEST_F(NetworkManagerTest, ScriptEntryPointsGoToTheNetworkModule) {
  Manager().OnInit();
  Manager().Unload();
  const auto results = Manager().CallMethod("Custom", {std::any(1)});
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(std::any_cast<std::string>(results->at(0)), "result of Custom");
  EXPECT_EQ(bridge.calls, (std::vector<std::string>{"Network.Start", "Network.Unload", "Network.Custom"}));

  Util::SetScriptBridge(nullptr);
  EXPECT_FALSE(Manager().CallMethod("Custom", {}).has_value());
}

TEST_F(NetworkManagerTest, DestroyingTheManagerWhileAReadIsOutstandingDropsTheConnection) {
  LoopbackPeer peer;
  Connect(peer);
  // The read is really outstanding: connected, nothing read yet.
  ASSERT_TRUE(Manager().Socket().IsConnected());
  ASSERT_EQ(Manager().Socket().ReceivedByteCount(), 0u);
  // Keep the I/O thread busy with reads while the manager goes.
  Bytes burst;
  for (int i = 0; i < 4000; ++i) {
    const Bytes frame = Frame(Message(static_cast<std::uint16_t>(i), "payload"));
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  peer.Send(burst);
  runtime->DestroyNow(gameManager);
  EXPECT_FALSE(manager.Get());
  EXPECT_TRUE(peer.WaitForClientClose());
  for (const auto& message : log.Messages(engine::LogType::Info)) {
    if (message == "~NetworkManager was destroy") return;
  }
  ADD_FAILURE() << "no destroy line";
}

}  // namespace
}  // namespace Kestrel
