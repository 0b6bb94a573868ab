#pragma once

#include <lua.hpp>

// The Lua functions of the `pb` module, for its registration table. Each
// carries the state userdata as its first upvalue (see module_state.h).
namespace engine::pb {

// pb_reflection.cpp
int TypeInfo(lua_State* L);
int TypeList(lua_State* L);
int FieldInfo(lua_State* L);
int FieldList(lua_State* L);
int EnumConvert(lua_State* L);
int Defaults(lua_State* L);

// pb_extras.cpp
int Pack(lua_State* L);
int Unpack(lua_State* L);
int PackMessage(lua_State* L);
int UnpackMessage(lua_State* L);
int ToHexText(lua_State* L);
int FromHexText(lua_State* L);
int ResultBytes(lua_State* L);
int TypeFormat(lua_State* L);
int State(lua_State* L);
int DecodeHook(lua_State* L);
int EncodeHook(lua_State* L);

}  // namespace engine::pb
