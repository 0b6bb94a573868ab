// kestrel-lua: runs one plain Lua file in a script state with every
// published class, the native libraries and the looper, driving frames
// until the script calls os.exit or the frame limit passes.
//
//   kestrel-lua [--frames N] [--frame-seconds S] [--config FILE] FILE [ARG...]
//
// The arguments reach the script as `...` and as the global `arg` (arg[0] is
// FILE), as with the standalone interpreter. An error in the file, in a
// frame listener or in a resumed coroutine ends the run with the message and
// traceback on standard error and exit status 1. Frames are simulated: each
// lasts exactly --frame-seconds of game time, so a script sees the same
// times on every run and the tool never sleeps.
//
// This is a developer tool: FILE itself is read as plain text, while every
// script it loads (`require`, `dofile`, `loadfile`) still goes through the
// shell's decrypting loader.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/lua/script_state.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "shell/core/app_config.h"
#include "shell/core/configuration.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/script/lua_manager.h"

namespace {

struct Options {
  long frames = 600;
  double frameSeconds = 1.0 / 60;
  std::string configFile;
  std::string file;
  std::vector<std::string> args;
};

// What os.exit asked for; the run stops at the end of the frame.
struct ExitRequest {
  bool requested = false;
  int status = 0;
};

const char kExitRequestKey = 0;

void PrintUsage() {
  std::cerr << "usage: kestrel-lua [--frames N] [--frame-seconds S] [--config FILE] FILE [ARG...]\n";
}

bool ParseOptions(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.empty() || option[0] != '-') break;
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    char* end = nullptr;
    if (option == "--frames") {
      options.frames = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || options.frames < 0) return false;
    } else if (option == "--frame-seconds") {
      options.frameSeconds = std::strtod(value.c_str(), &end);
      if (*end != '\0' || options.frameSeconds < 0) return false;
    } else if (option == "--config") {
      options.configFile = value;
    } else {
      return false;
    }
  }
  if (i >= argc) return false;
  options.file = argv[i++];
  for (; i < argc; ++i) options.args.emplace_back(argv[i]);
  return true;
}

// os.exit([status]): records the status and stops the script where it is;
// the tool then shuts the state down cleanly instead of leaving the process
// from inside a Lua call.
int RequestExit(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kExitRequestKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* request = static_cast<ExitRequest*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (request != nullptr) {
    request->requested = true;
    if (lua_isboolean(L, 1)) {
      request->status = lua_toboolean(L, 1) ? 0 : 1;
    } else {
      request->status = static_cast<int>(luaL_optinteger(L, 1, 0));
    }
  }
  lua_pushliteral(L, "os.exit");
  return lua_error(L);
}

void InstallExit(lua_State* L, ExitRequest& request) {
  lua_pushlightuserdata(L, const_cast<char*>(&kExitRequestKey));
  lua_pushlightuserdata(L, &request);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_getglobal(L, "os");
  lua_pushcfunction(L, RequestExit);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);
}

void SetArgTable(lua_State* L, const Options& options) {
  lua_createtable(L, static_cast<int>(options.args.size()), 2);
  lua_pushstring(L, "kestrel-lua");
  lua_rawseti(L, -2, -1);
  lua_pushstring(L, options.file.c_str());
  lua_rawseti(L, -2, 0);
  for (std::size_t i = 0; i < options.args.size(); ++i) {
    lua_pushlstring(L, options.args[i].data(), options.args[i].size());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  lua_setglobal(L, "arg");
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void Report(const engine::lua::ScriptError& error) {
  std::cerr << "kestrel-lua: " << error.message << "\n";
  if (!error.traceback.empty()) std::cerr << error.traceback << "\n";
}

int Run(const Options& options) {
  Kestrel::Configuration& configuration = Kestrel::Configuration::Active();
  if (!options.configFile.empty()) {
    if (const auto error = Kestrel::Configuration::LoadInto(configuration, options.configFile)) {
      std::cerr << "kestrel-lua: " << *error << "\n";
      return 2;
    }
  }
  Kestrel::ApplyConfiguration(configuration);

  const std::optional<std::string> source = ReadWholeFile(options.file);
  if (!source) {
    std::cerr << "kestrel-lua: cannot open " << options.file << "\n";
    return 2;
  }

  engine::Runtime runtime;
  engine::ManualDriver driver(runtime);
  // Errors of frame listeners and coroutines arrive as engine log errors;
  // any of them fails the run.
  bool scriptFailed = false;
  engine::LogSubscription failures = engine::Log::OnMainThread([&](const engine::LogEntry& entry) {
    if (entry.type != engine::LogType::Error && entry.type != engine::LogType::Exception) return;
    scriptFailed = true;
    if (!entry.stackTrace.empty()) std::cerr << entry.stackTrace << "\n";
  });

  engine::ObjectRef host = runtime.CreateObject(std::string(Kestrel::ManagerName::Game));
  host->KeepAliveAcrossLoads();
  auto* manager = AppFacade::Instance()->AddManager<Kestrel::LuaManager>(Kestrel::ManagerName::Lua);
  manager->InitLuaPath();
  manager->StartLooper();
  lua_State* L = manager->State()->L();

  ExitRequest exit;
  InstallExit(L, exit);
  SetArgTable(L, options);

  int status = 0;
  const std::string chunkName = "@" + options.file;
  if (luaL_loadbuffer(L, source->data(), source->size(), chunkName.c_str()) != 0) {
    std::cerr << "kestrel-lua: " << lua_tostring(L, -1) << "\n";
    lua_pop(L, 1);
    status = 1;
  } else {
    for (const std::string& value : options.args) lua_pushlstring(L, value.data(), value.size());
    auto ran = engine::lua::ScriptState::ProtectedCall(L, static_cast<int>(options.args.size()), 0);
    if (!ran && !exit.requested) {
      Report(ran.error());
      status = 1;
    }
  }

  long frame = 0;
  for (; status == 0 && !exit.requested && !scriptFailed && frame < options.frames; ++frame) {
    driver.Step(options.frameSeconds);
  }
  if (status == 0 && !exit.requested && !scriptFailed) {
    std::cerr << "kestrel-lua: frame limit of " << options.frames << " frames reached\n";
  }
  if (exit.requested) {
    status = exit.status;  // the sentinel error os.exit raised is no failure
  } else if (status == 0 && scriptFailed) {
    status = 1;
  }

  runtime.DestroyNow(host);
  AppFacade::ClearInstance();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    PrintUsage();
    return 2;
  }
  return Run(options);
}
