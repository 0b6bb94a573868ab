#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"
#include "shell/core/controller.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"

// The manager kinds that `Base` finds by name. Only the three of the core are
// defined here; the others belong to the subsystems above, which include
// their own headers where they call the finders below.
namespace Kestrel {
class LuaManager;
class ResourceManager;
class NetworkManager;
class SoundManager;
class TimerManager;
class ThreadManager;
class ObjectPoolManager;
}  // namespace Kestrel

// The component every view and manager derives from: cached ways to the
// facade and the managers, and the view registration helpers.
//
// The finders look a manager up with `GetManager` under its `ManagerName`
// when the cache is empty or the cached component is gone, then cache a weak
// handle. They are templates so that core code never needs the manager
// kinds of the layers above: `LuaManager()` is instantiated where it is
// called, with that caller's definition of `Kestrel::LuaManager`. Each gives
// nullptr when the manager is not registered.
//
// Threads: main thread only.
class Base : public engine::Component {
 public:
  // AppFacade::Instance(), cached on first use.
  std::shared_ptr<AppFacade> facade();

  template <typename K = Kestrel::LuaManager>
  K* LuaManager() {
    return Find<K>(m_LuaMgr, Kestrel::ManagerName::Lua);
  }
  template <typename K = Kestrel::ResourceManager>
  K* ResManager() {
    return Find<K>(m_ResMgr, Kestrel::ManagerName::Resource);
  }
  template <typename K = Kestrel::NetworkManager>
  K* NetManager() {
    return Find<K>(m_NetMgr, Kestrel::ManagerName::Network);
  }
  template <typename K = Kestrel::SoundManager>
  K* SoundManager() {
    return Find<K>(m_SoundMgr, Kestrel::ManagerName::Sound);
  }
  template <typename K = Kestrel::TimerManager>
  K* TimerManager() {
    return Find<K>(m_TimerMgr, Kestrel::ManagerName::Timer);
  }
  template <typename K = Kestrel::ThreadManager>
  K* ThreadManager() {
    return Find<K>(m_ThreadMgr, Kestrel::ManagerName::Thread);
  }
  template <typename K = Kestrel::ObjectPoolManager>
  K* ObjPoolManager() {
    return Find<K>(m_ObjectPoolMgr, Kestrel::ManagerName::ObjectPool);
  }

  // Register or remove `names` for `view` with the controller singleton; an
  // empty list does nothing. A view that registers itself this way leaves
  // the controller by itself when it is destroyed (see View).
  void RegisterMessage(IView* view, const std::vector<std::string>& names);
  void RemoveMessage(IView* view, const std::vector<std::string>& names);

 protected:
  // Takes this view out of every controller it registered itself with
  // through RegisterMessage, waiting for deliveries to it running on other
  // threads. Safe to call more than once.
  void ForgetRegisteredViews();

 private:
  template <typename K>
  K* Find(engine::ComponentRef<engine::Component>& cache, std::string_view name) {
    if (auto* cached = cache.Get()) {
      if (auto* manager = dynamic_cast<K*>(cached)) return manager;
    }
    K* manager = facade()->template GetManager<K>(name);
    cache = manager != nullptr ? manager->Self() : engine::ComponentRef<engine::Component>{};
    return manager;
  }

  std::shared_ptr<AppFacade> m_Facade;
  engine::ComponentRef<engine::Component> m_LuaMgr;
  engine::ComponentRef<engine::Component> m_ResMgr;
  engine::ComponentRef<engine::Component> m_NetMgr;
  engine::ComponentRef<engine::Component> m_SoundMgr;
  engine::ComponentRef<engine::Component> m_TimerMgr;
  engine::ComponentRef<engine::Component> m_ThreadMgr;
  engine::ComponentRef<engine::Component> m_ObjectPoolMgr;
  std::vector<std::pair<std::weak_ptr<Controller>, IView*>> m_registeredViews;
};

// A component that receives the message names it registers. Its OnMessage
// does nothing; derived views override it.
//
// Destruction: the view leaves every controller it registered with through
// RegisterMessage before it is freed. A view that can receive messages from
// another thread must also call `ForgetRegisteredViews()` first thing in its
// own destructor (or OnDestroy), so that no delivery runs while its own
// members are torn down.
class View : public Base, public IView {
 public:
  ~View() override;
  void OnMessage(Kestrel::IMessage& /*message*/) override {}
};

// The base of every manager kind; it adds nothing to Base.
class Manager : public Base {};
