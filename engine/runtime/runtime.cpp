#include "engine/runtime/runtime.h"

#include <exception>
#include <utility>

#include "engine/runtime/log.h"
#include "engine/runtime/task_scheduler.h"

namespace engine {
namespace {

// The process's current runtime: the one piece of process-wide state the
// stand-in engine keeps, as a device has exactly one engine.
Runtime* currentRuntime = nullptr;

void CollectSubtree(SceneObject& object, std::vector<SceneObject*>& into) {
  into.push_back(&object);
  for (std::size_t i = 0; i < object.ChildCount(); ++i) CollectSubtree(*object.Child(i), into);
}

}  // namespace

Runtime::HookScope::HookScope(Runtime& runtime) : runtime_(runtime) {
  ++runtime_.hookDepth_;
}

Runtime::HookScope::~HookScope() {
  if (--runtime_.hookDepth_ == 0) runtime_.CollectGarbage();
}

Runtime::Runtime() : tasks_(std::make_unique<TaskScheduler>(*this, clock_)), previous_(currentRuntime) {
  currentRuntime = this;
  Log::SetMainThread();
}

Runtime::~Runtime() {
  tearingDown_ = true;
  {
    HookScope scope(*this);
    pendingScene_.reset();
    // An OnDestroy may create objects; give those their destruction too,
    // but do not let a component that always recreates one hang the exit.
    for (int pass = 0; pass < 8 && !RootObjects().empty(); ++pass) {
      for (const ObjectRef& root : RootObjects()) {
        if (SceneObject* object = root.Get()) DestroyObjectNow(*object);
      }
    }
  }
  tasks_.reset();
  roots_.clear();
  objects_.clear();
  if (currentRuntime == this) currentRuntime = previous_;
}

Runtime* Runtime::Current() {
  return currentRuntime;
}

SceneObject* Runtime::NewObject(std::string name, SceneObject* parent, bool active) {
  if (parent != nullptr && (!parent->IsAlive() || &parent->runtime_ != this)) {
    Log::Error("cannot create scene object '" + name + "' under '" + parent->Name() +
               "': the parent is being destroyed or belongs to another runtime");
    return nullptr;
  }
  auto object = std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name)));
  SceneObject* created = object.get();
  created->activeSelf_ = active;
  created->creationOrder_ = nextCreationOrder_++;
  created->parent_ = parent;
  SiblingsOf(*created).push_back(created);
  objects_.push_back(std::move(object));
  return created;
}

ObjectRef Runtime::CreateObject(std::string name, SceneObject* parent) {
  SceneObject* created = NewObject(std::move(name), parent, true);
  return created == nullptr ? ObjectRef{} : created->Ref();
}

SceneObject* Runtime::CloneInto(const SceneObject& original, SceneObject* parent) {
  // Built inactive, so no creation step runs before the whole copy exists.
  SceneObject* copy = NewObject(original.name_, parent, false);
  if (copy == nullptr) return nullptr;
  copy->layer_ = original.layer_;
  copy->localPosition_ = original.localPosition_;
  copy->localScale_ = original.localScale_;
  for (std::size_t i = 0; i < original.components_.size(); ++i) {
    const Component& component = *original.components_[i];
    if (!component.IsAlive() || component.destroying_) continue;
    if (auto cloned = component.Clone()) copy->Attach(std::move(cloned));
  }
  for (std::size_t i = 0; i < original.children_.size(); ++i) {
    const SceneObject* child = original.children_[i];
    if (!child->IsAlive()) continue;
    if (SceneObject* childCopy = CloneInto(*child, copy)) childCopy->activeSelf_ = child->activeSelf_;
  }
  return copy;
}

ObjectRef Runtime::Clone(const SceneObject& original, SceneObject* parent) {
  HookScope scope(*this);
  SceneObject* copy = CloneInto(original, parent);
  if (copy == nullptr) return {};
  ObjectRef ref = copy->Ref();
  copy->SetActive(original.activeSelf_);
  return ref;
}

std::vector<SceneObject*>& Runtime::SiblingsOf(const SceneObject& object) {
  return object.parent_ == nullptr ? roots_ : object.parent_->children_;
}

ObjectRef Runtime::Find(std::string_view name) const {
  if (name.find('/') != std::string_view::npos) {
    if (name.front() == '/') name.remove_prefix(1);
    const auto slash = name.find('/');
    const std::string_view rootName = name.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    for (SceneObject* root : roots_) {
      if (!root->IsAlive() || !root->IsActive() || root->Name() != rootName) continue;
      if (rest.empty()) return root->Ref();
      ObjectRef found = root->FindChild(rest);
      if (found && found->IsActiveInHierarchy()) return found;
    }
    return {};
  }
  for (const auto& object : objects_) {
    if (object->IsAlive() && object->Name() == name && object->IsActiveInHierarchy()) return object->Ref();
  }
  return {};
}

std::vector<ObjectRef> Runtime::RootObjects() const {
  std::vector<ObjectRef> result;
  for (SceneObject* root : roots_) {
    if (root->IsAlive()) result.push_back(root->Ref());
  }
  return result;
}

std::size_t Runtime::ObjectCount() const {
  std::size_t count = 0;
  for (const auto& object : objects_) count += object->IsAlive() ? 1 : 0;
  return count;
}

void Runtime::LogHookException(std::string_view what, const SceneObject* owner) {
  std::string message = "exception in " + std::string(what);
  if (owner != nullptr) message += " of a component on scene object '" + owner->Name() + "'";
  std::string reason;
  try {
    throw;
  } catch (const std::exception& exception) {
    reason = exception.what();
  } catch (...) {
    reason = "an exception that is not a std::exception";
  }
  Log::Write(LogType::Exception, message + ": " + reason);
}

template <typename Call>
void Runtime::Guarded(std::string_view what, const SceneObject* owner, Call&& call) {
  HookScope scope(*this);
  try {
    call();
  } catch (...) {
    LogHookException(what, owner);
  }
}

void Runtime::CreateComponent(Component& component) {
  if (component.created_ || component.destroying_) return;
  component.created_ = true;
  Guarded("OnCreate", component.owner_, [&component] { component.OnCreate(); });
}

void Runtime::ActivateSubtree(SceneObject& object) {
  HookScope scope(*this);
  // Creation steps may change the tree; walk a snapshot and re-check each
  // object before touching it.
  std::vector<SceneObject*> subtree;
  CollectSubtree(object, subtree);
  std::vector<ObjectRef> refs;
  for (SceneObject* member : subtree) refs.push_back(member->Ref());
  for (const ObjectRef& ref : refs) {
    SceneObject* member = ref.Get();
    if (member == nullptr || !member->IsAlive() || !member->IsActiveInHierarchy()) continue;
    for (std::size_t i = 0; i < member->components_.size(); ++i) {
      Component* component = member->components_[i].get();
      if (component->IsAlive() && !component->created_) CreateComponent(*component);
      if (!member->IsActiveInHierarchy()) break;
    }
  }
}

void Runtime::DeactivateSubtree(SceneObject& object) {
  HookScope scope(*this);
  std::vector<SceneObject*> subtree;
  CollectSubtree(object, subtree);
  for (SceneObject* member : subtree) {
    for (const auto& component : member->components_) tasks_->StopAllOf(*component);
  }
}

void Runtime::DestroyComponentNow(Component& component) {
  if (component.destroying_ || !component.IsAlive()) return;
  HookScope scope(*this);
  component.destroying_ = true;
  if (component.created_) Guarded("OnDestroy", component.owner_, [&component] { component.OnDestroy(); });
  tasks_->StopAllOf(component);
  tasks_->CancelAllOf(component);
  component.liveness_->alive = false;
  garbage_ = true;
}

void Runtime::DestroyObjectNow(SceneObject& object) {
  if (!object.IsAlive()) return;
  HookScope scope(*this);
  std::vector<SceneObject*> subtree;
  CollectSubtree(object, subtree);
  for (SceneObject* member : subtree) member->destroying_ = true;
  for (SceneObject* member : subtree) {
    // By index: an OnDestroy may still add components, which are then
    // destroyed in turn.
    for (std::size_t i = 0; i < member->components_.size(); ++i) DestroyComponentNow(*member->components_[i]);
  }
  std::erase(SiblingsOf(object), &object);
  for (SceneObject* member : subtree) member->liveness_->alive = false;
  garbage_ = true;
  for (SceneObject* member : subtree) {
    const std::string what = "a WhenDestroyed action of scene object '" + member->Name() + "'";
    for (auto& action : std::exchange(member->whenDestroyed_, {})) Guarded(what, nullptr, action);
  }
}

void Runtime::RequestDestroy(SceneObject& object) {
  if (!object.IsAlive() || object.destroyRequested_) return;
  object.destroyRequested_ = true;
  pendingObjectDestroys_.push_back(object.Ref());
}

void Runtime::RequestDestroy(Component& component) {
  if (!component.IsAlive() || component.destroying_ || component.destroyRequested_) return;
  component.destroyRequested_ = true;
  pendingComponentDestroys_.push_back(component.Self());
}

void Runtime::CollectGarbage() {
  if (!garbage_) return;
  // Destructors of components are user code; keep any destroys they cause
  // inside one more scope so this does not recurse.
  ++hookDepth_;
  while (garbage_) {
    garbage_ = false;
    std::vector<std::unique_ptr<Component>> deadComponents;
    for (const auto& object : objects_) {
      auto& components = object->components_;
      for (auto& component : components) {
        if (!component->IsAlive()) deadComponents.push_back(std::move(component));
      }
      std::erase(components, nullptr);
    }
    // Components go first, while every object they might point at still exists.
    deadComponents.clear();
    std::vector<std::unique_ptr<SceneObject>> deadObjects;
    for (auto& object : objects_) {
      if (!object->liveness_->alive) deadObjects.push_back(std::move(object));
    }
    std::erase(objects_, nullptr);
    deadObjects.clear();
  }
  --hookDepth_;
}

void Runtime::RunDeferredDestroys() {
  while (!pendingObjectDestroys_.empty() || !pendingComponentDestroys_.empty()) {
    auto components = std::exchange(pendingComponentDestroys_, {});
    for (const auto& ref : components) {
      if (Component* component = ref.Get()) DestroyComponentNow(*component);
    }
    auto objects = std::exchange(pendingObjectDestroys_, {});
    for (const auto& ref : objects) {
      if (SceneObject* object = ref.Get()) DestroyObjectNow(*object);
    }
  }
}

void Runtime::RegisterScene(std::string name, std::function<void(Runtime&)> build) {
  scenes_[std::move(name)] = std::move(build);
}

bool Runtime::HasScene(std::string_view name) const {
  return scenes_.find(name) != scenes_.end();
}

bool Runtime::LoadScene(std::string_view name) {
  if (!HasScene(name)) {
    Log::Error("cannot load scene '" + std::string(name) + "': no scene is registered under that name");
    return false;
  }
  pendingScene_ = std::string(name);
  return true;
}

void Runtime::RunPendingSceneLoad() {
  if (!pendingScene_) return;
  const std::string name = std::exchange(pendingScene_, std::nullopt).value();
  const auto found = scenes_.find(name);
  if (found == scenes_.end()) return;
  auto build = found->second;  // the builder may register scenes itself
  const auto roots = RootObjects();
  for (const ObjectRef& root : roots) {
    if (SceneObject* object = root.Get(); object != nullptr && !object->keepAlive_) DestroyObjectNow(*object);
  }
  activeScene_ = name;
  Guarded("the builder of scene '" + name + "'", nullptr, [&] {
    if (build) build(*this);
  });
}

template <typename Hook>
void Runtime::ForEachComponent(ComponentWalk walk, Hook&& hook) {
  // By index with a fixed count: objects made during the walk are new, and
  // nothing is erased before the outermost hook scope ends.
  const std::size_t count = objects_.size();
  for (std::size_t i = 0; i < count; ++i) {
    SceneObject* object = objects_[i].get();
    for (std::size_t c = 0; c < object->components_.size(); ++c) {
      if (walk == ComponentWalk::Running && (!object->IsAlive() || !object->IsActiveInHierarchy())) break;
      Component* component = object->components_[c].get();
      if (!component->IsAlive() || component->destroying_ || !component->created_) continue;
      if (walk == ComponentWalk::Running && !component->enabled_) continue;
      hook(*component);
    }
  }
}

template <typename Hook>
void Runtime::ForEachRunningComponent(Hook&& hook) {
  ForEachComponent(ComponentWalk::Running, std::forward<Hook>(hook));
}

void Runtime::RunFrame(double deltaSeconds) {
  HookScope frame(*this);
  clock_.Advance(deltaSeconds);
  const auto frameNumber = clock_.FrameCount();

  ForEachRunningComponent([&](Component& component) {
    if (component.firstRunDone_ || component.attachedFrame_ >= frameNumber) return;
    component.firstRunDone_ = true;
    Guarded("OnFirstRun", component.owner_, [&component] { component.OnFirstRun(); });
  });
  DeliverPostedMessages();
  for (const auto& [what, update] : facilityUpdates_) Guarded(what, nullptr, update);
  ForEachRunningComponent([&](Component& component) {
    if (!component.firstRunDone_) return;
    Guarded("OnUpdate", component.owner_, [&component] { component.OnUpdate(); });
  });
  tasks_->RunDueCalls();
  tasks_->ResumeWaitingTasks();
  ForEachRunningComponent([&](Component& component) {
    if (!component.firstRunDone_) return;
    Guarded("OnLateUpdate", component.owner_, [&component] { component.OnLateUpdate(); });
  });
  tasks_->ResumeEndOfFrameTasks();
  RunDeferredDestroys();
  RunPendingSceneLoad();
  RunDeferredDestroys();
  Log::DeliverPending();
}

void Runtime::AddFacilityUpdate(std::string what, std::function<void()> update) {
  facilityUpdates_.emplace_back(std::move(what), std::move(update));
}

void Runtime::SendPause(bool paused) {
  HookScope scope(*this);
  ForEachComponent(ComponentWalk::Created, [&](Component& component) {
    Guarded("OnPause", component.owner_, [&component, paused] { component.OnPause(paused); });
  });
}

void Runtime::SendQuit() {
  HookScope scope(*this);
  ForEachComponent(ComponentWalk::Created, [&](Component& component) {
    Guarded("OnQuit", component.owner_, [&component] { component.OnQuit(); });
  });
}

bool Runtime::SendMessage(std::string_view objectName, std::string_view method, const std::string& argument) {
  HookScope scope(*this);
  const ObjectRef target = Find(objectName);
  if (!target) {
    Log::Warning("cannot deliver '" + std::string(method) + "': no active scene object named '" +
                 std::string(objectName) + "'");
    return false;
  }
  bool handled = false;
  for (std::size_t c = 0; c < target->components_.size(); ++c) {
    Component* component = target->components_[c].get();
    if (!component->IsAlive() || component->destroying_) continue;
    Guarded("the message handler '" + std::string(method) + "'", target.Get(),
            [&] { handled = component->HandleMessage(method, argument) || handled; });
    if (!target) break;
  }
  if (!handled) {
    Log::Warning("cannot deliver '" + std::string(method) + "': no component on scene object '" +
                 std::string(objectName) + "' handles it");
  }
  return handled;
}

bool Runtime::SendMessage(SceneObject& target, std::string_view method, const ObjectRef& object) {
  HookScope scope(*this);
  const ObjectRef alive = target.Ref();
  bool handled = false;
  for (std::size_t c = 0; c < target.components_.size(); ++c) {
    Component* component = target.components_[c].get();
    if (!component->IsAlive() || component->destroying_) continue;
    Guarded("the message handler '" + std::string(method) + "'", &target,
            [&] { handled = component->HandleMessage(method, object) || handled; });
    if (!alive || !target.IsAlive()) break;
  }
  return handled;
}

void Runtime::PostMessage(std::string objectName, std::string method, std::string argument) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back({std::move(objectName), std::move(method), std::move(argument)});
}

void Runtime::DeliverPostedMessages() {
  std::vector<PostedMessage> posted;
  {
    std::lock_guard lock(postedMutex_);
    posted.swap(posted_);
  }
  for (const auto& message : posted) SendMessage(message.objectName, message.method, message.argument);
}

}  // namespace engine
