#include "engine/pb/byte_objects.h"

#include <new>
#include <span>

#include "engine/lua/byte_array.h"

namespace engine::pb {

namespace {

template <typename Object>
int Collect(lua_State* L) {
  static_cast<Object*>(lua_touserdata(L, 1))->~Object();
  return 0;
}

void PushMetatable(lua_State* L, const char* name, lua_CFunction collect) {
  if (luaL_newmetatable(L, name) != 0) {
    lua_pushcfunction(L, collect);
    lua_setfield(L, -2, "__gc");
    lua_pushstring(L, name);
    lua_setfield(L, -2, "__name");
  }
}

// "pb.Buffer: 0x...", after the name its metatable keeps.
int Show(lua_State* L) {
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "__name");
  lua_pushfstring(L, "%s: %p", lua_tostring(L, -1), lua_touserdata(L, 1));
  return 1;
}

template <typename Object>
Object& NewObject(lua_State* L, const char* metatable, lua_CFunction collect) {
  // The metatable comes first, so that no allocation failure can leave a
  // constructed object without its __gc.
  PushMetatable(L, metatable, collect);
  void* memory = lua_newuserdata(L, sizeof(Object));
  auto* object = new (memory) Object();
  lua_insert(L, -2);
  lua_setmetatable(L, -2);
  return *object;
}

}  // namespace

void PushBufferMetatable(lua_State* L) {
  PushMetatable(L, kBufferMetatable, Collect<ByteBuffer>);
}

void PushSliceMetatable(lua_State* L) {
  PushMetatable(L, kSliceMetatable, Collect<ByteSlice>);
}

ByteBuffer& NewBuffer(lua_State* L) {
  return NewObject<ByteBuffer>(L, kBufferMetatable, Collect<ByteBuffer>);
}

ByteSlice& NewSlice(lua_State* L) {
  return NewObject<ByteSlice>(L, kSliceMetatable, Collect<ByteSlice>);
}

void PushObjectModule(lua_State* L, const luaL_Reg* functions, void (*push_metatable)(lua_State*),
                      lua_CFunction length) {
  lua_newtable(L);
  luaL_register(L, nullptr, functions);
  push_metatable(L);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, length);
  lua_setfield(L, -2, "__len");
  lua_pushcfunction(L, Show);
  lua_setfield(L, -2, "__tostring");
  lua_pop(L, 1);
}

ByteBuffer* ToBuffer(lua_State* L, int index) {
  return static_cast<ByteBuffer*>(luaL_testudata(L, index, kBufferMetatable));
}

ByteSlice* ToSlice(lua_State* L, int index) {
  return static_cast<ByteSlice*>(luaL_testudata(L, index, kSliceMetatable));
}

bool ToData(lua_State* L, int index, std::string_view& bytes) {
  const int type = lua_type(L, index);
  if (type == LUA_TSTRING) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    bytes = {text, length};
    return true;
  }
  if (type != LUA_TUSERDATA) return false;
  if (std::span<const std::uint8_t> array; engine::lua::ToBytes(L, index, array)) {
    bytes = {reinterpret_cast<const char*>(array.data()), array.size()};
    return true;
  }
  if (const ByteBuffer* buffer = ToBuffer(L, index)) {
    bytes = buffer->bytes;
    return true;
  }
  if (const ByteSlice* slice = ToSlice(L, index)) {
    bytes = slice->Rest();
    return true;
  }
  return false;
}

std::string_view CheckData(lua_State* L, int index) {
  std::string_view bytes;
  if (!ToData(L, index, bytes)) luaL_typerror(L, index, "string");
  return bytes;
}

ByteRange RangeOf(std::size_t length, lua_Number i, lua_Number j) {
  const auto size = static_cast<lua_Number>(length);
  if (i < 0) i = size + i + 1;
  if (j < 0) j = size + j + 1;
  if (i < 1) i = 1;
  if (j > size) j = size;
  if (i > j) return {0, 0};
  return {static_cast<std::size_t>(i) - 1, static_cast<std::size_t>(j - i) + 1};
}

ByteRange OptionalRange(lua_State* L, int i_index, std::size_t length) {
  const lua_Number i = luaL_optnumber(L, i_index, 1);
  const lua_Number j = luaL_optnumber(L, i_index + 1, -1);
  return RangeOf(length, i, j);
}

}  // namespace engine::pb
