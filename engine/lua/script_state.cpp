#include "engine/lua/script_state.h"

#include <cstring>

#include "engine/lua/file_loader.h"
#include "engine/lua/loader_entry_points.h"
#include "engine/lua/script_function.h"
#include "engine/lua/stack_guard.h"
#include "engine/runtime/log.h"

namespace engine::lua {
namespace {

const char kStateKey = 0;

// The message handler of every protected call: turns the error value into
// a pair {message, traceback} while the failing stack still exists.
int CaptureTraceback(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
    lua_pushvalue(L, 1);
  } else if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
    // the converted message is on top
  } else {
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  luaL_traceback(L, L, nullptr, 1);
  lua_createtable(L, 2, 0);
  lua_insert(L, -3);
  lua_rawseti(L, -3, 2);
  lua_rawseti(L, -2, 1);
  return 1;
}

ScriptError PopError(lua_State* L, int status) {
  ScriptError error;
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    if (const char* message = lua_tostring(L, -2)) error.message = message;
    if (const char* traceback = lua_tostring(L, -1)) error.traceback = traceback;
    lua_pop(L, 3);
  } else {
    if (const char* message = lua_tostring(L, -1)) error.message = message;
    lua_pop(L, 1);
  }
  if (status == LUA_ERRMEM && error.message.empty()) error.message = "not enough memory";
  return error;
}

}  // namespace

ScriptState::ScriptState() {
  L_ = luaL_newstate();
  if (L_ == nullptr) return;
  life_ = std::make_shared<StateLife>(StateLife{L_});
  luaL_openlibs(L_);
  lua_pushlightuserdata(L_, const_cast<char*>(&kStateKey));
  lua_pushlightuserdata(L_, this);
  lua_rawset(L_, LUA_REGISTRYINDEX);
  missListener_ = [](std::string_view name) {
    engine::Log::Warning("script function not found: " + std::string(name));
  };
}

ScriptState::~ScriptState() {
  Close();
}

void ScriptState::Close() {
  if (L_ == nullptr) return;
  // References held elsewhere must read as gone before any __gc runs.
  life_.reset();
  functionCache_.clear();
  lua_State* closing = L_;
  L_ = nullptr;
  lua_close(closing);
  loader_.reset();
}

ScriptState* ScriptState::From(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* state = static_cast<ScriptState*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return state;
}

Result<void> ScriptState::ProtectedCall(lua_State* L, int nargs, int nresults) {
  const int functionIndex = lua_gettop(L) - nargs;
  lua_pushcfunction(L, CaptureTraceback);
  lua_insert(L, functionIndex);
  const int status = lua_pcall(L, nargs, nresults, functionIndex);
  if (status != 0) {
    ScriptError error = PopError(L, status);
    lua_remove(L, functionIndex);
    return error;
  }
  lua_remove(L, functionIndex);
  return {};
}

Result<void> ScriptState::DoString(std::string_view code, std::string_view chunkName) {
  if (L_ == nullptr) return ScriptError{"script state is closed", {}};
  StackGuard guard(L_);
  const std::string name(chunkName);
  if (luaL_loadbuffer(L_, code.data(), code.size(), name.c_str()) != 0) {
    return PopError(L_, LUA_ERRSYNTAX);
  }
  return ProtectedCall(L_, 0, 0);
}

Result<void> ScriptState::DoFile(std::string_view fileName) {
  if (L_ == nullptr) return ScriptError{"script state is closed", {}};
  StackGuard guard(L_);
  if (LoadScriptChunk(L_, fileName) != ChunkStatus::Loaded) return PopError(L_, LUA_ERRFILE);
  return ProtectedCall(L_, 0, 0);
}

void ScriptState::SetFileLoader(std::shared_ptr<FileLoader> loader) {
  loader_ = std::move(loader);
  if (L_ != nullptr) InstallLoaderEntryPoints(L_);
}

std::optional<ScriptFunction> ScriptState::GetFunction(std::string_view name) {
  if (L_ == nullptr) return std::nullopt;
  StackGuard guard(L_);
  PushDottedPath(L_, name);
  if (lua_type(L_, -1) != LUA_TFUNCTION) {
    lua_pop(L_, 1);
    if (auto stale = functionCache_.find(name); stale != functionCache_.end()) functionCache_.erase(stale);
    if (missListener_) missListener_(name);
    return std::nullopt;
  }
  auto cached = functionCache_.find(name);
  if (cached != functionCache_.end()) {
    cached->second->Ref().Push(L_);
    const bool same = lua_rawequal(L_, -1, -2) != 0;
    lua_pop(L_, 1);
    if (same) {
      lua_pop(L_, 1);
      return *cached->second;
    }
  }
  auto function = std::make_shared<ScriptFunction>(ScriptRef(L_, -1));
  lua_pop(L_, 1);
  if (cached != functionCache_.end()) {
    cached->second = function;
  } else {
    functionCache_.emplace(std::string(name), function);
  }
  return *function;
}

void ScriptState::CollectGarbage() {
  if (L_ != nullptr) lua_gc(L_, LUA_GCCOLLECT, 0);
}

void ScriptState::RegisterComponentKind(ComponentKind kind) {
  for (auto& known : componentKinds_) {
    if (known.scriptName == kind.scriptName) {
      known = std::move(kind);
      return;
    }
  }
  componentKinds_.push_back(std::move(kind));
}

ScriptState::AnyPusher ScriptState::FindAnyPusher(std::type_index type) const {
  auto found = anyPushers_.find(type);
  return found == anyPushers_.end() ? nullptr : found->second;
}

ScriptState::ComponentCast ScriptState::FindComponentCast(const void* typeKey) const {
  auto found = componentCasts_.find(typeKey);
  return found == componentCasts_.end() ? nullptr : found->second;
}

void PushDottedPath(lua_State* L, std::string_view name) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  while (true) {
    const std::size_t dot = name.find('.');
    const std::string_view part = name.substr(0, dot);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (dot == std::string_view::npos) return;
    name.remove_prefix(dot + 1);
  }
}

Result<std::vector<std::any>> ScriptFunction::Finish(lua_State* L, int top, int nargs) {
  auto called = ScriptState::ProtectedCall(L, nargs, LUA_MULTRET);
  if (!called) return called.error();
  std::vector<std::any> results;
  const int count = lua_gettop(L) - top;
  results.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) results.push_back(ToAny(L, top + i));
  lua_settop(L, top);
  return results;
}

Result<std::vector<std::any>> ScriptFunction::CallWith(const std::vector<std::any>& args) const {
  lua_State* L = Ref().MainThread();
  if (L == nullptr) return ScriptError{"script function called after its state closed", {}};
  const int top = lua_gettop(L);
  Ref().Push(L);
  for (const std::any& arg : args) PushAny(L, arg);
  return Finish(L, top, static_cast<int>(args.size()));
}

}  // namespace engine::lua
