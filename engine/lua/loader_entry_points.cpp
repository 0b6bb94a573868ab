#include "engine/lua/loader_entry_points.h"

#include <string>

#include "engine/lua/file_loader.h"
#include "engine/lua/script_state.h"
#include "engine/lua/stack_guard.h"

namespace engine::lua {
namespace {

enum class Caller { RunFile, Searcher };

// Pushes one value (chunk, tried paths or message); see `ChunkStatus`.
ChunkStatus LoadChunk(lua_State* L, std::string_view fileName, Caller caller) {
  StackGuard guard(L, 1);
  ScriptState* state = ScriptState::From(L);
  FileLoader* loader = state == nullptr ? nullptr : state->Loader();
  if (loader == nullptr) {
    lua_pushfstring(L, "cannot open %s: no script loader is installed", std::string(fileName).c_str());
    return ChunkStatus::Undecodable;
  }
  std::string tried;
  std::optional<std::string> bytes = loader->ReadFile(fileName, &tried);
  if (!bytes) {
    if (caller == Caller::Searcher) {
      lua_pushlstring(L, tried.data(), tried.size());
    } else {
      std::string message("cannot open ");
      message.append(fileName).append(": No such file or directory").append(tried);
      lua_pushlstring(L, message.data(), message.size());
    }
    return ChunkStatus::NotFound;
  }
  Result<std::string> chunk = loader->DecodeChunk(std::move(*bytes), fileName);
  if (!chunk) {
    std::string message("cannot load ");
    message.append(fileName).append(": ").append(chunk.error().message);
    lua_pushlstring(L, message.data(), message.size());
    return ChunkStatus::Undecodable;
  }
  std::string chunkName(1, '@');
  chunkName.append(FileResolver::StripLuaExtension(fileName)).append(".lua");
  if (luaL_loadbuffer(L, chunk->data(), chunk->size(), chunkName.c_str()) != 0) return ChunkStatus::Uncompilable;
  return ChunkStatus::Loaded;
}

// Each entry point does its C++ work in an inner scope that ends before it
// raises, so no destructor is skipped when the error unwinds.

int SearchModule(lua_State* L) {
  ChunkStatus status;
  {
    std::string fileName(luaL_checkstring(L, 1));
    for (char& c : fileName) {
      if (c == '.') c = '/';
    }
    status = LoadChunk(L, fileName, Caller::Searcher);
    if (status == ChunkStatus::Undecodable || status == ChunkStatus::Uncompilable) {
      lua_pushfstring(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), fileName.c_str(),
                      lua_tostring(L, -1));
      lua_remove(L, -2);
    }
  }
  if (status == ChunkStatus::Undecodable || status == ChunkStatus::Uncompilable) return lua_error(L);
  return 1;  // the chunk, or the tried paths for `require` to report
}

int DoFileReplacement(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  if (LoadChunk(L, name, Caller::RunFile) != ChunkStatus::Loaded) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

int LoadFileReplacement(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  switch (LoadChunk(L, name, Caller::RunFile)) {
    case ChunkStatus::Loaded:
      return 1;
    case ChunkStatus::NotFound:
    case ChunkStatus::Undecodable:
      return lua_error(L);
    case ChunkStatus::Uncompilable:
      break;
  }
  // Only a chunk that decoded but does not compile answers nil and the message.
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

}  // namespace

ChunkStatus LoadScriptChunk(lua_State* L, std::string_view fileName) {
  return LoadChunk(L, fileName, Caller::RunFile);
}

void InstallLoaderEntryPoints(lua_State* L) {
  StackGuard guard(L);
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
      // [1] preload, [2] plain Lua files, [3] C libraries, [4] all-in-one.
      lua_pushcfunction(L, SearchModule);
      lua_rawseti(L, -2, 2);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua_pushcfunction(L, DoFileReplacement);
  lua_setglobal(L, "dofile");
  lua_pushcfunction(L, LoadFileReplacement);
  lua_setglobal(L, "loadfile");
}

}  // namespace engine::lua
