#pragma once

#include <lua.hpp>

namespace Kestrel {

// The HTTP manager's binding unit: `Kestrel.HttpManager` with script
// functions as its callbacks and its five time-outs, the request handle the
// callbacks receive (`Kestrel.HttpRequest`), the texture, the request
// enumerations, and the HTTP client's process-wide settings
// (`Kestrel.HttpSettings`).
//
// Callbacks: a script callback may be nil, and the request is sent all the
// same. A callback whose script state has closed by the time the request
// ends is dropped without a word; a script error in a callback is written
// to the engine log. Time-outs are whole seconds: a fraction from a script
// rounds up, so that a short time-out never turns into 0 ("no limit").
// Threads: main thread only.
void BindHttpManager(lua_State* L);

}  // namespace Kestrel
