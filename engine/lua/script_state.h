#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "engine/lua/script_result.h"

namespace engine {
class Component;
}  // namespace engine

namespace engine::lua {

class FileLoader;
class ScriptFunction;

// What every registry reference holds weakly: it expires the moment its
// state starts closing, so a reference that outlives the state reads as gone
// and never touches freed memory.
struct StateLife {
  lua_State* mainThread = nullptr;
};

// One Lua virtual machine with the standard libraries open.
//
// Ownership: owns the lua_State; closing it (destructor or `Close`) first
// expires `Life()`, then closes the machine, so references, object boxes and
// cached functions held elsewhere read as gone afterwards.
// Threads: main thread only, like everything that touches the machine.
// Errors: nothing here throws; script errors come back as `Result` values
// carrying the Lua message and traceback.
class ScriptState {
 public:
  ScriptState();
  ~ScriptState();
  ScriptState(const ScriptState&) = delete;
  ScriptState& operator=(const ScriptState&) = delete;

  lua_State* L() const { return L_; }
  bool IsOpen() const { return L_ != nullptr; }
  std::weak_ptr<const StateLife> Life() const { return life_; }

  // Closes the machine; safe to call twice.
  void Close();

  // The state that owns `L` (its main thread or one of its coroutines), or
  // null for a machine not made by this class.
  static ScriptState* From(lua_State* L);

  // Calls the function lying below `nargs` arguments on top of `L`'s stack
  // with a traceback handler. On success `nresults` values (all of them with
  // LUA_MULTRET) replace the function and arguments; on failure both are
  // popped and the error comes back.
  static Result<void> ProtectedCall(lua_State* L, int nargs, int nresults);

  // Compiles and runs `code` as a chunk named `chunkName`; results dropped.
  Result<void> DoString(std::string_view code, std::string_view chunkName = "=(string)");

  // The run-file entry point: reads `fileName` through the file loader,
  // decodes, compiles and runs it; results dropped.
  Result<void> DoFile(std::string_view fileName);

  // The loader every script read goes through (`DoFile`, `require`,
  // `dofile`, `loadfile`). Installing one also installs those entry points.
  void SetFileLoader(std::shared_ptr<FileLoader> loader);
  FileLoader* Loader() const { return loader_.get(); }

  // The function at the dotted path `name` ("Game.Update", "Main"), or none.
  // Found references are cached by name and checked against the live table
  // on every call, so a script that replaces the function is seen at once.
  std::optional<ScriptFunction> GetFunction(std::string_view name);

  // A full collection of the script heap.
  void CollectGarbage();

  // Conversions of `std::any` values to script values for types other than
  // the built-in ones (published classes register theirs).
  using AnyPusher = void (*)(lua_State*, const std::any&);
  void RegisterAnyPusher(std::type_index type, AnyPusher pusher) { anyPushers_[type] = pusher; }
  AnyPusher FindAnyPusher(std::type_index type) const;

  // The component classes published to scripts, by their script name
  // ("Kestrel.GameManager"), each with the test whether a component is of
  // that class or derives from it and the push of such a component as that
  // class. The class binder registers every one.
  using ComponentKindTest = bool (*)(const engine::Component&);
  using ComponentPush = void (*)(lua_State*, engine::Component&);
  struct ComponentKind {
    std::string scriptName;
    ComponentKindTest test = nullptr;
    ComponentPush push = nullptr;
  };
  void RegisterComponentKind(ComponentKind kind);
  const std::vector<ComponentKind>& ComponentKinds() const { return componentKinds_; }
  // How a box of a published component kind reaches the engine component
  // it holds, by the kind's type key (`RegisterComponentClass` adds each).
  using ComponentCast = engine::Component* (*)(void* target);
  void RegisterComponentCast(const void* typeKey, ComponentCast cast) { componentCasts_[typeKey] = cast; }
  ComponentCast FindComponentCast(const void* typeKey) const;

  // Called for each name `GetFunction` does not find (the default writes a
  // warning to the engine log).
  void SetMissListener(std::function<void(std::string_view)> listener) { missListener_ = std::move(listener); }
  // Tells the listener of a name that scripts looked up by dotted path
  // themselves and did not find. Never raises a script error.
  void ReportMissingFunction(std::string_view name) const {
    if (missListener_) missListener_(name);
  }

 private:
  lua_State* L_ = nullptr;
  std::shared_ptr<StateLife> life_;
  std::shared_ptr<FileLoader> loader_;
  // Looked up by string_view every frame, so the hash is transparent.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, std::shared_ptr<ScriptFunction>, NameHash, std::equal_to<>> functionCache_;
  std::unordered_map<std::type_index, AnyPusher> anyPushers_;
  std::vector<ComponentKind> componentKinds_;  // in the order published
  std::unordered_map<const void*, ComponentCast> componentCasts_;
  std::function<void(std::string_view)> missListener_;
};

// Pushes the value at the dotted path `name` resolved from the globals
// (nil when a component is missing or not a table). Raw reads only, so a
// table's metamethods cannot raise here.
void PushDottedPath(lua_State* L, std::string_view name);

}  // namespace engine::lua
