#include "shell/script/script_binder.h"

#include "engine/lua/class_binder.h"
#include "engine/lua/class_catalogue.h"
#include "engine/lua/object_handles.h"
#include "engine/lua/stack_guard.h"
#include "engine/ui/bindings/ui_bindings.h"
#include "shell/core/core_bindings.h"
#include "shell/crypto/crypto_bindings.h"
#include "shell/net/http_manager_bindings.h"
#include "shell/net/socket/network_manager_bindings.h"

namespace Kestrel {

namespace {

// Class.new() -> a table whose reads and writes go to the class table
// (upvalue 1), so static properties keep their getters and setters.
int NewStaticInstance(lua_State* L) {
  lua_newtable(L);
  lua_createtable(L, 0, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  return 1;
}

}  // namespace

engine::lua::BindingRegistry ScriptBinder::DefaultUnits() {
  engine::lua::BindingRegistry defaults;
  defaults.Add("engine", &engine::lua::BindEngineTypes);
  defaults.Add("ui", &engine::BindUiClasses);
  defaults.Add("core", &BindCoreClasses);
  defaults.Add("crypto", &BindCryptoClasses);
  defaults.Add("script", &BindScriptHostClasses);
  defaults.Add("net", &BindHttpManager);
  defaults.Add("socket", &BindNetworkManager);
  return defaults;
}

engine::lua::BindingRegistry& ScriptBinder::Units() {
  static engine::lua::BindingRegistry units = DefaultUnits();
  return units;
}

void ScriptBinder::Bind(lua_State* L) {
  Units().BindAll(L);
}

std::vector<engine::lua::ClassDescription> ScriptBinder::Describe() {
  return Units().Describe();
}

void ScriptBinder::AllowInstances(lua_State* L, std::string_view scriptName) {
  engine::lua::StackGuard guard(L);
  engine::lua::PushOrCreateTable(L, scriptName);
  lua_pushliteral(L, "new");
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, NewStaticInstance, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  engine::lua::RecordDescribedCallable(L, scriptName, "new", engine::lua::MemberKind::Constructor,
                                       {{}, std::string(scriptName)});
}

}  // namespace Kestrel
