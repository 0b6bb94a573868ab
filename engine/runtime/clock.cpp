#include "engine/runtime/clock.h"

namespace engine {

void FrameClock::Advance(double realSeconds) {
  unscaledDeltaTime_ = realSeconds > 0 ? realSeconds : 0;
  deltaTime_ = unscaledDeltaTime_ * timeScale_;
  unscaledTime_ += unscaledDeltaTime_;
  time_ += deltaTime_;
  ++frameCount_;
}

}  // namespace engine
