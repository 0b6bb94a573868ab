#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/runtime/async_operation.h"

namespace engine {

class Task;
class TaskScheduler;

namespace detail {

// What a suspended task waits for. Every wait but `EndOfFrame` is checked in
// the task step of a frame later than the one it began in.
struct TaskWait {
  enum class Kind { None, NextFrame, EndOfFrame, Seconds, Until };
  Kind kind = Kind::None;
  std::int64_t sinceFrame = 0;
  double resumeAtTime = 0;
  std::function<bool()> condition;
};

struct TaskRecord;

}  // namespace detail

// Awaitables a Task may `co_await`. Each is a plain value; the runtime reads
// the wait when the task suspends and resumes the task once, in the frame
// step the wait names.
//
//   co_await NextFrame();            // the task step of the next frame
//   co_await EndOfFrame();           // after late update of this frame
//   co_await Seconds(2.0);           // game seconds, so time scale applies
//   co_await Until([&] { return ready; });   // polled once a frame
//   co_await Until(operation);       // an AsyncOperation completes
//   co_await OtherTask();            // runs the other task to its end first
struct NextFrame {};
struct EndOfFrame {};
struct Seconds {
  explicit Seconds(double gameSeconds) : seconds(gameSeconds) {}
  double seconds;
};
class Until {
 public:
  explicit Until(std::function<bool()> condition) : condition_(std::move(condition)) {}
  explicit Until(const AsyncOperation& operation) : condition_([operation] { return operation.IsDone(); }) {}

  std::function<bool()> TakeCondition() { return std::move(condition_); }

 private:
  std::function<bool()> condition_;
};

namespace detail {

template <typename T>
concept FrameWait =
    std::is_same_v<std::remove_cvref_t<T>, NextFrame> || std::is_same_v<std::remove_cvref_t<T>, EndOfFrame> ||
    std::is_same_v<std::remove_cvref_t<T>, Seconds> || std::is_same_v<std::remove_cvref_t<T>, Until>;

template <typename T>
inline constexpr bool kAlwaysFalse = false;

}  // namespace detail

// A resumable task: a C++20 coroutine returning `engine::Task`. It is lazy:
// nothing runs until a component starts it with `StartTask`, which runs it up
// to its first wait. From then on only the runtime resumes it, once a frame at
// most per wait, in the order tasks were started. A task started by
// `co_await`ing it from another task runs inside that task instead.
//
// Ownership: the Task object owns the coroutine frame until `StartTask` takes
// it; a Task dropped without starting destroys its frame unrun. The component
// that started it owns it afterwards; destroying that component (or
// deactivating its scene object, or `Stop()`) destroys the frame without
// resuming it, so the locals' destructors run and the code after the pending
// wait never does.
//
// An exception that leaves a started task ends it and is written to the
// engine log as an Exception entry; an exception in a task awaited by another
// task is rethrown in the awaiting task instead.
//
// Only the awaitables above and other Tasks can be awaited: anything else
// fails to compile, and so does `co_yield`.
class [[nodiscard]] Task {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle finished) noexcept;
    void await_resume() const noexcept {}
  };

  template <typename Wait>
  struct WaitAwaiter {
    Wait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Handle waiting);
    void await_resume() const noexcept {}
  };

  // Owns the awaited task's frame for as long as the awaiting one waits on
  // it, so destroying the awaiting frame destroys the child's too.
  class ChildAwaiter {
   public:
    explicit ChildAwaiter(Handle child) noexcept : child_(child) {}
    ChildAwaiter(ChildAwaiter&& other) noexcept : child_(std::exchange(other.child_, nullptr)) {}
    ChildAwaiter& operator=(ChildAwaiter&&) = delete;
    ~ChildAwaiter() {
      if (child_) child_.destroy();
    }

    bool await_ready() const noexcept { return !child_ || child_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume() const;

   private:
    Handle child_;
  };

  struct promise_type {
    Task get_return_object() noexcept { return Task(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept { exception = std::current_exception(); }

    template <typename Wait>
    requires detail::FrameWait<Wait> WaitAwaiter<std::remove_cvref_t<Wait>> await_transform(Wait&& wait) {
      return {std::forward<Wait>(wait)};
    }
    ChildAwaiter await_transform(Task&& child) noexcept;
    template <typename Other>
    void await_transform(Other&&) {
      static_assert(detail::kAlwaysFalse<Other>,
                    "a Task can only co_await NextFrame, EndOfFrame, Seconds, Until or another "
                    "Task passed as an rvalue (co_await Child() or co_await std::move(child))");
    }
    template <typename Value>
    std::suspend_never yield_value(Value&&) {
      static_assert(detail::kAlwaysFalse<Value>, "a Task cannot co_yield; co_await a wait instead");
      return {};
    }

    // The chain this coroutine runs in: set when the task is started or
    // awaited, shared by a task and every task it awaits.
    detail::TaskRecord* record = nullptr;
    Handle continuation;
    std::exception_ptr exception;
  };

  Task() = default;
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Reset(); }

  bool IsValid() const { return static_cast<bool>(handle_); }

  // For the scheduler: hands over the coroutine frame.
  Handle Release() { return std::exchange(handle_, nullptr); }

 private:
  explicit Task(Handle handle) : handle_(handle) {}
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = nullptr;
  }

  Handle handle_;
};

namespace detail {
// Records the wait of the suspending coroutine in its chain (task.cpp).
void SuspendChain(Task::Handle waiting, TaskWait::Kind kind, double seconds, std::function<bool()> condition);
}  // namespace detail

template <typename Wait>
void Task::WaitAwaiter<Wait>::await_suspend(Handle waiting) {
  if constexpr (std::is_same_v<Wait, NextFrame>) {
    detail::SuspendChain(waiting, detail::TaskWait::Kind::NextFrame, 0, {});
  } else if constexpr (std::is_same_v<Wait, EndOfFrame>) {
    detail::SuspendChain(waiting, detail::TaskWait::Kind::EndOfFrame, 0, {});
  } else if constexpr (std::is_same_v<Wait, Seconds>) {
    detail::SuspendChain(waiting, detail::TaskWait::Kind::Seconds, wait.seconds, {});
  } else {
    detail::SuspendChain(waiting, detail::TaskWait::Kind::Until, 0, wait.TakeCondition());
  }
}

// A weak handle to a started task. `Stop()` ends the task without resuming
// it; stopping a finished or already stopped task does nothing. A task that
// stops itself runs on to its next wait and is then ended there.
//
// Threads: main thread only.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::weak_ptr<detail::TaskRecord> record) : record_(std::move(record)) {}

  bool IsRunning() const;
  void Stop();

 private:
  std::weak_ptr<detail::TaskRecord> record_;
};

}  // namespace engine
