#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "engine/pb/script_test_state.h"
#include "testdata/game.pb.h"
#include "testdata/legacy.pb.h"
#include "testdata/player.pb.h"

namespace engine::pb {
namespace {

namespace protobuf = google::protobuf;

// A message built in C++, decoded by a script and encoded again, must come
// back as the bytes libprotobuf writes for it.
class TableEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(script.LoadTestSchema(), ""); }

  // pb.encode(pb.decode(bytes of `source`)).
  std::string Rewritten(const protobuf::Message& source) {
    script.SetBytes("bytes", source.SerializeAsString());
    script.SetBytes("type_name", source.GetDescriptor()->full_name());
    EXPECT_EQ(script.Run("again = pb.encode(type_name, pb.decode(type_name, bytes))"), "");
    return script.Bytes("again");
  }

  testing::ScriptState script;
};

TEST_F(TableEncoderTest, WritesTheBytesLibprotobufWrites) {
  kestrel::test::Everything everything;
  auto* scalars = everything.mutable_scalars();
  scalars->set_i32(-1);
  scalars->set_i64(-2);
  scalars->set_s32(-3);
  scalars->set_s64(-4);
  scalars->set_sf32(-5);
  scalars->set_sf64(-6);
  scalars->set_f32(7);
  scalars->set_f64(8);
  scalars->set_flt(-0.0f);  // a negative zero is sent in proto3
  // Not a NaN: the script's numbers do not keep a NaN's payload and sign.
  scalars->set_dbl(std::numeric_limits<double>::denorm_min());
  scalars->set_flag(true);
  scalars->set_color(kestrel::test::BLUE);
  everything.add_packed_numbers(-1);
  everything.add_packed_numbers(200);
  everything.add_plain_numbers(3);
  everything.add_packed_wide(-5);
  everything.add_packed_doubles(1.25);
  everything.add_packed_fixed(9);
  everything.add_colors(kestrel::test::GREEN);
  everything.add_names("x");
  everything.set_reward_gold(0);  // a oneof member is sent even when zero
  everything.set_maybe_level(0);

  kestrel::legacy::Settings settings;
  settings.set_id(0);
  settings.set_volume(80);
  settings.mutable_extra()->set_bonus(-1);
  settings.add_packed_scores(1);
  settings.add_scores(2);
  settings.add_ranks(kestrel::legacy::GOLD);
  // A closed enum's unknown value is kept aside and written after the fields.
  settings.mutable_unknown_fields()->AddVarint(4, 9);

  kestrel::test::TreeNode deep;
  kestrel::test::TreeNode* node = &deep;
  for (int depth = 0; depth < 40; ++depth) {
    node->set_label(std::string(static_cast<std::size_t>(depth) * 7, 'n'));
    node = node->add_children();
  }

  kestrel::test::Item long_name;
  long_name.set_name(std::string(20000, 'L'));  // a three-byte length

  kestrel::bench::PlayerState player;
  player.set_name("p");
  for (int i = 0; i < 100; ++i) player.add_items()->set_id(static_cast<unsigned>(i));

  const std::vector<const protobuf::Message*> messages = {
      &everything, &settings, &deep, &long_name, &player, &kestrel::test::Everything::default_instance()};
  for (const protobuf::Message* message : messages) {
    EXPECT_EQ(Rewritten(*message), message->SerializeAsString()) << message->GetDescriptor()->full_name();
  }
}

// Strings of digits are read digit by digit, so one past what a double
// holds is not rounded to a neighbour on its way out.
TEST_F(TableEncoderTest, IntegersGivenAsDigitsKeepEveryDigit) {
  struct Case {
    const char* field;
    const char* digits;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"i64", "9007199254740993", 9007199254740993},
      {"i64", "-9007199254740993", -9007199254740993},
      {"s64", "9007199254740993", 9007199254740993},
      {"sf64", "-9007199254740995", -9007199254740995},
      {"i64", "9223372036854775807", INT64_MAX},
      {"i32", "-2147483648", INT32_MIN},
      {"u64", "9007199254740993", 9007199254740993},
      {"f64", "36028797018963971", 36028797018963971},
      {"i64", "12", 12},
  };
  for (const Case& c : cases) {
    script.SetBytes("field", c.field);
    script.SetBytes("digits", c.digits);
    ASSERT_EQ(script.Run(R"(bytes = pb.encode("kestrel.test.Scalars", { [field] = digits }))"), "") << c.digits;
    kestrel::test::Scalars parsed;
    ASSERT_TRUE(parsed.ParseFromString(script.Bytes("bytes")));
    const protobuf::Reflection& reflection = *parsed.GetReflection();
    const protobuf::FieldDescriptor* field = parsed.GetDescriptor()->FindFieldByName(c.field);
    const std::int64_t got = field->cpp_type() == protobuf::FieldDescriptor::CPPTYPE_INT32
                                 ? reflection.GetInt32(parsed, field)
                             : field->cpp_type() == protobuf::FieldDescriptor::CPPTYPE_UINT64
                                 ? static_cast<std::int64_t>(reflection.GetUInt64(parsed, field))
                                 : reflection.GetInt64(parsed, field);
    EXPECT_EQ(got, c.expected) << c.field << " = \"" << c.digits << '"';
  }
}

TEST_F(TableEncoderTest, MapsCarryTheSameEntries) {
  kestrel::test::Everything everything;
  (*everything.mutable_scores())["a"] = 1;
  (*everything.mutable_scores())[""] = 0;
  (*everything.mutable_items_by_id())[-7].set_name("seven");
  (*everything.mutable_flags())[false] = "";
  kestrel::test::Everything parsed;
  ASSERT_TRUE(parsed.ParseFromString(Rewritten(everything)));
  EXPECT_TRUE(protobuf::util::MessageDifferencer::Equals(everything, parsed));
}

TEST_F(TableEncoderTest, OfSeveralMembersOfAOneofTheHighestNumberedIsWritten) {
  EXPECT_EQ(script.Run(R"(
    local protoc = require "protoc"
    protoc.load([[
      syntax = "proto3";
      package two;
      message Pair {
        oneof first { int32 a1 = 1; string a3 = 3; }
        oneof second { string b2 = 2; int32 b4 = 4; }
      }
    ]])
    local bytes = pb.encode("two.Pair", { a1 = 1, b2 = "x", a3 = "y", b4 = 4 })
    assert(bytes == "\26\1y\32\4", "only a3 and b4 are written")
    local t = pb.decode("two.Pair", bytes)
    assert(t.first == "a3" and t.a3 == "y" and t.a1 == nil, "first")
    assert(t.second == "b4" and t.b4 == 4 and t.b2 == nil, "second")
  )"),
            "");
}

}  // namespace
}  // namespace engine::pb
