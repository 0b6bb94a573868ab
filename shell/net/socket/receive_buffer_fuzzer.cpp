// Fuzzes frame reassembly: a stream fed in pieces cut at arbitrary points
// must give exactly the frames (and the same failure, and the same bytes
// left over) as the whole stream fed at once.
//
// Input: byte 0 picks how many cuts (up to 31), then two bytes per cut give
// its position (taken modulo the stream's length + 1, then sorted), and the
// rest is the stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "shell/net/socket/receive_buffer.h"

namespace {

using Kestrel::ReceiveBuffer;

struct Outcome {
  std::vector<std::vector<std::uint8_t>> bodies;
  bool failed = false;
  std::size_t buffered = 0;
  bool operator==(const Outcome&) const = default;
};

// Bodies shorter than the 2-byte message id are refused, as the socket does.
struct Collector {
  Outcome& outcome;
  void operator()(std::span<const std::uint8_t> body) const {
    if (body.size() < 2) throw std::runtime_error("no message id");
    outcome.bodies.emplace_back(body.begin(), body.end());
  }
};

// No complete frame may stay behind after an append.
void CheckCompacted(const ReceiveBuffer& buffer, std::span<const std::uint8_t> stream, std::size_t consumed) {
  const std::size_t left = buffer.Buffered();
  if (left > ReceiveBuffer::kLengthSize + 65535) std::abort();
  if (left > ReceiveBuffer::kLengthSize) {
    const std::size_t at = consumed - left;
    const std::size_t length = std::size_t{stream[at]} | (std::size_t{stream[at + 1]} << 8);
    if (length <= left - ReceiveBuffer::kLengthSize) std::abort();
  }
}

Outcome Feed(std::span<const std::uint8_t> stream, const std::vector<std::size_t>& cuts) {
  Outcome outcome;
  ReceiveBuffer buffer;
  std::size_t at = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(stream.size());
  for (const std::size_t end : ends) {
    try {
      buffer.Append(stream.subspan(at, end - at), Collector{outcome});
    } catch (const std::runtime_error&) {
      outcome.failed = true;
      if (buffer.Buffered() != 0) std::abort();
      break;
    }
    at = end;
    CheckCompacted(buffer, stream, at);
  }
  outcome.buffered = buffer.Buffered();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cutCount = data[0] % 32;
  const std::size_t header = 1 + 2 * cutCount;
  if (size < header) return 0;
  const std::span<const std::uint8_t> stream(data + header, size - header);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < cutCount; ++i) {
    const std::size_t raw = std::size_t{data[1 + 2 * i]} | (std::size_t{data[2 + 2 * i]} << 8);
    cuts.push_back(raw % (stream.size() + 1));
  }
  std::sort(cuts.begin(), cuts.end());
  if (!(Feed(stream, cuts) == Feed(stream, {}))) std::abort();
  return 0;
}
