#include "engine/lua/coroutine_waits.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "engine/lua/object_box.h"
#include "engine/lua/stack_guard.h"
#include "engine/runtime/async_operation.h"
#include "engine/runtime/log.h"

namespace engine::lua {
namespace {

const char kWaitsKey = 0;

// Every helper does its C++ work first (`BeginWait`, whose temporaries are
// gone by the end of its statement) and only then raises or yields, so no
// destructor is skipped.
const char* BeginWait(lua_State* L, CoroutineWaits::WaitKind kind, double seconds,
                      CoroutineWaits::Condition condition) {
  CoroutineWaits* waits = CoroutineWaits::From(L);
  const bool onMainThread = lua_pushthread(L) == 1;
  lua_pop(L, 1);
  if (onMainThread) return "must be called from inside a coroutine";
  if (waits == nullptr) return "has no host: the script host is gone";
  if (!waits->Start(L, kind, seconds, std::move(condition))) return "has no host: the script host's object is inactive";
  return nullptr;
}

int FinishWait(lua_State* L, const char* name, const char* problem) {
  if (problem != nullptr) return luaL_error(L, "%s %s", name, problem);
  return lua_yield(L, 0);
}

int WaitSeconds(lua_State* L) {
  const double seconds = luaL_checknumber(L, 1);
  // NaN never compares as passed, so the coroutine would hang without a word.
  if (std::isnan(seconds)) return luaL_argerror(L, 1, "zero or more seconds expected, got NaN");
  if (seconds < 0) return luaL_argerror(L, 1, lua_pushfstring(L, "zero or more seconds expected, got %f", seconds));
  const char* problem = BeginWait(L, CoroutineWaits::WaitKind::Seconds, seconds, {});
  return FinishWait(L, "WaitSeconds", problem);
}

int WaitFrame(lua_State* L) {
  const char* problem = BeginWait(L, CoroutineWaits::WaitKind::Frame, 0, {});
  return FinishWait(L, "WaitFrame", problem);
}

int WaitFixedStep(lua_State* L) {
  const char* problem = BeginWait(L, CoroutineWaits::WaitKind::FixedStep, 0, {});
  return FinishWait(L, "WaitFixedStep", problem);
}

int WaitEndOfFrame(lua_State* L) {
  const char* problem = BeginWait(L, CoroutineWaits::WaitKind::EndOfFrame, 0, {});
  return FinishWait(L, "WaitEndOfFrame", problem);
}

// A condition that reads the value kept in the registry each time it is
// polled; it reads as met once the state has closed, so the task ends.
CoroutineWaits::Condition ConditionFor(lua_State* L, int index, bool& understood) {
  understood = true;
  if (lua_type(L, index) == LUA_TTHREAD) {
    ScriptRef thread(L, index);
    return [thread] {
      lua_State* main = thread.MainThread();
      if (main == nullptr) return true;
      thread.Push(main);
      lua_State* co = lua_tothread(main, -1);
      lua_pop(main, 1);
      return IsCoroutineDead(co);
    };
  }
  if (lua_type(L, index) == LUA_TFUNCTION) {
    ScriptRef predicate(L, index);
    return [predicate]() -> Result<bool> {
      lua_State* main = predicate.MainThread();
      if (main == nullptr) return true;
      predicate.Push(main);
      auto called = ScriptState::ProtectedCall(main, 0, 1);
      if (!called) return ScriptError{"WaitFor condition failed: " + called.error().message, called.error().traceback};
      const bool met = lua_toboolean(main, -1) != 0;
      lua_pop(main, 1);
      return met;
    };
  }
  if (const auto* operation = ToHolder<std::shared_ptr<engine::AsyncOperation>>(L, index)) {
    std::shared_ptr<engine::AsyncOperation> kept = *operation;
    return [kept] { return kept->IsDone(); };
  }
  understood = false;
  return {};
}

// The native half of `WaitFor`. It raises nothing itself: it returns
// (false, problem) for a wait that cannot start, and yields otherwise; the
// host resumes it with nothing, or with (true, message) when the condition
// raised. The Lua half below turns either message into an error in the
// waiting coroutine, so a failed condition never reads as a met one.
int BeginWaitFor(lua_State* L) {
  bool understood = false;
  const char* problem = nullptr;
  {
    CoroutineWaits::Condition condition = ConditionFor(L, 1, understood);
    if (understood) problem = BeginWait(L, CoroutineWaits::WaitKind::Condition, 0, std::move(condition));
  }
  if (!understood) {
    lua_pushboolean(L, 0);
    lua_pushfstring(L, "WaitFor expects a coroutine, a function or an AsyncOperation (got %s)", luaL_typename(L, 1));
    return 2;
  }
  if (problem != nullptr) {
    lua_pushboolean(L, 0);
    lua_pushfstring(L, "WaitFor %s", problem);
    return 2;
  }
  return lua_yield(L, 0);
}

// A misuse is reported at the caller's line (level 2); a condition's error
// already carries its own position (level 0).
constexpr std::string_view kWaitForSource = R"(
local begin, error = ...
return function(wait)
  local resumedWithFailure, message = begin(wait)
  if message ~= nil then error(message, resumedWithFailure and 0 or 2) end
end
)";

void InstallWaitFor(lua_State* L) {
  StackGuard guard(L);
  if (luaL_loadbuffer(L, kWaitForSource.data(), kWaitForSource.size(), "=WaitFor") != 0) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcfunction(L, BeginWaitFor);
  lua_getglobal(L, "error");
  lua_call(L, 2, 1);
  lua_setglobal(L, "WaitFor");
}

int StopWait(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTHREAD);
  if (CoroutineWaits* waits = CoroutineWaits::From(L)) waits->Stop(lua_tothread(L, 1));
  return 0;
}

// WrapCoroutine(f or co, ...) -> co
int WrapCoroutine(lua_State* L) {
  lua_State* co = nullptr;
  if (lua_type(L, 1) == LUA_TFUNCTION) {
    co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_replace(L, 1);
  } else if (lua_type(L, 1) == LUA_TTHREAD) {
    co = lua_tothread(L, 1);
  } else {
    return luaL_argerror(L, 1, "function or coroutine expected");
  }
  const int nargs = lua_gettop(L) - 1;
  if (CoroutineWaits* waits = CoroutineWaits::From(L)) {
    lua_checkstack(co, nargs + 1);
    lua_checkstack(L, nargs + 1);
    for (int i = 2; i <= nargs + 1; ++i) lua_pushvalue(L, i);
    lua_xmove(L, co, nargs);
    waits->Resume(co, nargs);
  }
  lua_settop(L, 1);
  return 1;
}

}  // namespace

bool IsCoroutineDead(lua_State* co) {
  if (co == nullptr) return true;
  const int status = lua_status(co);
  if (status == LUA_YIELD) return false;
  if (status != 0) return true;  // it raised
  lua_Debug frame;
  if (lua_getstack(co, 0, &frame) > 0) return false;  // running or resuming another
  return lua_gettop(co) == 0;                         // a fresh coroutine still holds its function
}

CoroutineWaits::CoroutineWaits(ScriptState& state, engine::Component& host) : life_(state.Life()), host_(host.Self()) {
  lua_State* L = state.L();
  StackGuard guard(L);
  lua_pushlightuserdata(L, const_cast<char*>(&kWaitsKey));
  lua_pushlightuserdata(L, this);
  lua_rawset(L, LUA_REGISTRYINDEX);
  const luaL_Reg helpers[] = {{"WaitSeconds", WaitSeconds},     {"WaitFrame", WaitFrame},
                              {"WaitFixedStep", WaitFixedStep}, {"WaitEndOfFrame", WaitEndOfFrame},
                              {"StopWait", StopWait},           {"WrapCoroutine", WrapCoroutine}};
  for (const luaL_Reg& helper : helpers) {
    lua_pushcfunction(L, helper.func);
    lua_setglobal(L, helper.name);
  }
  InstallWaitFor(L);
}

CoroutineWaits::~CoroutineWaits() {
  StopAll();
  if (auto alive = life_.lock()) {
    lua_State* L = alive->mainThread;
    lua_pushlightuserdata(L, const_cast<char*>(&kWaitsKey));
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

CoroutineWaits* CoroutineWaits::From(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kWaitsKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* waits = static_cast<CoroutineWaits*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return waits;
}

void CoroutineWaits::StopAll() {
  auto pending = std::move(waits_);
  waits_.clear();
  for (auto& [co, task] : pending) task.Stop();
}

std::size_t CoroutineWaits::PendingCount() const {
  std::size_t count = 0;
  for (const auto& [co, task] : waits_) count += task.IsRunning() ? 1 : 0;
  return count;
}

bool CoroutineWaits::Start(lua_State* co, WaitKind kind, double seconds, Condition condition) {
  engine::Component* host = host_.Get();
  if (host == nullptr || !host->IsActiveAndEnabled()) return false;
  lua_pushthread(co);
  ScriptRef coroutine(co, -1);
  lua_pop(co, 1);
  Stop(co);
  engine::TaskHandle task = host->StartTask(Run(std::move(coroutine), kind, seconds, std::move(condition)));
  if (!task.IsRunning()) return false;
  waits_[co] = std::move(task);
  return true;
}

void CoroutineWaits::Stop(lua_State* co) {
  auto found = waits_.find(co);
  if (found == waits_.end()) return;
  engine::TaskHandle task = std::move(found->second);
  waits_.erase(found);
  task.Stop();
}

engine::Task CoroutineWaits::Run(ScriptRef coroutine, WaitKind kind, double seconds, Condition condition) {
  std::optional<ScriptError> failure;
  switch (kind) {
    case WaitKind::Seconds:
      co_await engine::Seconds(seconds);
      break;
    case WaitKind::Frame:
      co_await engine::NextFrame();
      break;
    case WaitKind::FixedStep: {
      const std::int64_t startedAt = fixedSteps_;
      co_await engine::Until([this, startedAt] { return fixedSteps_ > startedAt; });
      break;
    }
    case WaitKind::EndOfFrame:
      co_await engine::EndOfFrame();
      break;
    case WaitKind::Condition:
      co_await engine::Until([&condition, &failure] {
        Result<bool> polled = condition();
        if (polled) return *polled;
        failure = polled.error();
        return true;
      });
      break;
  }
  ResumeRef(coroutine, failure ? &*failure : nullptr);
}

void CoroutineWaits::ResumeRef(const ScriptRef& coroutine, const ScriptError* failure) {
  lua_State* L = coroutine.MainThread();
  if (L == nullptr) return;
  coroutine.Push(L);
  lua_State* co = lua_tothread(L, -1);
  lua_pop(L, 1);  // the reference keeps the thread alive
  if (co == nullptr) return;
  waits_.erase(co);
  if (failure == nullptr) {
    Resume(co, 0);
    return;
  }
  lua_checkstack(co, 2);
  lua_pushboolean(co, 1);
  lua_pushlstring(co, failure->message.data(), failure->message.size());
  Resume(co, 2);
}

void CoroutineWaits::Resume(lua_State* co, int nargs) {
  const int status = lua_resume(co, nargs);
  if (status == 0 || status == LUA_YIELD) return;
  const char* message = lua_tostring(co, -1);
  std::string text = message == nullptr ? "(error object is not a string)" : message;
  lua_State* L = nullptr;
  if (auto alive = life_.lock()) L = alive->mainThread;
  std::string traceback;
  if (L != nullptr) {
    luaL_traceback(L, co, nullptr, 0);
    traceback = lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  lua_settop(co, 0);
  waits_.erase(co);
  engine::Log::Write(engine::LogType::Error, "coroutine failed: " + text, traceback);
}

}  // namespace engine::lua
