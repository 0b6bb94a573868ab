// kestrel-lua: runs one plain Lua file in a script state set up as the shell
// sets up its own: every manager of the build attached through the shell's
// bindings, every published class, the native libraries, the binding
// layer's start-up script and the looper. It then drives frames until the
// script calls os.exit or the frame limit passes.
//
// The arguments reach the script as `...` and as the global `arg` (arg[0] is
// FILE), as with the standalone interpreter. Frames are simulated: each
// lasts exactly --frame-seconds of game time, so a script sees the same
// times on every run and the tool never sleeps.
//
// This is a developer tool: FILE itself is read as plain text, and so is the
// built-in copy of the start-up script, while every script FILE loads
// (`require`, `dofile`, `loadfile`) still goes through the shell's
// decrypting loader.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "apps/exit-statuses/exit_statuses.h"
#include "apps/host/host_process.h"
#include "engine/device/application.h"
#include "engine/lua/built_in_scripts.h"
#include "engine/lua/script_state.h"
#include "engine/runtime/drivers.h"
#include "engine/runtime/log.h"
#include "shell/core/app_config.h"
#include "shell/core/base.h"
#include "shell/core/configuration.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/core/manager_roster.h"
#include "shell/core/regular_file.h"
#include "shell/net/network_configuration.h"
#include "shell/script/lua_manager.h"

namespace {

// The exit status when the run itself fails (a script error, the frame
// limit, a bad os.exit argument) and when it cannot start at all.
constexpr int kScriptFailed = 1;
constexpr int kCannotStart = 2;

constexpr const char* kUsage = "usage: kestrel-lua [--frames N] [--frame-seconds S] [--config FILE] FILE [ARG...]\n";

constexpr const char* kHelp = R"(
Runs FILE (plain Lua) in a script state set up as the shell sets up its own:
every manager of the build, every published class, the native libraries, the
binding layer's start-up script (IsAlive, StartTask) and the frame looper. It
then drives simulated frames until the script calls os.exit. Scripts that FILE
loads (require, dofile, loadfile) go through the shell's decrypting loader.
The arguments after FILE reach the script as ... and in arg.

options:
  --frames N         frames to run before giving up (default 600)
  --frame-seconds S  game time of each frame in seconds (default 1/60)
  --config FILE      the shell's JSON configuration (default: built-in values)
  -h, --help         print this text

os.exit ends the process at once, wherever it is called (pcall, a frame
listener, a coroutine); buffered output and open files are flushed first.

)";

struct Options {
  bool help = false;
  long frames = 600;
  double frameSeconds = 1.0 / 60;
  std::string configFile;
  std::string file;
  std::vector<std::string> args;
};

// Reads the command line; on a mistake returns the line that says what is wrong.
std::optional<std::string> ParseOptions(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.empty() || option[0] != '-') break;
    if (option == "-h" || option == "--help") {
      options.help = true;
      return std::nullopt;
    }
    if (option != "--frames" && option != "--frame-seconds" && option != "--config") {
      return "unknown option " + option;
    }
    if (i + 1 >= argc) return option + " needs a value";
    const std::string value = argv[++i];
    char* end = nullptr;
    errno = 0;
    if (option == "--frames") {
      options.frames = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || options.frames < 0) {
        return "--frames takes a whole number of frames, 0 or more (got '" + value + "')";
      }
    } else if (option == "--frame-seconds") {
      options.frameSeconds = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !std::isfinite(options.frameSeconds) || options.frameSeconds < 0) {
        return "--frame-seconds takes a number of seconds, 0 or more (got '" + value + "')";
      }
    } else {
      options.configFile = value;
    }
  }
  if (i >= argc) return std::string("no FILE to run");
  options.file = argv[i++];
  for (; i < argc; ++i) options.args.emplace_back(argv[i]);
  return std::nullopt;
}

[[noreturn]] void ExitNow(int status) {
  // Nothing below main unwinds: the script may be deep inside frames, tasks
  // and native callbacks, and a managed shutdown from there would run more
  // script. Only buffered output (print, io.write, open files) must survive.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

// os.exit([status]): true or nothing is 0, false is 1, a whole number from 0
// to 255 is itself (numeric strings count, as in Lua). Anything else is a
// failure exit with one line, never a status picked from the low bits.
int ExitFromScript(lua_State* L) {
  int status = 0;
  if (lua_isnoneornil(L, 1)) {
    status = 0;
  } else if (lua_isboolean(L, 1)) {
    status = lua_toboolean(L, 1) ? 0 : 1;
  } else if (lua_isnumber(L, 1)) {
    const double value = lua_tonumber(L, 1);
    if (!(value >= 0 && value <= 255 && std::floor(value) == value)) {
      lua_pushvalue(L, 1);
      std::cerr << "kestrel-lua: bad argument #1 to 'os.exit' (a whole number from 0 to 255 expected, got "
                << lua_tostring(L, -1) << ")\n";
      ExitNow(kScriptFailed);
    }
    status = static_cast<int>(value);
  } else {
    std::cerr << "kestrel-lua: bad argument #1 to 'os.exit' (boolean or number expected, got " << luaL_typename(L, 1)
              << ")\n";
    ExitNow(kScriptFailed);
  }
  ExitNow(status);
}

void InstallExit(lua_State* L) {
  lua_getglobal(L, "os");
  lua_pushcfunction(L, ExitFromScript);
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

// The largest FILE the tool runs.
constexpr std::size_t kLargestScript = std::size_t{16} << 20;

// The whole file, or the line that says why it cannot be read.
std::optional<std::string> ReadScript(const std::string& path, std::string& content) {
  if (const auto failure = Kestrel::ReadRegularFile(path, kLargestScript, content)) {
    return "cannot read " + path + ": " + *failure;
  }
  return std::nullopt;
}

// Compiles and runs one plain chunk with `args` as its `...`; a compile or
// run error is reported with its traceback and gives false.
bool RunChunk(lua_State* L, std::string_view code, const std::string& chunkName, const std::vector<std::string>& args) {
  if (luaL_loadbuffer(L, code.data(), code.size(), chunkName.c_str()) != 0) {
    std::cerr << "kestrel-lua: " << lua_tostring(L, -1) << "\n";
    lua_pop(L, 1);
    return false;
  }
  for (const std::string& value : args) lua_pushlstring(L, value.data(), value.size());
  auto ran = engine::lua::ScriptState::ProtectedCall(L, static_cast<int>(args.size()), 0);
  if (!ran) {
    std::cerr << "kestrel-lua: " << ran.error().message << "\n";
    if (!ran.error().traceback.empty()) std::cerr << ran.error().traceback << "\n";
  }
  return static_cast<bool>(ran);
}

// The slots this build has no manager for get a plain `Manager`, as in the
// shell, but quietly: the tool's output belongs to the script.
void BindQuietPlaceholders() {
  for (const auto& slot : Kestrel::ManagerRoster::Slots()) {
    if (Kestrel::ManagerRoster::IsBound(slot.name)) continue;
    Kestrel::ManagerRoster::BindAttach(
        slot.name, [name = std::string(slot.name)](Facade& facade) { facade.AddManager<Manager>(name); });
  }
}

int Run(const Options& options) {
  Kestrel::Configuration& configuration = Kestrel::Configuration::Active();
  if (!options.configFile.empty()) {
    if (const auto error = Kestrel::Configuration::LoadInto(configuration, options.configFile)) {
      std::cerr << "kestrel-lua: " << *error << "\n";
      return kCannotStart;
    }
  }
  Kestrel::ApplyConfiguration(configuration);
  Kestrel::ApplyNetworkConfiguration(configuration);

  std::string source;
  if (const auto problem = ReadScript(options.file, source)) {
    std::cerr << "kestrel-lua: " << *problem << "\n";
    return kCannotStart;
  }

  // The process as the shell has it, less what the tool has no use for (the
  // game logger's file, the channel's receiver): the HTTP client the managers
  // borrow, updated once a frame, and the notification service.
  Kestrel::app::HostProcess process(Kestrel::app::Host::ScriptTool);
  engine::Runtime& runtime = process.Runtime();
  engine::ManualDriver driver(runtime);
  // Errors of frame listeners and coroutines arrive as engine log errors
  // with their traceback; any of them fails the run.
  bool scriptFailed = false;
  engine::LogSubscription failures = engine::Log::OnMainThread([&](const engine::LogEntry& entry) {
    // A script's own error is an error line with its Lua traceback; what the
    // managers only log or their tasks throw (a bundle that does not open, a
    // missing template) the run goes on after, as the shell does.
    const bool scriptError = entry.type == engine::LogType::Error && !entry.stackTrace.empty();
    if (!scriptError) return;
    scriptFailed = true;
    if (!entry.stackTrace.empty()) std::cerr << entry.stackTrace << "\n";
  });

  // The managers start as in the shell: the same bindings (the process bound
  // them), the start-up command on the persistent "GameManager" object.
  BindQuietPlaceholders();
  engine::ObjectRef host = runtime.CreateObject(std::string(Kestrel::ManagerName::Game));
  host->KeepAliveAcrossLoads();
  AppFacade::ClearInstance();
  AppFacade::Instance()->StartUp();
  auto* manager = AppFacade::Instance()->GetManager<Kestrel::LuaManager>(Kestrel::ManagerName::Lua);
  if (manager == nullptr || manager->State() == nullptr) {
    std::cerr << "kestrel-lua: the script manager did not start\n";
    return kCannotStart;
  }
  process.RegisterUiReadersOnNewResourceManager();
  manager->InitLuaPath();
  lua_State* L = manager->State()->L();
  InstallExit(L);
  SetArgTable(L, options);

  // The start-up script first, as the shell runs it before "Main.lua".
  const bool started =
      RunChunk(L, engine::lua::BuiltInBindingStartScript(), std::string(engine::lua::kBindingStartChunkName), {});
  manager->StartLooper();
  const bool ran = started && RunChunk(L, source, "@" + options.file, options.args);
  int status = ran ? 0 : kScriptFailed;

  // As the shell runs them: until the scripts quit (`Application.Quit`, the
  // quit event sent to the components first) or fail, or the frame limit.
  if (status == 0) {
    driver.Run([&] { return !scriptFailed; }, options.frames, options.frameSeconds);
  }
  if (status == 0 && scriptFailed) status = kScriptFailed;
  if (status == 0 && engine::Application::QuitRequested()) {
    status = process.ExitStatus();
  } else if (status == 0) {
    std::cerr << "kestrel-lua: frame limit of " << options.frames << " frames reached before os.exit\n";
    status = kScriptFailed;
  }

  runtime.DestroyNow(host);
  AppFacade::ClearInstance();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto mistake = ParseOptions(argc, argv, options)) {
    std::cerr << "kestrel-lua: " << *mistake << "\n" << kUsage;
    return kCannotStart;
  }
  if (options.help) {
    std::cout << kUsage << kHelp << Kestrel::app::ExitStatusHelp(Kestrel::app::Tool::Lua);
    return 0;
  }
  return Run(options);
}
