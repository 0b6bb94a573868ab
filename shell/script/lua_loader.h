#pragma once

#include <string>
#include <string_view>

#include "engine/lua/file_loader.h"

namespace Kestrel {

// The script file loader of the shell: the binding layer's loader with the
// one change the host makes inside it, decryption. Every file read at any
// entry point (run-file, `require`, `dofile`, `loadfile`) is Base64 text of
// AES ciphertext under the script key `Thirdparty::EntryL()`; it is turned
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

}  // namespace Kestrel
