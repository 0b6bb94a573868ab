#include "engine/pb/lua_values.h"

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "engine/pb/script_test_state.h"

namespace engine::pb {
namespace {

// What a pushed value looks like from Lua: a number or a string.
using Shown = std::variant<double, std::string>;

Shown TopValue(lua_State* L) {
  Shown shown = lua_type(L, -1) == LUA_TNUMBER ? Shown(lua_tonumber(L, -1)) : Shown(std::string(lua_tostring(L, -1)));
  lua_pop(L, 1);
  return shown;
}

struct SignedCase {
  std::int64_t value;
  Int64Decoding mode;
  Shown shown;
};

TEST(Int64Decoding, NumbersOnlyWhereExactOtherwiseHashStrings) {
  testing::ScriptState script;
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  const SignedCase cases[] = {
      {0, Int64Decoding::AsNumber, 0.0},
      {kExact, Int64Decoding::AsNumber, 9007199254740992.0},
      {kExact + 1, Int64Decoding::AsNumber, std::string("#9007199254740993")},
      {-kExact, Int64Decoding::AsNumber, -9007199254740992.0},
      {-kExact - 1, Int64Decoding::AsNumber, std::string("#-9007199254740993")},
      {std::numeric_limits<std::int64_t>::max(), Int64Decoding::AsNumber, std::string("#9223372036854775807")},
      {std::numeric_limits<std::int64_t>::min(), Int64Decoding::AsNumber, std::string("#-9223372036854775808")},
      {4294967295, Int64Decoding::AsString, 4294967295.0},
      {4294967296, Int64Decoding::AsString, std::string("#4294967296")},
      {-2147483648, Int64Decoding::AsString, -2147483648.0},
      {-2147483649, Int64Decoding::AsString, std::string("#-2147483649")},
      {4294967296, Int64Decoding::AsHexString, std::string("#0x100000000")},
      {-2147483649, Int64Decoding::AsHexString, std::string("#-0x80000001")},
      {std::numeric_limits<std::int64_t>::min(), Int64Decoding::AsHexString, std::string("#-0x8000000000000000")},
  };
  for (const SignedCase& c : cases) {
    PushInt64(script.L(), c.value, c.mode);
    EXPECT_EQ(TopValue(script.L()), c.shown) << "value " << c.value << " mode " << static_cast<int>(c.mode);
  }
  PushUInt64(script.L(), std::numeric_limits<std::uint64_t>::max(), Int64Decoding::AsNumber);
  EXPECT_EQ(TopValue(script.L()), Shown(std::string("#18446744073709551615")));
  PushUInt64(script.L(), std::numeric_limits<std::uint64_t>::max(), Int64Decoding::AsHexString);
  EXPECT_EQ(TopValue(script.L()), Shown(std::string("#0xFFFFFFFFFFFFFFFF")));
}

struct ReadCase {
  const char* lua;  // an expression
  ReadOutcome outcome;
  std::uint64_t bits64;  // when Ok: the value narrowed to 64 bits
};

TEST(IntegerReading, AcceptsNumbersDecodedStringsAndNumericText) {
  testing::ScriptState script;
  const ReadCase cases[] = {
      {"42", ReadOutcome::Ok, 42},
      {"-1", ReadOutcome::Ok, std::numeric_limits<std::uint64_t>::max()},
      {"'#9223372036854775807'", ReadOutcome::Ok, 9223372036854775807u},
      {"'9223372036854775807'", ReadOutcome::Ok, 9223372036854775807u},
      {"'#-9223372036854775808'", ReadOutcome::Ok, std::uint64_t{1} << 63},
      {"'#0x7FFFFFFFFFFFFFFF'", ReadOutcome::Ok, 9223372036854775807u},
      {"'0xffffffffffffffff'", ReadOutcome::Ok, std::numeric_limits<std::uint64_t>::max()},
      {"'#18446744073709551615'", ReadOutcome::Ok, std::numeric_limits<std::uint64_t>::max()},
      {"'1e3'", ReadOutcome::Ok, 1000},
      {"'#18446744073709551616'", ReadOutcome::OutOfRange, 0},
      {"2^64", ReadOutcome::OutOfRange, 0},
      {"1.5", ReadOutcome::NotInteger, 0},
      {"0/0", ReadOutcome::NotInteger, 0},
      {"'12abc'", ReadOutcome::WrongType, 0},
      {"'#'", ReadOutcome::WrongType, 0},
      {"true", ReadOutcome::WrongType, 0},
      {"{}", ReadOutcome::WrongType, 0},
  };
  for (const ReadCase& c : cases) {
    const std::string chunk = std::string("return ") + c.lua;
    ASSERT_EQ(luaL_dostring(script.L(), chunk.c_str()), 0) << c.lua;
    IntegerValue value;
    const ReadOutcome outcome = ReadInteger(script.L(), -1, value);
    lua_settop(script.L(), 0);
    EXPECT_EQ(outcome, c.outcome) << c.lua;
    if (outcome != ReadOutcome::Ok) continue;
    std::uint64_t bits = 0;
    ASSERT_TRUE(NarrowTo64(value, bits)) << c.lua;
    EXPECT_EQ(bits, c.bits64) << c.lua;
  }
}

TEST(IntegerReading, ThirtyTwoBitFieldsTakeSignedAndUnsignedRangesAndKeepTheLowBits) {
  const struct {
    IntegerValue value;
    bool fits;
    std::uint32_t bits;
  } cases[] = {
      {{false, 0xFFFFFFFFu}, true, 0xFFFFFFFFu},           {{true, 1}, true, 0xFFFFFFFFu},  // bit.bnot(0) into a uint32
      {{true, std::uint64_t{1} << 31}, true, 0x80000000u}, {{false, std::uint64_t{1} << 32}, false, 0},
      {{true, (std::uint64_t{1} << 31) + 1}, false, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t bits = 0;
    EXPECT_EQ(NarrowTo32(c.value, bits), c.fits) << c.value.magnitude;
    if (c.fits) {
      EXPECT_EQ(bits, c.bits) << c.value.magnitude;
    }
  }
  std::uint64_t bits = 0;
  EXPECT_FALSE(NarrowTo64({true, (std::uint64_t{1} << 63) + 1}, bits));
}

TEST(CodecOptions, UnknownOptionNamesAreRefused) {
  CodecOptions options;
  EXPECT_TRUE(ApplyOption(options, "enum_as_value"));
  EXPECT_EQ(options.enums, EnumDecoding::AsValue);
  EXPECT_TRUE(ApplyOption(options, "use_default_metatable"));
  EXPECT_EQ(options.defaults, DefaultValues::Metatable);
  EXPECT_FALSE(ApplyOption(options, "enable_everything"));
  EXPECT_FALSE(ApplyOption(options, "enum_as_names"));
}

}  // namespace
}  // namespace engine::pb
