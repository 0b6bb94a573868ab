#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/http/testing/socket_helpers.h"
#include "engine/http/testing/test_certificates.h"

namespace engine::testing {

// A TLS server on 127.0.0.1 that keeps each request exactly as it arrived, to
// check what a parsing server would hide: header order, the raw body. It
// answers every request "200 ok", or as `AnswerWith` says, and closes the
// connection.
//
// Threads: one serving thread, handling one connection at a time; `Requests()`
// may be called from any thread.
class RawTlsServer {
 public:
  explicit RawTlsServer(const TestCertificates::Leaf& leaf);
  ~RawTlsServer();
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;

  int Port() const { return listener_.port; }
  // Head and body of each request so far, byte for byte.
  std::vector<std::string> Requests() const;
  // The whole reply, head and body, sent to every later request; or made
  // from each request by `responder`, on the serving thread.
  using Responder = std::function<std::string(const std::string& request)>;
  void AnswerWith(std::string reply);
  void AnswerWith(Responder responder);

 private:
  void Serve();
  void ServeOne(int socket);

  LoopbackListener listener_;
  struct TlsContext;
  std::unique_ptr<TlsContext> tls_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  Responder responder_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace engine::testing
