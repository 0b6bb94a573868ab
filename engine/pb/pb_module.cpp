// The `pb` module: schemas in, messages out and back.

#include <climits>
#include <string>
#include <utility>

#include "engine/pb/byte_objects.h"
#include "engine/pb/file_bytes.h"
#include "engine/pb/module_functions.h"
#include "engine/pb/module_state.h"
#include "engine/pb/pb.h"
#include "engine/pb/table_decoder.h"
#include "engine/pb/table_encoder.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

// The largest storage pb.encode keeps for the next message.
constexpr std::size_t kKeptEncodeStorage = 64 * 1024;

int RefuseWhileBusy(lua_State* L, const char* function) {
  return luaL_error(L, "%s: cannot change the schema while a message is being encoded or decoded", function);
}

// Pushes the outcome of a schema load the way scripts test it: true and the
// byte count, or false and the reason.
int PushLoadOutcome(lua_State* L, const char* function, const SchemaResult& result, std::size_t length) {
  if (result) {
    lua_pushboolean(L, 1);
    lua_pushnumber(L, static_cast<lua_Number>(length));
  } else {
    const std::string message = std::string(function) + ": " + result.error;
    lua_pushboolean(L, 0);
    lua_pushlstring(L, message.data(), message.size());
  }
  return 2;
}

int Load(lua_State* L) {
  const std::string_view bytes = CheckData(L, 1);
  ModuleState& state = UpvalueState(L);
  if (state.busy != 0) return RefuseWhileBusy(L, "pb.load");
  return RunGuarded(L, "pb.load", [&](std::string&) {
    return PushLoadOutcome(L, "pb.load", state.schema().LoadDescriptorSet(bytes), bytes.size());
  });
}

int LoadFile(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  ModuleState& state = UpvalueState(L);
  if (state.busy != 0) return RefuseWhileBusy(L, "pb.loadfile");
  return RunGuarded(L, "pb.loadfile", [&](std::string&) {
    std::string bytes;
    std::string failure;
    if (!ReadFileBytes(path, bytes, failure)) return PushLoadOutcome(L, "pb.loadfile", {failure}, 0);
    return PushLoadOutcome(L, "pb.loadfile", state.schema().LoadDescriptorSet(bytes), bytes.size());
  });
}

int Clear(lua_State* L) {
  const bool everything = lua_isnoneornil(L, 1);
  const char* name = everything ? nullptr : luaL_checkstring(L, 1);
  ModuleState& state = UpvalueState(L);
  if (state.busy != 0) return RefuseWhileBusy(L, "pb.clear");
  return RunGuarded(L, "pb.clear", [&](std::string& error) {
    if (everything) {
      state.schema().Clear();
      DropAllDefaults(L, lua_upvalueindex(1), state);
      return 0;
    }
    std::string full_name;
    if (const protobuf::Descriptor* message = state.schema().FindMessage(name)) full_name = message->full_name();
    SchemaResult cleared = state.schema().ClearType(name);
    if (!cleared) {
      error = cleared.error;
      return kFailed;
    }
    if (!full_name.empty()) DropCustomDefaults(L, lua_upvalueindex(1), state, full_name);
    return 0;
  });
}

int Encode(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  ByteBuffer* into = nullptr;
  if (!lua_isnoneornil(L, 3)) {
    into = ToBuffer(L, 3);
    if (into == nullptr) luaL_typerror(L, 3, kBufferMetatable);
  }
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, "pb.encode", [&](std::string& error) {
    const protobuf::Descriptor* type = state.schema().FindMessage(name, error);
    if (type == nullptr) return kFailed;
    BusyScope busy(state);
    std::string bytes = std::move(state.encode_storage);
    if (!EncodeTable(L, 2, state, lua_upvalueindex(1), type, bytes, error)) return kFailed;
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
      error = "message of type '" + DottedName(type->full_name()) + "' is too large to encode";
      return kFailed;
    }
    if (into != nullptr) {
      into->bytes.append(bytes);
      lua_settop(L, 3);
    } else {
      lua_pushlstring(L, bytes.data(), bytes.size());
    }
    // A rare large message does not keep its storage.
    if (bytes.capacity() <= kKeptEncodeStorage) state.encode_storage = std::move(bytes);
    return 1;
  });
}

int Decode(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const std::string_view given = lua_isnoneornil(L, 2) ? std::string_view() : CheckData(L, 2);
  const bool fresh_table = lua_isnoneornil(L, 3);
  if (fresh_table) {
    lua_settop(L, 2);
    lua_newtable(L);
  } else {
    luaL_checktype(L, 3, LUA_TTABLE);
    lua_settop(L, 3);
  }
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, "pb.decode", [&](std::string& error) {
    const protobuf::Descriptor* type = state.schema().FindMessage(name, error);
    if (type == nullptr) return kFailed;
    BusyScope busy(state);
    const StableData data(L, 2, given);
    if (!DecodeToTable(L, state, lua_upvalueindex(1), type, data.bytes, 3, fresh_table, error)) {
      return kFailed;
    }
    lua_settop(L, 3);
    return 1;
  });
}

int Option(lua_State* L) {
  std::size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  ModuleState& state = UpvalueState(L);
  if (!ApplyOption(state.options, {name, length})) return luaL_error(L, "pb.option: unknown option '%s'", name);
  // Built defaults hold values in the enum and 64-bit forms of the options.
  DropBuiltTables(L, lua_upvalueindex(1));
  return 0;
}

constexpr luaL_Reg kFunctions[] = {
    {"load", Load},
    {"loadfile", LoadFile},
    {"clear", Clear},
    {"encode", Encode},
    {"decode", Decode},
    {"pack", Pack},
    {"unpack", Unpack},
    {"pack_message", PackMessage},
    {"unpack_message", UnpackMessage},
    {"option", Option},
    {"type", TypeInfo},
    {"types", TypeList},
    {"field", FieldInfo},
    {"fields", FieldList},
    {"typefmt", TypeFormat},
    {"enum", EnumConvert},
    {"defaults", Defaults},
    {"hook", DecodeHook},
    {"encode_hook", EncodeHook},
    {"state", State},
    {"tohex", ToHexText},
    {"fromhex", FromHexText},
    {"result", ResultBytes},
    {nullptr, nullptr},
};

// The submodules, found by `require` through package.preload.
constexpr luaL_Reg kSubmodules[] = {
    {"pb.slice", luaopen_pb_slice},
    {"pb.buffer", luaopen_pb_buffer},
    {"pb.conv", luaopen_pb_conv},
    {"pb.io", luaopen_pb_io},
    {nullptr, nullptr},
};

// Adds the submodules to package.preload where the state has one and a
// loader of that name is not there already.
void PreloadSubmodules(lua_State* L) {
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "preload");
    if (lua_istable(L, -1)) {
      for (const luaL_Reg* submodule = kSubmodules; submodule->name != nullptr; ++submodule) {
        lua_getfield(L, -1, submodule->name);
        const bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (present) continue;
        lua_pushcfunction(L, submodule->func);
        lua_setfield(L, -2, submodule->name);
      }
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

}  // namespace

}  // namespace engine::pb

extern "C" int luaopen_pb(lua_State* L) {
  engine::pb::RunGuarded(L, "pb", [&](std::string&) {
    engine::pb::PushModuleState(L);
    return 1;
  });
  luaL_openlib(L, "pb", engine::pb::kFunctions, 1);
  engine::pb::PreloadSubmodules(L);
  return 1;
}
