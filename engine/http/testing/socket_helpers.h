#pragma once

#include <utility>

namespace engine::testing {

// Owns a file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// A TCP socket listening on 127.0.0.1 at a port the system picks. Throws when
// the system refuses.
struct LoopbackListener {
  UniqueFd socket;
  int port = 0;
};
LoopbackListener ListenOnLoopback(int backlog = 64);

// Waits up to `timeoutMs` for a connection; an invalid fd when none came.
UniqueFd AcceptWithin(int listener, int timeoutMs);

// Connects to 127.0.0.1:port; an invalid fd on failure.
UniqueFd ConnectToLoopback(int port);

// A port on 127.0.0.1 that refuses connections: a socket is bound to it, so
// no one else gets the port, but it does not listen.
class RefusingPort {
 public:
  RefusingPort();
  int Port() const { return port_; }

 private:
  UniqueFd socket_;
  int port_ = 0;
};

// Completes TCP handshakes (the kernel does, into the backlog) but never
// accepts or answers: a TLS client waits forever for the server's hello.
class SilentListener {
 public:
  SilentListener() : listener_(ListenOnLoopback()) {}
  int Port() const { return listener_.port; }

 private:
  LoopbackListener listener_;
};

}  // namespace engine::testing
