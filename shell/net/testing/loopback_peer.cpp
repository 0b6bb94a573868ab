#include "shell/net/testing/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Kestrel::testing {
namespace {

int BoundLoopbackSocket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error(std::string("bind on 127.0.0.1: ") + std::strerror(errno));
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool WaitReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, LoopbackPeer::kPatienceMilliseconds) == 1;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

LoopbackPeer::LoopbackPeer() {
  listener_ = BoundLoopbackSocket(port_);
  if (::listen(listener_, 8) != 0) throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
}

LoopbackPeer::~LoopbackPeer() {
  CloseFd(client_);
  CloseFd(listener_);
}

bool LoopbackPeer::Accept() {
  CloseFd(client_);
  if (!WaitReadable(listener_)) return false;
  client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return client_ >= 0;
}

void LoopbackPeer::Send(std::span<const std::uint8_t> bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("send to the client: ") + std::strerror(errno));
    sent += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> LoopbackPeer::Receive(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  while (got < count && WaitReadable(client_)) {
    const ssize_t n = ::recv(client_, bytes.data() + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

bool LoopbackPeer::WaitForClientClose() {
  std::uint8_t drain[4096];
  while (WaitReadable(client_)) {
    const ssize_t n = ::recv(client_, drain, sizeof drain, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // an orderly close or a reset: the client is gone either way
  }
  return false;
}

void LoopbackPeer::CloseClient() {
  CloseFd(client_);
}

RefusingPort::RefusingPort() {
  socket_ = BoundLoopbackSocket(port_);
}

RefusingPort::~RefusingPort() {
  CloseFd(socket_);
}

std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(body.size() & 0xff),
                                  static_cast<std::uint8_t>((body.size() >> 8) & 0xff)};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

std::vector<std::uint8_t> Message(std::uint16_t id, const std::string& payload) {
  std::vector<std::uint8_t> body{static_cast<std::uint8_t>(id & 0xff), static_cast<std::uint8_t>(id >> 8)};
  body.insert(body.end(), payload.begin(), payload.end());
  return body;
}

}  // namespace Kestrel::testing
