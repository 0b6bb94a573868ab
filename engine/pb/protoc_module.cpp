// The `protoc` module: .proto source text compiled by libprotobuf's own
// parser and loaded into the state's `pb` schema.
//
// Upvalues of every function: [1] the state userdata, [2] the module table
// (the loader used when a function is called with a dot).

#include <string>
#include <vector>

#include <google/protobuf/descriptor.pb.h>

#include "engine/pb/module_state.h"
#include "engine/pb/pb.h"
#include "engine/pb/proto_source_tree.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

// `protoc.f(x)` and `protoc:f(x)` both work: a table first is the loader.
int FirstArgument(lua_State* L) {
  return lua_istable(L, 1) ? 2 : 1;
}
int LoaderIndex(lua_State* L) {
  return lua_istable(L, 1) ? 1 : lua_upvalueindex(2);
}

// Reads the loader's `paths` (left on the stack at `paths_index`).
bool ReadPaths(lua_State* L, int paths_index, std::vector<std::string>& directories, std::string& error) {
  if (lua_isnil(L, paths_index)) return true;
  if (!lua_istable(L, paths_index)) {
    error = "paths must be a table, got " + std::string(luaL_typename(L, paths_index));
    return false;
  }
  const auto count = static_cast<int>(lua_objlen(L, paths_index));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, paths_index, i);
    if (lua_type(L, -1) != LUA_TSTRING) {
      error = "paths[" + std::to_string(i) + "] must be a string, got " + std::string(luaL_typename(L, -1));
      lua_pop(L, 1);
      return false;
    }
    std::size_t length = 0;
    const char* directory = lua_tolstring(L, -1, &length);
    directories.emplace_back(directory, length);
    lua_pop(L, 1);
  }
  return true;
}

enum class Input { Text, File };
enum class Output { Load, Bytes };

int Compile(lua_State* L, const char* function, Input input, Output output) {
  const int first = FirstArgument(L);
  std::size_t length = 0;
  const char* given = luaL_checklstring(L, first, &length);
  const char* name = input == Input::Text ? luaL_optstring(L, first + 1, nullptr) : nullptr;
  lua_getfield(L, LoaderIndex(L), "paths");
  const int paths_index = lua_gettop(L);
  ModuleState& state = UpvalueState(L);
  return RunGuarded(L, function, [&](std::string& error) {
    if (output == Output::Load && state.busy != 0) {
      error = "cannot change the schema while a message is being encoded or decoded";
      return kFailed;
    }
    std::vector<std::string> directories;
    if (!ReadPaths(L, paths_index, directories, error)) return kFailed;
    ProtoSourceTree tree(std::move(directories));
    std::string main_name;
    if (input == Input::Text) {
      const std::string_view source(given, length);
      main_name = name != nullptr ? name : AnonymousSourceName(source);
      tree.AddSource(main_name, std::string(source));
    } else {
      main_name.assign(given, length);
    }
    CompiledFiles compiled;
    SchemaResult result = CompileProto(state.schema(), tree, main_name, compiled);
    if (!result) {
      error = result.error;
      return kFailed;
    }
    if (output == Output::Bytes) {
      protobuf::FileDescriptorSet set;
      for (protobuf::FileDescriptorProto& file : compiled.files) *set.add_file() = std::move(file);
      const std::string bytes = set.SerializeAsString();
      lua_pushlstring(L, bytes.data(), bytes.size());
      return 1;
    }
    std::vector<protobuf::FileDescriptorProto> fresh;
    for (std::size_t i = 0; i < compiled.files.size(); ++i) {
      if (compiled.fresh[i]) fresh.push_back(std::move(compiled.files[i]));
    }
    result = state.schema().AddFiles(std::move(fresh));
    if (!result) {
      error = result.error;
      return kFailed;
    }
    lua_pushboolean(L, 1);
    return 1;
  });
}

int Load(lua_State* L) {
  return Compile(L, "protoc.load", Input::Text, Output::Load);
}
int LoadFile(lua_State* L) {
  return Compile(L, "protoc.loadfile", Input::File, Output::Load);
}
int CompileText(lua_State* L) {
  return Compile(L, "protoc.compile", Input::Text, Output::Bytes);
}
int CompileFile(lua_State* L) {
  return Compile(L, "protoc.compilefile", Input::File, Output::Bytes);
}

int AddPath(lua_State* L) {
  const int loader = LoaderIndex(L);
  luaL_checkstring(L, FirstArgument(L));
  lua_getfield(L, loader, "paths");
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, loader, "paths");
  }
  luaL_checktype(L, -1, LUA_TTABLE);
  lua_pushvalue(L, FirstArgument(L));
  lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  return 0;
}

// A loader with its own search list; everything else comes from `protoc`.
int NewLoader(lua_State* L) {
  lua_createtable(L, 0, 1);
  lua_newtable(L);
  lua_setfield(L, -2, "paths");
  lua_createtable(L, 0, 1);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  return 1;
}

constexpr luaL_Reg kFunctions[] = {
    {"load", Load},       {"loadfile", LoadFile}, {"compile", CompileText}, {"compilefile", CompileFile},
    {"addpath", AddPath}, {"new", NewLoader},     {nullptr, nullptr},
};

}  // namespace

}  // namespace engine::pb

extern "C" int luaopen_protoc(lua_State* L) {
  engine::pb::RunGuarded(L, "protoc", [&](std::string&) {
    engine::pb::PushModuleState(L);
    return 1;
  });
  lua_createtable(L, 0, 8);
  lua_newtable(L);
  lua_setfield(L, -2, "paths");
  lua_pushvalue(L, -2);
  lua_pushvalue(L, -2);
  luaL_openlib(L, nullptr, engine::pb::kFunctions, 2);
  lua_remove(L, -2);
  luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 1);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "protoc");
  lua_pop(L, 1);
  return 1;
}
