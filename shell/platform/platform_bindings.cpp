#include "shell/platform/platform_bindings.h"

#include "engine/lua/class_binder.h"
#include "shell/platform/thirdparty.h"

namespace Kestrel {

void BindPlatformClasses(lua_State* L) {
  engine::lua::ClassBinder<Thirdparty>(L, "Thirdparty")
      .StaticReadOnly("EntryL", &Thirdparty::EntryL)
      .StaticReadOnly("EntryP", &Thirdparty::EntryP)
      .StaticReadOnly("EntryG", &Thirdparty::EntryG);
}

}  // namespace Kestrel
