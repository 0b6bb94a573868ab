#pragma once

#include <any>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/lua/script_function.h"
#include "shell/core/script_bridge.h"

namespace Kestrel {

// How shell code reaches named script functions (`Util.CallMethod` and
// `Util.GetMethod` as the system names them). Both first find the manager
// "LuaScriptMgr" through the facade; before it exists, or after its state
// closed, the result is none and nothing is called or logged. The name is
// `module` + "." + `func`, resolved from the globals; lookups are cached by
// name, so asking every frame stays cheap.
// Threads: main thread only.
struct ScriptCalls {
  ScriptCalls() = delete;

  // The function, or none (a miss is logged by the binding layer). The
  // caller calls it with typed arguments and simply drops it afterwards.
  static std::optional<engine::lua::ScriptFunction> GetMethod(std::string_view module, std::string_view func);

  // Calls `module.func(args...)` and returns every result; none when it is
  // missing or raised (the script error goes to the engine log).
  static std::optional<std::vector<std::any>> CallMethod(std::string_view module, std::string_view func,
                                                         const ScriptArgs& args = {});

  // Calls a function already found; none when it raised (the script error
  // goes to the engine log with its traceback).
  static std::optional<std::vector<std::any>> CallReporting(const engine::lua::ScriptFunction& function,
                                                            const ScriptArgs& args);
};

}  // namespace Kestrel
