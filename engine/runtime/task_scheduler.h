#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/clock.h"
#include "engine/runtime/handle.h"
#include "engine/runtime/task.h"

namespace engine {

class Component;
class Runtime;
class TaskScheduler;

namespace detail {

// One started task and every task it awaits. `leaf` is the innermost
// coroutine, the one to resume; `root` owns the chain's frames.
struct TaskRecord {
  TaskScheduler* scheduler = nullptr;
  Task::Handle root;
  Task::Handle leaf;
  TaskWait wait;
  const Component* owner = nullptr;
  std::string ownerName;
  std::uint64_t order = 0;
  bool running = false;  // inside resume(); its frames must not be destroyed now
  bool stopped = false;  // ended; frames destroyed as soon as not running
};

}  // namespace detail

// The runtime's tasks and delayed calls: started and cancelled by components,
// stepped by the frame loop. Resumes tasks in the order they were started and
// runs due calls in due-time order (ties in scheduling order).
//
// Threads: main thread only. Ownership: holds every started task's frames;
// its destructor destroys them without resuming.
class TaskScheduler {
 public:
  TaskScheduler(Runtime& runtime, const FrameClock& clock);
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;
  ~TaskScheduler();

  const FrameClock& Clock() const { return clock_; }

  // Runs `task` at once up to its first wait, as a task of `owner`.
  TaskHandle Start(const Component& owner, std::string ownerName, Task task);
  void Stop(detail::TaskRecord& record);
  void StopAllOf(const Component& owner);
  // Tasks started and not yet finished or stopped.
  std::size_t RunningCount() const;
  std::size_t RunningCountOf(const Component& owner) const;

  void Schedule(const Component& owner, std::string ownerName, std::string name, double seconds,
                std::function<void()> call);
  void CancelScheduled(const Component& owner, std::string_view name);
  void CancelAllOf(const Component& owner);
  bool IsScheduled(const Component& owner, std::string_view name) const;

  // Frame steps, in the order the frame loop calls them.
  void RunDueCalls();
  void ResumeWaitingTasks();
  void ResumeEndOfFrameTasks();

 private:
  struct DelayedCall {
    const Component* owner;
    std::string ownerName;
    std::string name;
    double dueTime;
    std::int64_t sinceFrame;
    std::uint64_t order;
    std::function<void()> call;
    bool cancelled = false;
  };

  bool IsDue(const detail::TaskRecord& record) const;
  void Resume(const std::shared_ptr<detail::TaskRecord>& record);
  void Finish(detail::TaskRecord& record);
  void Compact();

  Runtime& runtime_;
  const FrameClock& clock_;
  std::vector<std::shared_ptr<detail::TaskRecord>> tasks_;  // start order
  std::vector<DelayedCall> calls_;
  std::uint64_t nextOrder_ = 1;
  int stepping_ = 0;  // >0 while a step iterates; compaction waits for it
};

}  // namespace engine
