#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::pb {

inline constexpr int kWireVarint = 0;
inline constexpr int kWireFixed64 = 1;
inline constexpr int kWireLengthDelimited = 2;
inline constexpr int kWireStartGroup = 3;
inline constexpr int kWireEndGroup = 4;
inline constexpr int kWireFixed32 = 5;

// libprotobuf's parser limit on nested messages and groups.
inline constexpr int kMaxWireNesting = 100;

// Reading the wire format, bounded by `end`: each function advances `p` past
// what it read and returns false, without reading past `end`, when the data
// are cut off or longer than libprotobuf's parser accepts.

// A value of up to ten bytes; the one-byte value, the most common, inline.
bool ReadVarintSlow(const char*& p, const char* end, std::uint64_t& value);

inline bool ReadVarint(const char*& p, const char* end, std::uint64_t& value) {
  if (p < end && static_cast<unsigned char>(*p) < 0x80) {
    value = static_cast<unsigned char>(*p++);
    return true;
  }
  return ReadVarintSlow(p, end, value);
}

// A tag: at most five bytes and 32 bits, as the parser reads it.
bool ReadTagSlow(const char*& p, const char* end, std::uint32_t& tag);

inline bool ReadTag(const char*& p, const char* end, std::uint32_t& tag) {
  if (p < end && static_cast<unsigned char>(*p) < 0x80) {
    tag = static_cast<unsigned char>(*p++);
    return true;
  }
  return ReadTagSlow(p, end, tag);
}

// A length: at most five bytes, below 2^31, and no longer than what is left.
inline bool ReadLength(const char*& p, const char* end, std::size_t& length) {
  const char* start = p;
  std::uint64_t value = 0;
  if (!ReadVarint(p, end, value) || p - start > 5 || value >= (std::uint64_t{1} << 31)) return false;
  if (value > static_cast<std::uint64_t>(end - p)) return false;
  length = static_cast<std::size_t>(value);
  return true;
}

template <typename Unsigned>
inline bool ReadFixed(const char*& p, const char* end, Unsigned& value) {
  if (static_cast<std::size_t>(end - p) < sizeof(Unsigned)) return false;
  value = 0;
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    value |= static_cast<Unsigned>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  p += sizeof(Unsigned);
  return true;
}

// Skips the value of a field of `number` sent with `wire_type`, checking it as
// the parser would: a group is followed to its matching end tag, nested no
// deeper than kMaxWireNesting counting from `depth`. For a group,
// `group_content_end` (when given) gets where its end tag starts.
bool SkipValue(std::uint32_t number, int wire_type, const char*& p, const char* end, int depth,
               const char** group_content_end = nullptr);

}  // namespace engine::pb
