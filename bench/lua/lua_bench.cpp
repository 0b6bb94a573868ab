// Two figures, each against a peer measured in the same run:
//
// 1. Loading 5 MB of scripts: the shell's loader (read, Base64 + AES
//    decryption, compile) over LuaJIT's own luaL_loadfile of the same plain
//    files (read, compile). Printed as the ratio of their times (target <= 1.3).
// 2. `Util.CallMethod("Game", "Update", dt, dt)` once per frame, as the game
//    manager calls it, over the bare Lua C API call of the same function
//    from a reference kept in the registry.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bench/common/run_times.h"
#include "engine/device/application.h"
#include "engine/lua/loader_entry_points.h"
#include "engine/runtime/log.h"
#include "engine/runtime/runtime.h"
#include "shell/core/configuration.h"
#include "shell/core/facade.h"
#include "shell/core/manager_name.h"
#include "shell/core/util.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/script/lua_loader.h"
#include "shell/script/lua_manager.h"

namespace {

constexpr std::size_t kTotalBytes = 5 * 1024 * 1024;
constexpr std::size_t kFileBytes = 64 * 1024;

// A script tree of typical game code: tables of functions with locals,
// loops and string work, in files of about 64 KB.
struct ScriptTree {
  std::filesystem::path root = std::filesystem::temp_directory_path() / "kestrel_lua_bench";
  std::vector<std::string> names;
  std::size_t plainBytes = 0;

  ScriptTree() {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "plain");
    std::filesystem::create_directories(root / "encrypted");
    const std::string& key = Kestrel::Configuration::Active().entryL;
    for (int file = 0; plainBytes < kTotalBytes; ++file) {
      std::string source = "local M = {}\n";
      for (int function = 0; source.size() < kFileBytes; ++function) {
        source += "function M.Handler" + std::to_string(function) +
                  "(items, scale)\n"
                  "  local total, names = 0, {}\n"
                  "  for i, item in ipairs(items) do\n"
                  "    total = total + item.price * scale + i\n"
                  "    names[#names + 1] = string.format('%s-%d', item.name, i)\n"
                  "  end\n"
                  "  if total > 100 then return total, table.concat(names, ',') end\n"
                  "  return nil, 'below threshold " +
                  std::to_string(file) + "'\nend\n";
      }
      source += "return M\n";
      const std::string name = "Module" + std::to_string(file);
      std::ofstream(root / "plain" / (name + ".lua"), std::ios::binary) << source;
      const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size());
      std::ofstream(root / "encrypted" / (name + ".lua"), std::ios::binary)
          << Kestrel::Crypto::EncryptScript(bytes, key);
      names.push_back(name);
      plainBytes += source.size();
    }
  }
  ~ScriptTree() { std::filesystem::remove_all(root); }
};

ScriptTree& Tree() {
  static ScriptTree tree;
  return tree;
}

void LuaJitLoadsPlainFiles(benchmark::State& state) {
  ScriptTree& tree = Tree();
  lua_State* L = luaL_newstate();
  for (auto _ : state) {
    for (const std::string& name : tree.names) {
      const std::string path = (tree.root / "plain" / (name + ".lua")).string();
      if (luaL_loadfile(L, path.c_str()) != 0) state.SkipWithError(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree.plainBytes));
  lua_close(L);
}
BENCHMARK(LuaJitLoadsPlainFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void ShellLoaderLoadsEncryptedFiles(benchmark::State& state) {
  ScriptTree& tree = Tree();
  engine::lua::ScriptState script;
  auto loader = std::make_shared<Kestrel::LuaLoader>();
  loader->Resolver().AddSearchPath((tree.root / "encrypted").string());
  script.SetFileLoader(loader);
  lua_State* L = script.L();
  for (auto _ : state) {
    for (const std::string& name : tree.names) {
      if (engine::lua::LoadScriptChunk(L, name) != engine::lua::ChunkStatus::Loaded) {
        state.SkipWithError(lua_tostring(L, -1));
      }
      lua_pop(L, 1);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree.plainBytes));
}
BENCHMARK(ShellLoaderLoadsEncryptedFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A script manager on a "GameManager" object with a Game.Update that does
// a little per-frame work.
struct GameHost {
  engine::Runtime runtime;
  engine::ObjectRef gameManager = runtime.CreateObject("GameManager");
  Kestrel::LuaManager* manager = AppFacade::Instance()->AddManager<Kestrel::LuaManager>(Kestrel::ManagerName::Lua);

  GameHost() {
    auto ran = manager->State()->DoString(
        "Game = {frames = 0, time = 0}\n"
        "function Game.Update(dt, real) Game.frames = Game.frames + 1 Game.time = Game.time + dt end");
    if (!ran) std::fprintf(stderr, "%s\n", ran.error().message.c_str());
  }
  ~GameHost() {
    runtime.DestroyNow(gameManager);
    AppFacade::ClearInstance();
  }
};

void UtilCallMethodGameUpdate(benchmark::State& state) {
  GameHost host;
  const float dt = 1.0f / 60;
  for (auto _ : state) {
    auto results = Kestrel::Util::CallMethod("Game", "Update", dt, dt);
    benchmark::DoNotOptimize(results);
  }
}
BENCHMARK(UtilCallMethodGameUpdate);

void BareLuaCallGameUpdate(benchmark::State& state) {
  GameHost host;
  lua_State* L = host.manager->State()->L();
  lua_getglobal(L, "Game");
  lua_getfield(L, -1, "Update");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  const double dt = 1.0 / 60;
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(L, dt);
    lua_pushnumber(L, dt);
    if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BareLuaCallGameUpdate);

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetEcho(false);
  benchmark::Initialize(&argc, argv);
  kestrel_bench::RunTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%.1f MB of scripts in %zu files\n", static_cast<double>(Tree().plainBytes) / (1024 * 1024),
              Tree().names.size());
  if (const auto ratio = reporter.Ratio("ShellLoaderLoadsEncryptedFiles", "LuaJitLoadsPlainFiles")) {
    std::printf("decrypting loader / LuaJIT plain load: %.2f (target <= 1.3)\n", *ratio);
  }
  if (const auto ratio = reporter.Ratio("UtilCallMethodGameUpdate", "BareLuaCallGameUpdate")) {
    std::printf("Util.CallMethod(\"Game\", \"Update\", dt, dt): %.0f ns per frame, %.2f x a bare registry call\n",
                *reporter.Seconds("UtilCallMethodGameUpdate") * 1e9, *ratio);
  }
  benchmark::Shutdown();
  return 0;
}
