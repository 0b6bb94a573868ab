#pragma once

#include <lua.hpp>

namespace Kestrel {

// The platform services' binding unit: `GameLogger` with its switch
// `EnableStreamWriter`, `NotificationScheduler` and `LocalNotification` (all
// top level). A refused notification is a script error with the service's
// text. The application adds the unit to the binder at start-up:
//
//   Kestrel::ScriptBinder::Units().Add("platform services", &Kestrel::BindPlatformServiceClasses);
//
// Threads: main thread only.
void BindPlatformServiceClasses(lua_State* L);

}  // namespace Kestrel
