#include "shell/script/lua_loader.h"

#include <exception>
#include <span>

#include "engine/lua/loader_entry_points.h"
#include "shell/core/configuration.h"
#include "shell/crypto/data_decode.h"
#include "shell/script/script_reentry.h"

namespace Kestrel {

engine::lua::Result<std::string> LuaLoader::DecodeChunk(std::string bytes, std::string_view) {
  try {
    const auto view = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const DataDecode::Bytes chunk = DataDecode::DecryptLuaBuffer(view, Configuration::Active().entryL);
    return std::string(chunk.begin(), chunk.end());
  } catch (const std::exception& failure) {
    return engine::lua::ScriptError{failure.what(), {}};
  }
}

namespace {

// dofile(name) -> every result of the chunk.
int DoFileNested(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  return RunScriptFileNested(L, name);
}

}  // namespace

int RunScriptFileNested(lua_State* L, const char* name) {
  const int base = lua_gettop(L);
  if (engine::lua::LoadScriptChunk(L, name) != engine::lua::ChunkStatus::Loaded) return lua_error(L);
  ScriptReentry::Call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - base;
}

void InstallNestedDoFile(lua_State* L) {
  lua_pushcfunction(L, DoFileNested);
  lua_setglobal(L, "dofile");
}

}  // namespace Kestrel
