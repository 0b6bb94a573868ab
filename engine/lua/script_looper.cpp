#include "engine/lua/script_looper.h"

#include "engine/lua/coroutine_waits.h"
#include "engine/lua/frame_events.h"
#include "engine/lua/stack_guard.h"
#include "engine/runtime/runtime.h"

namespace engine::lua {

lua_State* ScriptLooper::MainThread() const {
  auto alive = life_.lock();
  return alive ? alive->mainThread : nullptr;
}

void ScriptLooper::OnUpdate() {
  lua_State* L = MainThread();
  if (L == nullptr) return;
  StackGuard guard(L);
  const FrameClock& clock = OwnerRuntime().Clock();
  pending_ += clock.DeltaTime();
  for (int steps = 0; pending_ >= fixedStep_ && steps < kMaxFixedStepsPerFrame; ++steps) {
    pending_ -= fixedStep_;
    ++fixedSteps_;
    if (CoroutineWaits* waits = CoroutineWaits::From(L)) waits->NoteFixedStep();
    lua_pushnumber(L, fixedStep_);
    FireFrameEvent(L, FrameEvent::FixedUpdate, 1);
  }
  // Steps beyond the cap are dropped rather than owed to later frames.
  if (pending_ >= fixedStep_) pending_ = 0;
  lua_pushnumber(L, clock.DeltaTime());
  lua_pushnumber(L, clock.UnscaledDeltaTime());
  FireFrameEvent(L, FrameEvent::Update, 2);
}

void ScriptLooper::OnLateUpdate() {
  lua_State* L = MainThread();
  if (L == nullptr) return;
  FireFrameEvent(L, FrameEvent::LateUpdate, 0);
}

}  // namespace engine::lua
