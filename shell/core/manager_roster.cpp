#include "shell/core/manager_roster.h"

#include <map>
#include <stdexcept>

#include "engine/runtime/log.h"
#include "shell/core/manager_name.h"
#include "shell/core/sound_manager.h"
#include "shell/core/thread_manager.h"
#include "shell/core/timer_manager.h"

namespace Kestrel {
namespace {

bool IsSlot(std::string_view name) {
  for (const auto& slot : ManagerRoster::Slots()) {
    if (slot.name == name) return true;
  }
  return false;
}

}  // namespace

ManagerRoster::Bindings ManagerRoster::DefaultBindings() {
  Bindings bindings;
  bindings.emplace(ManagerName::Sound, [](Facade& facade) { facade.AddManager<SoundManager>(ManagerName::Sound); });
  bindings.emplace(ManagerName::Timer, [](Facade& facade) { facade.AddManager<TimerManager>(ManagerName::Timer); });
  bindings.emplace(ManagerName::Thread, [](Facade& facade) { facade.AddManager<ThreadManager>(ManagerName::Thread); });
  return bindings;
}

ManagerRoster::Bindings& ManagerRoster::CurrentBindings() {
  static Bindings bindings = DefaultBindings();
  return bindings;
}

const std::vector<ManagerRoster::Slot>& ManagerRoster::Slots() {
  static const std::vector<Slot> slots = {
      {ManagerName::Lua, "LuaManager"},         {ManagerName::Panel, "PanelManager"},
      {ManagerName::Sound, "SoundManager"},     {ManagerName::Timer, "TimerManager"},
      {ManagerName::Network, "NetworkManager"}, {ManagerName::Resource, "ResourceManager"},
      {ManagerName::Thread, "ThreadManager"},   {ManagerName::ObjectPool, "ObjectPoolManager"},
      {ManagerName::Http, "HttpManager"},       {ManagerName::Game, "GameManager"},
  };
  return slots;
}

void ManagerRoster::BindAttach(std::string_view name, std::function<void(Facade&)> attach) {
  if (!IsSlot(name)) {
    throw std::invalid_argument("cannot bind a manager to \"" + std::string(name) +
                                "\": it is not one of the start-up manager names");
  }
  CurrentBindings().insert_or_assign(std::string(name), std::move(attach));
}

bool ManagerRoster::IsBound(std::string_view name) {
  return CurrentBindings().contains(name);
}

void ManagerRoster::ResetBindings() {
  CurrentBindings() = DefaultBindings();
}

void ManagerRoster::AttachAll(Facade& facade) {
  for (const auto& slot : Slots()) {
    // Copied: an attach step may bind again while it runs.
    std::function<void(Facade&)> attach;
    if (const auto bound = CurrentBindings().find(slot.name); bound != CurrentBindings().end()) attach = bound->second;
    if (attach) {
      attach(facade);
      continue;
    }
    engine::Log::Warning("no " + std::string(slot.kind) + " is bound for manager \"" + std::string(slot.name) +
                         "\"; a placeholder Manager stands in");
    facade.AddManager<Manager>(slot.name);
  }
}

}  // namespace Kestrel
