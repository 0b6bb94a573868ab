#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace engine::pb {

// A growing buffer that wire bytes are written onto the end of. Its storage
// grows ahead of what is written, so that a value costs a few stores rather
// than a call into std::string.
class WireBuffer {
 public:
  WireBuffer() = default;
  // Writes into the storage of `storage`, whose bytes are dropped.
  explicit WireBuffer(std::string&& storage) : bytes_(std::move(storage)) { bytes_.resize(bytes_.capacity()); }

  [[nodiscard]] std::size_t size() const { return size_; }

  void PutVarint(std::uint64_t value) {
    char* at = Room(10);
    if (value < 0x80) {
      *at = static_cast<char>(value);
      ++size_;
      return;
    }
    std::size_t count = 0;
    while (value >= 0x80) {
      at[count++] = static_cast<char>(value | 0x80);
      value >>= 7;
    }
    at[count++] = static_cast<char>(value);
    size_ += count;
  }

  void PutTag(int number, int wire_type) {
    PutVarint((static_cast<std::uint64_t>(number) << 3) | static_cast<std::uint64_t>(wire_type));
  }

  // Appends the first `count` (at most 8) of `bytes`, such as a planned tag.
  void PutShort(const std::array<char, 8>& bytes, std::size_t count) {
    std::memcpy(Room(8), bytes.data(), 8);
    size_ += count;
  }

  template <typename Unsigned>
  void PutLittleEndian(Unsigned value) {
    char* at = Room(sizeof(Unsigned));
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) at[i] = static_cast<char>(value >> (8 * i));
    size_ += sizeof(Unsigned);
  }

  void Append(const char* bytes, std::size_t length) {
    if (length == 0) return;
    std::memcpy(Room(length), bytes, length);
    size_ += length;
  }

  // Reserves one byte for the length of what follows; returns where it
  // starts. Most nested messages are shorter than 128 bytes, so one pass
  // suffices, and a longer one is widened in place.
  std::size_t OpenLength() {
    *Room(1) = '\0';
    return ++size_;
  }

  void CloseLength(std::size_t start) {
    const std::size_t length = size_ - start;
    if (length < 0x80) {
      bytes_[start - 1] = static_cast<char>(length);
      return;
    }
    std::size_t width = 1;
    for (std::size_t rest = length >> 7; rest != 0; rest >>= 7) ++width;
    Room(width - 1);
    std::memmove(&bytes_[start - 1 + width], &bytes_[start], length);
    char* at = &bytes_[start - 1];
    std::size_t value = length;
    for (std::size_t i = 0; i + 1 < width; ++i, value >>= 7) at[i] = static_cast<char>(value | 0x80);
    at[width - 1] = static_cast<char>(value);
    size_ += width - 1;
  }

  // Drops bytes [start, start + length), moving what follows them down.
  void Erase(std::size_t start, std::size_t length) {
    std::memmove(&bytes_[start], &bytes_[start + length], size_ - start - length);
    size_ -= length;
  }

  void Truncate(std::size_t size) { size_ = size; }

  void AppendTo(WireBuffer& other) const { other.Append(bytes_.data(), size_); }

  // Moves the bytes written into `out`.
  void MoveTo(std::string& out) {
    bytes_.resize(size_);
    out = std::move(bytes_);
    bytes_.clear();
    size_ = 0;
  }

 private:
  char* Room(std::size_t count) {
    if (bytes_.size() - size_ < count) bytes_.resize(bytes_.size() * 2 + count + 256);
    return &bytes_[size_];
  }

  std::string bytes_;
  std::size_t size_ = 0;
};

}  // namespace engine::pb
