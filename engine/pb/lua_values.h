#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include <lua.hpp>

namespace engine::pb {

// How decoded values are shown to scripts; switched with `pb.option`.
enum class EnumDecoding { AsName, AsValue };
enum class Int64Decoding { AsNumber, AsString, AsHexString };
// Which absent fields a decoded table answers with their default:
// `Auto` copies the defaults into proto3 tables and gives proto2 tables the
// defaults as their metatable's __index; `Copy` and `Metatable` do one of the
// two for every message; `None` leaves absent fields nil.
enum class DefaultValues { Auto, None, Copy, Metatable };

struct CodecOptions {
  EnumDecoding enums = EnumDecoding::AsName;
  Int64Decoding int64 = Int64Decoding::AsNumber;
  DefaultValues defaults = DefaultValues::Auto;
  bool empty_arrays = false;  // absent repeated and map fields decode as {}
  // Absent singular message fields (outside oneofs) decode as the table of
  // an empty message of their type.
  bool default_messages = false;
  // Fields without presence are written even when they hold their zero.
  bool encode_defaults = false;
  bool decode_hooks = false;  // pb.hook functions run after a message is decoded
  bool encode_hooks = false;  // pb.encode_hook functions run before a value is encoded
};

// Applies the `pb.option` named `name`; false when there is no such option.
bool ApplyOption(CodecOptions& options, std::string_view name);

// 64-bit integers. In the default mode a value decodes as a Lua number when
// the number holds it exactly (|v| <= 2^53) and otherwise as a string of "#"
// and its decimal digits ("#9223372036854775807", "#-9007199254740993"), so
// no value is ever rounded. "int64_as_string" keeps numbers for values of the
// 32-bit range (-2^31 .. 2^32-1) and uses the "#" string beyond it;
// "int64_as_hexstring" does the same with "#0x" and upper-case hex digits
// ("#0x7FFFFFFFFFFFFFFF", "#-0x8000000000000000").
void PushInt64(lua_State* L, std::int64_t value, Int64Decoding mode);
void PushUInt64(lua_State* L, std::uint64_t value, Int64Decoding mode);

// An integer as read from a script: sign and magnitude, so that the whole
// range -2^63 .. 2^64-1 fits before it is narrowed to the field's width.
struct IntegerValue {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

enum class ReadOutcome { Ok, WrongType, NotInteger, OutOfRange };

// Reads an integer for encoding: a Lua number without fraction, or a string
// holding one: decimal digits or "0x" hex, optionally after "#" and a sign
// (the forms the decoder produces, and numeric strings as Lua converts them).
ReadOutcome ReadInteger(lua_State* L, int index, IntegerValue& value);
// The same, for a value whose lua_type the caller has already asked.
ReadOutcome ReadInteger(lua_State* L, int index, int type, IntegerValue& value);

// Narrows to a field width. 32-bit fields take -2^31 .. 2^32-1 and keep the
// low 32 bits, so a negative number from the bit library still fills a
// uint32; 64-bit fields take -2^63 .. 2^64-1 likewise.
bool NarrowTo32(const IntegerValue& value, std::uint32_t& bits);
bool NarrowTo64(const IntegerValue& value, std::uint64_t& bits);

// Pushes the value a field has when it is absent from the wire: the declared
// default of a proto2 field, otherwise the zero of its type (the first value
// of an enum). Only for singular scalar and enum fields.
void PushFieldDefault(lua_State* L, const google::protobuf::FieldDescriptor* field, const CodecOptions& options);

// Pushes an enum value by name or by number as `mode` says; a number with no
// name is pushed as the number.
void PushEnumValue(lua_State* L, const google::protobuf::EnumDescriptor* type, int number, EnumDecoding mode);

// "number 1.5", "string 'abc'", "table": how a value is described in errors.
std::string DescribeValue(lua_State* L, int index);

}  // namespace engine::pb
