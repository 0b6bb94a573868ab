#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <lua.hpp>

#include "engine/pb/lua_values.h"
#include "engine/pb/schema_registry.h"

namespace engine::pb {

// Everything the `pb` and `protoc` modules keep for one script state. It
// lives in a full userdata stored in the state's registry, so closing the
// state runs its __gc and frees the descriptor pool; both modules' functions
// carry that userdata as their first upvalue.
//
// The userdata's environment table holds the Lua side of the per-type
// caches (see DefaultsTables).
struct ModuleState {
  SchemaRegistry schema;
  CodecOptions options;
  // Non-zero while a message is being encoded or decoded. A finalizer that
  // runs during that work must not change the schema under it.
  int busy = 0;
  // The schema generation the built defaults tables belong to.
  std::uint64_t cached_generation = 0;
};

// Pushes the state userdata of `L`, creating it on first use.
ModuleState& PushModuleState(lua_State* L);
// The state a module function carries as its first upvalue.
ModuleState& UpvalueState(lua_State* L);

class BusyScope {
 public:
  explicit BusyScope(ModuleState& state) : state_(state) { ++state_.busy; }
  ~BusyScope() { --state_.busy; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  ModuleState& state_;
};

// The message one encode or decode works in: the schema's reusable message
// of the type, or a fresh one when another call is already under way (a
// finalizer that runs inside a decode may encode). A reusable message that
// grew past kKeptWireSize is dropped afterwards rather than kept.
class WorkMessage {
 public:
  static constexpr std::size_t kKeptWireSize = 64 * 1024;

  WorkMessage(ModuleState& state, const google::protobuf::Descriptor* type);
  ~WorkMessage() = default;
  WorkMessage(const WorkMessage&) = delete;
  WorkMessage& operator=(const WorkMessage&) = delete;

  google::protobuf::Message& get() { return *message_; }
  // Tells how large the message was on the wire.
  void Done(std::size_t wire_size);

 private:
  ModuleState& state_;
  std::unique_ptr<google::protobuf::Message> fresh_;
  google::protobuf::Message* message_;
};

// Returned by a guarded body that has written its failure into `error`.
inline constexpr int kFailed = -1;

// Runs `body(std::string& error)`, which returns its number of results or
// kFailed. The body must not raise Lua errors (it may push values); a C++
// exception it throws is caught here. The Lua error carrying
// "<function>: <error>" is raised only after every C++ object of the body and
// of this frame is destroyed, so nothing with a destructor is skipped.
template <typename Body>
int RunGuarded(lua_State* L, const char* function, Body&& body) {
  int results = kFailed;
  {
    std::string error;
    try {
      results = body(error);
    } catch (const std::exception& exception) {
      error = exception.what();
      results = kFailed;
    }
    if (results == kFailed) {
      std::string message = std::string(function) + ": " + error;
      lua_pushlstring(L, message.data(), message.size());
    }
  }
  if (results == kFailed) return lua_error(L);
  return results;
}

// The defaults of each message type as Lua tables, kept in the environment
// of the state userdata: [1] the tables built from the schema, keyed by the
// descriptor (as light userdata); [2] the metatables {__index = defaults}
// made from them; [3] tables a script set with pb.defaults(type, table),
// keyed by full type name, which win over built ones.
//
// Built tables hold values in the current enum and 64-bit forms, so they are
// dropped when the schema is rebuilt or those options change.
//
// An instance pushes the three tables when made (kSlots values); the caller
// pops them when done. It has no destructor, so a Lua error may pass it.
class DefaultsTables {
 public:
  static constexpr int kSlots = 3;
  DefaultsTables(lua_State* L, int state_index, ModuleState& state);

  void PushDefaults(const google::protobuf::Descriptor* type);
  void PushMetatable(const google::protobuf::Descriptor* type);
  // Gives a decoded table its defaults as `options.defaults` says.
  void Apply(const google::protobuf::Descriptor* type, int table_index);
  // Sets (or, for nil at `value_index`, drops) the table a script chose.
  void SetCustom(const google::protobuf::Descriptor* type, int value_index);

 private:
  lua_State* L_;
  ModuleState& state_;
  int built_;
  int metatables_;
  int custom_;
};

// Drops the built defaults tables (keeping those a script set).
void DropBuiltDefaults(lua_State* L, int state_index);
// Drops every defaults table, the script's too.
void DropAllDefaults(lua_State* L, int state_index);
// Drops the script's table for one type name.
void DropCustomDefaults(lua_State* L, int state_index, const std::string& full_name);

// "." + full name, as type names are shown to scripts.
std::string DottedName(const std::string& full_name);

}  // namespace engine::pb
