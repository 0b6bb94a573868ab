#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <lua.hpp>

namespace engine::lua {

// A byte block as the shell passes it around.
using ByteBlock = std::vector<std::uint8_t>;

// Byte blocks reach scripts as byte-array userdata: `#a` is the length,
// `a[i]` the byte at 1-based `i` (nil outside), `a:ToString()` the bytes as
// a Lua string, byte for byte. The bytes live inside the userdata, so the
// value needs no destructor.
void PushByteArray(lua_State* L, std::span<const std::uint8_t> bytes);

// The bytes of a byte array or of a Lua string at `index` (both byte for
// byte); false for any other value. The span stays valid while the value
// stays on the stack.
bool ToBytes(lua_State* L, int index, std::span<const std::uint8_t>& bytes);

bool IsByteArray(lua_State* L, int index);

}  // namespace engine::lua
