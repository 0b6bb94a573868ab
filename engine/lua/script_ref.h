#pragma once

#include <memory>

#include <lua.hpp>

#include "engine/lua/script_state.h"

namespace engine::lua {

// A script value kept alive in the registry of its state.
//
// Ownership: copies share one registry slot; the last copy to go releases
// it. Once the state has closed the reference reads as gone (`IsAlive()` is
// false, `Push` pushes nil) and releasing it touches nothing.
// Threads: main thread only.
class ScriptRef {
 public:
  ScriptRef() = default;
  // Takes the value at `index` of `L` (any thread of a `ScriptState`); nil
  // makes an empty reference.
  ScriptRef(lua_State* L, int index);

  bool IsAlive() const;
  explicit operator bool() const { return IsAlive(); }

  // Pushes the value onto `L` (a thread of the same state), or nil when gone.
  void Push(lua_State* L) const;

  // The main thread of the state, or null once it has closed.
  lua_State* MainThread() const;

  friend bool operator==(const ScriptRef& a, const ScriptRef& b) { return a.slot_ == b.slot_; }

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

}  // namespace engine::lua
