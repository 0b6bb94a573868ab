#pragma once

#include <any>
#include <memory>
#include <vector>

#include <lua.hpp>

#include "engine/lua/script_function.h"

namespace Kestrel {

// Calls that go from a script into the shell and straight back into a
// script (an action a script invokes, the helpers' callbacks,
// `Util.CallMethod`, `dofile`) each add native frames that the script
// stack's own limit does not see, so a script that keeps re-entering would
// run the process out of stack long before Lua reports a stack overflow.
// The depth of these nested calls is counted per script state and bounded:
// the call past `kMaxDepth` is refused with the error `kTooDeep`, which
// unwinds through every level like any other script error and can be caught
// with pcall. Leaving a level, by return or by error, always counts down.
//
// Threads: main thread only, like the state.
class ScriptReentry {
 public:
  static constexpr int kMaxDepth = 200;
  static constexpr const char* kTooDeep = "too many nested calls between scripts and the shell (more than 200)";

  // One level deeper for the state of `L`; a null `L` (a closed state) is
  // not counted and always enters. A state that closes while the level is
  // entered is not touched again.
  explicit ScriptReentry(lua_State* L);
  ~ScriptReentry();
  ScriptReentry(const ScriptReentry&) = delete;
  ScriptReentry& operator=(const ScriptReentry&) = delete;

  // False when this level would pass the limit: nothing may be called then.
  bool Entered() const { return entered_; }

  // The levels entered and not yet left in the state of `L`.
  static int Depth(lua_State* L);

  // For Lua C functions: calls the function below `nargs` arguments on top
  // of `L` one level deeper, as lua_pcall with no handler would, and
  // returns its status. On failure the error value is on top (`kTooDeep`,
  // with the caller's position, when the limit refused the call).
  static int ProtectedCall(lua_State* L, int nargs, int nresults);
  // The same as lua_call: an error is raised again, unchanged, once the
  // level is left. It raises, so no C++ object with a destructor may be
  // alive in the calling frame.
  static void Call(lua_State* L, int nargs, int nresults);

 private:
  std::weak_ptr<const engine::lua::StateLife> life_;
  bool entered_ = true;
};

// Calls a script function from shell code one level deeper; past the limit
// nothing is called and the error is `kTooDeep`.
template <class... Args>
engine::lua::Result<std::vector<std::any>> CallNested(const engine::lua::ScriptFunction& function,
                                                      const Args&... args) {
  ScriptReentry level(function.Ref().MainThread());
  if (!level.Entered()) return engine::lua::ScriptError{ScriptReentry::kTooDeep, {}};
  return function.Call(args...);
}
engine::lua::Result<std::vector<std::any>> CallNestedWith(const engine::lua::ScriptFunction& function,
                                                          const std::vector<std::any>& args);

}  // namespace Kestrel
