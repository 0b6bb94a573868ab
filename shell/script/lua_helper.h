#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/lua/byte_array.h"
#include "engine/lua/script_function.h"
#include "engine/runtime/component.h"
#include "engine/runtime/handle.h"

namespace Kestrel {

// A no-argument callback made from a script function (`LuaHelper.Action`):
// shell code that takes a callback takes `AsCallback()`. Holds the function
// reference until it is dropped; after the state closes, calling it does
// nothing. Main thread only.
//
// A script that invokes the action itself (`action:Invoke()`) gets the
// function's error as a call's error; shell code that invokes it has the
// error written to the engine log. Either way the call is one nested level
// (see `ScriptReentry`).
class ScriptAction {
 public:
  explicit ScriptAction(engine::lua::ScriptFunction function) : function_(std::move(function)) {}
  // Calls the function; a script error is written to the engine log.
  void Invoke() const;
  std::function<void()> AsCallback() const;
  const engine::lua::ScriptFunction& Function() const { return function_; }

 private:
  engine::lua::ScriptFunction function_;
};

// The UI toolkit's event callback made from a script function
// (`LuaHelper.VoidDelegate`): called with the event's scene object.
class ScriptObjectAction {
 public:
  explicit ScriptObjectAction(engine::lua::ScriptFunction function) : function_(std::move(function)) {}
  void Invoke(const engine::ObjectRef& object) const;
  std::function<void(const engine::ObjectRef&)> AsCallback() const;
  const engine::lua::ScriptFunction& Function() const { return function_; }

 private:
  engine::lua::ScriptFunction function_;
};

// Helpers for scripts (static; published as `Kestrel.LuaHelper`).
// Threads: main thread only.
class LuaHelper {
 public:
  LuaHelper() = delete;

  // The manager registered under `name`, or null (see the Get*Manager
  // members as scripts see them, in the script host's bindings).
  static engine::Component* FindManager(std::string_view name);

  // Calls `func(data)` when a function is given; then always writes the
  // warning "OnCallLuaFunc length:>>" + the byte count to the engine log.
  // A script error of `func` is written to the log as well. (Scripts calling
  // these helpers get the error of `func` raised in their own call instead.)
  static void OnCallLuaFunc(const engine::lua::ByteBlock& data, const std::optional<engine::lua::ScriptFunction>& func);
  // Always writes the warning "OnJsonCallback data:>>" + data + " lenght:>>"
  // + the length in UTF-16 code units; then calls `func(data)` when given.
  static void OnJsonCallFunc(const std::string& data, const std::optional<engine::lua::ScriptFunction>& func);

  // The two warnings, for the script-facing forms of the helpers.
  static void WarnCallLuaFunc(std::size_t bytes);
  static void WarnJsonCallFunc(std::string_view data);

  // The number of UTF-16 code units of UTF-8 `text` (a byte that starts no
  // valid sequence counts as one unit, as its replacement character would).
  static std::size_t Utf16Length(std::string_view text);
};

}  // namespace Kestrel
