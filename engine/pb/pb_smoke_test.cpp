#include <gtest/gtest.h>

#include "engine/pb/script_test_state.h"
#include "testdata/game.pb.h"

namespace engine::pb {
namespace {

TEST(PbSmoke, EncodesAndDecodesAnItem) {
  testing::ScriptState script;
  ASSERT_EQ(script.LoadTestSchema(), "");
  ASSERT_EQ(script.Run(R"(
    bytes = pb.encode("kestrel.test.Item", { id = 7, name = "sword", count = 2 })
    local t = pb.decode("kestrel.test.Item", bytes)
    assert(t.id == 7 and t.name == "sword" and t.count == 2)
  )"), "");
  kestrel::test::Item item;
  ASSERT_TRUE(item.ParseFromString(script.Bytes("bytes")));
  EXPECT_EQ(item.name(), "sword");
}

}  // namespace
}  // namespace engine::pb
