#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "engine/runtime/drivers.h"

namespace engine::testing {

// Steps frames of `secondsEach` game time until `done` holds after one, with
// a moment between frames for the threads that do the real work (transfers,
// servers, disks). The bound is wall-clock time and generous, so that only a
// broken test reaches it, however slow the machine or the sanitizer; a count
// of frames would be a deadline that a loaded machine misses.
inline bool StepUntilInRealTime(ManualDriver& driver, const std::function<bool()>& done, double secondsEach = 1.0 / 60,
                                std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  for (;;) {
    driver.Step(secondsEach);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace engine::testing
