#include "engine/runtime/task_scheduler.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"

namespace engine {
namespace {

// Sums of frame deltas drift by a few ulps; a wait for 1.0 s after sixty
// frames of 1/60 s should still end on the sixtieth.
constexpr double kTimeTolerance = 1e-9;

std::string DescribeException(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

void LogTaskFailure(const std::string& ownerName, std::string_view where, std::exception_ptr error) {
  Log::Write(LogType::Exception,
             "exception in " + std::string(where) + " of a component on scene object '" + ownerName +
                 "': " + DescribeException(std::move(error)),
             "started by a component on scene object '" + ownerName + "'");
}

}  // namespace

TaskScheduler::TaskScheduler(Runtime& runtime, const FrameClock& clock) : runtime_(runtime), clock_(clock) {}

TaskScheduler::~TaskScheduler() {
  // Frames are destroyed unresumed; a local's destructor may still stop
  // other tasks, which the loop then skips.
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    auto record = tasks_[i];
    record->stopped = true;
    if (!record->running) Finish(*record);
  }
}

TaskHandle TaskScheduler::Start(const Component& owner, std::string ownerName, Task task) {
  auto root = task.Release();
  if (!root) return {};
  auto record = std::make_shared<detail::TaskRecord>();
  record->scheduler = this;
  record->root = root;
  record->leaf = root;
  record->owner = &owner;
  record->ownerName = std::move(ownerName);
  record->order = nextOrder_++;
  root.promise().record = record.get();
  tasks_.push_back(record);
  Resume(record);
  return TaskHandle(record);
}

void TaskScheduler::Stop(detail::TaskRecord& record) {
  if (record.stopped) return;
  record.stopped = true;
  // A task that stops itself is inside resume(); Resume ends it when it
  // next suspends.
  if (!record.running) Finish(record);
}

void TaskScheduler::StopAllOf(const Component& owner) {
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    auto record = tasks_[i];
    if (record->owner == &owner) Stop(*record);
  }
}

std::size_t TaskScheduler::RunningCount() const {
  return static_cast<std::size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [](const auto& record) { return !record->stopped && record->root; }));
}

std::size_t TaskScheduler::RunningCountOf(const Component& owner) const {
  return static_cast<std::size_t>(std::count_if(tasks_.begin(), tasks_.end(), [&owner](const auto& record) {
    return record->owner == &owner && !record->stopped && record->root;
  }));
}

void TaskScheduler::Schedule(const Component& owner, std::string ownerName, std::string name, double seconds,
                             std::function<void()> call) {
  calls_.push_back(DelayedCall{&owner, std::move(ownerName), std::move(name), clock_.Time() + std::max(seconds, 0.0),
                               clock_.FrameCount(), nextOrder_++, std::move(call)});
}

void TaskScheduler::CancelScheduled(const Component& owner, std::string_view name) {
  for (auto& call : calls_) {
    if (call.owner == &owner && call.name == name) call.cancelled = true;
  }
}

void TaskScheduler::CancelAllOf(const Component& owner) {
  for (auto& call : calls_) {
    if (call.owner == &owner) call.cancelled = true;
  }
}

bool TaskScheduler::IsScheduled(const Component& owner, std::string_view name) const {
  return std::any_of(calls_.begin(), calls_.end(), [&](const DelayedCall& call) {
    return !call.cancelled && call.owner == &owner && call.name == name;
  });
}

void TaskScheduler::RunDueCalls() {
  ++stepping_;
  std::vector<std::size_t> due;
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    const auto& call = calls_[i];
    if (!call.cancelled && call.sinceFrame < clock_.FrameCount() && clock_.Time() + kTimeTolerance >= call.dueTime) {
      due.push_back(i);
    }
  }
  std::sort(due.begin(), due.end(), [this](std::size_t a, std::size_t b) {
    if (calls_[a].dueTime != calls_[b].dueTime) return calls_[a].dueTime < calls_[b].dueTime;
    return calls_[a].order < calls_[b].order;
  });
  for (std::size_t index : due) {
    // An earlier call may have cancelled this one; indexes stay valid
    // because nothing is erased while stepping.
    if (calls_[index].cancelled) continue;
    calls_[index].cancelled = true;
    auto call = std::move(calls_[index].call);
    const std::string ownerName = calls_[index].ownerName;
    const std::string name = calls_[index].name;
    Runtime::HookScope scope(runtime_);
    try {
      if (call) call();
    } catch (...) {
      LogTaskFailure(ownerName, "the delayed call '" + name + "'", std::current_exception());
    }
  }
  --stepping_;
  Compact();
}

bool TaskScheduler::IsDue(const detail::TaskRecord& record) const {
  const auto& wait = record.wait;
  if (wait.sinceFrame >= clock_.FrameCount()) return false;
  switch (wait.kind) {
    case detail::TaskWait::Kind::NextFrame:
      return true;
    case detail::TaskWait::Kind::Seconds:
      return clock_.Time() + kTimeTolerance >= wait.resumeAtTime;
    case detail::TaskWait::Kind::Until:
      return !wait.condition || wait.condition();
    case detail::TaskWait::Kind::EndOfFrame:
    case detail::TaskWait::Kind::None:
      return false;
  }
  return false;
}

void TaskScheduler::ResumeWaitingTasks() {
  ++stepping_;
  // Tasks started during this step already ran to their first wait.
  const std::size_t count = tasks_.size();
  for (std::size_t i = 0; i < count; ++i) {
    auto record = tasks_[i];
    if (record->stopped || !record->root || record->running) continue;
    bool due = false;
    {
      Runtime::HookScope scope(runtime_);
      try {
        due = IsDue(*record);
      } catch (...) {
        LogTaskFailure(record->ownerName, "the wait condition of a task", std::current_exception());
        Stop(*record);
        continue;
      }
    }
    if (due && !record->stopped) Resume(record);
  }
  --stepping_;
  Compact();
}

void TaskScheduler::ResumeEndOfFrameTasks() {
  ++stepping_;
  // Only the tasks waiting now: one that waits again from here resumes at
  // the end of the next frame.
  std::vector<std::shared_ptr<detail::TaskRecord>> waiting;
  for (const auto& record : tasks_) {
    if (!record->stopped && record->root && !record->running &&
        record->wait.kind == detail::TaskWait::Kind::EndOfFrame) {
      waiting.push_back(record);
    }
  }
  for (const auto& record : waiting) {
    if (!record->stopped && record->root) Resume(record);
  }
  --stepping_;
  Compact();
}

void TaskScheduler::Resume(const std::shared_ptr<detail::TaskRecord>& record) {
  Runtime::HookScope scope(runtime_);
  record->wait = {};
  record->running = true;
  record->leaf.resume();
  record->running = false;
  if (record->stopped) {
    Finish(*record);
    return;
  }
  if (record->root.done()) {
    if (auto error = record->root.promise().exception) LogTaskFailure(record->ownerName, "a task", error);
    record->stopped = true;
    Finish(*record);
  }
}

void TaskScheduler::Finish(detail::TaskRecord& record) {
  // Clear first: destroying the frames runs the locals' destructors, which
  // may stop this very task again.
  auto root = std::exchange(record.root, nullptr);
  record.leaf = nullptr;
  record.wait = {};
  if (root) root.destroy();
}

void TaskScheduler::Compact() {
  if (stepping_ > 0) return;
  std::erase_if(tasks_, [](const auto& record) { return !record->root && !record->running; });
  std::erase_if(calls_, [](const DelayedCall& call) { return call.cancelled; });
}

}  // namespace engine
