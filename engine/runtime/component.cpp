#include "engine/runtime/component.h"

#include <stdexcept>

#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/scene_object.h"
#include "engine/runtime/task_scheduler.h"

namespace engine {

Component::Component(const Component& other) : enabled_(other.enabled_) {}

Component::~Component() = default;

SceneObject& Component::Owner() const {
  if (owner_ == nullptr) {
    throw std::logic_error("Owner() called on a component that is not attached yet; use it from OnCreate on");
  }
  return *owner_;
}

Runtime& Component::OwnerRuntime() const {
  return Owner().OwnerRuntime();
}

bool Component::IsActiveAndEnabled() const {
  return enabled_ && owner_ != nullptr && owner_->IsActiveInHierarchy();
}

void Component::Destroy() {
  if (owner_ == nullptr) return;
  owner_->runtime_.RequestDestroy(*this);
}

TaskHandle Component::StartTask(Task task) {
  if (owner_ == nullptr || !liveness_->alive || destroying_) {
    Log::Error("cannot start a task: the component is not attached or is being destroyed");
    return {};
  }
  if (!owner_->IsActiveInHierarchy()) {
    Log::Error("cannot start a task: scene object '" + owner_->Name() + "' is inactive");
    return {};
  }
  return owner_->runtime_.Tasks().Start(*this, owner_->Name(), std::move(task));
}

void Component::StopAllTasks() {
  if (owner_ != nullptr) owner_->runtime_.Tasks().StopAllOf(*this);
}

void Component::Schedule(std::string name, double seconds, std::function<void()> call) {
  if (owner_ == nullptr || !liveness_->alive || destroying_) {
    Log::Error("cannot schedule '" + name + "': the component is not attached or is being destroyed");
    return;
  }
  owner_->runtime_.Tasks().Schedule(*this, owner_->Name(), std::move(name), seconds, std::move(call));
}

void Component::CancelScheduled(std::string_view name) {
  if (owner_ != nullptr) owner_->runtime_.Tasks().CancelScheduled(*this, name);
}

bool Component::IsScheduled(std::string_view name) const {
  return owner_ != nullptr && owner_->runtime_.Tasks().IsScheduled(*this, name);
}

namespace {

template <class Handler>
void RegisterIn(std::vector<std::pair<std::string, Handler>>& handlers, std::string method, Handler handler) {
  for (auto& [registered, existing] : handlers) {
    if (registered == method) {
      existing = std::move(handler);
      return;
    }
  }
  handlers.emplace_back(std::move(method), std::move(handler));
}

template <class Handler, class Argument>
bool HandleIn(const std::vector<std::pair<std::string, Handler>>& handlers, std::string_view method,
              const Argument& argument) {
  for (const auto& [registered, handler] : handlers) {
    if (registered == method && handler) {
      // A copy, so a handler that re-registers itself does not free the
      // function it is running in.
      auto call = handler;
      call(argument);
      return true;
    }
  }
  return false;
}

}  // namespace

void Component::RegisterMessageHandler(std::string method, MessageHandler handler) {
  RegisterIn(messageHandlers_, std::move(method), std::move(handler));
}

bool Component::HandleMessage(std::string_view method, const std::string& argument) {
  return HandleIn(messageHandlers_, method, argument);
}

void Component::RegisterMessageHandler(std::string method, ObjectMessageHandler handler) {
  RegisterIn(objectMessageHandlers_, std::move(method), std::move(handler));
}

bool Component::HandleMessage(std::string_view method, const ObjectRef& object) {
  return HandleIn(objectMessageHandlers_, method, object);
}

}  // namespace engine
