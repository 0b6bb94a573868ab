// pb.decode reads the wire itself, so on inputs that are valid yet unusual
// it must hold what libprotobuf's parser holds: merged messages, the last
// oneof member, zeros that count as absent, map entries with parts missing,
// closed-enum numbers kept aside, and the parser's nesting limit.

#include <memory>
#include <string>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "engine/pb/schema_registry.h"
#include "engine/pb/script_test_state.h"
#include "testdata/game.pb.h"
#include "testdata/legacy.pb.h"

namespace engine::pb {
namespace {

namespace protobuf = google::protobuf;
namespace test = kestrel::test;

class TableDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(script.LoadTestSchema(), "");
    ASSERT_TRUE(schema.LoadDescriptorSet(testing::ScriptState::ReadFile(KESTREL_PB_TEST_SCHEMA)));
  }

  // pb.encode(pb.decode(bytes)), or "error: ..." when either fails.
  std::string ScriptRoundTrip(const std::string& type, const std::string& bytes) {
    script.SetBytes("bytes", bytes);
    script.SetBytes("type_name", type);
    const std::string error = script.Run("again = pb.encode(type_name, pb.decode(type_name, bytes))");
    return error.empty() ? script.Bytes("again") : "error: " + error;
  }

  testing::ScriptState script;
  SchemaRegistry schema;
};

struct ValidCase {
  const char* what;
  const char* type;
  std::string bytes;
};

TEST_F(TableDecoderTest, HoldsWhatTheParserHoldsForUnusualButValidInput) {
  const ValidCase cases[] = {
      {"a message sent twice is merged", "kestrel.test.Everything",
       std::string("\x12\x05\x08\x01\x12\x01"
                   "a"
                   "\x12\x02\x18\x03",
                   11)},
      {"a merged message keeps the repeated parts of both", "kestrel.test.TreeNode",
       std::string("\x12\x02\x0A\x00", 4) + std::string("\x12\x04\x12\x02\x0A\x00", 6)},
      {"a scalar sent twice keeps the last", "kestrel.test.Item", std::string("\x18\x05\x18\x07", 4)},
      {"a zero sent for a field without presence", "kestrel.test.Item", std::string("\x18\x05\x18\x00", 4)},
      {"the last oneof member wins", "kestrel.test.Everything",
       std::string("\x82\x01\x02\x08\x05"
                   "\x78\x03"
                   "\x72\x01"
                   "t",
                   10)},
      {"a oneof member that comes back starts afresh", "kestrel.test.Everything",
       std::string("\x82\x01\x02\x08\x05"
                   "\x78\x03"
                   "\x82\x01\x02\x18\x04",
                   12)},
      {"a oneof message member sent twice is merged", "kestrel.test.Everything",
       std::string("\x82\x01\x02\x08\x05"
                   "\x82\x01\x02\x18\x04",
                   10)},
      {"a group sent twice is merged", "kestrel.legacy.Settings",
       std::string("\x08\x01"
                   "\x63\x68\x05\x64"
                   "\x63\x64",
                   8)},
      {"closed-enum numbers without a name go after the known values", "kestrel.legacy.Settings",
       std::string("\x08\x01"
                   "\x58\x09"
                   "\x58\x02",
                   6)},
      {"a closed-enum number without a name", "kestrel.legacy.Settings",
       std::string("\x08\x01"
                   "\x20\x09",
                   4)},
      {"a packed run of a closed enum with an unknown number", "kestrel.legacy.Settings",
       std::string("\x08\x01"
                   "\x5A\x03\x02\x09\x03",
                   7)},
      {"a tag written in five bytes", "kestrel.test.Item", std::string("\x88\x80\x80\x80\x00\x05", 6)},
      {"an empty packed run", "kestrel.test.Everything", std::string("\x1A\x00", 2)},
  };
  for (const ValidCase& c : cases) {
    const std::unique_ptr<protobuf::Message> parsed(schema.Prototype(schema.FindMessage(c.type))->New());
    ASSERT_TRUE(parsed->ParsePartialFromString(c.bytes)) << c.what;
    EXPECT_EQ(ScriptRoundTrip(c.type, c.bytes), parsed->SerializePartialAsString()) << c.what;
  }
}

TEST_F(TableDecoderTest, MapEntriesWithPartsMissingOrMistypedHoldWhatTheParserHolds) {
  const ValidCase cases[] = {
      {"an entry without a key", "kestrel.test.Everything", std::string("\x52\x02\x10\x07", 4)},
      {"an entry without a value", "kestrel.test.Everything",
       std::string("\x52\x03\x0A\x01"
                   "k",
                   5)},
      {"an empty entry", "kestrel.test.Everything", std::string("\x52\x00", 2)},
      {"a message value left out", "kestrel.test.Everything", std::string("\x5A\x02\x08\x04", 4)},
      {"a key sent with the wrong wire type", "kestrel.test.Everything", std::string("\x5A\x04\x0A\x02\xE1\x01", 6)},
      {"an unknown part inside an entry", "kestrel.test.Everything",
       std::string("\x52\x07\x0A\x01"
                   "k"
                   "\x18\x01\x10\x02",
                   9)},
      {"a key sent twice keeps the last", "kestrel.test.Everything",
       std::string("\x52\x08\x0A\x01"
                   "a"
                   "\x0A\x01"
                   "b"
                   "\x10\x02",
                   10)},
      {"the same key in two entries keeps the last", "kestrel.test.Everything",
       std::string("\x52\x05\x0A\x01"
                   "a"
                   "\x10\x01"
                   "\x52\x05\x0A\x01"
                   "a"
                   "\x10\x02",
                   14)},
      {"a message value sent twice in an entry is merged", "kestrel.test.Everything",
       std::string("\x5A\x0A\x08\x04\x12\x02\x08\x01\x12\x02\x18\x02", 12)},
  };
  for (const ValidCase& c : cases) {
    test::Everything parsed;
    ASSERT_TRUE(parsed.ParseFromString(c.bytes)) << c.what;
    test::Everything again;
    const std::string bytes = ScriptRoundTrip(c.type, c.bytes);
    ASSERT_TRUE(again.ParseFromString(bytes)) << c.what << ": " << bytes;
    std::string differences;
    protobuf::util::MessageDifferencer differencer;
    differencer.ReportDifferencesToString(&differences);
    EXPECT_TRUE(differencer.Compare(parsed, again)) << c.what << ": " << differences;
  }
}

TEST_F(TableDecoderTest, AZeroSentForAFieldWithoutPresenceCountsAsAbsent) {
  script.SetBytes("bytes", std::string("\x18\x05\x18\x00", 4));  // count = 5, then count = 0
  EXPECT_EQ(script.Run(R"(
    pb.option("no_default_values")
    assert(pb.decode("kestrel.test.Item", bytes).count == nil, "no value once the zero came")
    local mine = { count = 9 }
    pb.decode("kestrel.test.Item", bytes, mine)
    assert(mine.count == 9, "a table's own value stays")
    pb.option("auto_default_values")
    assert(rawget(pb.decode("kestrel.test.Item", bytes), "count") == 0, "the zero is the default")
  )"),
            "");
}

// A chain of `levels` nodes below the root, linked through `children` or,
// where the parser counts an extra level for the entry, through the map.
test::TreeNode NestedTree(int levels, bool through_map) {
  test::TreeNode root;
  test::TreeNode* node = &root;
  for (int depth = 0; depth < levels; ++depth)
    node = through_map ? &(*node->mutable_named())["n"] : node->add_children();
  return root;
}

TEST_F(TableDecoderTest, NestsAsDeepAsTheParserAllowsAndEncodesWhatItDecodes) {
  struct Case {
    int levels;
    bool through_map;
  };
  // Through the map each link costs two levels, so 50 links are 100.
  const Case cases[] = {{99, false}, {100, false}, {101, false}, {49, true}, {50, true}, {51, true}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.levels) + (c.through_map ? " map links" : " levels");
    const std::string bytes = NestedTree(c.levels, c.through_map).SerializeAsString();
    test::TreeNode parsed;
    const bool parser_accepts = parsed.ParseFromString(bytes);
    script.SetBytes("bytes", bytes);
    const std::string error = script.Run(R"(decoded = pb.decode("kestrel.test.TreeNode", bytes))");
    EXPECT_EQ(error.empty(), parser_accepts) << what << ": " << error;
    if (!parser_accepts) {
      EXPECT_NE(error.find("messages nested deeper than 100 levels"), std::string::npos) << error;
      continue;
    }
    // What decodes encodes again, to the same bytes.
    EXPECT_EQ(script.Run(R"(again = pb.encode("kestrel.test.TreeNode", decoded))"), "") << what;
    EXPECT_EQ(script.Bytes("again"), bytes) << what;
  }
  // A table one level deeper than the parser takes is refused by the encoder.
  for (const bool through_map : {false, true}) {
    EXPECT_NE(script
                  .Run(std::string(R"(
      local root = {}
      local node = root
      for _ = 1, )") + (through_map ? "51" : "101") +
                       R"( do
        local child = {}
        )" + (through_map ? "node.named = { n = child }" : "node.children = { child }") +
                       R"(
        node = child
      end
      pb.encode("kestrel.test.TreeNode", root))")
                  .find("tables nested deeper than 100 levels"),
              std::string::npos)
        << (through_map ? "through the map" : "through children");
  }
}

}  // namespace
}  // namespace engine::pb
