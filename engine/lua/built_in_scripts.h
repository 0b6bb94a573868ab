#pragma once

#include <string_view>

#include "engine/runtime/embedded_file.h"

namespace engine::lua {

// scripts/BindingStart.lua's bytes, built into the library
// (kestrel_embed_files in this folder's CMakeLists.txt).
extern const EmbeddedFile BINDING_START_LUA;

// The binding layer's start-up script (`scripts/BindingStart.lua`) as this
// build was made with it, in plain text: for tools that run a state with no
// script folder beside them. The shell itself runs the encrypted copy that
// ships beside "Main.lua", through the decrypting loader.
std::string_view BuiltInBindingStartScript();

// The chunk name it runs under, so tracebacks name the file.
inline constexpr std::string_view kBindingStartChunkName = "@BindingStart.lua";

}  // namespace engine::lua
