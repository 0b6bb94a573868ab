// pb.conv, number conversions of the wire format, and pb.io, binary input
// and output for tools.
//
// pb.conv (integers are numbers, or "#" strings beyond 2^53; see lua_values.h)
//   encode_int32(v) / decode_int32(v)    v narrowed to int32 (the low 32 bits, signed)
//   encode_uint32(v) / decode_uint32(v)  v narrowed to uint32
//   encode_sint32(v) -> zigzag form      decode_sint32(z) -> v
//   encode_sint64(v) -> zigzag form      decode_sint64(z) -> v
//   encode_float(x) -> the 32 bits       decode_float(bits) -> x
//   encode_double(x) -> the 64 bits      decode_double(bits) -> x
//
// pb.io (each returns nil and a message on failure)
//   io.read([path]) -> the bytes of the file, or of standard input
//   io.write(data...) -> true            writes to standard output
//   io.dump(path, data...) -> true       writes the file anew

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/pb/byte_objects.h"
#include "engine/pb/lua_values.h"
#include "engine/pb/pb.h"

namespace engine::pb {

namespace {

std::uint64_t CheckBits(lua_State* L, int index, bool wide) {
  IntegerValue read;
  const ReadOutcome outcome = ReadInteger(L, index, read);
  if (outcome == ReadOutcome::WrongType) luaL_typerror(L, index, "number");
  if (outcome == ReadOutcome::NotInteger) luaL_argerror(L, index, "integer expected");
  std::uint64_t bits = 0;
  std::uint32_t narrow = 0;
  if (outcome != ReadOutcome::Ok || (wide ? !NarrowTo64(read, bits) : !NarrowTo32(read, narrow))) {
    luaL_argerror(L, index, wide ? "out of range for 64 bits" : "out of range for 32 bits");
  }
  return wide ? bits : narrow;
}

int Int32(lua_State* L) {
  lua_pushnumber(L, static_cast<std::int32_t>(static_cast<std::uint32_t>(CheckBits(L, 1, false))));
  return 1;
}

int UInt32(lua_State* L) {
  lua_pushnumber(L, static_cast<std::uint32_t>(CheckBits(L, 1, false)));
  return 1;
}

int EncodeSInt32(lua_State* L) {
  const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(CheckBits(L, 1, false)));
  lua_pushnumber(L, (static_cast<std::uint32_t>(value) << 1) ^ static_cast<std::uint32_t>(value >> 31));
  return 1;
}

int DecodeSInt32(lua_State* L) {
  const auto bits = static_cast<std::uint32_t>(CheckBits(L, 1, false));
  lua_pushnumber(L, static_cast<std::int32_t>((bits >> 1) ^ (~(bits & 1) + 1)));
  return 1;
}

int EncodeSInt64(lua_State* L) {
  const std::uint64_t bits = CheckBits(L, 1, true);
  PushUInt64(L, (bits << 1) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) >> 63),
             Int64Decoding::AsNumber);
  return 1;
}

int DecodeSInt64(lua_State* L) {
  const std::uint64_t bits = CheckBits(L, 1, true);
  PushInt64(L, static_cast<std::int64_t>((bits >> 1) ^ (~(bits & 1) + 1)), Int64Decoding::AsNumber);
  return 1;
}

int EncodeFloat(lua_State* L) {
  lua_pushnumber(L, std::bit_cast<std::uint32_t>(static_cast<float>(luaL_checknumber(L, 1))));
  return 1;
}

int DecodeFloat(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(std::bit_cast<float>(static_cast<std::uint32_t>(CheckBits(L, 1, false)))));
  return 1;
}

int EncodeDouble(lua_State* L) {
  PushUInt64(L, std::bit_cast<std::uint64_t>(luaL_checknumber(L, 1)), Int64Decoding::AsNumber);
  return 1;
}

int DecodeDouble(lua_State* L) {
  lua_pushnumber(L, std::bit_cast<double>(CheckBits(L, 1, true)));
  return 1;
}

constexpr luaL_Reg kConvFunctions[] = {
    {"encode_int32", Int32},
    {"decode_int32", Int32},
    {"encode_uint32", UInt32},
    {"decode_uint32", UInt32},
    {"encode_sint32", EncodeSInt32},
    {"decode_sint32", DecodeSInt32},
    {"encode_sint64", EncodeSInt64},
    {"decode_sint64", DecodeSInt64},
    {"encode_float", EncodeFloat},
    {"decode_float", DecodeFloat},
    {"encode_double", EncodeDouble},
    {"decode_double", DecodeDouble},
    {nullptr, nullptr},
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int PushFailure(lua_State* L, const std::string& what) {
  lua_pushnil(L);
  lua_pushlstring(L, what.data(), what.size());
  return 2;
}

// Writes the data from argument `first` on; "" or what failed.
std::string WriteAll(lua_State* L, std::FILE* file, int first, const std::string& name) {
  for (int i = first; i <= lua_gettop(L); ++i) {
    const std::string_view bytes = CheckData(L, i);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      return "cannot write " + name + ": " + std::strerror(errno);
    }
  }
  return std::fflush(file) == 0 ? std::string() : "cannot write " + name + ": " + std::strerror(errno);
}

int Read(lua_State* L) {
  const char* path = luaL_optstring(L, 1, nullptr);
  const std::string name = path != nullptr ? path : "standard input";
  std::string bytes;
  std::string failure;
  {
    File owned;
    if (path != nullptr) owned.reset(std::fopen(path, "rb"));
    std::FILE* file = path != nullptr ? owned.get() : stdin;
    if (file == nullptr) {
      failure = "cannot open " + name + ": " + std::strerror(errno);
    } else {
      char chunk[4096];
      std::size_t got = 0;
      while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
      if (std::ferror(file) != 0) failure = "cannot read " + name + ": " + std::strerror(errno);
    }
  }
  if (!failure.empty()) return PushFailure(L, failure);
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 1;
}

int Write(lua_State* L) {
  for (int i = 1; i <= lua_gettop(L); ++i) CheckData(L, i);
  const std::string failure = WriteAll(L, stdout, 1, "standard output");
  if (!failure.empty()) return PushFailure(L, failure);
  lua_pushboolean(L, 1);
  return 1;
}

int Dump(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  for (int i = 2; i <= lua_gettop(L); ++i) CheckData(L, i);
  std::string failure;
  {
    const File file(std::fopen(path, "wb"));
    failure =
        file ? WriteAll(L, file.get(), 2, path) : std::string("cannot open ") + path + ": " + std::strerror(errno);
  }
  if (!failure.empty()) return PushFailure(L, failure);
  lua_pushboolean(L, 1);
  return 1;
}

constexpr luaL_Reg kIoFunctions[] = {
    {"read", Read},
    {"write", Write},
    {"dump", Dump},
    {nullptr, nullptr},
};

}  // namespace

}  // namespace engine::pb

extern "C" int luaopen_pb_conv(lua_State* L) {
  lua_createtable(L, 0, 12);
  luaL_register(L, nullptr, engine::pb::kConvFunctions);
  return 1;
}

extern "C" int luaopen_pb_io(lua_State* L) {
  lua_createtable(L, 0, 3);
  luaL_register(L, nullptr, engine::pb::kIoFunctions);
  return 1;
}
