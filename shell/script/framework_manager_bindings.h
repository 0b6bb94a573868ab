#pragma once

#include <lua.hpp>

namespace Kestrel {

// Publishes the framework's managers (`Kestrel.SoundManager`,
// `Kestrel.TimerManager` with `Kestrel.TimerEvent`, `Kestrel.ThreadManager`)
// and the base classes `Base` and `Manager`, so that every way a manager
// reaches scripts hands over a handle with its members. Part of the script
// host's unit.
//
// Callbacks: timer events run in the timer manager's frame update; a
// background event's function runs in the thread manager's frame update,
// on the main thread, after the worker reached the event. Neither runs once
// the state has closed; a script error in either is written to the engine
// log.
void BindFrameworkManagers(lua_State* L);

}  // namespace Kestrel
