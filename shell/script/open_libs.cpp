#include <lua.hpp>

#include "engine/lua/stack_guard.h"
#include "engine/pb/pb.h"
#include "shell/script/lua_manager.h"

// The Lua C modules linked into the shell (Debian's builds for Lua 5.1).
extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace Kestrel {
namespace {

// Opens one library the way Lua opens its own: called with its name, its
// results dropped.
void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
  engine::lua::StackGuard guard(L);
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

// Runs `open` and stores its module in the loaded-modules table on top.
void Preload(lua_State* L, lua_CFunction open, const char* name) {
  engine::lua::StackGuard guard(L);
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 1);
  lua_setfield(L, -2, name);
}

int RefuseNativeLibrary(lua_State* L) {
  return luaL_error(L, "native libraries are not loaded from disk (asked for '%s'): the shell links its modules in",
                    luaL_optstring(L, 1, "?"));
}

void PushLoadedModules(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
}

void OpenCJson(lua_State* L) {
  PushLoadedModules(L);
  Preload(L, luaopen_cjson, "cjson");
  Preload(L, luaopen_cjson_safe, "cjson.safe");
}

// Modules linked into the shell that scripts `require` by name; served
// from the binary, as the script loader reads no plain text.
void PreloadLinkedModules(lua_State* L) {
  engine::lua::StackGuard guard(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_protoc);
  lua_setfield(L, -2, "protoc");
  lua_pop(L, 2);
}

void OpenLuaSocket(lua_State* L) {
  PushLoadedModules(L);
  Preload(L, luaopen_socket_core, "socket.core");
  Preload(L, luaopen_mime_core, "mime.core");
}

}  // namespace

void OpenLibs(lua_State* L) {
  engine::lua::StackGuard guard(L, 2);
  OpenLibrary(L, luaopen_pb, "pb");
  OpenLibrary(L, luaopen_lpeg, "lpeg");
  OpenLibrary(L, luaopen_bit, "bit");
  OpenLibrary(L, luaopen_socket_core, "socket.core");
  OpenCJson(L);
  OpenLuaSocket(L);
  PreloadLinkedModules(L);
}

void KeepNativeCodeLinkedIn(lua_State* L) {
  engine::lua::StackGuard guard(L);
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushcfunction(L, RefuseNativeLibrary);
    lua_setfield(L, -2, "loadlib");
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
      // [1] preload, [2] script files, [3] C libraries, [4] all-in-one C libraries.
      lua_pushnil(L);
      lua_rawseti(L, -2, 4);
      lua_pushnil(L);
      lua_rawseti(L, -2, 3);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  // The foreign-function library stays for linked code; only its loader of
  // libraries goes.
  lua_getglobal(L, "require");
  lua_pushliteral(L, "ffi");
  if (lua_pcall(L, 1, 1, 0) == 0 && lua_istable(L, -1)) {
    lua_pushcfunction(L, RefuseNativeLibrary);
    lua_setfield(L, -2, "load");
  }
  lua_pop(L, 1);
}

}  // namespace Kestrel
