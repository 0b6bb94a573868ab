#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/runtime/math.h"

namespace engine {

class Runtime;

// A named node of the scene: an active flag, a layer, a transform (local
// position and scale under its parent, no rotation) and its components.
//
// Ownership: the Runtime owns every scene object; create them with
// `Runtime::CreateObject` and hold them through ObjectRef. The parent does
// not own its children in memory, but destroying a parent destroys them.
// Pointers returned here (`Parent()`, `Child(i)`) are non-owning and valid
// until the object is destroyed; keep an ObjectRef across frames.
//
// Threads: main thread only.
class SceneObject {
 public:
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;
  ~SceneObject();

  const std::string& Name() const { return name_; }
  void SetName(std::string name);
  ObjectRef Ref() { return {liveness_, this}; }
  Runtime& OwnerRuntime() const { return runtime_; }
  // False from the moment its destruction begins.
  bool IsAlive() const { return liveness_->alive && !destroying_; }

  // Activating an object (whose ancestors are active) runs the creation step
  // of its components and its active descendants' components that have not
  // had it. Deactivating it ends the tasks of the components below it.
  void SetActive(bool active);
  bool IsActive() const { return activeSelf_; }
  bool IsActiveInHierarchy() const;

  int Layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  Vector3 LocalPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 position) { localPosition_ = position; }
  Vector3 LocalScale() const { return localScale_; }
  void SetLocalScale(Vector3 scale) { localScale_ = scale; }
  // The parent's world position plus the local position scaled by the
  // parent's world scale.
  Vector3 WorldPosition() const;
  void SetWorldPosition(Vector3 position);
  Vector3 WorldScale() const;

  SceneObject* Parent() const { return parent_; }
  // Moves this object to the end of `parent`'s children (nullptr: to the
  // roots). With `keepWorldPosition` the local position is recomputed so the
  // object stays where it is. Refuses, with a log error, to make an object
  // its own ancestor or to cross runtimes; returns whether it moved.
  bool SetParent(SceneObject* parent, bool keepWorldPosition = false);
  std::size_t ChildCount() const { return children_.size(); }
  // nullptr when `index` is out of range.
  SceneObject* Child(std::size_t index) const;
  std::size_t SiblingIndex() const;
  // Moves this object among its siblings; indexes past the end move it last.
  void SetSiblingIndex(std::size_t index);
  // The descendant at a relative path such as "Panel/ProgressBarBG/Bar",
  // matching names child by child, first in sibling order, active or not.
  // An empty handle when any step is missing.
  ObjectRef FindChild(std::string_view path) const;

  // Keeps this object (and everything under it) when a scene is loaded. Only
  // root objects are kept; a kept child goes with its parent.
  void KeepAliveAcrossLoads() { keepAlive_ = true; }
  bool IsKeptAliveAcrossLoads() const { return keepAlive_; }

  // Attaches a new T built from `args`. Its creation step runs at once when
  // this object is active in the hierarchy, otherwise when it first becomes
  // active. Adding to an object being destroyed returns an empty handle.
  template <typename T, typename... Args>
  ComponentRef<T> AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent<T> needs T derived from engine::Component");
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    // Taken first: a creation step may destroy the new component at once.
    ComponentRef<T> ref(component->liveness_, component.get());
    if (!Attach(std::move(component))) return {};
    return ref;
  }

  // The first live component of kind T (or derived from it), in the order
  // they were added; an empty handle when there is none.
  template <typename T>
  ComponentRef<T> GetComponent() const {
    static_assert(std::is_base_of_v<Component, T>, "GetComponent<T> needs T derived from engine::Component");
    for (const auto& component : components_) {
      if (!component->IsAlive() || component->destroying_) continue;
      if (auto* match = dynamic_cast<T*>(component.get())) return {match->liveness_, match};
    }
    return {};
  }
  // Every live component of kind T, in the order they were added.
  template <typename T>
  std::vector<ComponentRef<T>> GetComponents() const {
    std::vector<ComponentRef<T>> result;
    for (const auto& component : components_) {
      if (!component->IsAlive() || component->destroying_) continue;
      if (auto* match = dynamic_cast<T*>(component.get())) result.push_back({match->liveness_, match});
    }
    return result;
  }
  std::size_t ComponentCount() const { return components_.size(); }

  // Runs `action` once, on the main thread, when this object's destruction
  // has run the OnDestroy of every component on it and below it; the object
  // already reads as gone. Actions run in the order they were added, the
  // object's own before its descendants'. Nothing cancels an action; one
  // added to an object that is being destroyed is dropped. An exception from
  // an action is logged and the next one runs.
  void WhenDestroyed(std::function<void()> action);

  // Destroys the object and its descendants at the end of the frame.
  static void Destroy(const ObjectRef& object);
  // Destroys it at once: OnDestroy runs, handles read as gone and it leaves
  // its parent and every lookup before this returns.
  static void DestroyNow(const ObjectRef& object);

 private:
  friend class Runtime;
  friend class Component;

  SceneObject(Runtime& runtime, std::string name);
  bool Attach(std::unique_ptr<Component> component);

  Runtime& runtime_;
  std::string name_;
  std::shared_ptr<detail::Liveness> liveness_;
  SceneObject* parent_ = nullptr;
  std::vector<SceneObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<std::function<void()>> whenDestroyed_;
  Vector3 localPosition_ = Vector3::Zero();
  Vector3 localScale_ = Vector3::One();
  int layer_ = 0;
  bool activeSelf_ = true;
  bool keepAlive_ = false;
  bool destroying_ = false;
  bool destroyRequested_ = false;
  std::uint64_t creationOrder_ = 0;
};

}  // namespace engine
