#include "shell/script/lua_manager.h"

#include "engine/lua/frame_events.h"
#include "engine/lua/stack_guard.h"
#include "engine/runtime/log.h"
#include "engine/runtime/scene_object.h"
#include "shell/core/app_const.h"
#include "shell/core/util.h"
#include "shell/script/script_binder.h"
#include "shell/script/script_calls.h"
#include "shell/script/script_reentry.h"

namespace Kestrel {

// The way core code reaches scripts (`Util::CallMethod`): installed while
// the state is open. Like every shell call into scripts it goes to the
// manager registered as "LuaScriptMgr", so a script manager that exists but
// is not (or no longer) registered is never called. A missing function gives
// none; a script error is written to the engine log with its traceback and
// gives none.
class LuaManager::Bridge final : public ScriptBridge {
 public:
  std::optional<std::vector<std::any>> CallMethod(std::string_view module, std::string_view func,
                                                  const ScriptArgs& args) override {
    return ScriptCalls::CallMethod(module, func, args);
  }
};

LuaManager::LuaManager() = default;

LuaManager::~LuaManager() {
  Close();
}

void LuaManager::OnCreate() {
  loader_ = std::make_shared<LuaLoader>();
  lua_ = std::make_unique<engine::lua::ScriptState>();
  lua_State* L = lua_->L();
  lua_->SetFileLoader(loader_);
  InstallNestedDoFile(L);
  OpenLibs(L);
  lua_settop(L, 0);
  KeepNativeCodeLinkedIn(L);
  ScriptBinder::Bind(L);
  engine::lua::InstallFrameEvents(L);
  waits_ = std::make_unique<engine::lua::CoroutineWaits>(*lua_, *this);
  bridge_ = std::make_unique<Bridge>();
  Util::SetScriptBridge(bridge_.get());
}

void LuaManager::OnDestroy() {
  Close();
}

void LuaManager::InitLuaPath() {
  if (!loader_) return;
  engine::lua::FileResolver& resolver = loader_->Resolver();
  if (AppConst::DebugMode) {
    const std::string root = AppConst::FrameworkRoot();
    resolver.AddSearchPath(root + "/Lua");
    resolver.AddSearchPath(root + std::string(kBindingScriptFolder));
  } else {
    resolver.AddSearchPath(Util::DataPath() + "lua");
  }
}

void LuaManager::InitStart() {
  if (!lua_) throw std::logic_error("LuaManager.InitStart: the script state is closed");
  InitLuaPath();
  // Bundle mode is off (`AppConst::LuaBundleMode` is false): no script bundles to register.
  DoFile(kBindingStartScript);
  DoFile("Main.lua");
  if (auto main = GetLuaFunction("Main")) {
    auto called = CallNested(*main);
    if (!called) throw ScriptFailure(called.error());
  }
  StartLooper();
}

void LuaManager::StartLooper() {
  if (!lua_) return;
  loop_ = Owner().AddComponent<engine::lua::ScriptLooper>(*lua_);
}

engine::lua::Result<void> LuaManager::TryDoFile(std::string_view filename) {
  if (!lua_) return engine::lua::ScriptError{"LuaManager.DoFile: the script state is closed", {}};
  ScriptReentry level(lua_->L());
  if (!level.Entered()) return engine::lua::ScriptError{ScriptReentry::kTooDeep, {}};
  return lua_->DoFile(filename);
}

void LuaManager::DoFile(std::string_view filename) {
  auto ran = TryDoFile(filename);
  if (!ran) throw ScriptFailure(ran.error());
}

std::optional<std::vector<std::any>> LuaManager::CallFunction(std::string_view funcName, const ScriptArgs& args) {
  auto function = GetLuaFunction(funcName);
  if (!function) return std::nullopt;
  auto results = CallNestedWith(*function, args);
  if (!results) throw ScriptFailure(results.error());
  return std::move(results).value();
}

std::optional<engine::lua::ScriptFunction> LuaManager::GetLuaFunction(std::string_view funcName) {
  if (!lua_) return std::nullopt;
  return functions_.Find(*lua_, funcName);
}

void LuaManager::LuaGC() {
  if (lua_) lua_->CollectGarbage();
}

void LuaManager::Close() {
  if (bridge_ && Util::InstalledScriptBridge() == bridge_.get()) Util::SetScriptBridge(nullptr);
  bridge_.reset();
  if (auto* looper = loop_.Get()) looper->Destroy();
  loop_ = {};
  waits_.reset();
  functions_.Clear();
  if (lua_) lua_->Close();
  lua_.reset();
  loader_.reset();
}

}  // namespace Kestrel
