#pragma once

#include <lua.hpp>

namespace Kestrel {

// Publishes `Kestrel.GameManager` (the update's script-facing steps) and
// `Kestrel.ResourceState` to a script state.
void BindUpdateClasses(lua_State* L);

}  // namespace Kestrel
