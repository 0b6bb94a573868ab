#pragma once

#include <lua.hpp>

namespace engine::lua {

// The per-frame events scripts subscribe to, as the global table
// `FrameEvents` with three events: `FrameEvents.Update` (game delta,
// real delta), `FrameEvents.LateUpdate` () and `FrameEvents.FixedUpdate`
// (fixed step seconds). Each has
//
//   local handle = FrameEvents.Update:Add(func [, owner])  -- func(owner, ...) when owner given
//   FrameEvents.Update:Remove(handle)
//
// Listeners run in the order they were added. One that is removed while the
// event fires is skipped if it has not run yet and leaves the list when the
// firing ends; one added while firing first runs the next time. An error in
// a listener is written to the engine log with its traceback and the others
// still run.
enum class FrameEvent { Update, LateUpdate, FixedUpdate };

// Creates `FrameEvents` (keeping an existing one). The events exist from
// then on; the looper fires them.
void InstallFrameEvents(lua_State* L);

// Fires `event` with the `nargs` values on top of the stack (popped).
void FireFrameEvent(lua_State* L, FrameEvent event, int nargs);

}  // namespace engine::lua
