#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/core/base.h"
#include "shell/core/script_bridge.h"
#include "shell/net/socket/byte_buffer.h"
#include "shell/net/socket/socket_client.h"
#include "shell/net/socket/socket_event_queue.h"

namespace Kestrel {

// The scripts' way to the game server: a manager component, registered as
// "NetworkManager", that owns the SocketClient and pumps its events to the
// scripts once a frame. The scripts own everything above the framing:
// message ids, payloads, when to connect and reconnect.
//
// Threads: every member is main thread only. The socket's completions run
// on its I/O thread and reach this manager only through the event queue
// (one lock, held for each push and each pop, never while a script runs).
//
// The pump (OnUpdate): while the queue is not empty it takes the oldest
// event, releases the lock and sends "DispatchMessage" with
// (key, buffer) as the body, which calls `Network.OnSocket(key, buffer)`.
// An event queued while the pump runs (by the I/O thread, or by a script's
// AddEvent from inside OnSocket) is delivered in the same frame. What the
// server can queue is bounded (SocketEventQueue), so is one frame's pump:
// the connection stops reading while the queue is full and starts again
// only once the pump has emptied it.
//
// Buffers: a queued event's buffer belongs to the queue until it is pumped,
// then to whoever the dispatch hands it to (the script).
//
// Destruction: the connection is dropped and the I/O thread joined before
// the manager's members go, so no completion touches a freed object and
// nothing is dispatched afterwards; events still queued are discarded.
class NetworkManager : public Manager {
 public:
  NetworkManager();
  ~NetworkManager() override;

  // `Network.Start()` and `Network.Unload()`.
  void OnInit();
  void Unload();
  // `Network.<func>(args...)` through the script call helper; none when
  // there is no script host or no such function.
  std::optional<std::vector<std::any>> CallMethod(std::string_view func, const ScriptArgs& args);

  // Connects to `AppConst::SocketAddress`, `AppConst::SocketPort`; an open
  // connection is closed first and sends no event.
  void SendConnect();
  // Frames and sends `buffer`, then closes it (see SocketClient).
  void SendMessage(ByteBuffer& buffer);
  // Queues an event under the lock, as the socket does.
  void AddEvent(std::int32_t key, std::shared_ptr<ByteBuffer> buffer);

  SocketClient& Socket();
  SocketEventQueue& Events() { return *events_; }

  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  void DropSocket();

  std::shared_ptr<SocketEventQueue> events_ = std::make_shared<SocketEventQueue>();
  std::unique_ptr<SocketClient> socket_;
  bool destroyLogged_ = false;
};

}  // namespace Kestrel
