// What scripts can ask `pb` about the loaded schema.

#include <string>

#include "engine/pb/lua_values.h"
#include "engine/pb/module_functions.h"
#include "engine/pb/module_state.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

using Field = protobuf::FieldDescriptor;

void PushString(lua_State* L, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
}

void PushTypeTriple(lua_State* L, const std::string& full_name, const std::string& name, const char* kind) {
  PushString(L, DottedName(full_name));
  PushString(L, name);
  lua_pushstring(L, kind);
}

const char* MessageKind(const protobuf::Descriptor* type) {
  return type->options().map_entry() ? "map" : "message";
}

const char* FieldLabel(const Field* field) {
  if (field->is_repeated()) return field->is_packed() ? "packed" : "repeated";
  return field->is_required() ? "required" : "optional";
}

// name, number, type, default, label[, oneof name, oneof index]
int PushFieldInfo(lua_State* L, const Field* field, const CodecOptions& options) {
  PushString(L, field->name());
  lua_pushnumber(L, field->number());
  if (field->message_type() != nullptr) {
    PushString(L, DottedName(field->message_type()->full_name()));
  } else if (field->enum_type() != nullptr) {
    PushString(L, DottedName(field->enum_type()->full_name()));
  } else {
    lua_pushstring(L, field->type_name());
  }
  if (field->has_default_value()) {
    PushFieldDefault(L, field, options);
  } else {
    lua_pushnil(L);
  }
  lua_pushstring(L, FieldLabel(field));
  if (const protobuf::OneofDescriptor* oneof = field->real_containing_oneof()) {
    PushString(L, oneof->name());
    lua_pushnumber(L, oneof->index());
    return 7;
  }
  return 5;
}

// Appends name, basename and kind of `type` and of every type inside it.
void ListMessage(lua_State* L, int list, int& count, const protobuf::Descriptor* type) {
  PushTypeTriple(L, type->full_name(), type->name(), MessageKind(type));
  for (int slot = 3; slot >= 1; --slot) lua_rawseti(L, list, count * 3 + slot);
  ++count;
  for (int i = 0; i < type->enum_type_count(); ++i) {
    const protobuf::EnumDescriptor* inner = type->enum_type(i);
    PushTypeTriple(L, inner->full_name(), inner->name(), "enum");
    for (int slot = 3; slot >= 1; --slot) lua_rawseti(L, list, count * 3 + slot);
    ++count;
  }
  for (int i = 0; i < type->nested_type_count(); ++i) ListMessage(L, list, count, type->nested_type(i));
}

int NextListedType(lua_State* L) {
  const auto at = static_cast<int>(lua_tonumber(L, lua_upvalueindex(2)));
  lua_rawgeti(L, lua_upvalueindex(1), at * 3 + 1);
  if (lua_isnil(L, -1)) return 0;
  lua_rawgeti(L, lua_upvalueindex(1), at * 3 + 2);
  lua_rawgeti(L, lua_upvalueindex(1), at * 3 + 3);
  lua_pushnumber(L, at + 1);
  lua_replace(L, lua_upvalueindex(2));
  return 3;
}

// An enum's values answer as its fields: name and number.
int PushEnumValueInfo(lua_State* L, const protobuf::EnumValueDescriptor* value) {
  PushString(L, value->name());
  lua_pushnumber(L, value->number());
  return 2;
}

// Upvalues: the state, the type name, the index of the next field (or
// enum value).
int NextField(lua_State* L) {
  ModuleState& state = UpvalueState(L);
  const char* name = lua_tostring(L, lua_upvalueindex(2));
  const auto at = static_cast<int>(lua_tonumber(L, lua_upvalueindex(3)));
  return RunGuarded(L, "pb.fields", [&](std::string&) {
    const protobuf::Descriptor* type = state.schema().FindMessage(name);
    const protobuf::EnumDescriptor* enumeration = type == nullptr ? state.schema().FindEnum(name) : nullptr;
    const int count = type != nullptr ? type->field_count() : enumeration != nullptr ? enumeration->value_count() : 0;
    if (at >= count) return 0;
    lua_pushnumber(L, at + 1);
    lua_replace(L, lua_upvalueindex(3));
    if (type == nullptr) return PushEnumValueInfo(L, enumeration->value(at));
    return PushFieldInfo(L, type->field(at), state.options);
  });
}

}  // namespace

int TypeInfo(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, "pb.type", [&](std::string&) {
    if (const protobuf::Descriptor* message = state.schema().FindMessage(name)) {
      PushTypeTriple(L, message->full_name(), message->name(), MessageKind(message));
      return 3;
    }
    if (const protobuf::EnumDescriptor* enumeration = state.schema().FindEnum(name)) {
      PushTypeTriple(L, enumeration->full_name(), enumeration->name(), "enum");
      return 3;
    }
    return 0;
  });
}

int TypeList(lua_State* L) {
  ModuleState& state = UpvalueState(L);
  lua_settop(L, 0);
  lua_newtable(L);
  return RunGuarded(L, "pb.types", [&](std::string&) {
    int count = 0;
    for (const protobuf::FileDescriptor* file : state.schema().Files()) {
      for (int i = 0; i < file->enum_type_count(); ++i) {
        const protobuf::EnumDescriptor* enumeration = file->enum_type(i);
        PushTypeTriple(L, enumeration->full_name(), enumeration->name(), "enum");
        for (int slot = 3; slot >= 1; --slot) lua_rawseti(L, 1, count * 3 + slot);
        ++count;
      }
      for (int i = 0; i < file->message_type_count(); ++i) ListMessage(L, 1, count, file->message_type(i));
    }
    lua_pushnumber(L, 0);
    lua_pushcclosure(L, NextListedType, 2);
    return 1;
  });
}

int FieldInfo(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const bool by_number = lua_type(L, 2) == LUA_TNUMBER;
  const char* field_name = by_number ? nullptr : luaL_checkstring(L, 2);
  const auto number = by_number ? static_cast<int>(lua_tonumber(L, 2)) : 0;
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, "pb.field", [&](std::string&) {
    const protobuf::Descriptor* type = state.schema().FindMessage(name);
    if (type == nullptr) {
      const protobuf::EnumDescriptor* enumeration = state.schema().FindEnum(name);
      if (enumeration == nullptr) return 0;
      const protobuf::EnumValueDescriptor* value =
          by_number ? enumeration->FindValueByNumber(number) : enumeration->FindValueByName(field_name);
      return value != nullptr ? PushEnumValueInfo(L, value) : 0;
    }
    const Field* field = by_number ? type->FindFieldByNumber(number) : type->FindFieldByName(field_name);
    if (field == nullptr) return 0;
    return PushFieldInfo(L, field, state.options);
  });
}

int FieldList(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, "pb.fields", [&](std::string& error) {
    const protobuf::Descriptor* type = state.schema().FindMessage(name, error);
    const protobuf::EnumDescriptor* enumeration = type == nullptr ? state.schema().FindEnum(name) : nullptr;
    if (type == nullptr && enumeration == nullptr) return kFailed;
    lua_pushvalue(L, lua_upvalueindex(1));
    PushString(L, type != nullptr ? type->full_name() : enumeration->full_name());
    lua_pushnumber(L, 0);
    lua_pushcclosure(L, NextField, 3);
    return 1;
  });
}

int EnumConvert(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const int kind = lua_type(L, 2);
  if (kind != LUA_TNUMBER && kind != LUA_TSTRING) luaL_typerror(L, 2, "string or number");
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, "pb.enum", [&](std::string&) {
    const protobuf::EnumDescriptor* type = state.schema().FindEnum(name);
    if (type == nullptr) return 0;
    if (kind == LUA_TNUMBER) {
      const protobuf::EnumValueDescriptor* value = type->FindValueByNumber(static_cast<int>(lua_tonumber(L, 2)));
      if (value == nullptr) return 0;
      PushString(L, value->name());
      return 1;
    }
    std::size_t length = 0;
    const char* value_name = lua_tolstring(L, 2, &length);
    const protobuf::EnumValueDescriptor* value = type->FindValueByName(std::string(value_name, length));
    if (value == nullptr) return 0;
    lua_pushnumber(L, value->number());
    return 1;
  });
}

int Defaults(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  bool setting = lua_gettop(L) >= 2;
  // true drops the script's table as nil does; false only reads.
  if (setting && lua_type(L, 2) == LUA_TBOOLEAN) {
    setting = lua_toboolean(L, 2) != 0;
    lua_pushnil(L);
    lua_replace(L, 2);
  }
  if (setting && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, "pb.defaults", [&](std::string& error) {
    const protobuf::Descriptor* type = state.schema().FindMessage(name, error);
    if (type == nullptr) return kFailed;
    TypeTables tables(L, lua_upvalueindex(1), state);
    if (setting) tables.SetCustom(type, 2);
    tables.PushDefaults(type);
    return 1;
  });
}

}  // namespace engine::pb
