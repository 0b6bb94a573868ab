// pb.buffer: bytes written in the wire format by hand.
//
//   buffer.new([data...]) -> b         a buffer holding the data joined
//   b:reset([data...]) -> b            the same, for an existing buffer
//   b:delete()                         empties it
//   #b, tostring(b)
//   b:result([i [, j]]) -> string      the bytes (string.sub's i and j)
//   b:tohex([i [, j]]) -> string       the same as "0A 01 ..."
//   b:pack(format, values...) -> b     appends values in the formats of
//       wire_format.h, and: "c" the bytes of a value as they are, "(" and
//       ")" around values that go out length-delimited (nesting allowed),
//       "#" with an offset: the bytes from that offset (1-based) on become
//       length-delimited.
// Data are strings, byte arrays, buffers or slices.

#include <string>
#include <vector>

#include "engine/pb/byte_objects.h"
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

// Inserts, at `start`, the varint length of what follows it.
void CloseLength(std::string& bytes, std::size_t start) {
  std::string length;
  AppendVarint(length, bytes.size() - start);
  bytes.insert(start, length);
}

int Pack(lua_State* L) {
  ByteBuffer& buffer = CheckBuffer(L, 1);
  std::size_t format_length = 0;
  const char* format = luaL_checklstring(L, 2, &format_length);
  return RunGuarded(L, "pb.buffer.pack", [&](std::string& error) {
    std::string bytes = buffer.bytes;  // written back only when everything fits
    std::vector<std::size_t> open;
    int argument = 3;
    for (std::size_t at = 0; at < format_length; ++at) {
      const char letter = format[at];
      if (letter == ' ') continue;
      if (letter == '(') {
        open.push_back(bytes.size());
        continue;
      }
      if (letter == ')') {
        if (open.empty()) {
          error = "unmatched ')' in format '" + std::string(format, format_length) + "'";
          return kFailed;
        }
        CloseLength(bytes, open.back());
        open.pop_back();
        continue;
      }
      if (argument > lua_gettop(L)) {
        error = std::string("no value for format '") + letter + "' (argument #" + std::to_string(argument) + ")";
        return kFailed;
      }
      if (letter == '#') {
        const lua_Number offset = lua_tonumber(L, argument++);
        if (!(offset >= 1 && offset <= static_cast<lua_Number>(bytes.size()) + 1)) {
          error = "offset for '#' out of range: " + DescribeValue(L, argument - 1);
          return kFailed;
        }
        CloseLength(bytes, static_cast<std::size_t>(offset) - 1);
        continue;
      }
      if (letter == 'c') {
        std::string_view raw;
        if (!ToData(L, argument, raw)) {
          error = std::string("bytes expected for 'c' (argument #") + std::to_string(argument) + "), got " +
                  luaL_typename(L, argument);
          return kFailed;
        }
        bytes.append(raw);
        ++argument;
        continue;
      }
      std::string fault;
      if (!WriteFormatted(L, letter, argument, bytes, fault)) {
        error = "argument #" + std::to_string(argument) + " for '" + std::string(1, letter) + "': " + fault;
        return kFailed;
      }
      ++argument;
    }
    if (!open.empty()) {
      error = "unclosed '(' in format '" + std::string(format, format_length) + "'";
      return kFailed;
    }
    buffer.bytes.swap(bytes);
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
