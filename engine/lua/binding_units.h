#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "engine/lua/class_catalogue.h"

namespace engine::lua {

// The list of publishing steps a script state is bound with. Each subsystem
// publishes its classes in one function of its own (a binding unit, usually
// `Bind<Subsystem>Classes(lua_State*)` beside its code) and adds it here; the
// host binds every unit, in the order added, when it creates its state.
//
// Adding a unit under a name already listed replaces it in place, so a
// subsystem can be bound again without duplicates. Main thread only.
class BindingRegistry {
 public:
  using Bind = std::function<void(lua_State*)>;

  void Add(std::string name, Bind bind);
  bool Contains(std::string_view name) const;
  std::vector<std::string> Names() const;

  // Runs every unit on `L`; each must leave the stack as it found it.
  void BindAll(lua_State* L) const;

  // What the units publish: every class of a fresh script state bound with
  // all of them, as `DescribeClasses` lists it.
  std::vector<ClassDescription> Describe() const;

 private:
  struct Unit {
    std::string name;
    Bind bind;
  };
  std::vector<Unit> units_;
};

}  // namespace engine::lua
