#include "engine/runtime/task.h"

#include <stdexcept>

#include "engine/runtime/task_scheduler.h"

namespace engine {

namespace detail {

void SuspendChain(Task::Handle waiting, TaskWait::Kind kind, double seconds, std::function<bool()> condition) {
  TaskRecord* record = waiting.promise().record;
  // Tasks are lazy and only the scheduler resumes them, so a coroutine that
  // reaches a wait always belongs to a chain.
  if (record == nullptr) throw std::logic_error("a Task reached a wait without being started by StartTask");
  const FrameClock& clock = record->scheduler->Clock();
  record->leaf = waiting;
  record->wait.kind = kind;
  record->wait.sinceFrame = clock.FrameCount();
  record->wait.resumeAtTime = clock.Time() + (seconds > 0 ? seconds : 0);
  record->wait.condition = std::move(condition);
}

}  // namespace detail

std::coroutine_handle<> Task::FinalAwaiter::await_suspend(Handle finished) noexcept {
  promise_type& promise = finished.promise();
  if (promise.continuation) {
    if (promise.record != nullptr) promise.record->leaf = promise.continuation;
    return promise.continuation;
  }
  return std::noop_coroutine();
}

Task::ChildAwaiter Task::promise_type::await_transform(Task&& child) noexcept {
  return ChildAwaiter(child.Release());
}

std::coroutine_handle<> Task::ChildAwaiter::await_suspend(Handle parent) noexcept {
  promise_type& promise = child_.promise();
  promise.record = parent.promise().record;
  promise.continuation = parent;
  if (promise.record != nullptr) promise.record->leaf = child_;
  return child_;
}

void Task::ChildAwaiter::await_resume() const {
  if (child_ && child_.promise().exception) {
    std::rethrow_exception(child_.promise().exception);
  }
}

bool TaskHandle::IsRunning() const {
  auto record = record_.lock();
  return record && !record->stopped && record->root;
}

void TaskHandle::Stop() {
  if (auto record = record_.lock()) record->scheduler->Stop(*record);
}

}  // namespace engine
