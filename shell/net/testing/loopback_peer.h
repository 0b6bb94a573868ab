#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Kestrel::testing {

// The server end of a game-server connection for tests: listens on
// 127.0.0.1 at a port the system picks and talks to one accepted client at
// a time with blocking calls. Every wait gives up after `kPatience` (a bound
// for a broken test, never a measure of speed) and reports that it did.
class LoopbackPeer {
 public:
  static constexpr int kPatienceMilliseconds = 10000;

  LoopbackPeer();
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int Port() const { return port_; }

  // Waits for the next client; the previous one, if any, is dropped.
  bool Accept();
  // Sends every byte to the current client.
  void Send(std::span<const std::uint8_t> bytes);
  void Send(const std::vector<std::uint8_t>& bytes) { Send(std::span(bytes)); }
  // Waits for exactly `count` bytes; fewer when the client closed or the
  // patience ran out.
  std::vector<std::uint8_t> Receive(std::size_t count);
  // Waits until the client has closed its end, dropping what it still
  // sends; false when it stayed open.
  bool WaitForClientClose();
  // Closes the current client's connection from the server's side.
  void CloseClient();

 private:
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that refuses connections: bound, so nobody else gets
// it, but not listening.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// A frame as the server sends it: the 2-byte little-endian length, then the
// body.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& body);
// A server message body: the 2-byte little-endian id, then the payload.
std::vector<std::uint8_t> Message(std::uint16_t id, const std::string& payload);

}  // namespace Kestrel::testing
