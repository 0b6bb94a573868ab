#pragma once

#include <lua.hpp>

namespace Kestrel {

// Publishes `Kestrel.GameManager` (the update's script-facing steps) and
// `Kestrel.ResourceState` to a script state.
void BindUpdateClasses(lua_State* L);

// Adds the unit above to the binder's list under "update". Start-up, main
// thread, before the script manager is created; a second call changes nothing.
void AddUpdateBindings();

}  // namespace Kestrel
