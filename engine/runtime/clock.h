#pragma once

#include <cstdint>

namespace engine {

// Game time and real time of the frame loop. The runtime advances it once at
// the start of every frame with the real seconds the driver measured (or was
// told, for the manual driver); game time is real time times the time scale.
//
// Threads: main thread only.
class FrameClock {
 public:
  // Seconds of game time since start-up, at the start of this frame.
  double Time() const { return time_; }
  // Game seconds of this frame (unscaled delta times the time scale).
  double DeltaTime() const { return deltaTime_; }
  // Real seconds of this frame, ignoring the time scale.
  double UnscaledDeltaTime() const { return unscaledDeltaTime_; }
  // Real seconds since start-up, ignoring the time scale.
  double UnscaledTime() const { return unscaledTime_; }
  double RealTimeSinceStartup() const { return unscaledTime_; }

  double TimeScale() const { return timeScale_; }
  // Negative scales are taken as 0 (time stands still).
  void SetTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }

  // Frames started so far; the first frame is frame 1.
  std::int64_t FrameCount() const { return frameCount_; }

  // Frames per second the real-time driver aims for; 0 or negative means as
  // fast as possible.
  int TargetFrameRate() const { return targetFrameRate_; }
  void SetTargetFrameRate(int framesPerSecond) { targetFrameRate_ = framesPerSecond; }

  // Starts a new frame that lasted `realSeconds` (negative counts as 0).
  void Advance(double realSeconds);

 private:
  double time_ = 0;
  double deltaTime_ = 0;
  double unscaledDeltaTime_ = 0;
  double unscaledTime_ = 0;
  double timeScale_ = 1;
  std::int64_t frameCount_ = 0;
  int targetFrameRate_ = -1;
};

}  // namespace engine
