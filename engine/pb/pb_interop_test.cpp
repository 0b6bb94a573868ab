// Messages built by protoc's C++ classes decode in scripts, and messages
// scripts encode parse in C++, field for field and, where the encoding is
// deterministic, byte for byte.

#include <cstdint>
#include <limits>
#include <string>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "engine/pb/script_test_state.h"
#include "testdata/game.pb.h"
#include "testdata/legacy.pb.h"

namespace engine::pb {
namespace {

using google::protobuf::util::MessageDifferencer;
namespace test = kestrel::test;
namespace legacy = kestrel::legacy;

class PbInterop : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(script.LoadTestSchema(), ""); }

  testing::ScriptState script;
};

test::Scalars ExtremeScalars() {
  test::Scalars s;
  s.set_i32(std::numeric_limits<std::int32_t>::min());
  s.set_i64(-9007199254740993);  // one past what a double holds
  s.set_u32(std::numeric_limits<std::uint32_t>::max());
  s.set_u64(std::numeric_limits<std::uint64_t>::max());
  s.set_s32(-2);
  s.set_s64(std::numeric_limits<std::int64_t>::min());
  s.set_f32(0xDEADBEEF);
  s.set_f64(9007199254740992);
  s.set_sf32(-5);
  s.set_sf64(-6000000000);
  s.set_flt(1.5f);
  s.set_dbl(-0.1);
  s.set_flag(true);
  s.set_text("h\xC3\xA9llo");
  s.set_blob(std::string("\0\xFF\x01", 3));
  s.set_color(test::BLUE);
  return s;
}

test::Everything FullEverything() {
  test::Everything m;
  *m.mutable_scalars() = ExtremeScalars();
  m.mutable_item()->set_id(7);
  m.mutable_item()->set_name("sword");
  m.mutable_item()->set_count(2);
  for (int v : {1, -2, 300}) m.add_packed_numbers(v);
  for (int v : {4, 5}) m.add_plain_numbers(v);
  m.add_packed_wide(-1);
  m.add_packed_wide(std::numeric_limits<std::int64_t>::max());
  m.add_packed_doubles(0.5);
  m.add_names("a");
  m.add_names("");
  auto* item = m.add_items();
  item->set_id(1);
  item = m.add_items();
  item->set_id(2);
  item->set_count(-3);
  m.add_colors(test::RED);
  m.add_colors(test::COLOR_UNSET);
  m.add_colors(static_cast<test::Color>(42));  // open enum: a value without a name
  (*m.mutable_scores())["alice"] = 10;
  (*m.mutable_scores())["bob"] = 0;
  (*m.mutable_items_by_id())[-5].set_name("shield");
  (*m.mutable_items_by_id())[9007199254740993].set_name("far");
  (*m.mutable_colors_by_slot())[3] = test::GREEN;
  (*m.mutable_flags())[true] = "yes";
  m.mutable_reward_item()->set_name("crown");
  m.set_maybe_level(0);
  m.mutable_position()->set_x(2.5f);
  m.add_packed_fixed(7);
  return m;
}

TEST_F(PbInterop, DecodesEveryFieldKindThatCppEncoded) {
  script.SetBytes("bytes", FullEverything().SerializeAsString());
  EXPECT_EQ(script.Run(R"(
    local t = pb.decode("kestrel.test.Everything", bytes)
    local s = t.scalars
    check(s.i32, -2147483648, "i32")
    check(s.i64, "#-9007199254740993", "i64")
    check(s.u32, 4294967295, "u32")
    check(s.u64, "#18446744073709551615", "u64")
    check(s.s32, -2, "s32")
    check(s.s64, "#-9223372036854775808", "s64")
    check(s.f32, 0xDEADBEEF, "f32")
    check(s.f64, 9007199254740992, "f64")
    check(s.sf32, -5, "sf32")
    check(s.sf64, -6000000000, "sf64")
    check(s.flt, 1.5, "flt")
    check(s.dbl, -0.1, "dbl")
    check(s.flag, true, "flag")
    check(s.text, "h\195\169llo", "text")
    check(s.blob, "\0\255\1", "blob")
    check(s.color, "BLUE", "color")
    check(t.item.name, "sword", "item.name")
    check(table.concat(t.packed_numbers, ","), "1,-2,300", "packed_numbers")
    check(table.concat(t.plain_numbers, ","), "4,5", "plain_numbers")
    check(t.packed_wide[1], -1, "packed_wide[1]")
    check(t.packed_wide[2], "#9223372036854775807", "packed_wide[2]")
    check(t.packed_doubles[1], 0.5, "packed_doubles")
    check(#t.names, 2, "#names")
    check(t.names[2], "", "names[2]")
    check(t.items[2].count, -3, "items[2].count")
    check(t.items[1].name, "", "items[1].name takes its proto3 default")
    check(t.colors[1], "RED", "colors[1]")
    check(t.colors[2], "COLOR_UNSET", "colors[2]")
    check(t.colors[3], 42, "colors[3] has no name")
    check(t.scores.alice, 10, "scores.alice")
    check(t.scores.bob, 0, "scores.bob")
    check(t.items_by_id[-5].name, "shield", "items_by_id[-5]")
    check(t.items_by_id["#9007199254740993"].name, "far", "items_by_id[2^53+1]")
    check(t.colors_by_slot[3], "GREEN", "colors_by_slot[3]")
    check(t.flags[true], "yes", "flags[true]")
    check(t.reward, "reward_item", "the oneof names its member")
    check(t.reward_item.name, "crown", "reward_item")
    check(t.reward_gold, nil, "other oneof members stay absent")
    check(t.maybe_level, 0, "a present proto3 optional zero")
    check(t.maybe_name, nil, "an absent proto3 optional")
    check(t.position.x, 2.5, "imported type")
    check(t.packed_fixed[1], 7, "packed_fixed")
  )"),
            "");
}

TEST_F(PbInterop, ReencodingADecodedTableGivesCppTheSameMessage) {
  const test::Everything original = FullEverything();
  script.SetBytes("bytes", original.SerializeAsString());
  ASSERT_EQ(script.Run(R"(again = pb.encode("kestrel.test.Everything", pb.decode("kestrel.test.Everything", bytes)))"),
            "");
  test::Everything parsed;
  ASSERT_TRUE(parsed.ParseFromString(script.Bytes("again")));
  std::string differences;
  MessageDifferencer differencer;
  differencer.ReportDifferencesToString(&differences);
  EXPECT_TRUE(differencer.Compare(original, parsed)) << differences;
}

TEST_F(PbInterop, ScriptEncodingIsByteIdenticalToCppWhereTheEncodingIsDeterministic) {
  // No maps here, whose entry order neither side fixes.
  test::Everything expected = FullEverything();
  expected.clear_scores();
  expected.clear_items_by_id();
  expected.clear_colors_by_slot();
  expected.clear_flags();
  script.SetBytes("bytes", expected.SerializeAsString());
  ASSERT_EQ(script.Run(R"(
    again = pb.encode("kestrel.test.Everything", pb.decode("kestrel.test.Everything", bytes))
    check(again == bytes, true, "same bytes")
  )"),
            "");

  legacy::Settings settings;
  settings.set_id(3);
  settings.set_volume(80);  // equal to the default, still sent: proto2 presence
  settings.add_packed_scores(1);
  settings.add_packed_scores(2);
  settings.add_scores(3);
  settings.add_scores(4);
  settings.mutable_extra()->set_bonus(5);
  settings.set_wide(std::numeric_limits<std::uint64_t>::max());
  script.SetBytes("settings", settings.SerializeAsString());
  EXPECT_EQ(script.Run(R"(
    local table_form = { id = 3, volume = 80, packed_scores = { 1, 2 }, scores = { 3, 4 },
                         extra = { bonus = 5 }, wide = "#18446744073709551615" }
    check(pb.encode("kestrel.legacy.Settings", table_form) == settings, true, "table to bytes")
    local decoded = pb.decode("kestrel.legacy.Settings", settings)
    check(pb.encode("kestrel.legacy.Settings", decoded) == settings, true,
          "defaults of the metatable are not sent")
  )"),
            "");
}

TEST_F(PbInterop, CppParsesWhatAScriptWroteWithNamesNumbersAndStrings) {
  ASSERT_EQ(script.Run(R"(
    bytes = pb.encode("kestrel.test.Everything", {
      scalars = { i32 = -7, i64 = "#-9223372036854775808", u32 = -1, u64 = "18446744073709551615",
                  s32 = "12", s64 = -9007199254740992, f32 = 4294967295, f64 = "#0x10",
                  sf32 = -1, sf64 = 2^40, flt = 0.25, dbl = 1e300, flag = false,
                  text = "t", blob = "\0", color = 2 },
      plain_numbers = { 1, 2, 3 },
      colors = { "BLUE", 1, 42 },
      scores = { x = 1 },
      items_by_id = { [3] = { count = 1 }, ["#9007199254740993"] = { count = 2 } },
      flags = { [false] = "no" },
      reward_gold = 100,
      maybe_name = "",
      unknown_key = "ignored",
      [1] = "ignored as well",
    })
  )"),
            "");
  test::Everything parsed;
  ASSERT_TRUE(parsed.ParseFromString(script.Bytes("bytes")));
  const test::Scalars& s = parsed.scalars();
  EXPECT_EQ(s.i32(), -7);
  EXPECT_EQ(s.i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(s.u32(), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(s.u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(s.s32(), 12);
  EXPECT_EQ(s.s64(), -9007199254740992);
  EXPECT_EQ(s.f32(), 4294967295u);
  EXPECT_EQ(s.f64(), 16u);
  EXPECT_EQ(s.sf64(), std::int64_t{1} << 40);
  EXPECT_EQ(s.flt(), 0.25f);
  EXPECT_EQ(s.dbl(), 1e300);
  EXPECT_EQ(s.blob(), std::string(1, '\0'));
  EXPECT_EQ(s.color(), test::GREEN);
  EXPECT_EQ(parsed.plain_numbers_size(), 3);
  ASSERT_EQ(parsed.colors_size(), 3);
  EXPECT_EQ(parsed.colors(0), test::BLUE);
  EXPECT_EQ(parsed.colors(1), test::RED);
  EXPECT_EQ(parsed.colors(2), 42);
  EXPECT_EQ(parsed.scores().at("x"), 1);
  EXPECT_EQ(parsed.items_by_id().at(3).count(), 1);
  EXPECT_EQ(parsed.items_by_id().at(9007199254740993).count(), 2);
  EXPECT_EQ(parsed.flags().at(false), "no");
  EXPECT_EQ(parsed.reward_case(), test::Everything::kRewardGold);
  EXPECT_EQ(parsed.reward_gold(), 100);
  EXPECT_TRUE(parsed.has_maybe_name()) << "an explicit empty string is present";
  EXPECT_FALSE(parsed.has_maybe_level());
}

TEST_F(PbInterop, PackedAndUnpackedEncodingsOfARepeatedFieldBothDecode) {
  // Field 4 is declared unpacked, field 3 packed; each sent the other way.
  script.SetBytes("bytes", std::string("\x22\x03\x01\x02\x03"
                                       "\x18\x07\x18\x08",
                                       9));
  EXPECT_EQ(script.Run(R"(
    local t = pb.decode("kestrel.test.Everything", bytes)
    check(table.concat(t.plain_numbers, ","), "1,2,3", "packed into an unpacked field")
    check(table.concat(t.packed_numbers, ","), "7,8", "unpacked into a packed field")
  )"),
            "");
}

TEST_F(PbInterop, Proto2DefaultsAnswerThroughTheMetatableWhileProto3CopiesZeroes) {
  legacy::Settings settings;
  settings.set_id(1);
  script.SetBytes("settings", settings.SerializeAsString());
  script.SetBytes("item", test::Item().SerializeAsString());
  EXPECT_EQ(script.Run(R"(
    local s = pb.decode("kestrel.legacy.Settings", settings)
    check(s.id, 1, "id")
    check(s.volume, 80, "declared default")
    check(rawget(s, "volume"), nil, "the default is not a field of its own")
    check(s.nickname, "guest", "string default")
    check(s.rank, "SILVER", "enum default")
    check(s.muted, true, "bool default")
    check(s.ratio, 1.5, "double default")
    check(s.big, "#9007199254740993", "64-bit default past 2^53")
    check(s.wide, "#18446744073709551615", "uint64 default")
    check(s.plain, nil, "no declared default: absent stays nil")
    check(s.plain_rank, nil, "enum without declared default")
    check(s.extra, nil, "absent group")

    local i = pb.decode("kestrel.test.Item", item)
    check(rawget(i, "id"), 0, "proto3 zero copied in")
    check(rawget(i, "name"), "", "proto3 empty string copied in")
    check(getmetatable(i), nil, "no metatable for proto3")
    local e = pb.decode("kestrel.test.Everything", "")
    check(e.scalars, nil, "absent message")
    check(e.packed_numbers, nil, "absent repeated")
    check(e.maybe_level, nil, "proto3 optional has presence")
    check(e.reward, nil, "no oneof member")
  )"),
            "");
}

TEST_F(PbInterop, ClosedEnumValuesWithoutNameDecodeAsNumbers) {
  // Rank is a proto2 enum: the parser keeps 9 aside as an unknown field.
  script.SetBytes("bytes", std::string("\x08\x01"
                                       "\x20\x09"
                                       "\x58\x02\x58\x09",
                                       8));
  EXPECT_EQ(script.Run(R"(
    local s = pb.decode("kestrel.legacy.Settings", bytes)
    check(s.rank, 9, "singular")
    check(s.ranks[1], "SILVER", "ranks[1]")
    check(s.ranks[2], 9, "ranks[2]")
  )"),
            "");
}

TEST_F(PbInterop, UnknownFieldsAreSkipped) {
  test::Item item;
  item.set_id(5);
  std::string bytes = item.SerializeAsString();
  bytes += std::string("\x98\x06\x01", 3);              // field 99, varint
  bytes += std::string("\xA2\x06\x02xy", 5);            // field 100, length-delimited
  bytes += std::string("\xAB\x06\x08\x01\xAC\x06", 6);  // field 101, a group
  script.SetBytes("bytes", bytes);
  EXPECT_EQ(script.Run(R"(check(pb.decode("kestrel.test.Item", bytes).id, 5, "id"))"), "");
}

TEST_F(PbInterop, DecodeFillsTheTableItIsGiven) {
  test::Item item;
  item.set_id(5);
  script.SetBytes("bytes", item.SerializeAsString());
  EXPECT_EQ(script.Run(R"(
    local mine = { keep = true, name = "mine" }
    local result = pb.decode("kestrel.test.Item", bytes, mine)
    check(result, mine, "the same table")
    check(mine.keep, true, "its own keys stay")
    check(mine.name, "mine", "a default does not replace a value the table had")
    check(mine.count, 0, "absent fields still get their default")
    check(mine.id, 5, "id")
  )"),
            "");
}

}  // namespace
}  // namespace engine::pb
