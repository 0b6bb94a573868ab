#include "shell/script/script_host_state_scope.h"

#include "engine/lua/binding_units.h"
#include "shell/script/script_binder.h"

namespace Kestrel {

struct ScriptHostStateScope::Saved {
  engine::lua::BindingRegistry units = ScriptBinder::Units();
};

ScriptHostStateScope::ScriptHostStateScope() : saved_(std::make_unique<Saved>()) {
  ScriptBinder::Units() = ScriptBinder::DefaultUnits();
}

ScriptHostStateScope::~ScriptHostStateScope() {
  ScriptBinder::Units() = std::move(saved_->units);
}

}  // namespace Kestrel
