#pragma once

#include <lua.hpp>

namespace Kestrel {

// The platform subsystem's binding unit: `Thirdparty` (top level), with
// EntryL, EntryP and EntryG read-only. The subsystem sits above the script
// host, so the application adds the unit to the binder at start-up:
//
//   Kestrel::ScriptBinder::Units().Add("platform", &Kestrel::BindPlatformClasses);
//
// Threads: main thread only.
void BindPlatformClasses(lua_State* L);

}  // namespace Kestrel
