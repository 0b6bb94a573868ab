#pragma once

#include <lua.hpp>

namespace Kestrel {

// The socket's binding unit: `Kestrel.ByteBuffer` (made with `New()` for
// writing or `New(bytes)` for reading a script string or byte array) and
// `Kestrel.NetworkManager`. ByteBuffer errors (reading past the end, the
// wrong mode, use after Close) are script errors naming the operation.
// Main thread only, like every binding unit.
void BindNetworkManager(lua_State* L);

}  // namespace Kestrel
