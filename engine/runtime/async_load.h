#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/runtime/async_operation.h"
#include "engine/runtime/component.h"

namespace engine {

// An asynchronous load of a T: the operation completes on a frame later than
// the one that started it, with the loaded value (or nothing, when the load
// produced none). A task waits with `co_await Until(load.Operation())`.
//
// Copies share one state. Main thread only.
template <class T>
class AsyncLoad {
 public:
  AsyncLoad() : result_(std::make_shared<std::optional<T>>()) {}

  const AsyncOperation& Operation() const { return operation_; }
  bool IsDone() const { return operation_.IsDone(); }
  // The loaded value once done; nothing before, or when the load gave none.
  const std::optional<T>& Result() const { return *result_; }

  void Complete(std::optional<T> value) {
    *result_ = std::move(value);
    operation_.Complete();
  }

 private:
  AsyncOperation operation_;
  std::shared_ptr<std::optional<T>> result_;
};

// Runs `load` in the delayed-call step of the next frame, on behalf of
// `owner`, and completes the returned load with its result. When `owner` is
// destroyed first, `load` never runs and the load never completes.
template <class T>
AsyncLoad<T> LoadOnLaterFrame(Component& owner, std::string name, std::function<std::optional<T>()> load) {
  AsyncLoad<T> pending;
  owner.Schedule(std::move(name), 0.0, [pending, load = std::move(load)]() mutable { pending.Complete(load()); });
  return pending;
}

}  // namespace engine
