#include "shell/crypto/hex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/crypto/data_decode_error.h"

namespace Kestrel::Crypto {
namespace {

using ::testing::HasSubstr;

TEST(Hex, EncodesTwoLowerCaseDigitsPerByte) {
  const Bytes bytes = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(HexEncodeLower(bytes), "000fa0ff5c");
  EXPECT_EQ(HexEncodeLower({}), "");
}

TEST(Hex, DecodesEitherCaseAndDropsSpaces) {
  const Bytes expected = {0xab, 0xcd, 0xef, 0x01};
  EXPECT_EQ(HexDecodeIgnoringSpaces("abcdef01"), expected);
  EXPECT_EQ(HexDecodeIgnoringSpaces("ABCDEF01"), expected);
  EXPECT_EQ(HexDecodeIgnoringSpaces("aB cD  eF 01 "), expected);
  EXPECT_EQ(HexDecodeIgnoringSpaces("a b"), Bytes{0xab});  // a space may even split a pair
  EXPECT_TRUE(HexDecodeIgnoringSpaces("   ").empty());
}

struct BadHex {
  std::string_view text;
  std::string_view reason;
};

TEST(Hex, RejectsOddCountsAndNonDigitsNamingTheProblem) {
  const BadHex cases[] = {
      {"abc", "odd number of digits"},
      {"ab c", "odd number of digits"},
      {"abzz", "'z' at offset 2 is not a hex digit"},
      {"ab\tcd", "byte 0x09 at offset 2"},  // only the space character is dropped
      {"0x12", "'x' at offset 1"},
      {"ab\n", "byte 0x0a at offset 2"},
  };
  for (const BadHex& bad : cases) {
    try {
      HexDecodeIgnoringSpaces(bad.text);
      ADD_FAILURE() << "accepted " << bad.text;
    } catch (const DataDecodeError& error) {
      EXPECT_THAT(error.what(), HasSubstr(bad.reason)) << bad.text;
    }
  }
}

TEST(DescribeInput, GivesSizeAndFirstEightBytesOnly) {
  EXPECT_EQ(DescribeInput({}), "0 bytes");
  EXPECT_EQ(DescribeInput(AsBytes("A")), "1 byte starting 41");
  EXPECT_EQ(DescribeInput(AsBytes("0123456789")), "10 bytes starting 30 31 32 33 34 35 36 37 ...");
}

}  // namespace
}  // namespace Kestrel::Crypto
