#include "shell/crypto/gzip_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/crypto/data_decode_error.h"
#include "shell/crypto/testing/gzip_settings_scope.h"

namespace Kestrel::Crypto {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

Bytes Repetitive(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = static_cast<std::uint8_t>("kestrel shell "[i % 14]);
  }
  return data;
}

TEST(GzipStream, WritesACompleteStreamWithHeaderAndTrailer) {
  const Bytes content = Repetitive(5000);
  const Bytes stream = GzipCompress(content, GZIP_BEST_COMPRESSION);
  ASSERT_GE(stream.size(), 18u);
  EXPECT_EQ(stream[0], 0x1f);
  EXPECT_EQ(stream[1], 0x8b);
  EXPECT_EQ(stream[2], 8);  // deflate
  // ISIZE: the content length, little-endian, in the last four bytes.
  const std::size_t at = stream.size() - 4;
  EXPECT_EQ(stream[at] | stream[at + 1] << 8 | stream[at + 2] << 16 | stream[at + 3] << 24, 5000);
  EXPECT_LT(stream.size(), 200u);
}

TEST(GzipStream, RoundTripsEmptySmallAndLargeContentAtBothLevels) {
  Bytes noisy(300000);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : noisy) {
    state = state * 1103515245 + 12345;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  for (const Bytes& content : {Bytes{}, Bytes{'a'}, Repetitive(1023), Repetitive(1024), Repetitive(3 << 20), noisy}) {
    for (int level : {GZIP_BEST_COMPRESSION, GZIP_DEFAULT_COMPRESSION}) {
      EXPECT_EQ(GzipDecompress(GzipCompress(content, level)), content) << content.size();
    }
  }
}

TEST(GzipStream, JoinsTheContentOfConcatenatedMembers) {
  // The last member's length field covers only itself; the rest must not be cut off.
  const Bytes first = Repetitive(100000);
  Bytes stream = GzipCompress(first, GZIP_BEST_COMPRESSION);
  const Bytes second = GzipCompress(ToBytes("second"), GZIP_DEFAULT_COMPRESSION);
  stream.insert(stream.end(), second.begin(), second.end());
  const std::string content = GzipDecompressToText(stream);
  EXPECT_EQ(content, std::string(AsText(first)) + "second");
}

TEST(GzipStream, RejectsWhatIsNotACompleteGzipStream) {
  const Bytes good = GzipCompress(Repetitive(4000), GZIP_BEST_COMPRESSION);
  ASSERT_GT(good.size(), 20u);
  Bytes truncated(good.begin(), good.end() - 5);
  Bytes badCrc = good;
  badCrc.at(good.size() - 6) ^= 0xff;  // the CRC-32 is the trailer's first four bytes
  Bytes badDeflate = good;
  badDeflate.at(10) = 0xff;
  Bytes badLength = good;
  badLength.at(good.size() - 4) ^= 0x01;
  Bytes trailingGarbage = good;
  trailingGarbage.push_back('x');
  const Bytes zlibFormat = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};

  struct Case {
    const Bytes& input;
    std::string_view reason;
  };
  const Case cases[] = {
      {Bytes{}, "no data"},
      {ToBytes("plain text, not compressed"), "incorrect header check"},
      {zlibFormat, "incorrect header check"},
      {truncated, "ends before its trailer"},
      {badCrc, "incorrect data check"},
      {badLength, "incorrect length check"},
      {badDeflate, "not a valid gzip stream"},
      {trailingGarbage, "not a valid gzip stream"},
  };
  for (const Case& bad : cases) {
    EXPECT_THAT([&] { GzipDecompress(bad.input); }, ThrowsMessage<DataDecodeError>(HasSubstr(bad.reason)))
        << bad.reason;
  }
}

TEST(GzipStream, ContentBeyondTheLimitIsRefusedLikeDamagedData) {
  testing::GzipSettingsScope settings;
  settings.SetMaxContentSize(1000);
  // Megabytes of zeros compress to a few kilobytes: the small input must not
  // be inflated past the limit.
  const Bytes zeros(8 << 20, 0);
  Bytes bomb;
  {
    testing::GzipSettingsScope unlimited;
    unlimited.SetMaxContentSize(zeros.size());
    bomb = GzipCompress(zeros, GZIP_BEST_COMPRESSION);
  }
  ASSERT_LT(bomb.size(), 20000u);
  Bytes twoMembers = GzipCompress(Repetitive(600), GZIP_BEST_COMPRESSION);
  const Bytes second = GzipCompress(Repetitive(401), GZIP_BEST_COMPRESSION);
  twoMembers.insert(twoMembers.end(), second.begin(), second.end());

  EXPECT_EQ(GzipDecompress(GzipCompress(Repetitive(1000), GZIP_BEST_COMPRESSION)), Repetitive(1000));
  for (const Bytes* tooLarge : {&bomb, &twoMembers}) {
    EXPECT_THAT([&] { GzipDecompress(*tooLarge); },
                ThrowsMessage<DataDecodeError>(
                    AllOf(HasSubstr("not a valid gzip stream"), HasSubstr("larger than the limit of 1000 bytes"))))
        << tooLarge->size();
    EXPECT_THROW(GzipDecompressToText(*tooLarge), DataDecodeError);
  }
  // What could not be read back is not made either.
  EXPECT_THAT([] { GzipCompress(Repetitive(1001), GZIP_DEFAULT_COMPRESSION); },
              ThrowsMessage<DataDecodeError>(HasSubstr("1001 bytes is larger than the limit of 1000 bytes")));
}

}  // namespace
}  // namespace Kestrel::Crypto
