#include "shell/script/script_binder.h"

#include "engine/lua/object_handles.h"
#include "shell/net/http_manager_bindings.h"

namespace Kestrel {

engine::lua::BindingRegistry& ScriptBinder::Units() {
  static engine::lua::BindingRegistry units = [] {
    engine::lua::BindingRegistry defaults;
    defaults.Add("engine", &engine::lua::BindEngineTypes);
    defaults.Add("script", &BindScriptHostClasses);
    defaults.Add("net", &BindHttpManager);
    return defaults;
  }();
  return units;
}

void ScriptBinder::Bind(lua_State* L) {
  Units().BindAll(L);
}

}  // namespace Kestrel
