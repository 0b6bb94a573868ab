#include "engine/pb/wire_reader.h"

namespace engine::pb {

bool ReadVarintSlow(const char*& p, const char* end, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (p >= end) return false;
    const auto byte = static_cast<unsigned char>(*p++);
    if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

bool ReadTagSlow(const char*& p, const char* end, std::uint32_t& tag) {
  const char* start = p;
  std::uint64_t value = 0;
  if (!ReadVarintSlow(p, end, value) || p - start > 5 || value > 0xFFFFFFFFu) return false;
  tag = static_cast<std::uint32_t>(value);
  return true;
}

bool SkipValue(std::uint32_t number, int wire_type, const char*& p, const char* end, int depth,
               const char** group_content_end) {
  std::uint64_t ignored = 0;
  switch (wire_type) {
    case kWireVarint:
      return ReadVarint(p, end, ignored);
    case kWireFixed64:
      if (end - p < 8) return false;
      p += 8;
      return true;
    case kWireFixed32:
      if (end - p < 4) return false;
      p += 4;
      return true;
    case kWireLengthDelimited: {
      std::size_t length = 0;
      if (!ReadLength(p, end, length)) return false;
      p += length;
      return true;
    }
    case kWireStartGroup: {
      if (depth + 1 > kMaxWireNesting) return false;
      while (p < end) {
        const char* tag_at = p;
        std::uint32_t tag = 0;
        if (!ReadTag(p, end, tag) || (tag >> 3) == 0) return false;
        if ((tag & 7) == kWireEndGroup) {
          if ((tag >> 3) != number) return false;
          if (group_content_end != nullptr) *group_content_end = tag_at;
          return true;
        }
        if (!SkipValue(tag >> 3, static_cast<int>(tag & 7), p, end, depth + 1)) return false;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace engine::pb
