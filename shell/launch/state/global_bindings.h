#pragma once

#include <lua.hpp>

namespace Kestrel {

// The launch state's binding unit: `Global` with its fields, functions and
// the enumerations `Global.ServerType`, `Global.NetworkAddressSource` and
// `Global.HintCode`. Needs the HTTP manager's unit bound first for
// `GetHttpHintMessage` to accept requests.
void BindLaunchStateClasses(lua_State* L);

}  // namespace Kestrel
