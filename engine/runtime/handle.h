#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace engine {

class SceneObject;
class Component;

namespace detail {

// Shared between a scene object (or component) and every handle to it. The
// runtime clears `alive` when the thing is destroyed; the block itself lives
// on as long as any handle does, so a handle can always ask without touching
// the freed object. `name` keeps the owner's name for the error text.
struct Liveness {
  bool alive = true;
  std::string name;
};

[[noreturn]] void ThrowDestroyed(const Liveness* liveness, const char* what);

}  // namespace detail

// A weak handle to a scene object. Copyable and cheap; it never keeps the
// object alive and never dereferences it after destruction: a handle to a
// destroyed object reads as false, `Get()` gives nullptr and `operator->`
// throws std::logic_error("scene object 'X' was destroyed").
//
// Threads: main thread only, like the objects themselves.
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(std::shared_ptr<const detail::Liveness> liveness, SceneObject* object)
      : liveness_(std::move(liveness)), object_(object) {}

  bool IsAlive() const { return liveness_ && liveness_->alive; }
  explicit operator bool() const { return IsAlive(); }

  SceneObject* Get() const { return IsAlive() ? object_ : nullptr; }
  SceneObject* operator->() const { return &Checked(); }
  SceneObject& operator*() const { return Checked(); }

  // Two handles are equal when they were made for the same object, alive or not.
  friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.liveness_ == b.liveness_; }

 private:
  SceneObject& Checked() const {
    if (!IsAlive()) detail::ThrowDestroyed(liveness_.get(), "scene object");
    return *object_;
  }

  std::shared_ptr<const detail::Liveness> liveness_;
  SceneObject* object_ = nullptr;
};

// A weak handle to a component of kind T, with the same rules as ObjectRef.
// The error names the component's scene object:
// "component of scene object 'X' was destroyed".
template <typename T>
class ComponentRef {
 public:
  ComponentRef() = default;
  ComponentRef(std::shared_ptr<const detail::Liveness> liveness, T* component)
      : liveness_(std::move(liveness)), component_(component) {}

  // A handle to a derived kind converts to a handle to its base.
  template <typename U>
  requires std::is_convertible_v<U*, T*> ComponentRef(const ComponentRef<U>& other)
      : liveness_(other.liveness_), component_(other.component_) {}

  bool IsAlive() const { return liveness_ && liveness_->alive; }
  explicit operator bool() const { return IsAlive(); }

  T* Get() const { return IsAlive() ? component_ : nullptr; }
  T* operator->() const { return &Checked(); }
  T& operator*() const { return Checked(); }

  // Equal when made for the same component, alive or not.
  template <typename U>
  bool operator==(const ComponentRef<U>& other) const {
    return liveness_ == other.liveness_;
  }

 private:
  template <typename U>
  friend class ComponentRef;

  T& Checked() const {
    if (!IsAlive()) detail::ThrowDestroyed(liveness_.get(), "component of scene object");
    return *component_;
  }

  std::shared_ptr<const detail::Liveness> liveness_;
  T* component_ = nullptr;
};

}  // namespace engine
