#pragma once

#include <lua.hpp>

namespace Kestrel {

// The data-protection binding unit: `DataDecode`.
void BindCryptoClasses(lua_State* L);

}  // namespace Kestrel
