#pragma once

// Test helper: a Lua state with the standard libraries, `pb` opened and
// `protoc` preloaded, as the script host sets them up.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "engine/pb/file_bytes.h"
#include "engine/pb/pb.h"

namespace engine::pb::testing {

// check(got, want, what) fails with both values and their types shown;
// every test state has it.
inline constexpr std::string_view kCheckFunction = R"lua(
  function check(got, want, what)
    if got ~= want then
      error(what .. ": expected " .. tostring(want) .. " (" .. type(want) .. "), got " ..
            tostring(got) .. " (" .. type(got) .. ")", 2)
    end
  end
)lua";

class ScriptState {
 public:
  ScriptState() : state_(luaL_newstate()) {
    luaL_openlibs(L());
    lua_pushcfunction(L(), luaopen_pb);
    lua_call(L(), 0, 0);
    lua_getglobal(L(), "package");
    lua_getfield(L(), -1, "preload");
    lua_pushcfunction(L(), luaopen_protoc);
    lua_setfield(L(), -2, "protoc");
    lua_settop(L(), 0);
    Run(kCheckFunction);
  }

  lua_State* L() const { return state_.get(); }

  // Runs `chunk`; returns "" on success, otherwise the Lua error message.
  std::string Run(std::string_view chunk) {
    std::string error;
    if (luaL_loadbuffer(L(), chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L(), 0, 0, 0) != 0) {
      const char* message = lua_tostring(L(), -1);
      error = message != nullptr ? message : "(error object is not a string)";
    }
    lua_settop(L(), 0);
    return error;
  }

  // Loads the test schema that protoc compiled at build time.
  std::string LoadTestSchema() {
    SetBytes("schema_bytes", ReadFile(KESTREL_PB_TEST_SCHEMA));
    return Run("assert(pb.load(schema_bytes))");
  }

  void SetBytes(const char* global, std::string_view bytes) {
    lua_pushlstring(L(), bytes.data(), bytes.size());
    lua_setglobal(L(), global);
  }

  // The string held by a global, or "<not a string>".
  std::string Bytes(const char* global) {
    lua_getglobal(L(), global);
    std::size_t length = 0;
    const char* bytes = lua_type(L(), -1) == LUA_TSTRING ? lua_tolstring(L(), -1, &length) : nullptr;
    std::string copy = bytes != nullptr ? std::string(bytes, length) : "<not a string>";
    lua_pop(L(), 1);
    return copy;
  }

  static std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::string error;
    if (!ReadFileBytes(path, bytes, error)) throw std::runtime_error(error);
    return bytes;
  }

 private:
  struct Closer {
    void operator()(lua_State* L) const { lua_close(L); }
  };
  std::unique_ptr<lua_State, Closer> state_;
};

}  // namespace engine::pb::testing
