#include "engine/pb/wire_format.h"

#include <bit>
#include <cstdint>

#include "engine/pb/byte_objects.h"
#include "engine/pb/lua_values.h"
#include "engine/pb/wire_reader.h"

namespace engine::pb {

namespace {

struct TypeFormat {
  std::string_view type_name;
  char format;
};

// The letter of each field type; the first of a letter is its type name.
constexpr TypeFormat kTypeFormats[] = {
    {"int32", 'i'},  {"sint32", 'j'}, {"uint32", 'u'},  {"fixed32", 'x'},  {"sfixed32", 'y'}, {"int64", 'I'},
    {"sint64", 'J'}, {"uint64", 'U'}, {"fixed64", 'X'}, {"sfixed64", 'Y'}, {"float", 'f'},    {"double", 'F'},
    {"bool", 'b'},   {"string", 's'}, {"bytes", 's'},   {"message", 's'},  {"group", 's'},    {"enum", 'v'},
};

std::string At(std::size_t pos) {
  return " at byte " + std::to_string(pos + 1);
}

bool Truncated(std::string& error, const char* what, std::size_t pos) {
  error = std::string("truncated ") + what + At(pos);
  return false;
}

std::int32_t Signed32(std::uint64_t bits) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

}  // namespace

bool IsValueFormat(char format) {
  switch (format) {
    case 'v':
    case 'd':
    case 'q':
    case 's':
    case 'b':
    case 'f':
    case 'F':
    case 'i':
    case 'j':
    case 'u':
    case 'x':
    case 'y':
    case 'I':
    case 'J':
    case 'U':
    case 'X':
    case 'Y':
      return true;
    default:
      return false;
  }
}

void AppendVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

bool ReadFormatted(lua_State* L, char format, std::string_view data, std::size_t& pos, std::size_t end,
                   std::string& error) {
  const char* begin = data.data() + pos;
  const char* p = begin;
  const char* stop = data.data() + end;
  std::uint64_t value = 0;
  switch (format) {
    case 'v':
    case 'b':
    case 'i':
    case 'j':
    case 'u':
    case 'I':
    case 'J':
    case 'U':
      if (!ReadVarint(p, stop, value)) return Truncated(error, "or malformed varint", pos);
      break;
    case 'd':
    case 'f':
    case 'x':
    case 'y': {
      std::uint32_t bits = 0;
      if (!ReadFixed(p, stop, bits)) return Truncated(error, "fixed32 value", pos);
      value = bits;
      break;
    }
    case 'q':
    case 'F':
    case 'X':
    case 'Y':
      if (!ReadFixed(p, stop, value)) return Truncated(error, "fixed64 value", pos);
      break;
    case 's': {
      std::size_t length = 0;
      if (!ReadLength(p, stop, length)) return Truncated(error, "or malformed length-delimited value", pos);
      lua_pushlstring(L, p, length);
      pos += static_cast<std::size_t>(p - begin) + length;
      return true;
    }
    default:
      error = std::string("invalid format '") + format + "'";
      return false;
  }
  pos += static_cast<std::size_t>(p - begin);
  switch (format) {
    case 'b':
      lua_pushboolean(L, value != 0 ? 1 : 0);
      break;
    case 'i':
    case 'y':
      lua_pushnumber(L, Signed32(value));
      break;
    case 'j': {
      const auto bits = static_cast<std::uint32_t>(value);
      lua_pushnumber(L, static_cast<std::int32_t>((bits >> 1) ^ (~(bits & 1) + 1)));
      break;
    }
    case 'u':
    case 'd':
    case 'x':
      lua_pushnumber(L, static_cast<std::uint32_t>(value));
      break;
    case 'f':
      lua_pushnumber(L, static_cast<lua_Number>(std::bit_cast<float>(static_cast<std::uint32_t>(value))));
      break;
    case 'F':
      lua_pushnumber(L, std::bit_cast<double>(value));
      break;
    case 'J':
      PushInt64(L, static_cast<std::int64_t>((value >> 1) ^ (~(value & 1) + 1)), Int64Decoding::AsNumber);
      break;
    case 'U':
    case 'X':
      PushUInt64(L, value, Int64Decoding::AsNumber);
      break;
    default:  // v q I Y
      PushInt64(L, static_cast<std::int64_t>(value), Int64Decoding::AsNumber);
      break;
  }
  return true;
}

bool WriteFormatted(lua_State* L, char format, int index, std::string& out, std::string& error) {
  const int type = lua_type(L, index);
  auto put_fixed = [&out](std::uint64_t bits, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
  };
  switch (format) {
    case 's': {
      std::string_view bytes;
      if (type == LUA_TNUMBER) {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        bytes = {text, length};
      } else if (!ToData(L, index, bytes)) {
        error = std::string("string expected, got ") + luaL_typename(L, index);
        return false;
      }
      AppendVarint(out, bytes.size());
      out.append(bytes);
      return true;
    }
    case 'b':
      if (type == LUA_TBOOLEAN) {
        out.push_back(lua_toboolean(L, index) != 0 ? '\1' : '\0');
      } else if (type == LUA_TNUMBER) {
        out.push_back(lua_tonumber(L, index) != 0 ? '\1' : '\0');
      } else {
        error = std::string("boolean expected, got ") + luaL_typename(L, index);
        return false;
      }
      return true;
    case 'f':
    case 'F': {
      if (type != LUA_TNUMBER && lua_isnumber(L, index) == 0) {
        error = std::string("number expected, got ") + luaL_typename(L, index);
        return false;
      }
      const lua_Number number = lua_tonumber(L, index);
      if (format == 'f') {
        put_fixed(std::bit_cast<std::uint32_t>(static_cast<float>(number)), 4);
      } else {
        put_fixed(std::bit_cast<std::uint64_t>(number), 8);
      }
      return true;
    }
    default:
      break;
  }
  if (!IsValueFormat(format)) {
    error = std::string("invalid format '") + format + "'";
    return false;
  }
  IntegerValue read;
  const ReadOutcome outcome = ReadInteger(L, index, read);
  if (outcome != ReadOutcome::Ok) {
    error = (outcome == ReadOutcome::OutOfRange ? DescribeValue(L, index) + " is out of range"
                                                : "integer expected, got " + DescribeValue(L, index));
    return false;
  }
  const bool wide = format == 'v' || format == 'q' || format == 'I' || format == 'J' || format == 'U' ||
                    format == 'X' || format == 'Y';
  std::uint64_t bits = 0;
  if (wide) {
    if (!NarrowTo64(read, bits)) {
      error = DescribeValue(L, index) + " is out of range for 64 bits";
      return false;
    }
  } else {
    std::uint32_t narrow = 0;
    if (!NarrowTo32(read, narrow)) {
      error = DescribeValue(L, index) + " is out of range for 32 bits";
      return false;
    }
    bits = narrow;
  }
  switch (format) {
    case 'i':  // negative int32 values go out sign-extended, as libprotobuf writes them
      AppendVarint(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(Signed32(bits))));
      return true;
    case 'j': {
      const std::int32_t number = Signed32(bits);
      AppendVarint(out, (static_cast<std::uint32_t>(number) << 1) ^ static_cast<std::uint32_t>(number >> 31));
      return true;
    }
    case 'u':
    case 'v':
    case 'I':
    case 'U':
      AppendVarint(out, bits);
      return true;
    case 'J':
      AppendVarint(out, (bits << 1) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) >> 63));
      return true;
    case 'd':
    case 'x':
    case 'y':
      put_fixed(bits, 4);
      return true;
    default:  // q X Y
      put_fixed(bits, 8);
      return true;
  }
}

char FormatOfTypeName(std::string_view type_name) {
  for (const TypeFormat& entry : kTypeFormats) {
    if (entry.type_name == type_name) return entry.format;
  }
  return '\0';
}

std::string_view TypeNameOfFormat(char format) {
  for (const TypeFormat& entry : kTypeFormats) {
    if (entry.format == format) return entry.type_name;
  }
  return {};
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text.push_back(' ');
    const auto byte = static_cast<unsigned char>(bytes[i]);
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

}  // namespace engine::pb
