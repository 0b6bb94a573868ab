#include "shell/platform/platform_bindings.h"

#include "engine/lua/class_binder.h"
#include "shell/platform/thirdparty.h"
#include "shell/script/script_binder.h"

namespace Kestrel {

void BindPlatformClasses(lua_State* L) {
  engine::lua::ClassBinder<Thirdparty>(L, "Thirdparty")
      .StaticReadOnly("EntryL", &Thirdparty::EntryL)
      .StaticReadOnly("EntryP", &Thirdparty::EntryP)
      .StaticReadOnly("EntryG", &Thirdparty::EntryG);
  ScriptBinder::AllowInstances(L, "Thirdparty");
}

}  // namespace Kestrel
