#include "shell/crypto/md5.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/crypto/testing/child_process.h"

namespace Kestrel::Crypto {
namespace {

using ::testing::HasSubstr;

// RFC 1321's test suite.
TEST(Md5, MatchesThePublishedDigests) {
  EXPECT_EQ(Md5Hex(AsBytes("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex(AsBytes("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex(AsBytes("12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
            "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5, DigestsAFileLargerThanOneReadWithItsSize) {
  testing::TemporaryFolder folder;
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>(i % 251);
  }
  testing::WriteWholeFile(folder / "data.bin", content);
  const FileDigest digest = Md5OfFile(folder / "data.bin");
  EXPECT_EQ(digest.md5Hex, Md5Hex(AsBytes(content)));
  EXPECT_EQ(digest.size, content.size());

  Md5Digest pieces;
  pieces.Update(AsBytes(content).first(1000));
  pieces.Update(AsBytes(content).subspan(1000));
  EXPECT_EQ(pieces.FinishHex(), digest.md5Hex);
  EXPECT_EQ(pieces.FinishHex(), "d41d8cd98f00b204e9800998ecf8427e");  // starts over after finishing
}

TEST(Md5, NamesTheFileThatCannotBeOpened) {
  testing::TemporaryFolder folder;
  EXPECT_THAT([&] { Md5OfFile(folder / "missing.txt"); },
              ::testing::ThrowsMessage<std::runtime_error>(
                  HasSubstr("cannot open " + (folder / "missing.txt").string() + ": No such file or directory")));
}

}  // namespace
}  // namespace Kestrel::Crypto
