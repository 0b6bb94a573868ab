#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <lua.hpp>

#include "engine/pb/field_plan.h"
#include "engine/pb/lua_values.h"
#include "engine/pb/schema_registry.h"

namespace engine::pb {

// One schema database: the loaded types and their wire plans. Scripts see
// it as a `pb.State` userdata (pb.state); closing the Lua state, or dropping
// the last reference to a state that is no longer current, runs its __gc and
// frees the descriptor pool.
struct SchemaState {
  SchemaRegistry schema;
  // The wire plans of the schema's types, rebuilt after a schema change.
  PlanCache plans;
};

// Everything the `pb` and `protoc` modules keep for one script state. It
// lives in a full userdata stored in the state's registry; both modules'
// functions carry that userdata as their first upvalue.
//
// The userdata's environment table holds the Lua side of the per-type
// caches (see TypeTables), the hooks and the current schema database.
struct ModuleState {
  // The current schema database, kept alive by the environment table; null
  // after pb.state(nil) until a function needs one (UpvalueState makes it).
  SchemaState* current = nullptr;
  CodecOptions options;
  // Non-zero while a message is being encoded or decoded. A finalizer or a
  // hook that runs during that work must not change the schema under it.
  int busy = 0;
  // The schema database and generation the built per-type tables belong to.
  const SchemaState* cached_schema = nullptr;
  std::uint64_t cached_generation = 0;
  // How many types have a defaults table a script set.
  int custom_defaults = 0;
  // The storage of the last message pb.encode wrote, lent to the next one
  // so that it does not grow a buffer from nothing. An encode run from a
  // hook inside another finds it lent out and starts afresh.
  std::string encode_storage;

  [[nodiscard]] SchemaRegistry& schema() const { return current->schema; }
  [[nodiscard]] PlanCache& plans() const { return current->plans; }
};

// Pushes the state userdata of `L`, creating it on first use.
ModuleState& PushModuleState(lua_State* L);
// The state a module function carries as its first upvalue, with a current
// schema database (made here when there is none). Call it before any C++
// object with a destructor is alive: making a database may raise a memory
// error.
ModuleState& UpvalueState(lua_State* L);

// pb.state's pieces. `state_index` is the stack index of the state userdata.
// Pushes the current database, or nil.
void PushCurrentSchema(lua_State* L, int state_index);
// Makes the pb.State at `value_index` (or, for nil, none) current.
void SetCurrentSchema(lua_State* L, int state_index, ModuleState& state, int value_index);
// The pb.State at `index`, or nullptr.
SchemaState* ToSchemaState(lua_State* L, int index);

class BusyScope {
 public:
  explicit BusyScope(ModuleState& state) : state_(state) { ++state_.busy; }
  ~BusyScope() { --state_.busy; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  ModuleState& state_;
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

// The Lua side of what decoding needs per message type, kept in the
// environment of the state userdata: [1] the defaults tables built from the
// schema, keyed by the descriptor (as light userdata); [2] the metatables
// {__index = defaults} made from them; [3] defaults tables a script set with
// pb.defaults(type, table), keyed by full type name, which win over built
// ones; [4] arrays of the field names (interned Lua strings), in field order;
// [5] and [6] the decode and encode hooks (pb.hook, pb.encode_hook), keyed
// by full type name. ([7] holds the current schema database.)
//
// Built tables hold values in the current enum and 64-bit forms, so they are
// dropped when the schema is rebuilt or those options change.
//
// An instance pushes the four tables when made (kSlots values); the caller
// pops them when done. It has no destructor, so a Lua error may pass it.
class TypeTables {
 public:
  static constexpr int kSlots = 6;
  TypeTables(lua_State* L, int state_index, ModuleState& state);

  void PushDefaults(const google::protobuf::Descriptor* type);
  void PushMetatable(const google::protobuf::Descriptor* type);
  void PushFieldNames(const google::protobuf::Descriptor* type);
  // How a decoded table of `type` gets its defaults, "auto" resolved.
  [[nodiscard]] DefaultValues ModeFor(const google::protobuf::Descriptor* type) const;
  // Whether decoding may write the schema's defaults of `type` straight into
  // a new table (copy mode and no table a script set), instead of Apply.
  [[nodiscard]] bool CopiesSchemaDefaults(const google::protobuf::Descriptor* type);
  // Gives a decoded table its defaults as `options.defaults` says.
  void Apply(const google::protobuf::Descriptor* type, int table_index);
  // Sets (or, for nil at `value_index`, drops) the table a script chose.
  void SetCustom(const google::protobuf::Descriptor* type, int value_index);
  // Pushes the hook set for the type named `full_name`, or nil.
  void PushDecodeHook(const std::string& full_name);
  void PushEncodeHook(const std::string& full_name);

 private:
  lua_State* L_;
  ModuleState& state_;
  int built_;
  int metatables_;
  int custom_;
  int names_;
  int decode_hooks_;
  int encode_hooks_;
};

// Calls the hook (or nil) on top of the stack, which it pops, with the value
// at `index`, under pcall; a value the hook returns takes that slot and sets
// `replaced`. False, with `failure` naming the `kind` ("decode", "encode")
// and the type, when the hook raised an error.
bool CallHook(lua_State* L, int index, const char* kind, const std::string& full_name, bool& replaced,
              std::string& failure);

// The environment slots of the hooks, for pb.hook and pb.encode_hook.
inline constexpr int kDecodeHookSlot = 5;
inline constexpr int kEncodeHookSlot = 6;
// Pushes the environment table of the state userdata at `state_index`.
void PushStateEnvironment(lua_State* L, int state_index);

// Singular scalar and enum fields that answer a default when absent: proto3
// fields without presence (their zero) and fields with a declared default.
// A proto2 field without a declared default stays nil, so scripts can still
// tell whether it was sent.
bool AnswersDefault(const google::protobuf::FieldDescriptor* field);

// Drops the tables built from the schema (keeping those a script set).
void DropBuiltTables(lua_State* L, int state_index);
// Drops every defaults table, the script's too.
void DropAllDefaults(lua_State* L, int state_index, ModuleState& state);
// Drops the script's table for one type name.
void DropCustomDefaults(lua_State* L, int state_index, ModuleState& state, const std::string& full_name);

// "." + full name, as type names are shown to scripts.
std::string DottedName(const std::string& full_name);

}  // namespace engine::pb
