#include "engine/lua/object_box.h"

#include <cstdio>

#include "engine/lua/stack_guard.h"

namespace engine::lua {
namespace {

constexpr const char* kBoxMarker = "__kestrelbox";
// The one equality function every box metatable shares: Lua 5.1 calls __eq
// only when both operands carry the very same function value.
const char kSharedEqualityKey = 0;

int CollectBox(lua_State* L) {
  if (ObjectBox* box = ToBox(L, 1)) {
    box->~ObjectBox();
    // Strip the metatable so a resurrected userdata can't reach the box again.
    lua_pushnil(L);
    lua_setmetatable(L, 1);
  }
  return 0;
}

int CompareBoxes(lua_State* L) {
  ObjectBox* a = ToBox(L, 1);
  ObjectBox* b = ToBox(L, 2);
  const bool equal = a != nullptr && b != nullptr && a->Target() != nullptr && a->Target() == b->Target();
  lua_pushboolean(L, equal ? 1 : 0);
  return 1;
}

int PrintBox(lua_State* L) {
  ObjectBox* box = ToBox(L, 1);
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, "__name");
  const char* name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "object";
  char text[256];
  if (box == nullptr || box->Target() == nullptr) {
    std::snprintf(text, sizeof text, "%s (destroyed)", name);
  } else {
    std::snprintf(text, sizeof text, "%s: %p", name, box->Target());
  }
  lua_pushstring(L, text);
  return 1;
}

}  // namespace

void PushClassMetatable(lua_State* L, TypeKey type) {
  lua_pushlightuserdata(L, const_cast<void*>(type));
  lua_rawget(L, LUA_REGISTRYINDEX);
}

void SetClassMetatable(lua_State* L, TypeKey type) {
  lua_pushlightuserdata(L, const_cast<void*>(type));
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

ObjectBox* ToBox(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
  void* memory = lua_touserdata(L, index);
  if (!lua_getmetatable(L, index)) return nullptr;
  lua_pushstring(L, kBoxMarker);
  lua_rawget(L, -2);
  const bool isBox = lua_toboolean(L, -1) != 0;
  lua_pop(L, 2);
  return isBox ? static_cast<ObjectBox*>(memory) : nullptr;
}

std::string ClassNameOf(lua_State* L, TypeKey type) {
  StackGuard guard(L);
  PushClassMetatable(L, type);
  std::string name = "object";
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "__name");
    if (lua_isstring(L, -1)) name = lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return name;
}

void InstallBoxMetamethods(lua_State* L, const char* scriptName) {
  StackGuard guard(L);
  lua_pushboolean(L, 1);
  lua_setfield(L, -2, kBoxMarker);
  lua_pushstring(L, scriptName);
  lua_setfield(L, -2, "__name");
  lua_pushcfunction(L, CollectBox);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, PrintBox);
  lua_setfield(L, -2, "__tostring");

  lua_pushlightuserdata(L, const_cast<char*>(&kSharedEqualityKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_pushcfunction(L, CompareBoxes);
    lua_pushlightuserdata(L, const_cast<char*>(&kSharedEqualityKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_setfield(L, -2, "__eq");
}

}  // namespace engine::lua
