#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/http/testing/socket_helpers.h"

namespace engine::testing {

// A small HTTP proxy on 127.0.0.1 that only tunnels (CONNECT). Whatever host
// a client names, the tunnel goes to 127.0.0.1 at `targetPort`, so tests can
// use made-up domains. Bytes pass through untouched: TLS stays end to end.
//
// Threads: an accepting thread and one thread per tunnel, all joined by the
// destructor; `RequestLines()` may be called from any thread.
class ConnectProxy {
 public:
  explicit ConnectProxy(int targetPort);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int Port() const { return listener_.port; }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(listener_.port); }
  // The first line of every request received, e.g. "CONNECT gate.kestrel.test:443 HTTP/1.1".
  std::vector<std::string> RequestLines() const;

 private:
  void AcceptLoop();
  void Tunnel(UniqueFd client);

  LoopbackListener listener_;
  int targetPort_;
  mutable std::mutex mutex_;
  std::vector<std::string> requestLines_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> tunnels_;  // accepting thread only
  std::thread acceptor_;
};

}  // namespace engine::testing
