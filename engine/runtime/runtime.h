#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runtime/clock.h"
#include "engine/runtime/handle.h"
#include "engine/runtime/scene_object.h"

namespace engine {

class TaskScheduler;

// The stand-in game engine: owns every scene object, the frame clock, the
// scene registry, the tasks and the delayed calls, and runs the frame loop.
//
// One Runtime is "current" per process, so that code can find objects by name
// the way it would on a device: the constructor makes the new runtime
// current (and records the thread as the log's main thread), the destructor
// restores whichever was current before. Tests make a fresh Runtime each.
//
// Threads: every member is main-thread only. Work on other threads hands its
// results over through its own queue, drained from a component's OnUpdate.
//
// Reentrancy: hooks may create, destroy and load freely. Objects and
// components destroyed while a hook runs are freed only after the outermost
// hook returns, so no hook's `this` dangles.
class Runtime {
 public:
  Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Destroys every remaining object (their OnDestroy run) and ends all tasks.
  ~Runtime();

  // The current runtime, or nullptr when none exists.
  static Runtime* Current();

  FrameClock& Clock() { return clock_; }
  const FrameClock& Clock() const { return clock_; }

  // A new active object at the end of `parent`'s children (or of the roots).
  ObjectRef CreateObject(std::string name, SceneObject* parent = nullptr);
  // A copy of `original` and its subtree: name, active flag, layer,
  // transform and the components that can be copied (Component::Clone).
  // The copy goes under `parent` (or the roots); creation steps of its
  // components run as for new ones.
  ObjectRef Clone(const SceneObject& original, SceneObject* parent = nullptr);

  // The first object, in creation order, that is active in the hierarchy and
  // carries `name`. A name with "/" is a path from a root object
  // ("Canvas/Panel/Bar"), matched like SceneObject::FindChild.
  ObjectRef Find(std::string_view name) const;
  // The first live component of kind T on an active object, in creation order.
  template <typename T>
  ComponentRef<T> FindComponent() const {
    for (const auto& object : objects_) {
      if (!object->IsAlive() || !object->IsActiveInHierarchy()) continue;
      if (auto found = object->GetComponent<T>()) return found;
    }
    return {};
  }
  // The live root objects in creation order.
  std::vector<ObjectRef> RootObjects() const;
  std::size_t ObjectCount() const;

  void Destroy(const ObjectRef& object) { SceneObject::Destroy(object); }
  void DestroyNow(const ObjectRef& object) { SceneObject::DestroyNow(object); }

  // One frame, in this order: advance the clock; the first run of
  // components attached before this frame that have not run yet; messages
  // posted from other threads; the facilities' updates; update; delayed calls that are due; tasks
  // waiting on frames, seconds and conditions; late update; tasks waiting
  // for the end of the frame; deferred destroys; the pending scene load and
  // the destroys it causes; Log::DeliverPending().
  void RunFrame(double deltaSeconds);

  // Reach every live, created component, in object creation order.
  void SendPause(bool paused);
  void SendQuit();
  // Like SendMessage, but callable from any thread: the call is queued and
  // delivered on the main thread in the next frame, before update.
  void PostMessage(std::string objectName, std::string method, std::string argument);
  // Calls the handler for `method` on every component of the first active
  // object named `objectName`. Returns whether any handler ran; logs a
  // warning naming the object or method when none did.
  bool SendMessage(std::string_view objectName, std::string_view method, const std::string& argument);
  // Calls the handler for `method` that takes a scene object, with
  // `object`, on every component of `target`, in the order they were added.
  // Returns whether any handler ran; logs nothing, since an object without
  // such a handler is the usual case (most clicked objects have none). An
  // exception from a handler is logged and the next component's runs.
  bool SendMessage(SceneObject& target, std::string_view method, const ObjectRef& object);

  // A quit request, as an app's "quit" call makes: the real-time driver sends
  // quit to the components and stops at the end of the frame.
  // Callable from any thread.
  void RequestQuit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }

  // Scenes: a builder per name that creates the scene's objects.
  void RegisterScene(std::string name, std::function<void(Runtime&)> build);
  bool HasScene(std::string_view name) const;
  // Loads the scene at the end of the current frame (or of the next frame
  // when called between frames): every root object not kept alive is
  // destroyed (OnDestroy runs), then the builder runs. The last request in a
  // frame wins. An unknown name logs an error, changes nothing and returns
  // false.
  bool LoadScene(std::string_view name);
  // The name of the scene last loaded, empty before the first load.
  const std::string& ActiveSceneName() const { return activeScene_; }

  TaskScheduler& Tasks() { return *tasks_; }

  // The once-a-frame work of a process-wide facility that its owner keeps
  // for longer than this runtime (the HTTP client handing over its results):
  // run in every frame after the posted messages and before any component's
  // OnUpdate, in the order added, for the rest of the runtime's life, so
  // components see the facility's news of a frame in that same frame. An
  // exception from it is logged as an Exception naming `what` and the frame
  // goes on. Whatever `update` touches must outlive the runtime.
  void AddFacilityUpdate(std::string what, std::function<void()> update);

 private:
  friend class SceneObject;
  friend class Component;
  friend class TaskScheduler;

  // Marks a call into component code; garbage is freed when the outermost
  // scope ends.
  class HookScope {
   public:
    explicit HookScope(Runtime& runtime);
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
    ~HookScope();

   private:
    Runtime& runtime_;
  };

  struct PostedMessage {
    std::string objectName;
    std::string method;
    std::string argument;
  };

  void DestroyObjectNow(SceneObject& object);
  void DestroyComponentNow(Component& component);
  void RequestDestroy(SceneObject& object);
  void RequestDestroy(Component& component);
  void ActivateSubtree(SceneObject& object);
  void DeactivateSubtree(SceneObject& object);
  void CreateComponent(Component& component);
  void CollectGarbage();
  void DeliverPostedMessages();
  SceneObject* NewObject(std::string name, SceneObject* parent, bool active);
  SceneObject* CloneInto(const SceneObject& original, SceneObject* parent);
  std::vector<SceneObject*>& SiblingsOf(const SceneObject& object);
  void LogHookException(std::string_view what, const SceneObject* owner);
  void RunDeferredDestroys();
  void RunPendingSceneLoad();
  // Created: every component whose creation step ran (pause and quit reach
  // them all). Running: only those enabled on objects active in the hierarchy.
  enum class ComponentWalk { Created, Running };
  template <typename Hook>
  void ForEachComponent(ComponentWalk walk, Hook&& hook);
  template <typename Hook>
  void ForEachRunningComponent(Hook&& hook);
  template <typename Call>
  void Guarded(std::string_view what, const SceneObject* owner, Call&& call);

  FrameClock clock_;
  std::unique_ptr<TaskScheduler> tasks_;
  std::vector<std::unique_ptr<SceneObject>> objects_;  // creation order
  std::vector<SceneObject*> roots_;                    // sibling order of the roots
  std::vector<ObjectRef> pendingObjectDestroys_;
  std::vector<ComponentRef<Component>> pendingComponentDestroys_;
  std::map<std::string, std::function<void(Runtime&)>, std::less<>> scenes_;
  std::optional<std::string> pendingScene_;
  std::string activeScene_;
  Runtime* previous_ = nullptr;
  std::uint64_t nextCreationOrder_ = 1;
  std::mutex postedMutex_;
  std::vector<PostedMessage> posted_;
  std::vector<std::pair<std::string, std::function<void()>>> facilityUpdates_;
  int hookDepth_ = 0;
  bool garbage_ = false;
  bool tearingDown_ = false;
  std::atomic<bool> quitRequested_ = false;
};

}  // namespace engine
