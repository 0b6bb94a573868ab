#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on loopback that delivers everything the server sends a fixed
// time late, as a phone network's round trip would: each request's answer
// (and each handshake reply) arrives `delay` after the server wrote it.
// What the client sends goes through at once. It neither reads nor changes
// the bytes, so TLS and HTTP/2 pass as they are.
//
// Threads: a thread accepts; each connection has two of its own (one each
// way) plus one that delivers the delayed bytes. The destructor closes
// every socket and joins every thread.
namespace kestrel_bench {

class DelayingProxy {
 public:
  DelayingProxy(int serverPort, std::chrono::milliseconds delay);
  ~DelayingProxy();
  DelayingProxy(const DelayingProxy&) = delete;
  DelayingProxy& operator=(const DelayingProxy&) = delete;

  int Port() const { return port_; }

 private:
  struct Connection;
  void Accept();

  int serverPort_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

}  // namespace kestrel_bench
