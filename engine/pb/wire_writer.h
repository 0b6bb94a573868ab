#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine::pb {

// Writing the wire format onto the end of a string.

inline void PutVarint(std::string& out, std::uint64_t value) {
  char bytes[10];
  std::size_t count = 0;
  while (value >= 0x80) {
    bytes[count++] = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  bytes[count++] = static_cast<char>(value);
  out.append(bytes, count);
}

inline void PutTag(std::string& out, int number, int wire_type) {
  PutVarint(out, (static_cast<std::uint64_t>(number) << 3) | static_cast<std::uint64_t>(wire_type));
}

template <typename Unsigned>
inline void PutLittleEndian(std::string& out, Unsigned value) {
  char bytes[sizeof(Unsigned)];
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  out.append(bytes, sizeof(Unsigned));
}

// Reserves one byte for the length of what follows; returns where it starts.
// Most nested messages are shorter than 128 bytes, so one pass suffices and
// a longer one is widened in place.
inline std::size_t OpenLength(std::string& out) {
  out.push_back('\0');
  return out.size();
}

inline void CloseLength(std::string& out, std::size_t start) {
  const std::size_t length = out.size() - start;
  if (length < 0x80) {
    out[start - 1] = static_cast<char>(length);
    return;
  }
  std::string prefix;
  PutVarint(prefix, length);
  out.replace(start - 1, 1, prefix);
}

}  // namespace engine::pb
