#include "shell/crypto/base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/crypto/data_decode_error.h"

namespace Kestrel::Crypto {
namespace {

using ::testing::HasSubstr;

struct KnownText {
  std::string_view bytes;
  std::string_view base64;
};

// RFC 4648's test vectors cover every padding case.
TEST(Base64, MatchesTheStandardVectorsBothWays) {
  const KnownText cases[] = {{"", ""},
                             {"f", "Zg=="},
                             {"fo", "Zm8="},
                             {"foo", "Zm9v"},
                             {"foob", "Zm9vYg=="},
                             {"fooba", "Zm9vYmE="},
                             {"foobar", "Zm9vYmFy"}};
  for (const KnownText& known : cases) {
    EXPECT_EQ(Base64Encode(AsBytes(known.bytes)), known.base64);
    EXPECT_EQ(AsText(Base64Decode(known.base64)), known.bytes);
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLengthModThree) {
  Bytes all(256 + 2);
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<std::uint8_t>(255 - i % 256);
  }
  for (std::size_t size : {254u, 255u, 256u, 257u, 258u}) {
    const ByteView bytes = ByteView(all).first(size);
    const std::string text = Base64Encode(bytes);
    EXPECT_EQ(text.size(), Base64EncodedSize(size));
    EXPECT_EQ(Base64Decode(text), Bytes(bytes.begin(), bytes.end())) << size;
  }
}

TEST(Base64, EncodingInPiecesOfWholeGroupsEqualsEncodingAtOnce) {
  const std::string_view data = "a longer text that is split into pieces";
  std::string pieced;
  Base64EncodeAppend(AsBytes(data.substr(0, 9)), pieced);
  Base64EncodeAppend(AsBytes(data.substr(9, 21)), pieced);
  Base64EncodeAppend(AsBytes(data.substr(30)), pieced);
  EXPECT_EQ(pieced, Base64Encode(AsBytes(data)));
}

TEST(Base64, SkipsSpacesTabsAndLineBreaksAnywhere) {
  EXPECT_EQ(AsText(Base64Decode("Zm9v\r\nYmFy\n")), "foobar");
  EXPECT_EQ(AsText(Base64Decode(" Z m 9 v\tY\tg = = ")), "foob");
  EXPECT_EQ(AsText(Base64Decode("Zm9vYg=\n=")), "foob");
  EXPECT_TRUE(Base64Decode(" \r\n\t").empty());
}

struct BadText {
  std::string_view text;
  std::string_view reason;
};

TEST(Base64, RejectsBadTextNamingTheProblem) {
  const BadText cases[] = {
      {"\xEF\xBB\xBFZm9v", "byte 0xef at offset 0 is not a Base64 character"},
      {"Zm9v!", "'!' at offset 4 is not a Base64 character"},
      {"Zm-v", "'-' at offset 2"},  // the URL-safe alphabet is not this one
      {"Zm9\vv", "byte 0x0b at offset 3"},
      {"Zm9vY", "the last group has 1 of 4 characters"},
      {"Zm9vYg", "the last group has 2 of 4 characters"},
      {"Zm9vYg=", "incomplete padding"},
      {"Zg==Zg==", "'Z' at offset 4 follows the padding"},
      {"Zm9v=", "misplaced '='"},
      {"Zg===", "misplaced '='"},
      {"=", "misplaced '='"},
  };
  for (const BadText& bad : cases) {
    try {
      Base64Decode(bad.text);
      ADD_FAILURE() << "accepted " << bad.text;
    } catch (const DataDecodeError& error) {
      EXPECT_THAT(error.what(), HasSubstr(bad.reason)) << bad.text;
      EXPECT_THAT(error.what(), HasSubstr("invalid Base64"));
    }
  }
}

}  // namespace
}  // namespace Kestrel::Crypto
