#include "engine/runtime/drivers.h"

#include <chrono>
#include <thread>

namespace engine {

void ManualDriver::StepFrames(int count, double secondsEach) {
  for (int i = 0; i < count; ++i) runtime_.RunFrame(secondsEach);
}

bool ManualDriver::StepUntil(const std::function<bool()>& done, int maxFrames, double secondsEach) {
  for (int i = 0; i < maxFrames; ++i) {
    runtime_.RunFrame(secondsEach);
    if (done()) return true;
  }
  return false;
}

long ManualDriver::Run(const std::function<bool()>& keepRunning, long maxFrames, double secondsEach) {
  long frames = 0;
  while (frames < maxFrames && !runtime_.QuitRequested() && keepRunning()) {
    runtime_.RunFrame(secondsEach);
    ++frames;
  }
  if (runtime_.QuitRequested()) runtime_.SendQuit();
  return frames;
}

long RealTimeDriver::Run(const std::function<bool()>& keepRunning) {
  using Clock = std::chrono::steady_clock;
  long frames = 0;
  auto previousStart = Clock::now();
  auto nextStart = previousStart;
  while (!runtime_.QuitRequested() && keepRunning()) {
    const auto start = Clock::now();
    // The first frame has no previous one to measure from.
    const double delta = frames == 0 ? 0.0 : std::chrono::duration<double>(start - previousStart).count();
    previousStart = start;
    runtime_.RunFrame(delta);
    ++frames;

    const int target = runtime_.Clock().TargetFrameRate();
    if (target <= 0) continue;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / target));
    // Pace against a fixed schedule so sleep overshoot does not add up; after
    // a long stall start a fresh schedule rather than racing to catch up.
    nextStart += period;
    const auto now = Clock::now();
    if (nextStart < now - period) nextStart = now;
    std::this_thread::sleep_until(nextStart);
  }
  if (runtime_.QuitRequested()) runtime_.SendQuit();
  return frames;
}

}  // namespace engine
