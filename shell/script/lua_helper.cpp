#include "shell/script/lua_helper.h"

#include <string>

#include "engine/runtime/log.h"
#include "shell/core/facade.h"
#include "shell/script/script_reentry.h"

namespace Kestrel {
namespace {

void LogScriptError(const engine::lua::ScriptError& error) {
  engine::Log::Write(engine::LogType::Error, error.message, error.traceback);
}

}  // namespace

void ScriptAction::Invoke() const {
  if (!function_.IsAlive()) return;
  auto called = CallNested(function_);
  if (!called) LogScriptError(called.error());
}

std::function<void()> ScriptAction::AsCallback() const {
  return [function = function_] { ScriptAction(function).Invoke(); };
}

void ScriptObjectAction::Invoke(const engine::ObjectRef& object) const {
  if (!function_.IsAlive()) return;
  auto called = CallNestedWith(function_, {std::any(object)});
  if (!called) LogScriptError(called.error());
}

std::function<void(const engine::ObjectRef&)> ScriptObjectAction::AsCallback() const {
  return [function = function_](const engine::ObjectRef& object) { ScriptObjectAction(function).Invoke(object); };
}

engine::Component* LuaHelper::FindManager(std::string_view name) {
  return AppFacade::Instance()->GetManager<engine::Component>(name);
}

void LuaHelper::OnCallLuaFunc(const engine::lua::ByteBlock& data,
                              const std::optional<engine::lua::ScriptFunction>& func) {
  if (func) {
    auto called = CallNested(*func, data);
    if (!called) LogScriptError(called.error());
  }
  WarnCallLuaFunc(data.size());
}

void LuaHelper::OnJsonCallFunc(const std::string& data, const std::optional<engine::lua::ScriptFunction>& func) {
  WarnJsonCallFunc(data);
  if (func) {
    auto called = CallNested(*func, data);
    if (!called) LogScriptError(called.error());
  }
}

void LuaHelper::WarnCallLuaFunc(std::size_t bytes) {
  engine::Log::Warning("OnCallLuaFunc length:>>" + std::to_string(bytes));
}

void LuaHelper::WarnJsonCallFunc(std::string_view data) {
  engine::Log::Warning("OnJsonCallback data:>>" + std::string(data) + " lenght:>>" + std::to_string(Utf16Length(data)));
}

std::size_t LuaHelper::Utf16Length(std::string_view text) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
    }
    bool valid = length == 1 ? lead < 0x80 : i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) length = 1;
    units += valid && length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

}  // namespace Kestrel
