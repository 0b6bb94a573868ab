#include "shell/script/lua_loader.h"

#include <exception>
#include <span>

#include "shell/crypto/data_decode.h"
#include "shell/script/thirdparty.h"

namespace Kestrel {

engine::lua::Result<std::string> LuaLoader::DecodeChunk(std::string bytes, std::string_view) {
  try {
    const auto view = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const DataDecode::Bytes chunk = DataDecode::DecryptLuaBuffer(view, Thirdparty::EntryL());
    return std::string(chunk.begin(), chunk.end());
  } catch (const std::exception& failure) {
    return engine::lua::ScriptError{failure.what(), {}};
  }
}

}  // namespace Kestrel
