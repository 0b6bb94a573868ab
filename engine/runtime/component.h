#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runtime/handle.h"
#include "engine/runtime/task.h"

namespace engine {

class SceneObject;
class Runtime;

// Behaviour attached to a scene object. Derive from it and override the hooks
// you need; the runtime calls them on the main thread:
//
//   OnCreate      once, when attached to an object active in the hierarchy,
//                 or when the object first becomes active; even if disabled.
//   OnFirstRun    once, at the start of the first frame in which the
//                 component is enabled and its object active, before any
//                 OnUpdate. A component added during a frame first runs in
//                 the next frame.
//   OnUpdate      every frame while enabled and active.
//   OnLateUpdate  every frame while enabled and active, after all OnUpdate
//                 calls and task resumes.
//   OnPause       when the app is paused (true) or resumed (false).
//   OnQuit        when the app quits.
//   OnDestroy     once, when the component or its object is destroyed, if
//                 OnCreate ran. The component's handles read as gone after.
//
// Exceptions leaving a hook are written to the log as Exception entries; the
// frame goes on. The constructor runs before the component is attached, so
// `Owner()` is only usable from OnCreate on.
//
// Ownership: the scene object owns its components; others hold a
// ComponentRef. The runtime may free a destroyed component only after the
// hook that destroyed it returns, so `this` stays valid to the end of a hook.
class Component {
 public:
  using MessageHandler = std::function<void(const std::string&)>;

  Component() = default;
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  SceneObject& Owner() const;
  Runtime& OwnerRuntime() const;
  ComponentRef<Component> Self() const { return {liveness_, const_cast<Component*>(this)}; }
  // This component's handle as its kind T; an empty handle when it is no T.
  template <typename T>
  ComponentRef<T> SelfAs() const {
    T* as = dynamic_cast<T*>(const_cast<Component*>(this));
    return as == nullptr ? ComponentRef<T>{} : ComponentRef<T>(liveness_, as);
  }
  bool IsAlive() const { return liveness_->alive; }

  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // Enabled and on an object active in the hierarchy.
  bool IsActiveAndEnabled() const;
  // Whether OnFirstRun has run (from the start of that frame's first-run step).
  bool FirstRunDone() const { return firstRunDone_; }

  // Destroys this component at the end of the frame.
  void Destroy();

  // Starts `task` at once, running it to its first wait. The task is owned by
  // this component and is ended (without resuming) when the component is
  // destroyed or its object deactivated. Starting a task on an inactive
  // object logs an error and returns a handle that reads as not running.
  TaskHandle StartTask(Task task);
  void StopAllTasks();

  // Calls `call` once, `seconds` of game time from now, in the task step of
  // a later frame. Several calls may share a name. Cancelled when the
  // component is destroyed; not paused while the object is inactive.
  void Schedule(std::string name, double seconds, std::function<void()> call);
  // Cancels every pending call of this component with that name.
  void CancelScheduled(std::string_view name);
  bool IsScheduled(std::string_view name) const;

  // Handlers for `Runtime::SendMessage(objectName, method, argument)`, the
  // way the platform side calls into named components. A later registration
  // under the same method replaces the earlier one.
  void RegisterMessageHandler(std::string method, MessageHandler handler);
  // Calls the handler for `method`; false when there is none.
  bool HandleMessage(std::string_view method, const std::string& argument);

  // Handlers for messages that carry a scene object,
  // `Runtime::SendMessage(target, method, object)`: the way components on
  // one object call into the components of another by name, such as the UI
  // toolkit telling the clicked object's components "OnClick". The same
  // replacing rule.
  using ObjectMessageHandler = std::function<void(const ObjectRef& object)>;
  void RegisterMessageHandler(std::string method, ObjectMessageHandler handler);
  bool HandleMessage(std::string_view method, const ObjectRef& object);

  // A copy of this component for a cloned scene object, or nullptr (the
  // default) when this kind is not copied. Use CopyableComponent to get one.
  virtual std::unique_ptr<Component> Clone() const { return nullptr; }

  virtual void OnCreate() {}
  virtual void OnFirstRun() {}
  virtual void OnUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnPause(bool /*paused*/) {}
  virtual void OnQuit() {}
  virtual void OnDestroy() {}

 protected:
  // A copy gets its own, fresh lifecycle: only derived data is copied.
  Component(const Component& other);

 private:
  friend class SceneObject;
  friend class Runtime;

  SceneObject* owner_ = nullptr;
  std::shared_ptr<detail::Liveness> liveness_ = std::make_shared<detail::Liveness>();
  std::vector<std::pair<std::string, MessageHandler>> messageHandlers_;
  std::vector<std::pair<std::string, ObjectMessageHandler>> objectMessageHandlers_;
  bool enabled_ = true;
  bool created_ = false;
  bool firstRunDone_ = false;
  bool destroying_ = false;
  bool destroyRequested_ = false;
  // The frame in which the component was attached; it first runs in a later one.
  std::int64_t attachedFrame_ = 0;
};

// Gives a component kind a `Clone()` made by its copy constructor.
template <typename Derived>
class CopyableComponent : public Component {
 public:
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

}  // namespace engine
