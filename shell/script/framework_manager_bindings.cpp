#include <memory>
#include <string>
#include <utility>

#include "engine/lua/class_binder.h"
#include "engine/lua/script_function.h"
#include "engine/lua/script_state.h"
#include "engine/lua/stack_guard.h"
#include "engine/runtime/log.h"
#include "shell/core/base.h"
#include "shell/core/sound_manager.h"
#include "shell/core/thread_manager.h"
#include "shell/core/timer_manager.h"
#include "shell/script/framework_manager_bindings.h"

// The framework's managers as scripts see them: the sound manager's members
// (the desktop stand-in plays nothing), the timer manager's events and the
// background-work manager's events, and the base classes.
namespace Kestrel {
namespace {

using engine::lua::ClassBinder;
using engine::lua::ScriptFunction;

void LogScriptError(const engine::lua::ScriptError& error) {
  engine::Log::Write(engine::LogType::Error, error.message, error.traceback);
}

// A timer event a script added: the function and whether the script has
// stopped it. The timer manager's entry shares it; a stopped event's ticks
// pass without a call (they still count towards its repeat count).
struct ScriptTimerEvent {
  ScriptFunction function;
  TimerManager::TimerId id = 0;
  bool stopped = false;
};

void BindSoundManager(lua_State* L) {
  // Audio clips come with the asset bundles; until then there is none to
  // load, both kinds of sound count as on, and playing does nothing.
  ClassBinder<SoundManager>(L, "Kestrel.SoundManager")
      .Method("LoadAudioClip", [](SoundManager&, std::string) { return engine::lua::Nil{}; })
      .Method("CanPlayBackSound", [](SoundManager&) { return true; })
      .Method("PlayBacksound", [](SoundManager&, std::string, bool) {})
      .Method("CanPlaySoundEffect", [](SoundManager&) { return true; })
      .Method("Play", [](SoundManager&, engine::lua::ScriptRef, std::optional<engine::lua::ScriptRef>) {});
}

void BindTimerManager(lua_State* L) {
  ClassBinder<ScriptTimerEvent>(L, "Kestrel.TimerEvent").ReadOnly("stopped", [](ScriptTimerEvent& self) {
    return self.stopped;
  });
  ClassBinder<TimerManager>(L, "Kestrel.TimerManager")
      .Method("StartTimer", &TimerManager::StartTimer)
      .Method("StopTimer", &TimerManager::StopTimer)
      .Property("Interval", &TimerManager::Interval, &TimerManager::SetInterval)
      .Method("AddTimerEvent",
              [](TimerManager& self, double seconds, int repeatCount, ScriptFunction function) {
                auto event = std::make_shared<ScriptTimerEvent>();
                event->function = std::move(function);
                event->id = self.AddTimer(seconds, repeatCount, [event] {
                  if (event->stopped || !event->function.IsAlive()) return;
                  const auto called = event->function.Call();
                  if (!called) LogScriptError(called.error());
                });
                return event;
              })
      .Method("RemoveTimerEvent",
              [](TimerManager& self, const std::shared_ptr<ScriptTimerEvent>& event) {
                return event != nullptr && self.RemoveTimer(event->id);
              })
      .Method("StopTimerEvent",
              [](TimerManager&, const std::shared_ptr<ScriptTimerEvent>& event) {
                if (event) event->stopped = true;
              })
      .Method("ResumeTimerEvent", [](TimerManager&, const std::shared_ptr<ScriptTimerEvent>& event) {
        if (event) event->stopped = false;
      });
}

// ThreadManager:AddEvent(event, func): `event` is a table {Key = ...,
// evParams = ...}. The shell supplies no background work for a script's key,
// so the worker only keeps the event's place in its queue; once it is
// reached, `func({evName = Key, evParam = evParams})` runs on the main
// thread in the manager's frame update. The script values stay in the
// registry of the state: nothing of the state crosses to the worker, and a
// done callback that the manager drops (on whatever thread) only drops a
// weak reference and a number.
int ThreadAddEvent(lua_State* L) {
  auto* manager = engine::lua::ToObject<ThreadManager>(L, 1);
  if (manager == nullptr) return luaL_typerror(L, 1, "Kestrel.ThreadManager");
  luaL_checktype(L, 2, LUA_TTABLE);
  const bool hasFunction = !lua_isnoneornil(L, 3);
  if (hasFunction) luaL_checktype(L, 3, LUA_TFUNCTION);
  lua_getfield(L, 2, "Key");
  if (!lua_isstring(L, -1)) return luaL_error(L, "ThreadManager:AddEvent: the event's Key must be a string");
  lua_pop(L, 1);
  const engine::lua::ScriptState* state = engine::lua::ScriptState::From(L);
  if (state == nullptr) return luaL_error(L, "ThreadManager:AddEvent: not a shell script state");
  // {event, func}, kept until the done callback runs.
  lua_createtable(L, 2, 0);
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, 1);
  lua_pushvalue(L, 3);
  lua_rawseti(L, -2, 2);
  const int pending = luaL_ref(L, LUA_REGISTRYINDEX);
  {
    ThreadEvent event;
    lua_getfield(L, 2, "Key");
    event.Key = lua_tostring(L, -1);
    lua_pop(L, 1);
    manager->AddEvent(std::move(event), nullptr, [life = state->Life(), pending](const NotiData& data) {
      const auto alive = life.lock();
      if (!alive) return;
      lua_State* S = alive->mainThread;
      engine::lua::StackGuard guard(S);
      lua_rawgeti(S, LUA_REGISTRYINDEX, pending);
      luaL_unref(S, LUA_REGISTRYINDEX, pending);
      lua_rawgeti(S, -1, 2);
      if (!lua_isfunction(S, -1)) {
        lua_pop(S, 2);
        return;
      }
      lua_createtable(S, 0, 2);
      lua_pushlstring(S, data.evName.data(), data.evName.size());
      lua_setfield(S, -2, "evName");
      lua_rawgeti(S, -3, 1);
      lua_getfield(S, -1, "evParams");
      lua_setfield(S, -3, "evParam");
      lua_pop(S, 1);
      auto called = engine::lua::ScriptState::ProtectedCall(S, 1, 0);
      lua_pop(S, 1);
      if (!called) LogScriptError(called.error());
    });
  }
  return 0;
}

void BindThreadManager(lua_State* L) {
  ClassBinder<ThreadManager>(L, "Kestrel.ThreadManager")
      .RawMethod("AddEvent", ThreadAddEvent, {{"table", "function or nil"}, ""});
}

}  // namespace

void BindFrameworkManagers(lua_State* L) {
  ClassBinder<::Base>(L, "Base");
  ClassBinder<::Manager>(L, "Manager");
  BindSoundManager(L);
  BindTimerManager(L);
  BindThreadManager(L);
}

}  // namespace Kestrel
