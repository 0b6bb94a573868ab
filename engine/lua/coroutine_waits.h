#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include <lua.hpp>

#include "engine/lua/script_ref.h"
#include "engine/lua/script_result.h"
#include "engine/lua/script_state.h"
#include "engine/runtime/component.h"
#include "engine/runtime/task.h"

namespace engine::lua {

// The waiting helpers for Lua coroutines, as script globals. Each suspends
// the running coroutine and starts a resumable task on the host component
// that resumes it once the wait is over:
//
//   WaitSeconds(s)     s seconds of game time (the time scale applies)
//   WaitFrame()        the next frame's task step
//   WaitFixedStep()    the next fixed step of the looper
//   WaitEndOfFrame()   the end of this frame, after late update
//   WaitFor(w)         an engine wait: an `AsyncOperation`, a coroutine
//                      (until it has finished) or a function (polled once a
//                      frame until it returns true; when it raises, the
//                      error is raised in the waiting coroutine instead)
//   StopWait(co)       ends the pending wait of coroutine `co`; it is never
//                      resumed by the host again
//   WrapCoroutine(f or co, ...)  starts a coroutine under the host (from a
//                      function, or resumes a fresh coroutine) with the
//                      arguments and returns it, so `WaitFor(co)` can wait on it
//
// The wait helpers raise a script error when called outside a coroutine;
// `WaitSeconds` also for a negative or NaN number of seconds.
// An error inside a resumed coroutine is written to the engine log with the
// coroutine's traceback; the coroutine is dead afterwards.
//
// Ownership: one per state, made by the script host with itself as the
// host; destroying it (or the host) ends every pending wait without
// resuming. Main thread only.
class CoroutineWaits {
 public:
  CoroutineWaits(ScriptState& state, engine::Component& host);
  ~CoroutineWaits();
  CoroutineWaits(const CoroutineWaits&) = delete;
  CoroutineWaits& operator=(const CoroutineWaits&) = delete;

  // The helpers installed in the state of `L`, or null.
  static CoroutineWaits* From(lua_State* L);

  // Called by the looper at every fixed step.
  void NoteFixedStep() { ++fixedSteps_; }

  // Ends every pending wait without resuming.
  void StopAll();

  std::size_t PendingCount() const;

  enum class WaitKind { Seconds, Frame, FixedStep, EndOfFrame, Condition };
  // What a `Condition` wait polls once a frame: met or not yet, or a script
  // error, which ends the wait and is raised in the waiting coroutine.
  using Condition = std::function<Result<bool>()>;
  // Starts the wait for the coroutine `co` (a thread of the state). Returns
  // false when the host cannot run tasks.
  bool Start(lua_State* co, WaitKind kind, double seconds, Condition condition);
  void Stop(lua_State* co);
  // Resumes `co` (suspended) with the values on top of `co`'s stack.
  void Resume(lua_State* co, int nargs);

 private:
  engine::Task Run(ScriptRef coroutine, WaitKind kind, double seconds, Condition condition);
  // Resumes the coroutine; with `failure`, its wait raises that error.
  void ResumeRef(const ScriptRef& coroutine, const ScriptError* failure = nullptr);

  std::weak_ptr<const StateLife> life_;
  engine::ComponentRef<engine::Component> host_;
  std::unordered_map<const void*, engine::TaskHandle> waits_;
  std::int64_t fixedSteps_ = 0;
};

// True when the coroutine has finished (returned or raised).
bool IsCoroutineDead(lua_State* co);

}  // namespace engine::lua
