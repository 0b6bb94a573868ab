// The fuzz target's seed inputs, replayed with the fuzz target's own checks,
// so that every build runs them (the fuzz target itself needs libFuzzer).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pb/decode_input_check.h"
#include "engine/pb/script_test_state.h"

namespace engine::pb {
namespace {

TEST(PbFuzzSeeds, EverySeedInputPassesTheFuzzTargetChecks) {
  const std::filesystem::path folder = std::filesystem::path(KESTREL_PB_TESTDATA_DIR) / "testdata" / "fuzz_seeds";
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  std::sort(seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty()) << "no seed inputs in " << folder;
  for (const std::filesystem::path& seed : seeds) {
    EXPECT_EQ(testing::CheckDecodeInput(testing::ScriptState::ReadFile(seed.string())), "") << seed.filename();
  }
}

}  // namespace
}  // namespace engine::pb
