#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/base.h"
#include "shell/core/facade.h"

namespace Kestrel {

// The ten managers of the start-up sequence, in their fixed order, and how
// each one is attached. Core keeps the order; the layers above bind the kind
// of each slot they own (`ManagerRoster::Bind<LuaManager>(ManagerName::Lua)`),
// so core never includes their headers. A slot nobody bound attaches a plain
// `Manager` under its name and writes a warning to the engine's log, so that
// start-up runs before every subsystem exists.
//
// Core binds its own three (sound, timer, thread) by default. Bindings are
// process-wide settings made at start-up, before `Main` runs. Main thread only.
class ManagerRoster {
 public:
  ManagerRoster() = delete;

  struct Slot {
    std::string_view name;  // the ManagerName constant
    std::string_view kind;  // the class that belongs there, for messages
  };

  // The slots in start-up order, `GameManager` last.
  static const std::vector<Slot>& Slots();

  // Binds kind K to the slot `name`; a later binding replaces an earlier one.
  // Throws std::invalid_argument for a name that is not one of the slots.
  template <std::derived_from<Manager> K>
  static void Bind(std::string_view name) {
    BindAttach(name, [slot = std::string(name)](Facade& facade) { facade.AddManager<K>(slot); });
  }
  // Binds a slot to an attach step of one's own; it must register the manager
  // under the slot's name.
  static void BindAttach(std::string_view name, std::function<void(Facade&)> attach);
  static bool IsBound(std::string_view name);
  // Back to the defaults: only core's own three slots bound.
  static void ResetBindings();

  // Attaches and registers every slot in order through `facade`.
  static void AttachAll(Facade& facade);

 private:
  friend class CoreStateScope;

  using Bindings = std::map<std::string, std::function<void(Facade&)>, std::less<>>;
  // The slot bindings: a static setting of the process, made at start-up.
  static Bindings& CurrentBindings();
  static Bindings DefaultBindings();
};

}  // namespace Kestrel
