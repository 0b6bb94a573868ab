#include "engine/lua/frame_events.h"

#include <string>

#include "engine/lua/script_state.h"
#include "engine/lua/stack_guard.h"
#include "engine/runtime/log.h"

namespace engine::lua {
namespace {

// An event is a table: the listener entries {func, owner, removed} at
// 1..n, and the flag "firing".
const char* const kEventNames[] = {"Update", "LateUpdate", "FixedUpdate"};

void DropRemovedEntries(lua_State* L, int event) {
  const int count = static_cast<int>(lua_objlen(L, event));
  int kept = 0;
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, event, i);
    lua_getfield(L, -1, "removed");
    const bool removed = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (removed) {
      lua_pop(L, 1);
    } else {
      lua_rawseti(L, event, ++kept);
    }
  }
  for (int i = kept + 1; i <= count; ++i) {
    lua_pushnil(L);
    lua_rawseti(L, event, i);
  }
}

// event:Add(func [, owner]) -> handle
int AddListener(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 3);
  lua_createtable(L, 3, 1);
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, 1);
  if (!lua_isnil(L, 3)) {
    lua_pushvalue(L, 3);
    lua_rawseti(L, -2, 2);
  }
  lua_pushvalue(L, -1);
  lua_rawseti(L, 1, static_cast<int>(lua_objlen(L, 1)) + 1);
  return 1;
}

// event:Remove(handle)
int RemoveListener(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  if (!lua_istable(L, 2)) return 0;
  lua_pushboolean(L, 1);
  lua_setfield(L, 2, "removed");
  lua_getfield(L, 1, "firing");
  const bool firing = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  if (!firing) DropRemovedEntries(L, 1);
  return 0;
}

void PushEvent(lua_State* L, FrameEvent event) {
  lua_getglobal(L, "FrameEvents");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  lua_getfield(L, -1, kEventNames[static_cast<int>(event)]);
  lua_remove(L, -2);
}

}  // namespace

void InstallFrameEvents(lua_State* L) {
  StackGuard guard(L);
  lua_getglobal(L, "FrameEvents");
  if (lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pop(L, 1);
  lua_newtable(L);           // FrameEvents
  lua_createtable(L, 0, 2);  // the events' shared metatable
  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, AddListener);
  lua_setfield(L, -2, "Add");
  lua_pushcfunction(L, RemoveListener);
  lua_setfield(L, -2, "Remove");
  lua_setfield(L, -2, "__index");
  for (const char* name : kEventNames) {
    lua_newtable(L);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_setfield(L, -3, name);
  }
  lua_pop(L, 1);  // the metatable, kept alive by the events
  lua_setglobal(L, "FrameEvents");
}

void FireFrameEvent(lua_State* L, FrameEvent event, int nargs) {
  StackGuard guard(L, -nargs);
  const int firstArg = lua_gettop(L) - nargs + 1;
  PushEvent(L, event);
  const int table = lua_gettop(L);
  if (!lua_istable(L, table)) {
    lua_settop(L, firstArg - 1);
    return;
  }
  lua_getfield(L, table, "firing");
  const bool nested = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  lua_pushboolean(L, 1);
  lua_setfield(L, table, "firing");
  const int count = static_cast<int>(lua_objlen(L, table));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, table, i);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      continue;
    }
    lua_getfield(L, -1, "removed");
    const bool removed = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (removed) {
      lua_pop(L, 1);
      continue;
    }
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    const bool hasOwner = !lua_isnil(L, -1);
    if (!hasOwner) lua_pop(L, 1);
    for (int a = 0; a < nargs; ++a) lua_pushvalue(L, firstArg + a);
    auto called = ScriptState::ProtectedCall(L, nargs + (hasOwner ? 1 : 0), 0);
    if (!called) {
      engine::Log::Write(engine::LogType::Error,
                         std::string("FrameEvents.") + kEventNames[static_cast<int>(event)] +
                             " listener failed: " + called.error().message,
                         called.error().traceback);
    }
    lua_pop(L, 1);  // the entry
  }
  if (!nested) {
    lua_pushboolean(L, 0);
    lua_setfield(L, table, "firing");
    DropRemovedEntries(L, table);
  }
  lua_settop(L, firstArg - 1);
}

}  // namespace engine::lua
