#include "shell/crypto/zip_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/crypto/base64.h"
#include "shell/crypto/data_decode.h"
#include "shell/crypto/data_decode_error.h"

namespace {

using Kestrel::Crypto::AsBytes;
using Kestrel::Crypto::AsText;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(ZipHelper, TextFormRoundTripsNonAsciiText) {
  for (std::string_view text : {"a", "服务器列表 — ünïcødé", "{\"servers\":[1,2,3]}\n"}) {
    const std::string zipped = ZipHelper::GZipCompressString(text);
    EXPECT_EQ(zipped.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(ZipHelper::GZipDecompressString(zipped), text);
    EXPECT_EQ(ZipHelper::GetStringByDataset(text), zipped);
  }
}

TEST(ZipHelper, EmptyTextStaysEmptyBothWays) {
  EXPECT_EQ(ZipHelper::GZipCompressString(""), "");
  EXPECT_EQ(ZipHelper::GZipDecompressString(""), "");
  EXPECT_EQ(ZipHelper::GetStringByDataset(""), "");
  // The byte form has no such rule: empty data is a complete gzip stream.
  EXPECT_EQ(ZipHelper::Decompress(ZipHelper::Compress({})), ZipHelper::Bytes{});
}

TEST(ZipHelper, ReadsDataDecodeStreamsAndTheOtherWayRound) {
  const std::string text(5000, 'z');
  const DataDecode::Bytes fromDataDecode = DataDecode::CompressStringUseGZip(text);
  const ZipHelper::Bytes fromZipHelper = ZipHelper::Compress(AsBytes(text));
  EXPECT_EQ(AsText(ZipHelper::Decompress(fromDataDecode)), text);
  EXPECT_EQ(ZipHelper::GZipDecompressString(Kestrel::Crypto::Base64Encode(fromDataDecode)), text);
  EXPECT_EQ(DataDecode::UncompressStringUseGZip(fromZipHelper), text);
}

TEST(ZipHelper, CompressesAtTheDefaultLevelUnlikeDataDecode) {
  // Levels 6 and 9 differ on text with long-range repeats and some variety.
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += std::to_string(i * 7919 % 1000) + (i % 3 == 0 ? "," : ";");
  }
  EXPECT_NE(ZipHelper::Compress(AsBytes(text)), DataDecode::CompressStringUseGZip(text));
}

TEST(ZipHelper, RaisesOnBadBase64AndOnDataThatIsNotGzip) {
  EXPECT_THAT([] { ZipHelper::GZipDecompressString("H4sI*"); },
              ThrowsMessage<DataDecodeError>(HasSubstr("invalid Base64")));
  EXPECT_THAT([] { ZipHelper::GZipDecompressString(Kestrel::Crypto::Base64Encode(AsBytes("plain"))); },
              ThrowsMessage<DataDecodeError>(HasSubstr("not a valid gzip stream")));
  EXPECT_THAT([] { ZipHelper::Decompress(AsBytes("\x1f\x8b")); },
              ThrowsMessage<DataDecodeError>(HasSubstr("ends before its trailer")));
}

}  // namespace
