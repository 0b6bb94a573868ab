#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/http/testing/test_certificates.h"

namespace engine::testing {

// A real HTTPS server on 127.0.0.1 (cpp-httplib over OpenSSL) that counts the
// connections it holds open.
//
// Threads: add routes with `Routes()` before `Start()`. Handlers run on the
// server's connection threads, one thread per connection. `Stop()` (or the
// destructor) releases handlers blocked in `WaitUntilStopped()`, then joins
// every thread; destroy clients first so idle keep-alive connections close.
class LocalHttpsServer {
 public:
  explicit LocalHttpsServer(const TestCertificates::Leaf& leaf);
  ~LocalHttpsServer();
  LocalHttpsServer(const LocalHttpsServer&) = delete;
  LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

  httplib::Server& Routes() { return *server_; }
  void Start();
  void Stop();
  int Port() const { return port_; }

  // Connections open now, the most ever open at once, and all ever accepted.
  int OpenConnections() const;
  int MostOpenConnections() const;
  int AcceptedConnections() const;

  // For handlers that must hang (a stalled response): blocks until `Stop()`.
  void WaitUntilStopped();

 private:
  class CountingQueue;

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread listener_;
  std::atomic<bool> listenerDone_{false};
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  int open_ = 0;
  int mostOpen_ = 0;
  int accepted_ = 0;
};

}  // namespace engine::testing
