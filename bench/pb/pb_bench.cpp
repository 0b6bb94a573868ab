// pb.encode and pb.decode, called from a script, against libprotobuf's
// generated C++ SerializeToString and ParseFromString of the same message:
// a player state of 40 fields and a bag of 100 items. Prints messages per
// second and the ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/run_times.h"
#include "engine/pb/script_test_state.h"
#include "testdata/player.pb.h"

namespace {

using engine::pb::testing::ScriptState;
using kestrel::bench::PlayerState;

PlayerState TypicalPlayer() {
  PlayerState player;
  player.set_player_id(88000012345);
  player.set_name("Wanderer of the North");
  player.set_level(57);
  player.set_experience(1234567890);
  player.set_job(kestrel::bench::MAGE);
  player.set_hp(5400);
  player.set_max_hp(6000);
  player.set_mp(1200);
  player.set_max_mp(1500);
  player.set_attack(880);
  player.set_defense(640);
  player.set_speed(115);
  player.set_crit_rate(0.125f);
  player.set_dodge_rate(0.05f);
  player.set_gold(98765432);
  player.set_diamonds(4321);
  player.set_vip_level(6);
  player.set_guild_id(3301);
  player.set_guild_name("Keepers of the Flame");
  player.set_title("Dragon Slayer");
  player.set_map_id(1004);
  player.set_pos_x(132.5f);
  player.set_pos_y(-48.25f);
  player.set_pos_z(7.0f);
  player.set_facing(1.57f);
  player.set_online(true);
  player.set_in_battle(false);
  player.set_last_login(1718000000);
  player.set_created_at(1600000000);
  player.set_server_id(17);
  player.set_avatar("avatar_mage_03");
  player.set_stamina(90);
  player.set_max_stamina(120);
  player.set_honor(-250);
  player.set_arena_rank(1532);
  player.set_power(152340.75);
  player.set_flags(0x0F0F0F0F);
  player.set_session(0x1122334455667788);
  player.set_token(std::string(32, '\x5A'));
  player.set_signature("Fortune favours the bold.");
  for (int i = 0; i < 100; ++i) {
    kestrel::bench::BagItem* item = player.add_items();
    item->set_id(10000 + i);
    item->set_template_id(200 + i % 37);
    item->set_count(1 + i % 20);
    item->set_quality(i % 5);
    item->set_bound(i % 3 == 0);
    item->set_expires_at(i % 4 == 0 ? 1720000000 + i : 0);
    if (i % 10 == 0) item->set_custom_name("Heirloom " + std::to_string(i));
  }
  return player;
}

// Everything the benchmarks share: the message, its bytes, and a script
// state holding the same message as a table and functions that encode and
// decode it.
struct Fixture {
  PlayerState player = TypicalPlayer();
  std::string bytes = player.SerializeAsString();
  ScriptState script;
  int encode_ref = LUA_NOREF;
  int decode_ref = LUA_NOREF;

  Fixture() {
    if (const std::string error = script.LoadTestSchema(); !error.empty()) throw std::runtime_error(error);
    script.SetBytes("bytes", bytes);
    const std::string error = script.Run(R"lua(
      local pb = pb
      player = pb.decode("kestrel.bench.PlayerState", bytes)
      local player = player
      function encode_player() return pb.encode("kestrel.bench.PlayerState", player) end
      function decode_player() return pb.decode("kestrel.bench.PlayerState", bytes) end
      assert(encode_player() == bytes, "the script's encoding differs from C++'s")
    )lua");
    if (!error.empty()) throw std::runtime_error(error);
    encode_ref = Reference("encode_player");
    decode_ref = Reference("decode_player");
  }

  int Reference(const char* global) {
    lua_getglobal(script.L(), global);
    return luaL_ref(script.L(), LUA_REGISTRYINDEX);
  }

  // Calls a script function with no arguments and drops its result.
  void Call(int ref) {
    lua_rawgeti(script.L(), LUA_REGISTRYINDEX, ref);
    if (lua_pcall(script.L(), 0, 1, 0) != 0) throw std::runtime_error(lua_tostring(script.L(), -1));
    lua_settop(script.L(), 0);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void CppSerialize(benchmark::State& state) {
  const PlayerState& player = Shared().player;
  std::string out;
  for (auto _ : state) {
    out.clear();
    player.SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void CppParse(benchmark::State& state) {
  const std::string& bytes = Shared().bytes;
  for (auto _ : state) {
    PlayerState player;
    benchmark::DoNotOptimize(player.ParseFromString(bytes));
  }
  state.SetItemsProcessed(state.iterations());
}

void ScriptEncode(benchmark::State& state) {
  Fixture& fixture = Shared();
  for (auto _ : state) fixture.Call(fixture.encode_ref);
  state.SetItemsProcessed(state.iterations());
}

void ScriptDecode(benchmark::State& state) {
  Fixture& fixture = Shared();
  for (auto _ : state) fixture.Call(fixture.decode_ref);
  state.SetItemsProcessed(state.iterations());
}

// The machine may be shared, so each figure is the fastest of five runs.
double Fastest(const std::vector<double>& samples) {
  return *std::min_element(samples.begin(), samples.end());
}

#define PB_BENCHMARK(name)            \
  BENCHMARK(name)                     \
      ->Unit(benchmark::kMicrosecond) \
      ->UseRealTime()                 \
      ->MinTime(0.3)                  \
      ->Repetitions(5)                \
      ->DisplayAggregatesOnly(true)   \
      ->ComputeStatistics("min", Fastest)

PB_BENCHMARK(CppSerialize);
PB_BENCHMARK(CppParse);
PB_BENCHMARK(ScriptEncode);
PB_BENCHMARK(ScriptDecode);

void PrintRatio(const kestrel_bench::RunTimes& reporter, const std::string& ours, const std::string& peer,
                const std::string& what) {
  const auto ours_at = reporter.seconds.find(ours);
  const auto peer_at = reporter.seconds.find(peer);
  if (ours_at == reporter.seconds.end() || peer_at == reporter.seconds.end()) {
    std::printf("%s: not measured\n", what.c_str());
    return;
  }
  std::printf("%s: %.0f vs %.0f messages/s, ours/peer time = %.1fx\n", what.c_str(), 1.0 / ours_at->second,
              1.0 / peer_at->second, ours_at->second / peer_at->second);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Shared();  // build the message and the script state before any timing
  std::printf("player state: %zu bytes, 40 fields and 100 items\n", Shared().bytes.size());
  kestrel_bench::RunTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  PrintRatio(reporter, "ScriptEncode", "CppSerialize", "pb.encode vs generated C++ SerializeToString");
  PrintRatio(reporter, "ScriptDecode", "CppParse", "pb.decode vs generated C++ ParseFromString");
  benchmark::Shutdown();
  return 0;
}
