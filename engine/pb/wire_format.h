#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <lua.hpp>

namespace engine::pb {

// The one-letter value formats of the pack and unpack functions
// (format_codec.h) and of pb.typefmt:
//   v varint             d 4-byte fixed32        q 8-byte fixed64
//   s length-delimited bytes (a string, bytes or a message)
//   b bool (varint)      f float (fixed32)       F double (fixed64)
//   i int32  j sint32  u uint32  x fixed32  y sfixed32
//   I int64  J sint64  U uint64  X fixed64  Y sfixed64
// "v" and "q" read as signed 64-bit values, "d" as unsigned 32-bit. 64-bit
// values are read as Lua numbers where exact, otherwise as "#" strings (see
// lua_values.h); integers are written from numbers or such strings.

// Whether `format` is one of the letters above.
bool IsValueFormat(char format);

// Reads one value of `format` at `pos` in `data` (up to `end`) and pushes
// it, advancing `pos`. False, with `error` saying what and where (1-based),
// when the data are cut off or malformed.
bool ReadFormatted(lua_State* L, char format, std::string_view data, std::size_t& pos, std::size_t end,
                   std::string& error);

// Appends the value at `index` in `format` to `out` ("s" takes what
// ToData takes, and numbers). False, with `error`
// set, when the value does not fit the format.
bool WriteFormatted(lua_State* L, char format, int index, std::string& out, std::string& error);

// Appends a varint.
void AppendVarint(std::string& out, std::uint64_t value);

// The format letter of a field type name ("int32", "string", "message",
// "enum"...), or '\0'.
char FormatOfTypeName(std::string_view type_name);
// The type name a format letter reads ("i" gives "int32", "s" "string"), or
// "" for a letter of no type ("v", "d", "q").
std::string_view TypeNameOfFormat(char format);

// "AB 01 FF": the bytes as upper-case hex pairs separated by spaces.
std::string ToHex(std::string_view bytes);

}  // namespace engine::pb
