#include "shell/script/thirdparty.h"

#include "engine/lua/class_binder.h"
#include "shell/core/configuration.h"

std::string Thirdparty::EntryL() {
  return Kestrel::Configuration::Active().entryL;
}
std::string Thirdparty::EntryP() {
  return Kestrel::Configuration::Active().entryP;
}
std::string Thirdparty::EntryG() {
  return Kestrel::Configuration::Active().entryG;
}

namespace Kestrel {

void BindThirdparty(lua_State* L) {
  engine::lua::ClassBinder<Thirdparty>(L, "Thirdparty")
      .StaticReadOnly("EntryL", &Thirdparty::EntryL)
      .StaticReadOnly("EntryP", &Thirdparty::EntryP)
      .StaticReadOnly("EntryG", &Thirdparty::EntryG);
}

}  // namespace Kestrel
