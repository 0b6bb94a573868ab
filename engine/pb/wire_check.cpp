#include "engine/pb/wire_check.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;
constexpr int kStartGroup = 3;
constexpr int kEndGroup = 4;
constexpr int kFixed32 = 5;
constexpr std::uint64_t kLargestFieldNumber = (std::uint64_t{1} << 29) - 1;
// The parser's own limit on nested messages and groups.
constexpr int kMaxNesting = 100;

// The wire type a non-packed value of this field type has.
int OwnWireType(protobuf::FieldDescriptor::Type type) {
  using Field = protobuf::FieldDescriptor;
  switch (type) {
    case Field::TYPE_FIXED64:
    case Field::TYPE_SFIXED64:
    case Field::TYPE_DOUBLE:
      return kFixed64;
    case Field::TYPE_FIXED32:
    case Field::TYPE_SFIXED32:
    case Field::TYPE_FLOAT:
      return kFixed32;
    case Field::TYPE_STRING:
    case Field::TYPE_BYTES:
    case Field::TYPE_MESSAGE:
      return kLengthDelimited;
    case Field::TYPE_GROUP:
      return kStartGroup;
    default:
      return kVarint;
  }
}

bool IsProto3(const protobuf::FieldDescriptor* field) {
  return field->file()->syntax() == protobuf::FileDescriptor::SYNTAX_PROTO3;
}

class Scanner {
 public:
  explicit Scanner(std::string_view bytes) : bytes_(bytes) {}

  // Scans the fields in [pos, end). Inside a group (`group_number` > 0) it
  // stops after the group's end tag and reports a group left open.
  std::string ScanFields(std::size_t& pos, std::size_t end, const protobuf::Descriptor* type, int depth,
                         std::uint64_t group_number, std::size_t group_start) {
    while (pos < end) {
      const std::size_t tag_at = pos;
      std::uint64_t tag = 0;
      if (std::optional<std::string> fault = ReadVarint(pos, end, tag)) {
        return *fault + " in a tag at byte " + std::to_string(tag_at);
      }
      const int wire_type = static_cast<int>(tag & 7);
      const std::uint64_t number = tag >> 3;
      if (number == 0 || number > kLargestFieldNumber) {
        return "field number " + std::to_string(number) + " is out of range at byte " + std::to_string(tag_at);
      }
      const protobuf::FieldDescriptor* field =
          type != nullptr ? type->FindFieldByNumber(static_cast<int>(number)) : nullptr;
      const std::string label = field != nullptr ? "field '" + field->full_name() + "' (" + std::to_string(number) + ")"
                                                 : "field " + std::to_string(number);
      switch (wire_type) {
        case kVarint: {
          const std::size_t value_at = pos;
          std::uint64_t value = 0;
          if (std::optional<std::string> fault = ReadVarint(pos, end, value)) {
            return *fault + " in the value of " + label + " at byte " + std::to_string(value_at);
          }
          break;
        }
        case kFixed64:
        case kFixed32: {
          const std::size_t width = wire_type == kFixed64 ? 8 : 4;
          if (end - pos < width) {
            return "truncated " + std::string(WireTypeName(wire_type)) + " value of " + label + " at byte " +
                   std::to_string(pos);
          }
          pos += width;
          break;
        }
        case kLengthDelimited: {
          std::string fault = ScanLengthDelimited(pos, end, field, label, depth);
          if (!fault.empty()) return fault;
          break;
        }
        case kStartGroup: {
          if (depth + 1 > kMaxNesting) return NestingFault(tag_at);
          const protobuf::Descriptor* inner = field != nullptr && field->type() == protobuf::FieldDescriptor::TYPE_GROUP
                                                  ? field->message_type()
                                                  : nullptr;
          std::string fault = ScanFields(pos, end, inner, depth + 1, number, tag_at);
          if (!fault.empty()) return fault;
          break;
        }
        case kEndGroup:
          if (number == group_number) return {};
          return "end-group tag of " + label + " without its start at byte " + std::to_string(tag_at);
        default:
          return "invalid wire type " + std::to_string(wire_type) + " of " + label + " at byte " +
                 std::to_string(tag_at);
      }
    }
    if (group_number != 0) {
      return "group field " + std::to_string(group_number) + " starting at byte " + std::to_string(group_start) +
             " is never closed";
    }
    return {};
  }

 private:
  std::optional<std::string> ReadVarint(std::size_t& pos, std::size_t end, std::uint64_t& value) const {
    value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (pos >= end) return "truncated varint";
      const auto byte = static_cast<unsigned char>(bytes_[pos++]);
      if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return std::nullopt;
    }
    return "varint longer than 10 bytes";
  }

  static std::string NestingFault(std::size_t at) {
    return "messages nested deeper than " + std::to_string(kMaxNesting) + " levels at byte " + std::to_string(at);
  }

  std::string ScanLengthDelimited(std::size_t& pos, std::size_t end, const protobuf::FieldDescriptor* field,
                                  const std::string& label, int depth) {
    const std::size_t length_at = pos;
    std::uint64_t length = 0;
    if (std::optional<std::string> fault = ReadVarint(pos, end, length)) {
      return *fault + " in the length of " + label + " at byte " + std::to_string(length_at);
    }
    if (length > end - pos) {
      return "length " + std::to_string(length) + " of " + label + " runs past the end: " + std::to_string(end - pos) +
             " bytes left at byte " + std::to_string(length_at);
    }
    const std::size_t content_end = pos + static_cast<std::size_t>(length);
    std::string fault;
    if (field != nullptr) {
      using Field = protobuf::FieldDescriptor;
      if (field->type() == Field::TYPE_MESSAGE) {
        if (depth + 1 > kMaxNesting) return NestingFault(length_at);
        std::size_t inner = pos;
        fault = ScanFields(inner, content_end, field->message_type(), depth + 1, 0, 0);
      } else if (field->type() == Field::TYPE_STRING && IsProto3(field) &&
                 !IsValidUtf8(bytes_.substr(pos, content_end - pos))) {
        fault = label + " holds invalid UTF-8 at byte " + std::to_string(pos);
      } else if (field->is_repeated() && OwnWireType(field->type()) != kLengthDelimited) {
        fault = ScanPacked(pos, content_end, OwnWireType(field->type()), label);
      }
    }
    pos = content_end;
    return fault;
  }

  std::string ScanPacked(std::size_t pos, std::size_t end, int wire_type, const std::string& label) const {
    if (wire_type != kVarint) {
      const std::size_t width = wire_type == kFixed64 ? 8 : 4;
      if ((end - pos) % width == 0) return {};
      return "packed " + label + " of " + std::to_string(end - pos) + " bytes is not a whole number of " +
             std::to_string(width) + "-byte values at byte " + std::to_string(pos);
    }
    while (pos < end) {
      const std::size_t value_at = pos;
      std::uint64_t value = 0;
      if (std::optional<std::string> fault = ReadVarint(pos, end, value)) {
        return *fault + " in packed " + label + " at byte " + std::to_string(value_at);
      }
    }
    return {};
  }

  std::string_view bytes_;
};

}  // namespace

std::string DescribeWireFault(std::string_view bytes, const protobuf::Descriptor* type) {
  Scanner scanner(bytes);
  std::size_t pos = 0;
  return scanner.ScanFields(pos, bytes.size(), type, 0, 0, 0);
}

int ExpectedWireType(const protobuf::FieldDescriptor* field) {
  return OwnWireType(field->type());
}

bool AcceptsWireType(const protobuf::FieldDescriptor* field, int wire_type) {
  const int own = OwnWireType(field->type());
  if (wire_type == own) return true;
  return wire_type == kLengthDelimited && field->is_repeated() && own != kLengthDelimited && own != kStartGroup;
}

std::string_view WireTypeName(int wire_type) {
  switch (wire_type) {
    case kVarint:
      return "varint";
    case kFixed64:
      return "64-bit";
    case kLengthDelimited:
      return "length-delimited";
    case kStartGroup:
      return "start-group";
    case kEndGroup:
      return "end-group";
    case kFixed32:
      return "32-bit";
    default:
      return "invalid";
  }
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Most text is ASCII: eight bytes at a time while no high bit is set.
    std::uint64_t eight = 0;
    if (text.size() - i >= sizeof eight) {
      std::memcpy(&eight, text.data() + i, sizeof eight);
      if ((eight & 0x8080808080808080u) == 0) {
        i += sizeof eight;
        continue;
      }
    }
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1Fu, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0Fu, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07u, smallest = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace engine::pb
