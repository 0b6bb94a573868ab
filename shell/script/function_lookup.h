#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <lua.hpp>

#include "engine/lua/script_function.h"
#include "engine/lua/script_state.h"

namespace Kestrel {

// Pushes the value at the dotted path `name` ("Game.Update", "Main") read
// from the globals the way Lua code reads it: every step is an ordinary
// index, so a field that a metatable's `__index` supplies counts. A step on
// a value that cannot be indexed (nil, a number, a value whose metatable has
// no `__index`) gives nil instead of an error, so that a missing module is
// simply skipped. An `__index` function that raises raises here: call it
// only from a Lua C function, or through `ScriptFunctionFinder`.
void PushIndexedPath(lua_State* L, std::string_view name);

// The shell's way to find script functions by dotted name, with the rule of
// `PushIndexedPath`. A name that gives no function is told to the state's
// miss listener; an `__index` that raises is written to the engine log as
// an error; both give none. Found references are kept by name and checked
// against the live value on every lookup, so asking every frame stays cheap
// and a script that replaces the function is seen at once.
//
// Ownership: the references die with the state (they read as gone after it
// closes). Threads: main thread only.
class ScriptFunctionFinder {
 public:
  std::optional<engine::lua::ScriptFunction> Find(engine::lua::ScriptState& state, std::string_view name);
  void Clear() { found_.clear(); }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, engine::lua::ScriptFunction, NameHash, std::equal_to<>> found_;
};

}  // namespace Kestrel
