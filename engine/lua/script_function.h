#pragma once

#include <any>
#include <vector>

#include <lua.hpp>

#include "engine/lua/script_ref.h"
#include "engine/lua/script_result.h"
#include "engine/lua/script_state.h"
#include "engine/lua/stack_values.h"

namespace engine::lua {

// A reference to a script function, callable from C++ with typed arguments.
//
// Ownership: copies share one registry slot (see `ScriptRef`); the holder
// releases it by letting the last copy go. After the state has closed,
// `IsAlive()` is false and calls fail with an error instead of running.
// Threads: main thread only. Calls run on the state's main thread, can
// nest, and never raise: errors come back in the result.
class ScriptFunction {
 public:
  ScriptFunction() = default;
  explicit ScriptFunction(ScriptRef ref) : ref_(std::move(ref)) {}

  bool IsAlive() const { return ref_.IsAlive(); }
  explicit operator bool() const { return IsAlive(); }
  const ScriptRef& Ref() const { return ref_; }

  // Calls with the arguments pushed in order; every result comes back.
  template <class... Args>
  Result<std::vector<std::any>> Call(const Args&... args) const {
    lua_State* L = ref_.MainThread();
    if (L == nullptr) return ScriptError{"script function called after its state closed", {}};
    const int top = lua_gettop(L);
    ref_.Push(L);
    (Push(L, args), ...);
    return Finish(L, top, static_cast<int>(sizeof...(Args)));
  }

  // Calls with dynamic arguments (see `PushAny` for the conversions).
  Result<std::vector<std::any>> CallWith(const std::vector<std::any>& args) const;

  friend bool operator==(const ScriptFunction& a, const ScriptFunction& b) { return a.ref_ == b.ref_; }

 private:
  static Result<std::vector<std::any>> Finish(lua_State* L, int top, int nargs);
  ScriptRef ref_;
};

template <>
struct Converter<ScriptFunction> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TFUNCTION; }
  static ScriptFunction Get(lua_State* L, int i) { return ScriptFunction(ScriptRef(L, i)); }
  static void Push(lua_State* L, const ScriptFunction& v) { v.Ref().Push(L); }
  static std::string Expected(lua_State*) { return "function"; }
};

}  // namespace engine::lua
