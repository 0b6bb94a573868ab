#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Kestrel {

// Turns the game server's byte stream back into frames: each frame is a
// 2-byte little-endian body length N and N body bytes, back to back. Bytes
// arrive in reads of any size; a frame may be split over many reads and one
// read may carry many frames.
//
// After every Append only the start of an incomplete frame stays buffered
// (the buffer is compacted), so it holds at most one frame plus one read.
// A length field alone waits for more bytes even when it says 0: a frame is
// taken only while more than the two length bytes remain.
//
// Threads: none of its own; one thread uses it (the socket's I/O thread).
class ReceiveBuffer {
 public:
  static constexpr std::size_t kLengthSize = 2;

  // Appends `bytes` and calls `onBody(std::span<const std::uint8_t>)` for
  // every frame now complete, in stream order. The span is valid during the
  // call only. If `onBody` throws, the exception leaves Append and the
  // buffer keeps no bytes (the stream cannot be trusted after a bad frame).
  template <typename OnBody>
  void Append(std::span<const std::uint8_t> bytes, OnBody&& onBody) {
    try {
      if (pending_.empty()) {
        // Common case: parse straight from the read and keep only the tail.
        const std::size_t used = TakeFrames(bytes, onBody);
        pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
        return;
      }
      pending_.insert(pending_.end(), bytes.begin(), bytes.end());
      const std::size_t used = TakeFrames(pending_, onBody);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    } catch (...) {
      pending_.clear();
      throw;
    }
  }

  // Bytes kept for a frame not yet complete.
  std::size_t Buffered() const { return pending_.size(); }
  void Clear() { pending_.clear(); }

 private:
  // Delivers every complete frame at the start of `bytes`; how many bytes
  // they took.
  template <typename OnBody>
  static std::size_t TakeFrames(std::span<const std::uint8_t> bytes, OnBody& onBody) {
    std::size_t at = 0;
    while (bytes.size() - at > kLengthSize) {
      const std::size_t length = std::size_t{bytes[at]} | (std::size_t{bytes[at + 1]} << 8);
      if (bytes.size() - at - kLengthSize < length) break;  // the length is read again next time
      onBody(bytes.subspan(at + kLengthSize, length));
      at += kLengthSize + length;
    }
    return at;
  }

  std::vector<std::uint8_t> pending_;
};

}  // namespace Kestrel
