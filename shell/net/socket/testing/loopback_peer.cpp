#include "shell/net/socket/testing/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace Kestrel::testing {
namespace {

bool WaitReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, LoopbackPeer::kPatienceMilliseconds) == 1;
}

engine::testing::LoopbackListener ListenOnIpv6Loopback() {
  engine::testing::UniqueFd socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  if (!socket || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(socket.get(), 8) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("cannot listen on ::1: ") + std::strerror(errno));
  }
  return {std::move(socket), ntohs(address.sin6_port)};
}

}  // namespace

LoopbackPeer::LoopbackPeer(Ipv6) : listener_(ListenOnIpv6Loopback()) {}

bool LoopbackPeer::Accept() {
  client_ = engine::testing::AcceptWithin(listener_.socket.get(), kPatienceMilliseconds);
  return static_cast<bool>(client_);
}

void LoopbackPeer::Send(std::span<const std::uint8_t> bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(client_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("send to the client: ") + std::strerror(errno));
    sent += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> LoopbackPeer::Receive(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  while (got < count && WaitReadable(client_.get())) {
    const ssize_t n = ::recv(client_.get(), bytes.data() + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

bool LoopbackPeer::WaitForClientClose() {
  std::uint8_t drain[4096];
  while (WaitReadable(client_.get())) {
    const ssize_t n = ::recv(client_.get(), drain, sizeof drain, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // an orderly close or a reset: the client is gone either way
  }
  return false;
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
