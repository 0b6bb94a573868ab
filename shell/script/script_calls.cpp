#include "shell/script/script_calls.h"

#include <string>

#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/script/lua_manager.h"
#include "shell/script/script_reentry.h"

namespace Kestrel {
namespace {

LuaManager* FindLuaManager() {
  if (engine::Runtime::Current() == nullptr) return nullptr;
  // A stand-in registered under the name is no script manager either.
  return dynamic_cast<LuaManager*>(AppFacade::Instance()->GetManager<engine::Component>(ManagerName::Lua));
}

std::string DottedName(std::string_view module, std::string_view func) {
  std::string name;
  name.reserve(module.size() + func.size() + 1);
  return name.append(module).append(".").append(func);
}

}  // namespace

std::optional<engine::lua::ScriptFunction> ScriptCalls::GetMethod(std::string_view module, std::string_view func) {
  LuaManager* manager = FindLuaManager();
  if (manager == nullptr) return std::nullopt;
  return manager->GetLuaFunction(DottedName(module, func));
}

std::optional<std::vector<std::any>> ScriptCalls::CallMethod(std::string_view module, std::string_view func,
                                                             const ScriptArgs& args) {
  auto function = GetMethod(module, func);
  if (!function) return std::nullopt;
  return CallReporting(*function, args);
}

std::optional<std::vector<std::any>> ScriptCalls::CallReporting(const engine::lua::ScriptFunction& function,
                                                                const ScriptArgs& args) {
  auto results = CallNestedWith(function, args);
  if (!results) {
    engine::Log::Write(engine::LogType::Error, results.error().message, results.error().traceback);
    return std::nullopt;
  }
  return std::move(results).value();
}

}  // namespace Kestrel
