// pb.slice: wire-format bytes read by hand.
//
//   slice.new(data [, i [, j]]) -> s     a slice of data[i..j] (string.sub's rule)
//   s:reset([data [, i [, j]]]) -> s     the same, for an existing slice
//   s:delete()                           empties it
//   #s                                   the bytes left in the current view
//   tostring(s)
//   s:result([i [, j]]) -> string        the bytes left (string.sub's i and j)
//   s:level() -> n                       the number of views (1: the whole slice)
//   s:level(k) -> p, i, j                cursor, start and end of view k, as
//                                        1-based positions in the slice
//   s:enter() -> s                       reads a length-delimited value and
//                                        reads on inside it
//   s:enter(i [, j]) -> s                reads on inside bytes i..j of the view
//   s:leave([n]) -> s, level             back out of n views (default 1)
//   s:unpack(format, ...) -> values...   values in the formats of
//       format_codec.h, read from the cursor of the current view ("c" takes
//       a count of bytes; "@" gives the cursor, "*" and "+" move it)
// Reading past the end of the view is an error naming the position (1-based,
// in the whole slice).

#include <string>

#include "engine/pb/byte_objects.h"
#include "engine/pb/format_codec.h"
#include "engine/pb/module_state.h"
#include "engine/pb/pb.h"
#include "engine/pb/wire_reader.h"

namespace engine::pb {

namespace {

ByteSlice& CheckSlice(lua_State* L, int index) {
  return *static_cast<ByteSlice*>(luaL_checkudata(L, index, kSliceMetatable));
}

// Points `slice` at a copy of data[i..j] from the arguments at `first`.
void Fill(lua_State* L, int first, ByteSlice& slice) {
  std::string_view data;
  if (!lua_isnoneornil(L, first)) data = CheckData(L, first);
  const ByteRange range = OptionalRange(L, first + 1, data.size());
  std::string copy(data.substr(range.start, range.count));
  slice.data.swap(copy);
  slice.views.assign(1, ByteSlice::View{0, 0, slice.data.size()});
}

int New(lua_State* L) {
  CheckData(L, 1);
  luaL_optnumber(L, 2, 1);
  luaL_optnumber(L, 3, -1);
  ByteSlice& slice = NewSlice(L);
  lua_insert(L, 1);
  return RunGuarded(L, "pb.slice.new", [&](std::string&) {
    Fill(L, 2, slice);
    lua_settop(L, 1);
    return 1;
  });
}

int Reset(lua_State* L) {
  ByteSlice& slice = CheckSlice(L, 1);
  if (!lua_isnoneornil(L, 2)) CheckData(L, 2);
  luaL_optnumber(L, 3, 1);
  luaL_optnumber(L, 4, -1);
  return RunGuarded(L, "pb.slice.reset", [&](std::string&) {
    Fill(L, 2, slice);
    lua_settop(L, 1);
    return 1;
  });
}

int Delete(lua_State* L) {
  ByteSlice& slice = CheckSlice(L, 1);
  std::string().swap(slice.data);
  slice.views.assign(1, ByteSlice::View{});
  return 0;
}

int Length(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(CheckSlice(L, 1).Rest().size()));
  return 1;
}

int Result(lua_State* L) {
  ByteSlice& slice = CheckSlice(L, 1);
  const std::string_view rest = slice.Rest();
  const ByteRange range = OptionalRange(L, 2, rest.size());
  lua_pushlstring(L, rest.data() + range.start, range.count);
  return 1;
}

int Level(lua_State* L) {
  ByteSlice& slice = CheckSlice(L, 1);
  const auto levels = static_cast<lua_Number>(slice.views.size());
  if (lua_isnoneornil(L, 2)) {
    lua_pushnumber(L, levels);
    return 1;
  }
  lua_Number level = luaL_checknumber(L, 2);
  if (level < 0) level = levels + level + 1;
  if (!(level >= 1 && level <= levels)) return 0;
  const ByteSlice::View& view = slice.views[static_cast<std::size_t>(level) - 1];
  lua_pushnumber(L, static_cast<lua_Number>(view.pos + 1));
  lua_pushnumber(L, static_cast<lua_Number>(view.begin + 1));
  lua_pushnumber(L, static_cast<lua_Number>(view.end));
  return 3;
}

int Enter(lua_State* L) {
  ByteSlice& slice = CheckSlice(L, 1);
  ByteSlice::View inner;
  ByteSlice::View& view = slice.Current();
  if (lua_isnoneornil(L, 2)) {
    const char* begin = slice.data.data() + view.pos;
    const char* p = begin;
    std::size_t length = 0;
    if (!ReadLength(p, slice.data.data() + view.end, length)) {
      return luaL_error(L, "pb.slice.enter: no length-delimited value at byte %d",
                        static_cast<int>(view.pos - view.begin + 1));
    }
    inner.begin = view.pos + static_cast<std::size_t>(p - begin);
    inner.end = inner.begin + length;
    view.pos = inner.end;
  } else {
    const ByteRange range = RangeOf(view.end - view.begin, luaL_checknumber(L, 2), luaL_optnumber(L, 3, -1));
    inner.begin = view.begin + range.start;
    inner.end = inner.begin + range.count;
  }
  inner.pos = inner.begin;
  slice.views.push_back(inner);
  lua_settop(L, 1);
  return 1;
}

int Leave(lua_State* L) {
  ByteSlice& slice = CheckSlice(L, 1);
  const lua_Number count = luaL_optnumber(L, 2, 1);
  for (lua_Number i = 0; i < count && slice.views.size() > 1; ++i) slice.views.pop_back();
  lua_settop(L, 1);
  lua_pushnumber(L, static_cast<lua_Number>(slice.views.size()));
  return 2;
}

int Unpack(lua_State* L) {
  ByteSlice& slice = CheckSlice(L, 1);
  std::size_t format_length = 0;
  const char* format = luaL_checklstring(L, 2, &format_length);
  return RunGuarded(L, "pb.slice.unpack", [&](std::string& error) {
    return UnpackFormat(L, {format, format_length}, 3, slice.data, slice.Current(), error);
  });
}

constexpr luaL_Reg kFunctions[] = {
    {"new", New},     {"reset", Reset}, {"delete", Delete}, {"result", Result}, {"level", Level},
    {"enter", Enter}, {"leave", Leave}, {"unpack", Unpack}, {"len", Length},    {nullptr, nullptr},
};

}  // namespace

}  // namespace engine::pb

extern "C" int luaopen_pb_slice(lua_State* L) {
  using namespace engine::pb;
  PushObjectModule(L, kFunctions, PushSliceMetatable, Length);
  return 1;
}
