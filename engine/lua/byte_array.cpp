#include "engine/lua/byte_array.h"

#include <cstdio>
#include <cstring>

#include "engine/lua/stack_guard.h"

namespace engine::lua {
namespace {

const char kByteArrayKey = 0;

struct ByteArrayHeader {
  std::size_t size;
};

std::uint8_t* BytesOf(ByteArrayHeader* header) {
  return reinterpret_cast<std::uint8_t*>(header + 1);
}

ByteArrayHeader* ToHeader(lua_State* L, int index) {
  if (!IsByteArray(L, index)) return nullptr;
  return static_cast<ByteArrayHeader*>(lua_touserdata(L, index));
}

int ByteArrayLength(lua_State* L) {
  ByteArrayHeader* header = ToHeader(L, 1);
  lua_pushnumber(L, header == nullptr ? 0 : static_cast<lua_Number>(header->size));
  return 1;
}

int ByteArrayToString(lua_State* L) {
  ByteArrayHeader* header = ToHeader(L, 1);
  if (header == nullptr) return luaL_argerror(L, 1, "byte array expected");
  lua_pushlstring(L, reinterpret_cast<const char*>(BytesOf(header)), header->size);
  return 1;
}

int ByteArrayIndex(lua_State* L) {
  ByteArrayHeader* header = ToHeader(L, 1);
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const lua_Number position = lua_tonumber(L, 2);
    if (header != nullptr && position >= 1 && position <= static_cast<lua_Number>(header->size) &&
        position == static_cast<lua_Number>(static_cast<std::size_t>(position))) {
      lua_pushnumber(L, BytesOf(header)[static_cast<std::size_t>(position) - 1]);
    } else {
      lua_pushnil(L);
    }
    return 1;
  }
  if (lua_type(L, 2) == LUA_TSTRING) {
    const char* key = lua_tostring(L, 2);
    if (std::strcmp(key, "ToString") == 0) {
      lua_pushcfunction(L, ByteArrayToString);
      return 1;
    }
    if (std::strcmp(key, "Length") == 0) {
      lua_pushcfunction(L, ByteArrayLength);
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

int ByteArrayPrint(lua_State* L) {
  ByteArrayHeader* header = ToHeader(L, 1);
  char text[64];
  std::snprintf(text, sizeof text, "ByteArray(%zu)", header == nullptr ? std::size_t{0} : header->size);
  lua_pushstring(L, text);
  return 1;
}

void PushByteArrayMetatable(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kByteArrayKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  lua_createtable(L, 0, 4);
  lua_pushcfunction(L, ByteArrayLength);
  lua_setfield(L, -2, "__len");
  lua_pushcfunction(L, ByteArrayIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, ByteArrayPrint);
  lua_setfield(L, -2, "__tostring");
  lua_pushstring(L, "ByteArray");
  lua_setfield(L, -2, "__name");
  lua_pushlightuserdata(L, const_cast<char*>(&kByteArrayKey));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

void PushByteArray(lua_State* L, std::span<const std::uint8_t> bytes) {
  StackGuard guard(L, 1);
  void* memory = lua_newuserdata(L, sizeof(ByteArrayHeader) + bytes.size());
  auto* header = static_cast<ByteArrayHeader*>(memory);
  header->size = bytes.size();
  if (!bytes.empty()) std::memcpy(BytesOf(header), bytes.data(), bytes.size());
  PushByteArrayMetatable(L);
  lua_setmetatable(L, -2);
}

bool IsByteArray(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
  lua_pushlightuserdata(L, const_cast<char*>(&kByteArrayKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

bool ToBytes(lua_State* L, int index, std::span<const std::uint8_t>& bytes) {
  if (lua_type(L, index) == LUA_TSTRING) {
    std::size_t length = 0;
    const char* data = lua_tolstring(L, index, &length);
    bytes = {reinterpret_cast<const std::uint8_t*>(data), length};
    return true;
  }
  if (ByteArrayHeader* header = ToHeader(L, index)) {
    bytes = {BytesOf(header), header->size};
    return true;
  }
  return false;
}

}  // namespace engine::lua
