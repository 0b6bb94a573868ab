#include "engine/lua/binding_units.h"

#include <algorithm>

#include "engine/lua/script_state.h"
#include "engine/lua/stack_guard.h"

namespace engine::lua {

void BindingRegistry::Add(std::string name, Bind bind) {
  auto same = std::find_if(units_.begin(), units_.end(), [&](const Unit& unit) { return unit.name == name; });
  if (same != units_.end()) {
    same->bind = std::move(bind);
  } else {
    units_.push_back({std::move(name), std::move(bind)});
  }
}

bool BindingRegistry::Contains(std::string_view name) const {
  return std::any_of(units_.begin(), units_.end(), [&](const Unit& unit) { return unit.name == name; });
}

std::vector<std::string> BindingRegistry::Names() const {
  std::vector<std::string> names;
  for (const Unit& unit : units_) names.push_back(unit.name);
  return names;
}

void BindingRegistry::BindAll(lua_State* L) const {
  for (const Unit& unit : units_) {
    StackGuard guard(L);
    unit.bind(L);
  }
}

std::vector<ClassDescription> BindingRegistry::Describe() const {
  ScriptState state;
  BindAll(state.L());
  return DescribeClasses(state.L());
}

}  // namespace engine::lua
