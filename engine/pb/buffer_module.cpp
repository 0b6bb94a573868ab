// pb.buffer: bytes written in the wire format by hand.
//
//   buffer.new([data...]) -> b         a buffer holding the data joined
//   b:reset([data...]) -> b            the same, for an existing buffer
//   b:delete()                         empties it
//   #b, tostring(b)
//   b:result([i [, j]]) -> string      the bytes (string.sub's i and j)
//   b:tohex([i [, j]]) -> string       the same as "0A 01 ..."
//   b:pack(format, values...) -> b     appends values in the formats of
//       format_codec.h ("(" ")" and "#" nest lengths, "c" writes bytes as
//       they are); nothing when one fails
// Data are strings, byte arrays, buffers or slices.

#include <string>

#include "engine/pb/byte_objects.h"
#include "engine/pb/format_codec.h"
#include "engine/pb/module_state.h"
#include "engine/pb/pb.h"
#include "engine/pb/wire_format.h"

namespace engine::pb {

namespace {

ByteBuffer& CheckBuffer(lua_State* L, int index) {
  return *static_cast<ByteBuffer*>(luaL_checkudata(L, index, kBufferMetatable));
}

// Joins the data from `first` on into `bytes`.
void Fill(lua_State* L, int first, std::string& bytes) {
  const int last = lua_gettop(L);
  std::size_t total = 0;
  for (int i = first; i <= last; ++i) total += CheckData(L, i).size();
  std::string joined;
  joined.reserve(total);
  for (int i = first; i <= last; ++i) joined.append(CheckData(L, i));
  bytes.swap(joined);
}

int New(lua_State* L) {
  const int top = lua_gettop(L);
  for (int i = 1; i <= top; ++i) CheckData(L, i);
  ByteBuffer& buffer = NewBuffer(L);
  lua_insert(L, 1);
  return RunGuarded(L, "pb.buffer.new", [&](std::string&) {
    Fill(L, 2, buffer.bytes);
    lua_settop(L, 1);
    return 1;
  });
}

int Reset(lua_State* L) {
  ByteBuffer& buffer = CheckBuffer(L, 1);
  for (int i = 2; i <= lua_gettop(L); ++i) CheckData(L, i);
  return RunGuarded(L, "pb.buffer.reset", [&](std::string&) {
    Fill(L, 2, buffer.bytes);
    lua_settop(L, 1);
    return 1;
  });
}

int Delete(lua_State* L) {
  ByteBuffer& buffer = CheckBuffer(L, 1);
  std::string().swap(buffer.bytes);
  return 0;
}

int Length(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(CheckBuffer(L, 1).bytes.size()));
  return 1;
}

int Result(lua_State* L) {
  const ByteBuffer& buffer = CheckBuffer(L, 1);
  const ByteRange range = OptionalRange(L, 2, buffer.bytes.size());
  lua_pushlstring(L, buffer.bytes.data() + range.start, range.count);
  return 1;
}

int ToHexString(lua_State* L) {
  const ByteBuffer& buffer = CheckBuffer(L, 1);
  const ByteRange range = OptionalRange(L, 2, buffer.bytes.size());
  return RunGuarded(L, "pb.buffer.tohex", [&](std::string&) {
    const std::string text = ToHex(std::string_view(buffer.bytes).substr(range.start, range.count));
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
}

int Pack(lua_State* L) {
  ByteBuffer& buffer = CheckBuffer(L, 1);
  std::size_t format_length = 0;
  const char* format = luaL_checklstring(L, 2, &format_length);
  return RunGuarded(L, "pb.buffer.pack", [&](std::string& error) {
    if (!PackFormat(L, {format, format_length}, 3, buffer.bytes, error)) return kFailed;
    lua_settop(L, 1);
    return 1;
  });
}

constexpr luaL_Reg kFunctions[] = {
    {"new", New},           {"reset", Reset}, {"delete", Delete}, {"result", Result},
    {"tohex", ToHexString}, {"pack", Pack},   {"len", Length},    {nullptr, nullptr},
};

}  // namespace

}  // namespace engine::pb

extern "C" int luaopen_pb_buffer(lua_State* L) {
  using namespace engine::pb;
  PushObjectModule(L, kFunctions, PushBufferMetatable, Length);
  return 1;
}
