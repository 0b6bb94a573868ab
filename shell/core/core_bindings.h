#pragma once

#include <lua.hpp>

namespace Kestrel {

// The core's binding unit: `Kestrel.AppConst` and `AppConfig`.
void BindCoreClasses(lua_State* L);

}  // namespace Kestrel
