#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/http/testing/socket_helpers.h"

namespace Kestrel::testing {

// The server end of a game-server connection for tests: listens on
// 127.0.0.1 at a port the system picks and talks to one accepted client at
// a time with blocking calls. Every wait gives up after `kPatience` (a bound
// for a broken test, never a measure of speed) and reports that it did.
class LoopbackPeer {
 public:
  static constexpr int kPatienceMilliseconds = 10000;

  LoopbackPeer() = default;
  // Listens on ::1 instead; throws when the machine has no IPv6 loopback.
  struct Ipv6 {};
  explicit LoopbackPeer(Ipv6);

  int Port() const { return listener_.port; }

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
  void CloseClient() { client_.reset(); }

 private:
  engine::testing::LoopbackListener listener_ = engine::testing::ListenOnLoopback(8);
  engine::testing::UniqueFd client_;
};

// A frame as the server sends it: the 2-byte little-endian length, then the
// body.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& body);
// A server message body: the 2-byte little-endian id, then the payload.
std::vector<std::uint8_t> Message(std::uint16_t id, const std::string& payload);

}  // namespace Kestrel::testing
