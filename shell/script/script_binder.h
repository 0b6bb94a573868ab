#pragma once

#include <vector>

#include <lua.hpp>

#include "engine/lua/binding_units.h"

namespace Kestrel {

// The binder: the binding units every script state of the shell is bound
// with, collected in one list. It starts with the engine's types and the UI
// toolkit, the units of the subsystems below the script host (core:
// Kestrel.AppConst and AppConfig; crypto: DataDecode; net: the HTTP manager
// and the game-server socket) and the script host's own classes
// (Kestrel.LuaManager, Kestrel.LuaHelper, Kestrel.Util and the framework
// managers); each subsystem above the script host adds its unit here once
// at start-up, before the script manager is created:
//
//   Kestrel::ScriptBinder::Units().Add("platform", &Kestrel::BindPlatformClasses);
//
// The list is the binder's static registry, like the system's other static
// settings: main thread only, filled before any state is bound.
class ScriptBinder {
 public:
  ScriptBinder() = delete;

  static engine::lua::BindingRegistry& Units();
  // The list the process starts with: the engine, the script host and the
  // subsystems below it.
  static engine::lua::BindingRegistry DefaultUnits();

  // Runs every unit on the state of `L`.
  static void Bind(lua_State* L);

  // The shell's script API: every class the units publish, each with its
  // members, their kinds and the argument and result kinds the binder
  // checks (`engine::lua::BindingRegistry::Describe`). Run it after the
  // host has added its units, as the script manager binds them.
  static std::vector<engine::lua::ClassDescription> Describe();

  // Gives the published static class at `scriptName` a constructor,
  // `Class.new()`: a new object through which scripts read and write the
  // class's members (`Kestrel.Util.new().DataPath`), for scripts that make
  // an instance of a class that has only static members.
  static void AllowInstances(lua_State* L, std::string_view scriptName);
};

// The script host's own unit.
void BindScriptHostClasses(lua_State* L);

}  // namespace Kestrel
