#include "shell/script/function_lookup.h"

#include "engine/lua/stack_guard.h"
#include "engine/runtime/log.h"

namespace Kestrel {
namespace {

// Whether Lua code could index the value at `index` without an error.
bool Indexable(lua_State* L, int index) {
  if (lua_istable(L, index)) return true;
  if (luaL_getmetafield(L, index, "__index") == 0) return false;
  lua_pop(L, 1);
  return true;
}

// (name) -> the value at that path; run protected by the finder.
int PushPathOf(lua_State* L) {
  size_t length = 0;
  const char* name = lua_tolstring(L, 1, &length);
  PushIndexedPath(L, std::string_view(name, length));
  return 1;
}

}  // namespace

void PushIndexedPath(lua_State* L, std::string_view name) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  while (true) {
    const std::size_t dot = name.find('.');
    const std::string_view part = name.substr(0, dot);
    if (!Indexable(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    lua_pushlstring(L, part.data(), part.size());
    lua_gettable(L, -2);
    lua_remove(L, -2);
    if (dot == std::string_view::npos) return;
    name.remove_prefix(dot + 1);
  }
}

std::optional<engine::lua::ScriptFunction> ScriptFunctionFinder::Find(engine::lua::ScriptState& state,
                                                                      std::string_view name) {
  lua_State* L = state.L();
  if (L == nullptr) return std::nullopt;
  engine::lua::StackGuard guard(L);
  lua_pushcfunction(L, PushPathOf);
  lua_pushlstring(L, name.data(), name.size());
  const auto looked = engine::lua::ScriptState::ProtectedCall(L, 1, 1);
  const auto known = found_.find(name);
  if (!looked || !lua_isfunction(L, -1)) {
    if (looked) lua_pop(L, 1);
    if (known != found_.end()) found_.erase(known);
    if (looked) {
      state.ReportMissingFunction(name);
    } else {
      engine::Log::Write(engine::LogType::Error,
                         "looking up script function " + std::string(name) + ": " + looked.error().message,
                         looked.error().traceback);
    }
    return std::nullopt;
  }
  if (known != found_.end() && known->second.IsAlive()) {
    known->second.Ref().Push(L);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 1);
    if (same) {
      lua_pop(L, 1);
      return known->second;
    }
  }
  engine::lua::ScriptFunction function(engine::lua::ScriptRef(L, -1));
  lua_pop(L, 1);
  found_.insert_or_assign(std::string(name), function);
  return function;
}

}  // namespace Kestrel
