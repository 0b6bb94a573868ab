#include "engine/lua/built_in_scripts.h"

namespace engine::lua {

std::string_view BuiltInBindingStartScript() {
  return BINDING_START_LUA.Text();
}

}  // namespace engine::lua
