#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/lua/byte_array.h"
#include "engine/lua/class_binder.h"
#include "engine/lua/object_handles.h"
#include "engine/lua/script_state.h"
#include "engine/runtime/log.h"
#include "shell/core/base.h"
#include "shell/core/manager_name.h"
#include "shell/core/util.h"
#include "shell/script/framework_manager_bindings.h"
#include "shell/script/function_lookup.h"
#include "shell/script/lua_helper.h"
#include "shell/script/lua_manager.h"
#include "shell/script/script_binder.h"
#include "shell/script/script_reentry.h"

// The script host's binding unit: the classes of the framework that exist
// now, as scripts see them.
namespace Kestrel {
namespace {

using engine::lua::ClassBinder;
using engine::lua::DynamicComponent;
using engine::lua::ScriptFunction;

// A name that scripts looked up and did not find is logged like a miss of a
// shell lookup.
void ReportMiss(lua_State* L, std::string_view name) {
  if (const engine::lua::ScriptState* state = engine::lua::ScriptState::From(L)) state->ReportMissingFunction(name);
}

// Pushes the function at the dotted path of the string at `nameIndex`, or
// nil (the miss logged) when there is none. The path is read as Lua code
// reads it, so an `__index` that raises raises in the calling script.
void PushFunctionNamed(lua_State* L, int nameIndex) {
  size_t length = 0;
  const char* name = lua_tolstring(L, nameIndex, &length);
  PushIndexedPath(L, std::string_view(name, length));
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    ReportMiss(L, std::string_view(name, length));
  }
}

// Pushes `module.func` from the globals (nil when missing). Everything here
// is plain Lua API: these functions raise only through Lua's own errors.
void PushMethod(lua_State* L, int moduleIndex, int funcIndex) {
  lua_pushvalue(L, moduleIndex);
  lua_pushliteral(L, ".");
  lua_pushvalue(L, funcIndex);
  lua_concat(L, 3);
  PushFunctionNamed(L, lua_gettop(L));
  lua_remove(L, -2);
}

// Util.CallMethod(module, func, ...) -> every result, or nothing when missing.
int UtilCallMethod(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  PushMethod(L, 1, 2);
  if (!lua_isfunction(L, -1)) return 0;
  lua_replace(L, 2);
  lua_remove(L, 1);
  ScriptReentry::Call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Util.GetMethod(module, func) -> the function or nil.
int UtilGetMethod(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  PushMethod(L, 1, 2);
  if (!lua_isfunction(L, -1)) lua_pushnil(L);
  return 1;
}

// LuaManager:CallFunction(funcName, ...) -> every result, or nothing.
int ManagerCallFunction(lua_State* L) {
  luaL_checkstring(L, 2);
  PushFunctionNamed(L, 2);
  if (!lua_isfunction(L, -1)) return 0;
  lua_replace(L, 2);
  ScriptReentry::Call(L, lua_gettop(L) - 2, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

// LuaManager:DoFile(filename): the chunk's results are dropped.
int ManagerDoFile(lua_State* L) {
  if (engine::lua::ToObject<LuaManager>(L, 1) == nullptr) return luaL_typerror(L, 1, "Kestrel.LuaManager");
  const char* name = luaL_checkstring(L, 2);
  lua_settop(L, 2);
  RunScriptFileNested(L, name);
  return 0;
}

// The script-facing forms of the callbacks below run their function one
// nested level deeper (see ScriptReentry), and its error reaches the calling
// script as the error of this call, as a direct call's would.

// Action:Invoke()
int ActionInvoke(lua_State* L) {
  const auto* action = engine::lua::ToObject<ScriptAction>(L, 1);
  if (action == nullptr) return luaL_typerror(L, 1, "Kestrel.Action");
  if (!action->Function().IsAlive()) return 0;
  action->Function().Ref().Push(L);
  ScriptReentry::Call(L, 0, 0);
  return 0;
}

// ObjectAction:Invoke(object)
int ObjectActionInvoke(lua_State* L) {
  const auto* action = engine::lua::ToObject<ScriptObjectAction>(L, 1);
  if (action == nullptr) return luaL_typerror(L, 1, "Kestrel.ObjectAction");
  lua_settop(L, 2);
  if (!lua_isnoneornil(L, 2) && !engine::lua::Converter<engine::ObjectRef>::Is(L, 2)) {
    return luaL_typerror(L, 2, "SceneObject");
  }
  if (!action->Function().IsAlive()) return 0;
  action->Function().Ref().Push(L);
  lua_pushvalue(L, 2);
  ScriptReentry::Call(L, 1, 0);
  return 0;
}

// The optional function argument at `index`: true when one is given.
bool OptionalFunction(lua_State* L, int index) {
  if (lua_isnoneornil(L, index)) return false;
  luaL_checktype(L, index, LUA_TFUNCTION);
  return true;
}

// LuaHelper.OnCallLuaFunc(data, func): calls, then warns, then raises what
// the call raised.
int HelperOnCallLuaFunc(lua_State* L) {
  std::span<const std::uint8_t> bytes;
  if (!engine::lua::ToBytes(L, 1, bytes)) return luaL_typerror(L, 1, "byte array");
  const std::size_t size = bytes.size();
  int status = 0;
  if (OptionalFunction(L, 2)) {
    lua_pushvalue(L, 2);
    engine::lua::PushByteArray(L, bytes);
    status = ScriptReentry::ProtectedCall(L, 1, 0);
  }
  LuaHelper::WarnCallLuaFunc(size);
  return status == 0 ? 0 : lua_error(L);
}

// LuaHelper.OnJsonCallFunc(data, func): warns, then calls.
int HelperOnJsonCallFunc(lua_State* L) {
  size_t length = 0;
  const char* data = luaL_checklstring(L, 1, &length);
  const bool call = OptionalFunction(L, 2);
  LuaHelper::WarnJsonCallFunc(std::string_view(data, length));
  if (call) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 1);
    ScriptReentry::Call(L, 1, 0);
  }
  return 0;
}

// LuaHelper.GetType(classname) -> the published class table, or nil.
int HelperGetType(lua_State* L) {
  size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  engine::lua::PushDottedPath(L, std::string_view(name, length));
  bool published = false;
  if (lua_istable(L, -1) && lua_getmetatable(L, -1)) {
    lua_getfield(L, -1, "__getters");
    published = lua_istable(L, -1);
    lua_pop(L, 2);
  }
  if (!published) lua_pushnil(L);
  return 1;
}

DynamicComponent Manager(std::string_view name) {
  return {LuaHelper::FindManager(name)};
}

void BindLuaManager(lua_State* L) {
  ClassBinder<LuaManager>(L, "Kestrel.LuaManager")
      .Method("InitStart", &LuaManager::InitStart)
      .RawMethod("DoFile", ManagerDoFile, {{"string"}, ""})
      .RawMethod("CallFunction", ManagerCallFunction, {{"string", "..."}, "..."})
      .Method("GetLuaFunction", [](LuaManager& self, std::string_view name) { return self.GetLuaFunction(name); })
      .Method("LuaGC", &LuaManager::LuaGC)
      // Closing the state from inside one of its own calls would pull the
      // machine from under the caller: a script's Close takes effect on
      // the next frame.
      .Method("Close", [](LuaManager& self) { self.Schedule("Close", 0, [&self] { self.Close(); }); });
}

void BindLuaHelper(lua_State* L) {
  ClassBinder<ScriptAction>(L, "Kestrel.Action").RawMethod("Invoke", ActionInvoke, {{}, ""});
  ClassBinder<ScriptObjectAction>(L, "Kestrel.ObjectAction")
      .RawMethod("Invoke", ObjectActionInvoke, {{"SceneObject or nil"}, ""});
  ClassBinder<LuaHelper>(L, "Kestrel.LuaHelper")
      .RawFunction("GetType", HelperGetType, {{"string"}, "table or nil"})
      .Function("GetPanelManager", [] { return Manager(ManagerName::Panel); })
      .Function("GetResManager", [] { return Manager(ManagerName::Resource); })
      .Function("GetNetManager", [] { return Manager(ManagerName::Network); })
      .Function("GetSoundManager", [] { return Manager(ManagerName::Sound); })
      .Function("GetHttpManager", [] { return Manager(ManagerName::Http); })
      .Function("Action", [](ScriptFunction func) { return std::make_shared<ScriptAction>(std::move(func)); })
      .Function("VoidDelegate",
                [](ScriptFunction func) { return std::make_shared<ScriptObjectAction>(std::move(func)); })
      .RawFunction("OnCallLuaFunc", HelperOnCallLuaFunc, {{"byte array", "function or nil"}, ""})
      .RawFunction("OnJsonCallFunc", HelperOnJsonCallFunc, {{"string", "function or nil"}, ""});
}

void BindUtil(lua_State* L) {
  ClassBinder<Util>(L, "Kestrel.Util")
      .StaticReadOnly("DataPath", &Util::DataPath)
      .Function("AppContentPath", &Util::AppContentPath)
      .Function("Log", &Util::Log)
      .Function("LogWarning", &Util::LogWarning)
      .Function("LogError", &Util::LogError)
      .Function("CheckEnvironment", &Util::CheckEnvironment)
      .RawFunction("CallMethod", UtilCallMethod, {{"string", "string", "..."}, "..."})
      .RawFunction("GetMethod", UtilGetMethod, {{"string", "string"}, "function or nil"});
}

}  // namespace

void BindScriptHostClasses(lua_State* L) {
  BindFrameworkManagers(L);
  BindLuaManager(L);
  BindLuaHelper(L);
  BindUtil(L);
  // The core's unit has bound AppConst and AppConfig before this one runs.
  for (const char* constructible : {"Kestrel.Util", "Kestrel.AppConst", "AppConfig"}) {
    ScriptBinder::AllowInstances(L, constructible);
  }
}

}  // namespace Kestrel
