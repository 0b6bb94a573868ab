#pragma once

#include <string_view>

#include <lua.hpp>

namespace engine::lua {

enum class ChunkStatus {
  Loaded,        // the compiled chunk is on top of the stack
  NotFound,      // no file: the "cannot open" message with the tried paths is on top
  Undecodable,   // the loader could not decode the bytes: the message is on top
  Uncompilable,  // the decoded chunk does not compile: Lua's message is on top
};

// The one path every script read takes: the state's file loader reads the
// file, decodes it, and the result is compiled as a chunk named after the
// file. Pushes exactly one value and returns which; raises only when Lua
// runs out of memory.
ChunkStatus LoadScriptChunk(lua_State* L, std::string_view fileName);

// Installs the script-visible entry points that read files through the
// loader: the `require` searcher (in place of the plain-file one, so no
// plain script is ever found), `dofile` and `loadfile`.
void InstallLoaderEntryPoints(lua_State* L);

}  // namespace engine::lua
