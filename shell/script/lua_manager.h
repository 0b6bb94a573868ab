#pragma once

#include <any>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/coroutine_waits.h"
#include "engine/lua/script_function.h"
#include "engine/lua/script_looper.h"
#include "engine/lua/script_state.h"
#include "shell/core/base.h"
#include "shell/core/script_bridge.h"
#include "shell/script/function_lookup.h"
#include "shell/script/lua_loader.h"

namespace Kestrel {

// A script error raised to shell code: the Lua message, with the traceback
// kept beside it. Thrown by the operations that the shell calls and is not
// expected to catch (`DoFile`, `CallFunction`); the engine logs it when it
// leaves a component hook, and the step that made the call ends there.
class ScriptFailure : public std::runtime_error {
 public:
  explicit ScriptFailure(engine::lua::ScriptError error)
      : std::runtime_error(error.message), error_(std::move(error)) {}
  const engine::lua::ScriptError& Error() const { return error_; }

 private:
  engine::lua::ScriptError error_;
};

// The one script virtual machine of the process, registered with the facade
// as "LuaScriptMgr".
//
// Creation (when the component is created): the loader (bundle mode off),
// the state, the native libraries (`OpenLibs`; no other native code can be
// loaded, see `KeepNativeCodeLinkedIn`), every binding unit, and the
// waiting helpers with this component as the host of their tasks; while the
// state is open, `Util::CallMethod` reaches it through the script bridge.
// `InitStart` then sets the search paths, runs the binding layer's start-up
// script and "Main.lua" with its `Main`, and attaches the looper.
//
// Ownership: owns the state, the loader and the waiting helpers; the looper
// is a component of the same scene object. `Close` (also run on destroy)
// removes the bridge, destroys the looper and the waits, then disposes the
// state; references into it read as gone afterwards.
// Threads: main thread only.
class LuaManager : public Manager {
 public:
  // The binding layer's own start-up script, run by `InitStart` through the
  // same decrypting loader as every other script.
  static constexpr std::string_view kBindingStartScript = "BindingStart";
  // Its folder under the framework root in the developer layout.
  static constexpr std::string_view kBindingScriptFolder = "/BindingLua";

  LuaManager();
  ~LuaManager() override;

  void OnCreate() override;
  void OnDestroy() override;

  void InitStart();
  // Reads, decrypts, compiles and runs one script file; a script error is
  // thrown as `ScriptFailure`.
  void DoFile(std::string_view filename);
  // The same, as a value.
  engine::lua::Result<void> TryDoFile(std::string_view filename);
  // Calls the function of that dotted name; none when there is none. A
  // script error is thrown as `ScriptFailure`.
  std::optional<std::vector<std::any>> CallFunction(std::string_view funcName, const ScriptArgs& args = {});
  // The function of that dotted name, found as Lua code would find it (see
  // `PushIndexedPath`), or none.
  std::optional<engine::lua::ScriptFunction> GetLuaFunction(std::string_view funcName);
  void LuaGC();
  void Close();

  // The steps of `InitStart`, open for the developer tool that runs a single
  // file without the start-up scripts.
  void InitLuaPath();
  void StartLooper();

  // The state, or null after `Close`.
  engine::lua::ScriptState* State() const { return lua_.get(); }
  LuaLoader* Loader() const { return loader_.get(); }
  engine::lua::ScriptLooper* Looper() const { return loop_.Get(); }

 private:
  class Bridge;

  std::shared_ptr<LuaLoader> loader_;
  std::unique_ptr<engine::lua::ScriptState> lua_;
  std::unique_ptr<engine::lua::CoroutineWaits> waits_;
  std::unique_ptr<Bridge> bridge_;
  engine::ComponentRef<engine::lua::ScriptLooper> loop_;
  ScriptFunctionFinder functions_;
};

// Opens the native libraries, in this order: `pb`, `lpeg`, `bit`,
// `socket.core` as libraries; then "cjson" and "cjson.safe", then
// "socket.core" and "mime.core" stored in the loaded-modules table, so that
// `require` finds them without reading a file; "protoc" waits in the
// preload table until a script requires it. Leaves the loaded-modules
// table twice on the stack, as the creation step expects to drop.
void OpenLibs(lua_State* L);

// The native code scripts run is the code linked into the shell: `require`
// searches no C libraries (the C search path is empty and its two C
// searchers are gone), and `package.loadlib` and `ffi.load` refuse to load
// a library from disk.
void KeepNativeCodeLinkedIn(lua_State* L);

}  // namespace Kestrel
