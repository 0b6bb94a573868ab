#include "shell/script/script_reentry.h"

namespace Kestrel {
namespace {

// The registry slot of the depth counter of a state.
const char kDepthKey = 0;

int ReadDepth(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kDepthKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  const int depth = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return depth;
}

void WriteDepth(lua_State* L, int depth) {
  lua_pushlightuserdata(L, const_cast<char*>(&kDepthKey));
  lua_pushinteger(L, depth);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

bool Enter(lua_State* L) {
  const int depth = ReadDepth(L);
  if (depth >= ScriptReentry::kMaxDepth) return false;
  WriteDepth(L, depth + 1);
  return true;
}

void Leave(lua_State* L) {
  WriteDepth(L, ReadDepth(L) - 1);
}

}  // namespace

ScriptReentry::ScriptReentry(lua_State* L) {
  const engine::lua::ScriptState* state = L == nullptr ? nullptr : engine::lua::ScriptState::From(L);
  if (state == nullptr) return;
  entered_ = Enter(L);
  if (entered_) life_ = state->Life();
}

ScriptReentry::~ScriptReentry() {
  if (const auto alive = life_.lock()) Leave(alive->mainThread);
}

int ScriptReentry::Depth(lua_State* L) {
  return ReadDepth(L);
}

int ScriptReentry::ProtectedCall(lua_State* L, int nargs, int nresults) {
  if (!Enter(L)) {
    lua_pop(L, nargs + 1);
    luaL_where(L, 1);
    lua_pushstring(L, kTooDeep);
    lua_concat(L, 2);
    return LUA_ERRRUN;
  }
  const int status = lua_pcall(L, nargs, nresults, 0);
  Leave(L);
  return status;
}

void ScriptReentry::Call(lua_State* L, int nargs, int nresults) {
  if (ProtectedCall(L, nargs, nresults) != 0) lua_error(L);
}

engine::lua::Result<std::vector<std::any>> CallNestedWith(const engine::lua::ScriptFunction& function,
                                                          const std::vector<std::any>& args) {
  ScriptReentry level(function.Ref().MainThread());
  if (!level.Entered()) return engine::lua::ScriptError{ScriptReentry::kTooDeep, {}};
  return function.CallWith(args);
}

}  // namespace Kestrel
