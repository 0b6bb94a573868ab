#include "engine/http/testing/connect_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace engine::testing {
namespace {

bool SendAll(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

ConnectProxy::ConnectProxy(int targetPort) : listener_(ListenOnLoopback()), targetPort_(targetPort) {
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  acceptor_.join();
}

std::vector<std::string> ConnectProxy::RequestLines() const {
  std::lock_guard lock(mutex_);
  return requestLines_;
}

void ConnectProxy::AcceptLoop() {
  while (!stopping_) {
    UniqueFd client = AcceptWithin(listener_.socket.get(), 20);
    if (client) tunnels_.emplace_back([this, client = std::move(client)]() mutable { Tunnel(std::move(client)); });
  }
  for (auto& tunnel : tunnels_) tunnel.join();
}

void ConnectProxy::Tunnel(UniqueFd client) {
  std::string head;
  char buffer[16384];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd readable{client.get(), POLLIN, 0};
    if (stopping_ || ::poll(&readable, 1, 20) < 0) return;
    if ((readable.revents & POLLIN) == 0) continue;
    const ssize_t got = ::recv(client.get(), buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string requestLine = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard lock(mutex_);
    requestLines_.push_back(requestLine);
  }
  if (requestLine.rfind("CONNECT ", 0) != 0) {
    static constexpr std::string_view kRefusal = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
    SendAll(client.get(), kRefusal.data(), kRefusal.size());
    return;
  }
  UniqueFd server = ConnectToLoopback(targetPort_);
  if (!server) {
    static constexpr std::string_view kFailure = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    SendAll(client.get(), kFailure.data(), kFailure.size());
    return;
  }
  static constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
  if (!SendAll(client.get(), kEstablished.data(), kEstablished.size())) return;
  // Anything the client sent after the head already belongs to the tunnel.
  const std::string early = head.substr(head.find("\r\n\r\n") + 4);
  if (!early.empty() && !SendAll(server.get(), early.data(), early.size())) return;
  pollfd ends[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
  while (!stopping_) {
    if (::poll(ends, 2, 20) < 0) return;
    for (int side = 0; side < 2; ++side) {
      if ((ends[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = ::recv(ends[side].fd, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      if (!SendAll(ends[1 - side].fd, buffer, static_cast<std::size_t>(got))) return;
    }
  }
}

}  // namespace engine::testing
