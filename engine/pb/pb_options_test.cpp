// pb.option and pb.defaults: how decoded tables show enums, 64-bit integers
// and absent fields.

#include <string>

#include <gtest/gtest.h>

#include "engine/pb/script_test_state.h"
#include "testdata/game.pb.h"
#include "testdata/legacy.pb.h"

namespace engine::pb {
namespace {

namespace test = kestrel::test;

class PbOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(script.LoadTestSchema(), "");
    test::Scalars scalars;
    scalars.set_color(test::GREEN);
    scalars.set_i64(4294967296);
    scalars.set_u64(7);
    script.SetBytes("scalars", scalars.SerializeAsString());
    kestrel::legacy::Settings settings;
    settings.set_id(1);
    script.SetBytes("settings", settings.SerializeAsString());
  }

  testing::ScriptState script;
};

TEST_F(PbOptions, EnumsDecodeAsNamesOrValues) {
  EXPECT_EQ(script.Run(R"(
    check(pb.decode("kestrel.test.Scalars", scalars).color, "GREEN", "by default")
    pb.option("enum_as_value")
    check(pb.decode("kestrel.test.Scalars", scalars).color, 2, "as value")
    check(pb.decode("kestrel.legacy.Settings", settings).rank, 2, "defaults follow the option")
    pb.option("enum_as_name")
    check(pb.decode("kestrel.test.Scalars", scalars).color, "GREEN", "back to names")
    check(pb.decode("kestrel.legacy.Settings", settings).rank, "SILVER", "defaults follow back")
  )"),
            "");
}

TEST_F(PbOptions, SixtyFourBitIntegersDecodeAsNumbersOrStrings) {
  EXPECT_EQ(script.Run(R"(
    check(pb.decode("kestrel.test.Scalars", scalars).i64, 4294967296, "a number by default")
    pb.option("int64_as_string")
    local t = pb.decode("kestrel.test.Scalars", scalars)
    check(t.i64, "#4294967296", "past 32 bits")
    check(t.u64, 7, "within 32 bits")
    pb.option("int64_as_hexstring")
    check(pb.decode("kestrel.test.Scalars", scalars).i64, "#0x100000000", "hex")
    pb.option("int64_as_number")
    check(pb.decode("kestrel.test.Scalars", scalars).i64, 4294967296, "back")
  )"),
            "");
}

TEST_F(PbOptions, DefaultValueModesChooseCopyMetatableOrNothing) {
  EXPECT_EQ(script.Run(R"(
    local empty_item = pb.encode("kestrel.test.Item", {})

    pb.option("no_default_values")
    check(pb.decode("kestrel.legacy.Settings", settings).volume, nil, "none: proto2")
    check(pb.decode("kestrel.test.Item", empty_item).count, nil, "none: proto3")

    pb.option("use_default_values")
    local s = pb.decode("kestrel.legacy.Settings", settings)
    check(rawget(s, "volume"), 80, "copy: proto2 copied in")
    check(getmetatable(s), nil, "copy: no metatable")

    pb.option("use_default_metatable")
    local i = pb.decode("kestrel.test.Item", empty_item)
    check(rawget(i, "count"), nil, "metatable: not copied")
    check(i.count, 0, "metatable: answers")

    pb.option("auto_default_values")
    check(rawget(pb.decode("kestrel.test.Item", empty_item), "count"), 0, "auto: proto3 copies")
    check(rawget(pb.decode("kestrel.legacy.Settings", settings), "volume"), nil, "auto: proto2 metatable")
  )"),
            "");
}

TEST_F(PbOptions, DefaultArraysGiveAbsentRepeatedAndMapFieldsEmptyTables) {
  EXPECT_EQ(script.Run(R"(
    pb.option("decode_default_array")
    local t = pb.decode("kestrel.test.Everything", "")
    check(type(t.packed_numbers), "table", "repeated")
    check(next(t.packed_numbers), nil, "empty")
    check(type(t.scores), "table", "map")
    pb.option("no_decode_default_array")
    check(pb.decode("kestrel.test.Everything", "").scores, nil, "off again")
  )"),
            "");
}

TEST_F(PbOptions, ADefaultsTableAScriptSetIsUsedUntilReset) {
  EXPECT_EQ(script.Run(R"(
    local defaults = pb.defaults("kestrel.legacy.Settings")
    check(defaults.volume, 80, "built from the schema")
    check(defaults.plain, nil, "no declared default")
    check(pb.defaults("kestrel.test.Item").name, "", "proto3 zero")

    pb.defaults("kestrel.legacy.Settings", { volume = 11 })
    check(pb.decode("kestrel.legacy.Settings", settings).volume, 11, "the script's table")
    pb.option("enum_as_value")
    check(pb.decode("kestrel.legacy.Settings", settings).volume, 11, "kept across options")
    pb.defaults("kestrel.legacy.Settings", nil)
    check(pb.decode("kestrel.legacy.Settings", settings).volume, 80, "reset")
    -- true resets as nil does; false only reads
    pb.defaults("kestrel.legacy.Settings", { volume = 12 })
    check(pb.defaults("kestrel.legacy.Settings", false).volume, 12, "read with false")
    pb.defaults("kestrel.legacy.Settings", true)
    check(pb.decode("kestrel.legacy.Settings", settings).volume, 80, "reset by true")
  )"),
            "");
}

TEST_F(PbOptions, AnUnknownOptionIsAnError) {
  const std::string error = script.Run(R"(pb.option("enable_everything"))");
  EXPECT_NE(error.find("pb.option: unknown option 'enable_everything'"), std::string::npos) << error;
  EXPECT_EQ(script.Run(R"(pb.option("encode_order") pb.option("no_encode_order"))"), "");
}

}  // namespace
}  // namespace engine::pb
