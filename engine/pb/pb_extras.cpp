// The `pb` functions beyond schemas and messages: wire values by format,
// flattened messages, hex and byte helpers, the format letters of types,
// schema databases and hooks.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/pb/byte_objects.h"
#include "engine/pb/format_codec.h"
#include "engine/pb/module_functions.h"
#include "engine/pb/module_state.h"
#include "engine/pb/table_decoder.h"
#include "engine/pb/table_encoder.h"
#include "engine/pb/wire_format.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

// The fields of `type` in number order, the order of flattened messages.
std::vector<const protobuf::FieldDescriptor*> FieldsByNumber(const protobuf::Descriptor* type) {
  std::vector<const protobuf::FieldDescriptor*> fields;
  fields.reserve(static_cast<std::size_t>(type->field_count()));
  for (int i = 0; i < type->field_count(); ++i) fields.push_back(type->field(i));
  std::sort(fields.begin(), fields.end(), [](const auto* a, const auto* b) { return a->number() < b->number(); });
  return fields;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Gets or sets the hook of a type in the environment slot `slot`.
int HookAccess(lua_State* L, const char* function, int slot, bool enums_too) {
  const char* name = luaL_checkstring(L, 1);
  const bool setting = lua_gettop(L) >= 2;
  if (setting && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, function, [&](std::string& error) {
    std::string full_name;
    if (const protobuf::Descriptor* message = state.schema().FindMessage(name)) {
      full_name = message->full_name();
    } else if (const protobuf::EnumDescriptor* enumeration = enums_too ? state.schema().FindEnum(name) : nullptr) {
      full_name = enumeration->full_name();
    } else {
      error = std::string("unknown ") + (enums_too ? "message or enum" : "message") + " type '" + name + "'";
      return kFailed;
    }
    PushStateEnvironment(L, lua_upvalueindex(1));
    lua_rawgeti(L, -1, slot);
    lua_pushlstring(L, full_name.data(), full_name.size());
    lua_rawget(L, -2);  // the old hook, returned
    if (setting) {
      lua_pushlstring(L, full_name.data(), full_name.size());
      lua_pushvalue(L, 2);
      lua_rawset(L, -4);
    }
    return 1;
  });
}

}  // namespace

int Pack(lua_State* L) {
  std::size_t format_length = 0;
  const char* format = luaL_checklstring(L, 1, &format_length);
  return RunGuarded(L, "pb.pack", [&](std::string& error) {
    std::string bytes;
    if (!PackFormat(L, {format, format_length}, 2, bytes, error)) return kFailed;
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
  });
}

int Unpack(lua_State* L) {
  const std::string_view given = CheckData(L, 1);
  std::size_t format_length = 0;
  const char* format = luaL_checklstring(L, 2, &format_length);
  return RunGuarded(L, "pb.unpack", [&](std::string& error) {
    // Pushing values may run a finalizer, which could change a buffer or a
    // slice given as the data.
    const StableData data(L, 1, given);
    ByteSlice::View view{0, 0, data.bytes.size()};
    return UnpackFormat(L, {format, format_length}, 3, data.bytes, view, error);
  });
}

int PackMessage(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const int values = lua_gettop(L) - 1;
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, "pb.pack_message", [&](std::string& error) {
    const protobuf::Descriptor* type = state.schema().FindMessage(name, error);
    if (type == nullptr) return kFailed;
    const std::vector<const protobuf::FieldDescriptor*> fields = FieldsByNumber(type);
    if (values > static_cast<int>(fields.size())) {
      error = std::to_string(values) + " values for the " + std::to_string(fields.size()) + " fields of '" +
              DottedName(type->full_name()) + "'";
      return kFailed;
    }
    lua_createtable(L, 0, values);
    const int table = lua_gettop(L);
    for (int i = 0; i < values; ++i) {
      const std::string& field_name = fields[static_cast<std::size_t>(i)]->name();
      lua_pushlstring(L, field_name.data(), field_name.size());
      lua_pushvalue(L, i + 2);
      lua_rawset(L, table);
    }
    BusyScope busy(state);
    std::string bytes;
    if (!EncodeTable(L, table, state, lua_upvalueindex(1), type, bytes, error)) return kFailed;
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
  });
}

int UnpackMessage(lua_State* L) {
  const std::string_view bytes = CheckData(L, 1);
  const char* name = luaL_checkstring(L, 2);
  const int picked = lua_gettop(L) - 2;
  ModuleState& state = UpvalueState(L);
  const int results = RunGuarded(L, "pb.unpack_message", [&](std::string& error) {
    const protobuf::Descriptor* type = state.schema().FindMessage(name, error);
    if (type == nullptr) return kFailed;
    lua_newtable(L);
    const int table = lua_gettop(L);
    {
      BusyScope busy(state);
      const StableData data(L, 1, bytes);
      if (!DecodeToTable(L, state, lua_upvalueindex(1), type, data.bytes, table, true, error)) return kFailed;
    }
    // The names to read, in the order they are returned.
    lua_newtable(L);
    int count = 0;
    if (picked == 0) {
      for (const protobuf::FieldDescriptor* field : FieldsByNumber(type)) {
        lua_pushlstring(L, field->name().data(), field->name().size());
        lua_rawseti(L, -2, ++count);
      }
    }
    for (int i = 0; i < picked; ++i) {
      const int argument = i + 3;
      const protobuf::FieldDescriptor* field =
          lua_type(L, argument) == LUA_TNUMBER
              ? type->FindFieldByNumber(static_cast<int>(lua_tonumber(L, argument)))
              : (lua_type(L, argument) == LUA_TSTRING ? type->FindFieldByName(lua_tostring(L, argument)) : nullptr);
      if (field == nullptr) {
        error = "argument #" + std::to_string(argument) + " names no field of '" + DottedName(type->full_name()) + "'";
        return kFailed;
      }
      lua_pushlstring(L, field->name().data(), field->name().size());
      lua_rawseti(L, -2, ++count);
    }
    return 2;
  });
  // Read as a script would, so that defaults behind a metatable answer.
  const int names = lua_gettop(L);
  const int table = names - results + 1;
  const auto count = static_cast<int>(lua_objlen(L, names));
  luaL_checkstack(L, count, "pb.unpack_message: too many fields");
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, names, i);
    lua_gettable(L, table);
  }
  return count;
}

int ToHexText(lua_State* L) {
  const std::string_view bytes = CheckData(L, 1);
  const ByteRange range = OptionalRange(L, 2, bytes.size());
  return RunGuarded(L, "pb.tohex", [&](std::string&) {
    const std::string text = ToHex(bytes.substr(range.start, range.count));
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
}

int FromHexText(lua_State* L) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  return RunGuarded(L, "pb.fromhex", [&](std::string& error) {
    std::string bytes;
    int high = -1;
    for (std::size_t i = 0; i < length; ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) {
        // Spaces and other separators between pairs are skipped.
        if (high >= 0) {
          error = "odd hex digit at character " + std::to_string(i);
          return kFailed;
        }
        continue;
      }
      if (high < 0) {
        high = digit;
      } else {
        bytes.push_back(static_cast<char>(high * 16 + digit));
        high = -1;
      }
    }
    if (high >= 0) {
      error = "odd number of hex digits";
      return kFailed;
    }
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
  });
}

int ResultBytes(lua_State* L) {
  const std::string_view bytes = CheckData(L, 1);
  const ByteRange range = OptionalRange(L, 2, bytes.size());
  lua_pushlstring(L, bytes.data() + range.start, range.count);
  return 1;
}

int TypeFormat(lua_State* L) {
  std::size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, "pb.typefmt", [&](std::string& error) {
    const std::string_view text(name, length);
    if (const char format = FormatOfTypeName(text); format != '\0') {
      lua_pushlstring(L, &format, 1);
      return 1;
    }
    if (length == 1) {
      if (const std::string_view type_name = TypeNameOfFormat(text[0]); !type_name.empty()) {
        lua_pushlstring(L, type_name.data(), type_name.size());
        return 1;
      }
    }
    if (state.schema().FindMessage(text) != nullptr) {
      lua_pushliteral(L, "s");
      return 1;
    }
    if (state.schema().FindEnum(text) != nullptr) {
      lua_pushliteral(L, "v");
      return 1;
    }
    error = "unknown type or format '" + std::string(text) + "'";
    return kFailed;
  });
}

int State(lua_State* L) {
  const bool setting = lua_gettop(L) >= 1;
  if (setting && !lua_isnil(L, 1) && ToSchemaState(L, 1) == nullptr) luaL_typerror(L, 1, "pb.State");
  auto& state = *static_cast<ModuleState*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (setting && state.busy != 0) {
    return luaL_error(L, "pb.state: cannot change the schema while a message is being encoded or decoded");
  }
  PushCurrentSchema(L, lua_upvalueindex(1));
  if (setting) SetCurrentSchema(L, lua_upvalueindex(1), state, 1);
  return 1;
}

int DecodeHook(lua_State* L) {
  return HookAccess(L, "pb.hook", kDecodeHookSlot, false);
}

int EncodeHook(lua_State* L) {
  return HookAccess(L, "pb.encode_hook", kEncodeHookSlot, true);
}

}  // namespace engine::pb
