#include "engine/pb/lua_values.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;

void PushHashString(lua_State* L, bool negative, std::uint64_t magnitude, bool hex) {
  // "#", sign, "0x", up to 20 digits
  std::array<char, 32> text{};
  std::size_t end = text.size();
  if (magnitude == 0) text[--end] = '0';
  while (magnitude > 0) {
    if (hex) {
      text[--end] = "0123456789ABCDEF"[magnitude % 16];
      magnitude /= 16;
    } else {
      text[--end] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    }
  }
  if (hex) {
    text[--end] = 'x';
    text[--end] = '0';
  }
  if (negative) text[--end] = '-';
  text[--end] = '#';
  lua_pushlstring(L, text.data() + end, text.size() - end);
}

bool FitsNumber(bool negative, std::uint64_t magnitude, Int64Decoding mode) {
  switch (mode) {
    case Int64Decoding::AsNumber:
      return magnitude <= kLargestExactInteger;
    case Int64Decoding::AsString:
    case Int64Decoding::AsHexString:
      return negative ? magnitude <= (std::uint64_t{1} << 31) : magnitude <= 0xFFFFFFFFu;
  }
  return false;
}

void PushInteger(lua_State* L, bool negative, std::uint64_t magnitude, Int64Decoding mode) {
  if (FitsNumber(negative, magnitude, mode)) {
    const auto number = static_cast<lua_Number>(magnitude);
    lua_pushnumber(L, negative ? -number : number);
  } else {
    PushHashString(L, negative, magnitude, mode == Int64Decoding::AsHexString);
  }
}

ReadOutcome FromNumber(lua_Number number, IntegerValue& value) {
  // Most numbers fit an int64, which one conversion checks.
  if (number > -9223372036854775808.0 && number < 9223372036854775808.0) {
    const auto whole = static_cast<std::int64_t>(number);
    if (static_cast<lua_Number>(whole) != number) return ReadOutcome::NotInteger;
    value.negative = whole < 0;
    value.magnitude =
        value.negative ? std::uint64_t{0} - static_cast<std::uint64_t>(whole) : static_cast<std::uint64_t>(whole);
    return ReadOutcome::Ok;
  }
  if (!std::isfinite(number) || std::floor(number) != number) return ReadOutcome::NotInteger;
  const lua_Number magnitude = std::fabs(number);
  if (magnitude >= 18446744073709551616.0) return ReadOutcome::OutOfRange;  // 2^64
  value.negative = number < 0;
  value.magnitude = static_cast<std::uint64_t>(magnitude);
  return ReadOutcome::Ok;
}

// nullopt when `text` is not written as an integer at all.
std::optional<ReadOutcome> FromText(std::string_view text, IntegerValue& value) {
  std::size_t at = 0;
  if (at < text.size() && text[at] == '#') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  unsigned base = 10;
  if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  if (at == text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (magnitude > (UINT64_MAX - digit) / base) overflow = true;
    magnitude = magnitude * base + digit;
  }
  if (overflow) return ReadOutcome::OutOfRange;
  value.negative = negative && magnitude != 0;
  value.magnitude = magnitude;
  return ReadOutcome::Ok;
}

}  // namespace

bool ApplyOption(CodecOptions& options, std::string_view name) {
  if (name == "enum_as_name") {
    options.enums = EnumDecoding::AsName;
  } else if (name == "enum_as_value") {
    options.enums = EnumDecoding::AsValue;
  } else if (name == "int64_as_number") {
    options.int64 = Int64Decoding::AsNumber;
  } else if (name == "int64_as_string") {
    options.int64 = Int64Decoding::AsString;
  } else if (name == "int64_as_hexstring") {
    options.int64 = Int64Decoding::AsHexString;
  } else if (name == "auto_default_values") {
    options.defaults = DefaultValues::Auto;
  } else if (name == "no_default_values") {
    options.defaults = DefaultValues::None;
  } else if (name == "use_default_values") {
    options.defaults = DefaultValues::Copy;
  } else if (name == "use_default_metatable") {
    options.defaults = DefaultValues::Metatable;
  } else if (name == "decode_default_array") {
    options.empty_arrays = true;
  } else if (name == "no_decode_default_array") {
    options.empty_arrays = false;
  } else if (name == "decode_default_message") {
    options.default_messages = true;
  } else if (name == "no_decode_default_message") {
    options.default_messages = false;
  } else if (name == "encode_default_values") {
    options.encode_defaults = true;
  } else if (name == "no_encode_default_values") {
    options.encode_defaults = false;
  } else if (name == "enable_hooks") {
    options.decode_hooks = true;
  } else if (name == "disable_hooks") {
    options.decode_hooks = false;
  } else if (name == "enable_enchooks") {
    options.encode_hooks = true;
  } else if (name == "disable_enchooks") {
    options.encode_hooks = false;
  } else if (name == "encode_order" || name == "no_encode_order") {
    // Encoding always writes fields in number order, which satisfies both.
  } else {
    return false;
  }
  return true;
}

void PushInt64(lua_State* L, std::int64_t value, Int64Decoding mode) {
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  PushInteger(L, negative, magnitude, mode);
}

void PushUInt64(lua_State* L, std::uint64_t value, Int64Decoding mode) {
  PushInteger(L, false, value, mode);
}

ReadOutcome ReadInteger(lua_State* L, int index, IntegerValue& value) {
  return ReadInteger(L, index, lua_type(L, index), value);
}

ReadOutcome ReadInteger(lua_State* L, int index, int type, IntegerValue& value) {
  if (type == LUA_TNUMBER) return FromNumber(lua_tonumber(L, index), value);
  if (type != LUA_TSTRING) return ReadOutcome::WrongType;
  std::size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  if (std::optional<ReadOutcome> read = FromText({text, length}, value)) return *read;
  if (lua_isnumber(L, index)) return FromNumber(lua_tonumber(L, index), value);
  return ReadOutcome::WrongType;
}

bool NarrowTo32(const IntegerValue& value, std::uint32_t& bits) {
  if (value.negative ? value.magnitude > (std::uint64_t{1} << 31) : value.magnitude > 0xFFFFFFFFu) {
    return false;
  }
  bits = static_cast<std::uint32_t>(value.negative ? std::uint64_t{0} - value.magnitude : value.magnitude);
  return true;
}

bool NarrowTo64(const IntegerValue& value, std::uint64_t& bits) {
  if (value.negative && value.magnitude > (std::uint64_t{1} << 63)) return false;
  bits = value.negative ? std::uint64_t{0} - value.magnitude : value.magnitude;
  return true;
}

void PushEnumValue(lua_State* L, const protobuf::EnumDescriptor* type, int number, EnumDecoding mode) {
  if (mode == EnumDecoding::AsName) {
    if (const protobuf::EnumValueDescriptor* value = type->FindValueByNumber(number)) {
      lua_pushlstring(L, value->name().data(), value->name().size());
      return;
    }
  }
  lua_pushnumber(L, number);
}

void PushFieldDefault(lua_State* L, const protobuf::FieldDescriptor* field, const CodecOptions& options) {
  using Cpp = protobuf::FieldDescriptor;
  switch (field->cpp_type()) {
    case Cpp::CPPTYPE_INT32:
      lua_pushnumber(L, field->default_value_int32());
      return;
    case Cpp::CPPTYPE_UINT32:
      lua_pushnumber(L, field->default_value_uint32());
      return;
    case Cpp::CPPTYPE_INT64:
      PushInt64(L, field->default_value_int64(), options.int64);
      return;
    case Cpp::CPPTYPE_UINT64:
      PushUInt64(L, field->default_value_uint64(), options.int64);
      return;
    case Cpp::CPPTYPE_DOUBLE:
      lua_pushnumber(L, field->default_value_double());
      return;
    case Cpp::CPPTYPE_FLOAT:
      lua_pushnumber(L, static_cast<lua_Number>(field->default_value_float()));
      return;
    case Cpp::CPPTYPE_BOOL:
      lua_pushboolean(L, field->default_value_bool() ? 1 : 0);
      return;
    case Cpp::CPPTYPE_STRING:
      lua_pushlstring(L, field->default_value_string().data(), field->default_value_string().size());
      return;
    case Cpp::CPPTYPE_ENUM:
      PushEnumValue(L, field->enum_type(), field->default_value_enum()->number(), options.enums);
      return;
    case Cpp::CPPTYPE_MESSAGE:
      break;
  }
  lua_pushnil(L);
}

std::string DescribeValue(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type == LUA_TNUMBER) {
    std::array<char, 40> text{};
    std::snprintf(text.data(), text.size(), "number %.14g", lua_tonumber(L, index));
    return text.data();
  }
  if (type == LUA_TSTRING) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    constexpr std::size_t kShown = 40;
    std::string shown(text, length < kShown ? length : kShown);
    return "string '" + shown + (length > kShown ? "...'" : "'");
  }
  return lua_typename(L, type);
}

}  // namespace engine::pb
