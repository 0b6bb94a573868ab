#pragma once

#include <algorithm>
#include <memory>

namespace engine {

// A completion flag and a progress value that one piece of code (an HTTP
// request, a loader) completes and a task waits on with `co_await Until(op)`.
// Copies share one state, so the producer keeps one copy and hands out others.
//
// Threads: main thread only. Work done on another thread must hand its result
// to the main thread first (through the log-style queue of its owner) and
// complete the operation there; a task polls `IsDone()` once a frame.
class AsyncOperation {
 public:
  AsyncOperation() : state_(std::make_shared<State>()) {}

  bool IsDone() const { return state_->done; }
  // Between 0 and 1; 1 once done.
  float Progress() const { return state_->done ? 1.0f : state_->progress; }

  void SetProgress(float progress) { state_->progress = std::clamp(progress, 0.0f, 1.0f); }
  void Complete() {
    state_->progress = 1.0f;
    state_->done = true;
  }

 private:
  struct State {
    bool done = false;
    float progress = 0.0f;
  };
  std::shared_ptr<State> state_;
};

}  // namespace engine
