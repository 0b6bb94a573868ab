#include "engine/runtime/scene_object.h"

#include <algorithm>
#include <stdexcept>

#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"

namespace engine {

namespace detail {

void ThrowDestroyed(const Liveness* liveness, const char* what) {
  if (liveness == nullptr) throw std::logic_error(std::string(what) + " handle is empty");
  throw std::logic_error(std::string(what) + " '" + liveness->name + "' was destroyed");
}

}  // namespace detail

SceneObject::SceneObject(Runtime& runtime, std::string name)
    : runtime_(runtime), name_(std::move(name)), liveness_(std::make_shared<detail::Liveness>()) {
  liveness_->name = name_;
}

SceneObject::~SceneObject() = default;

void SceneObject::WhenDestroyed(std::function<void()> action) {
  if (!IsAlive() || !action) return;
  whenDestroyed_.push_back(std::move(action));
}

void SceneObject::SetName(std::string name) {
  name_ = std::move(name);
  liveness_->name = name_;
  for (const auto& component : components_) component->liveness_->name = name_;
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  const bool wasActive = IsActiveInHierarchy();
  activeSelf_ = active;
  const bool nowActive = IsActiveInHierarchy();
  if (destroying_) return;
  // A creation step may destroy this object; nothing here touches it after.
  if (!wasActive && nowActive) {
    runtime_.ActivateSubtree(*this);
  } else if (wasActive && !nowActive) {
    runtime_.DeactivateSubtree(*this);
  }
}

bool SceneObject::IsActiveInHierarchy() const {
  for (const SceneObject* object = this; object != nullptr; object = object->parent_) {
    if (!object->activeSelf_) return false;
  }
  return true;
}

Vector3 SceneObject::WorldScale() const {
  return parent_ == nullptr ? localScale_ : parent_->WorldScale().Scaled(localScale_);
}

Vector3 SceneObject::WorldPosition() const {
  if (parent_ == nullptr) return localPosition_;
  return parent_->WorldPosition() + localPosition_.Scaled(parent_->WorldScale());
}

void SceneObject::SetWorldPosition(Vector3 position) {
  if (parent_ == nullptr) {
    localPosition_ = position;
    return;
  }
  localPosition_ = (position - parent_->WorldPosition()).DividedBy(parent_->WorldScale());
}

bool SceneObject::SetParent(SceneObject* parent, bool keepWorldPosition) {
  if (parent == parent_) return true;
  if (destroying_) return false;
  if (parent != nullptr) {
    if (&parent->runtime_ != &runtime_) {
      Log::Error("cannot move scene object '" + name_ + "' under '" + parent->name_ +
                 "': they belong to different runtimes");
      return false;
    }
    if (!parent->IsAlive()) {
      Log::Error("cannot move scene object '" + name_ + "' under '" + parent->name_ + "': it is being destroyed");
      return false;
    }
    for (const SceneObject* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent_) {
      if (ancestor == this) {
        Log::Error("cannot move scene object '" + name_ + "' under '" + parent->name_ +
                   "': an object cannot be its own ancestor");
        return false;
      }
    }
  }
  const Vector3 world = WorldPosition();
  const bool wasActive = IsActiveInHierarchy();
  auto& oldSiblings = runtime_.SiblingsOf(*this);
  std::erase(oldSiblings, this);
  parent_ = parent;
  runtime_.SiblingsOf(*this).push_back(this);
  if (keepWorldPosition) SetWorldPosition(world);
  const bool nowActive = IsActiveInHierarchy();
  if (!wasActive && nowActive) {
    runtime_.ActivateSubtree(*this);
  } else if (wasActive && !nowActive) {
    runtime_.DeactivateSubtree(*this);
  }
  return true;
}

SceneObject* SceneObject::Child(std::size_t index) const {
  return index < children_.size() ? children_[index] : nullptr;
}

std::size_t SceneObject::SiblingIndex() const {
  const auto& siblings = runtime_.SiblingsOf(*this);
  const auto found = std::find(siblings.begin(), siblings.end(), this);
  return static_cast<std::size_t>(found - siblings.begin());
}

void SceneObject::SetSiblingIndex(std::size_t index) {
  auto& siblings = runtime_.SiblingsOf(*this);
  std::erase(siblings, this);
  index = std::min(index, siblings.size());
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), this);
}

ObjectRef SceneObject::FindChild(std::string_view path) const {
  const SceneObject* current = this;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view step = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (step.empty()) continue;  // "A//B" and a trailing "/" name no extra level
    const SceneObject* next = nullptr;
    for (const SceneObject* child : current->children_) {
      if (child->IsAlive() && child->name_ == step) {
        next = child;
        break;
      }
    }
    if (next == nullptr) return {};
    current = next;
  }
  if (current == this) return {};
  return const_cast<SceneObject*>(current)->Ref();
}

bool SceneObject::Attach(std::unique_ptr<Component> component) {
  if (!IsAlive()) {
    Log::Error("cannot add a component to scene object '" + name_ + "': it is being destroyed");
    return false;
  }
  Component& attached = *component;
  attached.owner_ = this;
  attached.liveness_->name = name_;
  attached.attachedFrame_ = runtime_.Clock().FrameCount();
  components_.push_back(std::move(component));
  if (IsActiveInHierarchy()) runtime_.CreateComponent(attached);
  return true;
}

void SceneObject::Destroy(const ObjectRef& object) {
  if (SceneObject* target = object.Get()) target->runtime_.RequestDestroy(*target);
}

void SceneObject::DestroyNow(const ObjectRef& object) {
  if (SceneObject* target = object.Get()) target->runtime_.DestroyObjectNow(*target);
}

}  // namespace engine
