#include "engine/pb/module_state.h"

#include <new>

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

// Its address is the registry key of the state userdata.
constexpr char kStateKey = 0;

constexpr int kEnvironmentSlots = 7;
constexpr int kCurrentSchemaSlot = 7;
constexpr const char* kSchemaStateMetatable = "pb.State";

void* StateKey() {
  return const_cast<char*>(&kStateKey);
}

int CollectState(lua_State* L) {
  static_cast<ModuleState*>(lua_touserdata(L, 1))->~ModuleState();
  return 0;
}

int CollectSchemaState(lua_State* L) {
  static_cast<SchemaState*>(lua_touserdata(L, 1))->~SchemaState();
  return 0;
}

int ShowSchemaState(lua_State* L) {
  lua_pushfstring(L, "pb.State: %p", lua_touserdata(L, 1));
  return 1;
}

// Pushes a new, empty schema database.
SchemaState& NewSchemaState(lua_State* L) {
  // The metatable is made before the database, so that no allocation failure
  // can leave a constructed database without its __gc.
  if (luaL_newmetatable(L, kSchemaStateMetatable) != 0) {
    lua_pushcfunction(L, CollectSchemaState);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, ShowSchemaState);
    lua_setfield(L, -2, "__tostring");
  }
  void* memory = lua_newuserdata(L, sizeof(SchemaState));
  auto* schema = new (memory) SchemaState();
  lua_insert(L, -2);
  lua_setmetatable(L, -2);
  return *schema;
}

int AbsoluteIndex(lua_State* L, int index) {
  return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + index : index;
}

void PushString(lua_State* L, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
}

bool IsProto3(const protobuf::Descriptor* type) {
  return type->file()->syntax() == protobuf::FileDescriptor::SYNTAX_PROTO3;
}

// The number of entries of the table at `index`.
int CountEntries(lua_State* L, int index) {
  int count = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    lua_pop(L, 1);
    ++count;
  }
  return count;
}

void ReplaceEnvironmentSlot(lua_State* L, int state_index, int slot) {
  lua_getfenv(L, state_index);
  lua_newtable(L);
  lua_rawseti(L, -2, slot);
  lua_pop(L, 1);
}

}  // namespace

static_assert(alignof(ModuleState) <= 8, "Lua userdata memory is 8-byte aligned");

ModuleState& PushModuleState(lua_State* L) {
  lua_pushlightuserdata(L, StateKey());
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isuserdata(L, -1)) return *static_cast<ModuleState*>(lua_touserdata(L, -1));
  lua_pop(L, 1);

  // Every table is made before the state is constructed, so that no
  // allocation failure can leave a constructed state without its __gc.
  lua_createtable(L, kEnvironmentSlots, 0);
  for (int slot = 1; slot <= TypeTables::kSlots; ++slot) {
    lua_newtable(L);
    lua_rawseti(L, -2, slot);
  }
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, CollectState);
  lua_setfield(L, -2, "__gc");
  void* memory = lua_newuserdata(L, sizeof(ModuleState));
  auto* state = new (memory) ModuleState();
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -3);
  lua_setfenv(L, -2);
  lua_replace(L, -3);
  lua_pop(L, 1);

  lua_pushlightuserdata(L, StateKey());
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return *state;
}

ModuleState& UpvalueState(lua_State* L) {
  auto& state = *static_cast<ModuleState*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (state.current == nullptr) {
    SchemaState& schema = NewSchemaState(L);
    lua_getfenv(L, lua_upvalueindex(1));
    lua_insert(L, -2);
    lua_rawseti(L, -2, kCurrentSchemaSlot);
    lua_pop(L, 1);
    state.current = &schema;
  }
  return state;
}

void PushStateEnvironment(lua_State* L, int state_index) {
  lua_getfenv(L, state_index);
}

void PushCurrentSchema(lua_State* L, int state_index) {
  state_index = AbsoluteIndex(L, state_index);
  lua_getfenv(L, state_index);
  lua_rawgeti(L, -1, kCurrentSchemaSlot);
  lua_remove(L, -2);
}

SchemaState* ToSchemaState(lua_State* L, int index) {
  return static_cast<SchemaState*>(luaL_testudata(L, index, kSchemaStateMetatable));
}

void SetCurrentSchema(lua_State* L, int state_index, ModuleState& state, int value_index) {
  state_index = AbsoluteIndex(L, state_index);
  value_index = AbsoluteIndex(L, value_index);
  lua_getfenv(L, state_index);
  lua_pushvalue(L, value_index);
  lua_rawseti(L, -2, kCurrentSchemaSlot);
  lua_pop(L, 1);
  state.current = lua_isnil(L, value_index) ? nullptr : ToSchemaState(L, value_index);
}

std::string DottedName(const std::string& full_name) {
  return "." + full_name;
}

bool AnswersDefault(const protobuf::FieldDescriptor* field) {
  if (field->is_repeated() || field->cpp_type() == protobuf::FieldDescriptor::CPPTYPE_MESSAGE) return false;
  return !field->has_presence() || field->has_default_value();
}

TypeTables::TypeTables(lua_State* L, int state_index, ModuleState& state) : L_(L), state_(state) {
  state_index = AbsoluteIndex(L, state_index);
  if (state.cached_schema != state.current || state.cached_generation != state.schema().Generation()) {
    DropBuiltTables(L, state_index);
    state.cached_schema = state.current;
    state.cached_generation = state.schema().Generation();
  }
  lua_getfenv(L, state_index);
  for (int slot = 1; slot <= kSlots; ++slot) lua_rawgeti(L, -slot, slot);
  lua_remove(L, -kSlots - 1);
  encode_hooks_ = lua_gettop(L);
  decode_hooks_ = encode_hooks_ - 1;
  names_ = encode_hooks_ - 2;
  custom_ = names_ - 1;
  metatables_ = names_ - 2;
  built_ = names_ - 3;
}

void TypeTables::PushDefaults(const protobuf::Descriptor* type) {
  lua_pushlightuserdata(L_, const_cast<protobuf::Descriptor*>(type));
  lua_rawget(L_, built_);
  if (!lua_isnil(L_, -1)) return;
  lua_pop(L_, 1);

  PushString(L_, type->full_name());
  lua_rawget(L_, custom_);
  if (lua_isnil(L_, -1)) {
    lua_pop(L_, 1);
    lua_newtable(L_);
    for (int i = 0; i < type->field_count(); ++i) {
      const protobuf::FieldDescriptor* field = type->field(i);
      if (!AnswersDefault(field)) continue;
      PushString(L_, field->name());
      PushFieldDefault(L_, field, state_.options);
      lua_rawset(L_, -3);
    }
  }
  lua_pushlightuserdata(L_, const_cast<protobuf::Descriptor*>(type));
  lua_pushvalue(L_, -2);
  lua_rawset(L_, built_);
}

void TypeTables::PushMetatable(const protobuf::Descriptor* type) {
  lua_pushlightuserdata(L_, const_cast<protobuf::Descriptor*>(type));
  lua_rawget(L_, metatables_);
  if (!lua_isnil(L_, -1)) return;
  lua_pop(L_, 1);
  lua_createtable(L_, 0, 1);
  PushDefaults(type);
  lua_setfield(L_, -2, "__index");
  lua_pushlightuserdata(L_, const_cast<protobuf::Descriptor*>(type));
  lua_pushvalue(L_, -2);
  lua_rawset(L_, metatables_);
}

void TypeTables::PushFieldNames(const protobuf::Descriptor* type) {
  lua_pushlightuserdata(L_, const_cast<protobuf::Descriptor*>(type));
  lua_rawget(L_, names_);
  if (!lua_isnil(L_, -1)) return;
  lua_pop(L_, 1);
  lua_createtable(L_, type->field_count(), 0);
  for (int i = 0; i < type->field_count(); ++i) {
    PushString(L_, type->field(i)->name());
    lua_rawseti(L_, -2, i + 1);
  }
  lua_pushlightuserdata(L_, const_cast<protobuf::Descriptor*>(type));
  lua_pushvalue(L_, -2);
  lua_rawset(L_, names_);
}

DefaultValues TypeTables::ModeFor(const protobuf::Descriptor* type) const {
  const DefaultValues mode = state_.options.defaults;
  if (mode != DefaultValues::Auto) return mode;
  return IsProto3(type) ? DefaultValues::Copy : DefaultValues::Metatable;
}

bool TypeTables::CopiesSchemaDefaults(const protobuf::Descriptor* type) {
  if (ModeFor(type) != DefaultValues::Copy) return false;
  if (state_.custom_defaults == 0) return true;
  PushString(L_, type->full_name());
  lua_rawget(L_, custom_);
  const bool none = lua_isnil(L_, -1);
  lua_pop(L_, 1);
  return none;
}

void TypeTables::Apply(const protobuf::Descriptor* type, int table_index) {
  const DefaultValues mode = ModeFor(type);
  if (mode == DefaultValues::None) return;
  table_index = AbsoluteIndex(L_, table_index);

  PushDefaults(type);
  if (mode == DefaultValues::Copy) {
    lua_pushnil(L_);
    while (lua_next(L_, -2) != 0) {
      lua_pushvalue(L_, -2);
      lua_rawget(L_, table_index);
      const bool absent = lua_isnil(L_, -1);
      lua_pop(L_, 1);
      if (absent) {
        lua_pushvalue(L_, -2);
        lua_insert(L_, -2);
        lua_rawset(L_, table_index);
      } else {
        lua_pop(L_, 1);
      }
    }
    lua_pop(L_, 1);
    return;
  }
  lua_pushnil(L_);
  const bool empty = lua_next(L_, -2) == 0;
  lua_pop(L_, empty ? 1 : 3);
  if (empty) return;
  PushMetatable(type);
  lua_setmetatable(L_, table_index);
}

bool CallHook(lua_State* L, int index, const char* kind, const std::string& full_name, bool& replaced,
              std::string& failure) {
  replaced = false;
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return true;
  }
  lua_pushvalue(L, index);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    const char* message = lua_tostring(L, -1);
    failure =
        std::string(kind) + " hook of '" + DottedName(full_name) + "' failed: " + (message != nullptr ? message : "?");
    lua_pop(L, 1);
    return false;
  }
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
  } else {
    lua_replace(L, index);
    replaced = true;
  }
  return true;
}

void TypeTables::PushDecodeHook(const std::string& full_name) {
  PushString(L_, full_name);
  lua_rawget(L_, decode_hooks_);
}

void TypeTables::PushEncodeHook(const std::string& full_name) {
  PushString(L_, full_name);
  lua_rawget(L_, encode_hooks_);
}

void TypeTables::SetCustom(const protobuf::Descriptor* type, int value_index) {
  value_index = AbsoluteIndex(L_, value_index);
  PushString(L_, type->full_name());
  lua_pushvalue(L_, value_index);
  lua_rawset(L_, custom_);
  state_.custom_defaults = CountEntries(L_, custom_);
  for (int cache : {built_, metatables_}) {
    lua_pushlightuserdata(L_, const_cast<protobuf::Descriptor*>(type));
    lua_pushnil(L_);
    lua_rawset(L_, cache);
  }
}

void DropBuiltTables(lua_State* L, int state_index) {
  state_index = AbsoluteIndex(L, state_index);
  ReplaceEnvironmentSlot(L, state_index, 1);
  ReplaceEnvironmentSlot(L, state_index, 2);
  ReplaceEnvironmentSlot(L, state_index, 4);
}

void DropAllDefaults(lua_State* L, int state_index, ModuleState& state) {
  state_index = AbsoluteIndex(L, state_index);
  DropBuiltTables(L, state_index);
  ReplaceEnvironmentSlot(L, state_index, 3);
  state.custom_defaults = 0;
}

void DropCustomDefaults(lua_State* L, int state_index, ModuleState& state, const std::string& full_name) {
  state_index = AbsoluteIndex(L, state_index);
  lua_getfenv(L, state_index);
  lua_rawgeti(L, -1, 3);
  PushString(L, full_name);
  lua_pushnil(L);
  lua_rawset(L, -3);
  state.custom_defaults = CountEntries(L, lua_gettop(L));
  lua_pop(L, 2);
  DropBuiltTables(L, state_index);
}

}  // namespace engine::pb
