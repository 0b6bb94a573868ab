#pragma once

#include <string>
#include <string_view>

#include <lua.hpp>

#include "engine/lua/file_loader.h"

namespace Kestrel {

// The script file loader of the shell: the binding layer's loader with the
// one change the host makes inside it, decryption. Every file read at any
// entry point (run-file, `require`, `dofile`, `loadfile`) is Base64 text of
// AES ciphertext under the script key (`entryL` of the configuration in
// force, which scripts read as `Thirdparty.EntryL`); it is turned
// back into the Lua chunk before compiling. There is no plain-text fallback:
// a file in any other form fails with the decryption error.
//
// `ReadFile` is the base reader, unchanged; bundle mode is off.
// Threads: main thread only.
class LuaLoader : public engine::lua::FileLoader {
 public:
  LuaLoader() { SetBundleMode(false); }

  engine::lua::Result<std::string> DecodeChunk(std::string bytes, std::string_view fileName) override;
};

// Replaces the script-visible `dofile` (installed with the loader) with one
// that reads through the same loader and runs the chunk as a nested call
// (see `ScriptReentry`), so a script that runs itself ends in an error its
// caller can catch instead of running the process out of stack.
void InstallNestedDoFile(lua_State* L);

// Loads `name` through the loader and runs it one nested level deep with
// every result left on the stack; raises what loading or running raised.
// Returns the number of results. For Lua C functions only.
int RunScriptFileNested(lua_State* L, const char* name);

}  // namespace Kestrel
