/*
 * Relays TCP connections between loopback clients and a server port, holding back only the
 * server's bytes. The accept thread pairs each client with its own connection to the server and
 * starts three threads for the pair. Client bytes are copied straight across, while server bytes
 * go into a queue stamped with a due time, from which another thread sends them. The connection's
 * mutex guards that queue and the two flags that end the waiting.
 */
#include "bench/update/delaying_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <string>

namespace kestrel_bench {
namespace {

using Clock = std::chrono::steady_clock;

// Port 0 with `listen` lets the kernel pick a free port. The caller owns the returned descriptor;
// a failed bind, listen or connect closes it and gives -1.
int Loopback(int port, bool listen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (listen) {
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
      ::close(fd);
      return -1;
    }
  } else if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a vanished peer a
    // failed send instead of a SIGPIPE that would end the process.
    const ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

struct DelayingProxy::Connection {
  int client = -1;
  int server = -1;
  std::chrono::milliseconds delay;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<Clock::time_point, std::string>> late;  // server bytes and when they are due
  bool serverDone = false;
  bool closing = false;
  std::thread up, down, deliver;

  // The shutdowns wake threads blocked in recv or send. The descriptors are closed only after the
  // joins, so no thread can touch a reused number.
  void Close() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    changed.notify_all();
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    for (auto* thread : {&up, &down, &deliver}) {
      if (thread->joinable()) thread->join();
    }
    ::close(client);
    ::close(server);
  }

  void Start() {
    up = std::thread([this] {
      char buffer[64 * 1024];
      for (;;) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0 || !WriteAll(server, buffer, static_cast<std::size_t>(got))) break;
      }
      ::shutdown(server, SHUT_WR);
    });
    down = std::thread([this] {
      char buffer[64 * 1024];
      for (;;) {
        const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        std::lock_guard lock(mutex);
        // Stamped on arrival, so delays overlap: with 50 ms, chunks read at 0 and 5 ms fall due at
        // 50 and 55, not 50 and 100.
        late.emplace_back(Clock::now() + delay, std::string(buffer, static_cast<std::size_t>(got)));
        changed.notify_all();
      }
      std::lock_guard lock(mutex);
      serverDone = true;
      changed.notify_all();
    });
    deliver = std::thread([this] {
      std::unique_lock lock(mutex);
      for (;;) {
        changed.wait(lock, [this] { return closing || !late.empty() || serverDone; });
        if (closing) return;
        if (late.empty()) break;  // the server is done and everything went out
        const auto due = late.front().first;
        // Only closing ends this wait early; newly queued chunks are due no sooner than the front
        // one.
        if (changed.wait_until(lock, due, [this] { return closing; })) return;
        std::string bytes = std::move(late.front().second);
        late.pop_front();
        // Sending unlocked lets the reader keep queueing and stamping while the client is slow.
        lock.unlock();
        const bool sent = WriteAll(client, bytes.data(), bytes.size());
        lock.lock();
        if (!sent) return;
      }
      ::shutdown(client, SHUT_WR);
    });
  }
};

DelayingProxy::DelayingProxy(int serverPort, std::chrono::milliseconds delay)
    : serverPort_(serverPort), delay_(delay), listener_(Loopback(0, true)) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

DelayingProxy::~DelayingProxy() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // Once the acceptor is joined nothing else touches `connections_`, so the loop below needs no
  // lock.
  acceptor_.join();
  ::close(listener_);
  for (auto& connection : connections_) connection->Close();
}

void DelayingProxy::Accept() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int server = Loopback(serverPort_, false);
    if (server < 0) {
      ::close(client);
      continue;
    }
    // The threads capture the connection's address, which stays put on the heap when the pointer
    // moves into the vector.
    auto connection = std::make_unique<Connection>();
    connection->client = client;
    connection->server = server;
    connection->delay = delay_;
    connection->Start();
    std::lock_guard lock(mutex_);
    connections_.push_back(std::move(connection));
  }
}

}  // namespace kestrel_bench
