#pragma once

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "engine/runtime/scene_object.h"
#include "shell/core/command.h"
#include "shell/core/controller.h"
#include "shell/core/type_name.h"

namespace Kestrel {
class CoreStateScope;
}

// Raised by `Facade::AddManager<K>` and `Facade::GetManager<K>` when the
// object registered under the name is not of the asked kind K.
class ManagerTypeError : public std::runtime_error {
 public:
  ManagerTypeError(std::string_view name, const std::type_info& registered, const std::type_info& asked);
};

// The registry of managers and the way in to the command controller.
//
// The managers are components of the one scene object "GameManager"
// (`AppGameManager`) and are found again by their `ManagerName`. The registry
// (`m_Managers`, in registration order) and `m_GameManager` are static: one set
// per process, emptied by the next `InitFramework`.
//
// Threads: main thread only, with no lock. Code on another thread sends
// through `Controller::Instance()` directly.
//
// Ownership: the scene object owns the managers; the registry holds weak
// handles, so a destroyed manager reads as gone. Manager pointers returned
// here are valid until that component is destroyed; keep them for the
// current hook only (`Base` caches handles, not pointers).
class Facade {
 public:
  Facade();
  Facade(const Facade&) = delete;
  Facade& operator=(const Facade&) = delete;
  virtual ~Facade() = default;

  // Takes the controller singleton when the facade has none yet, and then
  // forgets the "GameManager" object and empties the manager registry.
  virtual void InitFramework();
  virtual void RegisterCommand(std::string_view name, CommandKind kind);
  virtual void RemoveCommand(std::string_view name);
  virtual bool HasCommand(std::string_view name);

  template <std::derived_from<ICommand> T>
  void RegisterCommand(std::string_view name) {
    RegisterCommand(name, CommandKind::Of<T>());
  }
  void RegisterMultiCommand(const CommandKind& kind, const std::vector<std::string>& names);
  void RemoveMultiCommand(const std::vector<std::string>& names);

  // Wraps name and body in a new message (type absent) and dispatches it on
  // this thread; exceptions from the command or views reach the caller.
  void SendMessageCommand(std::string_view name, std::any body = {});
  // The same with a CallbackMessage carrying `callback`.
  void SendMessageCommand(std::string_view name, std::any body, std::function<void()> callback);

  // The scene object named "GameManager": looked up (among active objects of
  // the current runtime) the first time and whenever the cached one is gone.
  engine::ObjectRef AppGameManager();

  // Registers an existing component under `name`; a name already registered
  // to a live manager keeps its first object.
  void AddManager(std::string_view name, engine::ComponentRef<engine::Component> manager);

  // The manager of kind K under `name`: the one registered there, or a new K
  // attached to `AppGameManager` and registered. Throws ManagerTypeError when
  // the registered object is of another kind, std::runtime_error when there
  // is no "GameManager" object to attach to.
  template <std::derived_from<engine::Component> K>
  K* AddManager(std::string_view name) {
    if (auto* registered = FindManager(name)) return ManagerAs<K>(name, *registered);
    const engine::ObjectRef owner = AppGameManager();
    if (!owner) ThrowNoGameManager(name, typeid(K));
    engine::ComponentRef<K> added = owner->AddComponent<K>();
    if (!added) ThrowNoGameManager(name, typeid(K));
    K* manager = added.Get();
    Register(name, std::move(added));
    return manager;
  }

  // The manager registered under `name` as kind K; nullptr when the name is
  // not registered or its manager was destroyed. Throws ManagerTypeError when
  // the registered object is of another kind.
  template <std::derived_from<engine::Component> K>
  K* GetManager(std::string_view name) {
    auto* registered = FindManager(name);
    return registered == nullptr ? nullptr : ManagerAs<K>(name, *registered);
  }

  // Unregisters `name`; its component, if still alive, is destroyed at the
  // end of the frame.
  void RemoveManager(std::string_view name);

  // The registered names in registration order (live managers only).
  std::vector<std::string> ManagerNames() const;

 protected:
  std::shared_ptr<Controller> m_controller;

 private:
  friend class Kestrel::CoreStateScope;

  struct Registration {
    std::string name;
    engine::ComponentRef<engine::Component> manager;
  };

  // The live component under `name`, or nullptr.
  static engine::Component* FindManager(std::string_view name);
  static void Register(std::string_view name, engine::ComponentRef<engine::Component> manager);
  [[noreturn]] static void ThrowNoGameManager(std::string_view name, const std::type_info& kind);

  template <typename K>
  static K* ManagerAs(std::string_view name, engine::Component& registered) {
    if (auto* manager = dynamic_cast<K*>(&registered)) return manager;
    throw ManagerTypeError(name, typeid(registered), typeid(K));
  }

  static engine::ObjectRef m_GameManager;
  static std::vector<Registration> m_Managers;
};

// The application's facade: a process-wide singleton whose construction also
// registers `StartUpCommand` under "StartUp". Main thread only.
class AppFacade : public Facade {
 public:
  AppFacade();

  // Made on first use. Holders keep their facade alive past ClearInstance.
  static std::shared_ptr<AppFacade> Instance();
  static void ClearInstance();

  void InitFramework() override;
  // Sends "StartUp" (no body), then removes the "StartUp" command again.
  void StartUp();

 private:
  friend class Kestrel::CoreStateScope;

  static std::shared_ptr<AppFacade> _instance;
};
