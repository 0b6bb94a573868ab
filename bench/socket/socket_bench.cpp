// The game-server socket's receive path against a raw read loop over the
// same kind of loopback stream, measured in the same run:
//
// 1. Frames per second through reassembly and the event queue: a server
//    thread writes small frames back to back; the socket's I/O thread
//    reassembles them into buffers and queues them; this thread takes them
//    off the queue one by one, as the pump does.
// 2. Messages per second delivered into Lua: the same stream, pumped every
//    frame through "DispatchMessage" to a `Network.OnSocket` that reads
//    the payload.
//
// The peer of both is a plain blocking recv loop over an 8192-byte chunk
// that only counts bytes: the cost of the stream itself. Each figure is the
// best of a few rounds; the ratio says what the socket adds.
//
//   kestrel_socket_bench [FRAMES]     (default 2000000)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "shell/core/app_const.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/core/noti_const.h"
#include "shell/core/socket_command.h"
#include "shell/net/socket/network_manager.h"
#include "shell/net/socket/socket_client.h"
#include "shell/script/lua_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
// A small message: 2-byte length, 2-byte id, 4-byte payload.
constexpr std::size_t kFrameBytes = 8;

std::vector<std::uint8_t> SmallFrames(std::size_t count) {
  std::vector<std::uint8_t> stream(count * kFrameBytes);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* frame = stream.data() + i * kFrameBytes;
    const auto id = static_cast<std::uint16_t>(1000 + i % 50);
    const auto value = static_cast<std::uint32_t>(i);
    frame[0] = 6;
    frame[1] = 0;
    frame[2] = static_cast<std::uint8_t>(id);
    frame[3] = static_cast<std::uint8_t>(id >> 8);
    for (int b = 0; b < 4; ++b) frame[4 + b] = static_cast<std::uint8_t>(value >> (8 * b));
  }
  return stream;
}

// Accepts one connection on 127.0.0.1 and writes `stream` into it from a
// thread of its own, then waits for the client to close.
class StreamServer {
 public:
  explicit StreamServer(const std::vector<std::uint8_t>& stream) : stream_(stream) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    writer_ = std::thread([this] {
      const int client = ::accept(listener_, nullptr, nullptr);
      std::size_t sent = 0;
      while (client >= 0 && sent < stream_.size()) {
        const ssize_t n =
            ::send(client, stream_.data() + sent, std::min<std::size_t>(65536, stream_.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      char drain[256];
      while (client >= 0 && ::recv(client, drain, sizeof drain, 0) > 0) {
      }
      if (client >= 0) ::close(client);
    });
  }
  ~StreamServer() {
    writer_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  const std::vector<std::uint8_t>& stream_;
  int listener_ = -1;
  int port_ = 0;
  std::thread writer_;
};

// Seconds for a plain recv loop to connect and take the whole stream.
double RawReadLoop(const std::vector<std::uint8_t>& stream) {
  StreamServer server(stream);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const auto start = Clock::now();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
  std::vector<std::uint8_t> chunk(Kestrel::SocketClient::MAX_READ);
  std::size_t received = 0;
  while (received < stream.size()) {
    const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (n <= 0) throw std::runtime_error("the stream ended early");
    received += static_cast<std::size_t>(n);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return seconds;
}

// Seconds from the connect call until the last frame is off the queue.
double ThroughTheQueue(const std::vector<std::uint8_t>& stream, std::size_t frames) {
  StreamServer server(stream);
  auto events = std::make_shared<Kestrel::SocketEventQueue>();
  Kestrel::SocketClient client(events);
  const auto start = Clock::now();
  client.Connect("127.0.0.1", server.Port());
  while (true) {
    if (auto event = events->Pop()) {
      if (event->key != Kestrel::Protocal::Connect) throw std::runtime_error("no connect event");
      break;
    }
    std::this_thread::yield();
  }
  std::size_t taken = 0;
  std::uint64_t checksum = 0;
  while (taken < frames) {
    if (auto event = events->Pop()) {
      if (event->key == Kestrel::Protocal::Exception || event->key == Kestrel::Protocal::Disconnect) {
        throw std::runtime_error("the connection closed early");
      }
      checksum += static_cast<std::uint32_t>(event->buffer->ReadInt());
      ++taken;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::uint64_t expected = static_cast<std::uint64_t>(frames) * (frames - 1) / 2;
  if (checksum != expected) throw std::runtime_error("payloads lost or reordered");
  client.Close();
  return seconds;
}

// The socket manager and the script manager on one "GameManager" object,
// with a Network.OnSocket that reads each message's payload.
struct ScriptedHost {
  engine::Runtime runtime;
  engine::ManualDriver driver{runtime};
  engine::ObjectRef gameManager = runtime.CreateObject("GameManager");
  Kestrel::LuaManager* scripts = AppFacade::Instance()->AddManager<Kestrel::LuaManager>(Kestrel::ManagerName::Lua);
  Kestrel::NetworkManager* network =
      AppFacade::Instance()->AddManager<Kestrel::NetworkManager>(Kestrel::ManagerName::Network);

  ScriptedHost() {
    AppFacade::Instance()->RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);
    auto ran = scripts->State()->DoString(
        "Network = {count = 0, sum = 0, connected = false}\n"
        "function Network.OnSocket(key, buffer)\n"
        "  if key == 101 then Network.connected = true return end\n"
        "  Network.count = Network.count + 1\n"
        "  Network.sum = Network.sum + buffer:ReadInt()\n"
        "end");
    if (!ran) throw std::runtime_error(ran.error().message);
  }
  ~ScriptedHost() {
    runtime.DestroyNow(gameManager);
    AppFacade::ClearInstance();
  }
  double Number(const char* expression) {
    auto got = scripts->State()->DoString(std::string("BenchValue = ") + expression);
    if (!got) throw std::runtime_error(got.error().message);
    lua_State* L = scripts->State()->L();
    lua_getglobal(L, "BenchValue");
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }
};

struct LuaRun {
  double endToEnd = 0;         // the connect call to the last message handled in Lua
  double pumpOnly = 0;         // one pump of a queue already filled, into Lua
  double pumpedPerSecond = 0;  // the messages of that pump over its time
};

LuaRun IntoLua(const std::vector<std::uint8_t>& stream, std::size_t frames) {
  LuaRun run;
  const auto expectedSum = static_cast<double>(frames) * static_cast<double>(frames - 1) / 2;
  {
    StreamServer server(stream);
    ScriptedHost host;
    Kestrel::AppConst::SocketAddress = "127.0.0.1";
    Kestrel::AppConst::SocketPort = server.Port();
    const auto start = Clock::now();
    host.network->SendConnect();
    while (host.Number("Network.count") < static_cast<double>(frames)) host.driver.Step(1.0 / 60);
    run.endToEnd = std::chrono::duration<double>(Clock::now() - start).count();
    if (host.Number("Network.sum") != expectedSum) throw std::runtime_error("payloads lost on the way into Lua");
    host.network->Socket().Close();
  }
  {
    StreamServer server(stream);
    ScriptedHost host;
    host.network->Socket().Connect("127.0.0.1", server.Port());
    // The queue filled first, to its bound (the connection then reads no
    // more until the pump) or with the whole stream, then one pump delivers
    // what it holds.
    Kestrel::SocketEventQueue& events = host.network->Events();
    while (!events.Paused() && host.network->Socket().ReceivedByteCount() < stream.size()) std::this_thread::yield();
    const auto queued = static_cast<double>(events.Size()) - 1;  // the connect event is no message
    const auto start = Clock::now();
    host.driver.Step(1.0 / 60);
    run.pumpOnly = std::chrono::duration<double>(Clock::now() - start).count();
    const double pumped = host.Number("Network.count");
    if (pumped < queued) throw std::runtime_error("the pump left events");
    run.pumpedPerSecond = pumped / run.pumpOnly;
    host.network->Socket().Close();
  }
  return run;
}

double Best(const std::function<double()>& measure) {
  double best = measure();
  for (int round = 1; round < kRounds; ++round) best = std::min(best, measure());
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000000;
  if (frames < 2) {
    std::fprintf(stderr, "usage: kestrel_socket_bench [FRAMES >= 2]\n");
    return 2;
  }
  engine::Log::SetEcho(false);
  const auto stream = SmallFrames(frames);
  const double megabytes = static_cast<double>(stream.size()) / 1e6;
  std::printf("%zu frames of %zu bytes (%.1f MB) over loopback, best of %d rounds\n\n", frames, kFrameBytes, megabytes,
              kRounds);

  const double raw = Best([&] { return RawReadLoop(stream); });
  const double rawFrames = static_cast<double>(frames) / raw;
  std::printf("raw read loop (recv, 8192-byte chunk)    %12.0f frames/s  (%.0f MB/s)\n", rawFrames, megabytes / raw);

  const double queued = Best([&] { return ThroughTheQueue(stream, frames); });
  const double queuedFrames = static_cast<double>(frames) / queued;
  std::printf("reassembly + queue, taken one by one     %12.0f frames/s  %.2fx the raw loop's time   goal >= 1000000\n",
              queuedFrames, queued / raw);

  LuaRun best{1e300, 1e300, 0};
  for (int round = 0; round < kRounds; ++round) {
    const LuaRun run = IntoLua(stream, frames);
    best.endToEnd = std::min(best.endToEnd, run.endToEnd);
    best.pumpedPerSecond = std::max(best.pumpedPerSecond, run.pumpedPerSecond);
  }
  std::printf("into Lua: stream -> pump -> OnSocket     %12.0f msgs/s    %.2fx the raw loop's time   goal >= 300000\n",
              static_cast<double>(frames) / best.endToEnd, best.endToEnd / raw);
  std::printf("into Lua: the pump alone, queue filled   %12.0f msgs/s\n", best.pumpedPerSecond);
  return 0;
}
