// What scripts learn about the loaded schema, and how it changes.

#include <string>

#include <gtest/gtest.h>

#include "engine/pb/script_test_state.h"

namespace engine::pb {
namespace {

constexpr const char* kHelpers = R"(
  function joined(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    return table.concat(parts, " ")
  end
)";

class PbReflection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(script.LoadTestSchema(), "");
    ASSERT_EQ(script.Run(kHelpers), "");
  }

  testing::ScriptState script;
};

TEST_F(PbReflection, TypeNamesItsKindWithOrWithoutTheLeadingDot) {
  EXPECT_EQ(script.Run(R"(
    check(joined(pb.type("kestrel.test.Item")), ".kestrel.test.Item Item message", "message")
    check(joined(pb.type(".kestrel.test.Color")), ".kestrel.test.Color Color enum", "enum")
    check(joined(pb.type("kestrel.test.Everything.ScoresEntry")),
          ".kestrel.test.Everything.ScoresEntry ScoresEntry map", "map entry")
    check(select("#", pb.type("kestrel.test.Nothing")), 0, "unknown type: nothing")
  )"),
            "");
}

TEST_F(PbReflection, TypesListsEveryLoadedMessageEnumAndMapEntry) {
  EXPECT_EQ(script.Run(R"(
    local kinds = {}
    for name, basename, kind in pb.types() do kinds[name] = basename .. "/" .. kind end
    check(kinds[".kestrel.common.Position"], "Position/message", "imported file")
    check(kinds[".kestrel.test.Color"], "Color/enum", "top-level enum")
    check(kinds[".kestrel.test.Everything.FlagsEntry"], "FlagsEntry/map", "nested map entry")
    check(kinds[".kestrel.legacy.Settings.Extra"], "Extra/message", "group")
    check(kinds[".kestrel.bench.PlayerState"], "PlayerState/message", "third file")
  )"),
            "");
}

TEST_F(PbReflection, FieldDescribesNumberTypeDefaultLabelAndOneof) {
  EXPECT_EQ(script.Run(R"(
    local E = "kestrel.test.Everything"
    check(joined(pb.field(E, "packed_numbers")), "packed_numbers 3 int32 nil packed", "packed")
    check(joined(pb.field(E, "plain_numbers")), "plain_numbers 4 int32 nil repeated", "unpacked")
    check(joined(pb.field(E, 19)), "position 19 .kestrel.common.Position nil optional", "by number")
    check(joined(pb.field(E, "reward_gold")), "reward_gold 15 int32 nil optional reward 0", "oneof")
    check(joined(pb.field(E, "scores")),
          "scores 10 .kestrel.test.Everything.ScoresEntry nil repeated", "map")
    check(joined(pb.field("kestrel.legacy.Settings", "volume")), "volume 2 int32 80 optional", "default")
    check(joined(pb.field("kestrel.legacy.Settings", "rank")),
          "rank 4 .kestrel.legacy.Rank SILVER optional", "enum default")
    check(joined(pb.field("kestrel.legacy.Settings", "id")), "id 1 int32 nil required", "required")
    check(select("#", pb.field(E, "nope")), 0, "unknown field")
    check(select("#", pb.field("Nope", "x")), 0, "unknown type")
  )"),
            "");
}

TEST_F(PbReflection, FieldsIteratesInDeclarationOrder) {
  EXPECT_EQ(script.Run(R"(
    local names = {}
    for name, number in pb.fields("kestrel.test.Item") do names[#names + 1] = name .. "=" .. number end
    check(table.concat(names, ","), "id=1,name=2,count=3", "fields")
    local ok, message = pcall(pb.fields, "Nope")
    check(ok, false, "unknown type fails")
    check(message:find("pb.fields: unknown type 'Nope'", 1, true) ~= nil, true, message)
  )"),
            "");
}

// An enum is a type of named numbers, so field and fields answer for its
// values too, with their name and number.
TEST_F(PbReflection, FieldAndFieldsAnswerForTheValuesOfAnEnum) {
  EXPECT_EQ(script.Run(R"(
    check(joined(pb.field("kestrel.test.Color", "BLUE")), "BLUE 3", "by name")
    check(joined(pb.field(".kestrel.test.Color", 2)), "GREEN 2", "by number")
    check(select("#", pb.field("kestrel.test.Color", "PURPLE")), 0, "unknown value")
    local values = {}
    for name, number in pb.fields("kestrel.test.Color") do values[#values + 1] = name .. "=" .. number end
    check(table.concat(values, ","), "COLOR_UNSET=0,RED=1,GREEN=2,BLUE=3", "fields")
  )"),
            "");
}

TEST_F(PbReflection, EnumConvertsBetweenNamesAndNumbers) {
  EXPECT_EQ(script.Run(R"(
    check(pb.enum("kestrel.test.Color", "BLUE"), 3, "name to number")
    check(pb.enum(".kestrel.test.Color", 2), "GREEN", "number to name")
    check(pb.enum("kestrel.test.Color", "PURPLE"), nil, "unknown name")
    check(pb.enum("kestrel.test.Color", 9), nil, "unknown number")
    check(pb.enum("kestrel.test.Nope", 1), nil, "unknown enum")
  )"),
            "");
}

TEST_F(PbReflection, ClearForgetsOneTypeUnlessAnotherStillUsesIt) {
  EXPECT_EQ(script.Run(R"(
    pb.clear("kestrel.test.TreeNode")
    check(pb.type("kestrel.test.TreeNode"), nil, "cleared")
    check(pb.type("kestrel.test.Item"), ".kestrel.test.Item", "others stay")

    local ok, message = pcall(pb.clear, "kestrel.test.Item")
    check(ok, false, "Item is used by Everything")
    check(message:find("cannot remove type 'kestrel.test.Item'", 1, true) ~= nil, true, message)
    check(pb.decode("kestrel.test.Everything", pb.encode("kestrel.test.Everything",
          { item = { id = 4 } })).item.id, 4, "still works after the refusal")

    pb.clear("kestrel.test.NoSuchType")
    pb.clear()
    check(pb.type("kestrel.test.Item"), nil, "everything cleared")
    local ok2, message2 = pcall(pb.encode, "kestrel.test.Item", {})
    check(message2:find("pb.encode: unknown type 'kestrel.test.Item'", 1, true) ~= nil, true, message2)
  )"),
            "");
}

TEST_F(PbReflection, ReloadingTheSameSetChangesNothing) {
  EXPECT_EQ(script.Run(R"(
    pb.defaults("kestrel.legacy.Settings", { volume = 1 })
    check(pb.load(schema_bytes), true, "reload")
    check(pb.defaults("kestrel.legacy.Settings").volume, 1, "the script's defaults survive")
  )"),
            "");
}

TEST_F(PbReflection, LoadReportsABrokenSetAsFalseAndAReason) {
  EXPECT_EQ(script.Run(R"(
    local ok, reason = pb.load("\255\255\255")
    check(ok, false, "not a set")
    check(reason:find("pb.load: not a serialized FileDescriptorSet", 1, true) ~= nil, true, reason)
    local ok2, reason2 = pb.loadfile("/nonexistent/schema.pb")
    check(ok2, false, "missing file")
    check(reason2:find("cannot open '/nonexistent/schema.pb'", 1, true) ~= nil, true, reason2)
    check(pb.type("kestrel.test.Item") ~= nil, true, "the schema is intact")
  )"),
            "");
}

TEST_F(PbReflection, EachScriptStateHasItsOwnSchema) {
  testing::ScriptState other;
  EXPECT_EQ(other.Run(R"(assert(pb.type("kestrel.test.Item") == nil))"), "");
  other.SetBytes("path", KESTREL_PB_TEST_SCHEMA);
  EXPECT_EQ(other.Run(R"(assert(pb.loadfile(path)) assert(pb.type("kestrel.test.Item")))"), "");
}

}  // namespace
}  // namespace engine::pb
