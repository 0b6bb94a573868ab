#pragma once

#include <cstdint>
#include <memory>

#include "engine/lua/script_state.h"
#include "engine/runtime/component.h"

namespace engine::lua {

// The component that gives scripts their frame: each frame it fires
// `FrameEvents.FixedUpdate` once per fixed step of game time that has
// passed (at most `kMaxFixedStepsPerFrame`, so a long stall does not
// snowball), then `FrameEvents.Update(deltaTime, unscaledDeltaTime)`; after
// every update and task step of the frame it fires `FrameEvents.LateUpdate()`.
//
// Ownership: attached to the script host's scene object; it holds the state
// weakly and does nothing once the state has closed. Main thread only.
class ScriptLooper : public engine::Component {
 public:
  static constexpr int kMaxFixedStepsPerFrame = 5;

  explicit ScriptLooper(ScriptState& state) : life_(state.Life()) {}

  // Game seconds per fixed step (0.02 by default).
  void SetFixedStep(double seconds) { fixedStep_ = seconds > 0 ? seconds : fixedStep_; }
  double FixedStep() const { return fixedStep_; }
  std::int64_t FixedStepCount() const { return fixedSteps_; }

  void OnUpdate() override;
  void OnLateUpdate() override;

 private:
  lua_State* MainThread() const;

  std::weak_ptr<const StateLife> life_;
  double fixedStep_ = 0.02;
  double pending_ = 0;
  std::int64_t fixedSteps_ = 0;
};

}  // namespace engine::lua
