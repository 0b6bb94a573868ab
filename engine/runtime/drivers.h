#pragma once

#include <functional>

#include "engine/runtime/runtime.h"

namespace engine {

// Drives frames by hand, for tests: time moves only when told, so no test
// sleeps. Holds a reference; the runtime must outlive the driver.
class ManualDriver {
 public:
  explicit ManualDriver(Runtime& runtime) : runtime_(runtime) {}

  // One frame that lasted `seconds` of real time.
  void Step(double seconds) { runtime_.RunFrame(seconds); }
  // `count` frames of `secondsEach`.
  void StepFrames(int count, double secondsEach = 1.0 / 60);
  // Steps frames of `secondsEach` until `done()` holds after a frame, at
  // most `maxFrames`; returns whether it held.
  bool StepUntil(const std::function<bool()>& done, int maxFrames, double secondsEach = 1.0 / 60);
  // Runs frames of `secondsEach` as RealTimeDriver::Run runs them (while
  // `keepRunning()` holds and no quit was requested, quit sent to the
  // components on a quit request), but at most `maxFrames`; returns the
  // number of frames run.
  long Run(const std::function<bool()>& keepRunning, long maxFrames, double secondsEach = 1.0 / 60);

 private:
  Runtime& runtime_;
};

// Drives frames in real time, for the host: each frame gets the real seconds
// since the previous one, paced to the clock's target frame rate (as fast as
// possible when the target is 0 or negative). Runs on the calling thread,
// which should be the thread that made the runtime.
class RealTimeDriver {
 public:
  explicit RealTimeDriver(Runtime& runtime) : runtime_(runtime) {}

  // Runs frames while `keepRunning()` holds (checked before every frame) and
  // no quit was requested; on a quit request it sends quit to the
  // components first. Returns the number of frames run.
  long Run(const std::function<bool()>& keepRunning);

 private:
  Runtime& runtime_;
};

}  // namespace engine
