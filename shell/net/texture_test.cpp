#include "shell/net/texture.h"

#include <gtest/gtest.h>

#include <string_view>

#include "shell/net/test_images.h"

namespace Kestrel {
namespace {

TEST(TextureTest, DecodesPngIntoRgbaRowsFromTheTop) {
  Texture texture;
  ASSERT_TRUE(texture.LoadImage(testing::MakePng(3, 2)));
  EXPECT_EQ(texture.Width(), 3);
  EXPECT_EQ(texture.Height(), 2);
  ASSERT_EQ(texture.Pixels().size(), 3u * 2u * 4u);
  const auto pixel = [&](int x, int y) { return &texture.Pixels()[static_cast<std::size_t>((y * 3 + x) * 4)]; };
  EXPECT_EQ(pixel(2, 1)[0], 80);
  EXPECT_EQ(pixel(2, 1)[1], 40);
  EXPECT_EQ(pixel(2, 1)[2], 200);
  EXPECT_EQ(pixel(2, 1)[3], 255);
}

TEST(TextureTest, DecodesJpegToItsSize) {
  Texture texture;
  ASSERT_TRUE(texture.LoadImage(testing::MakeJpeg(16, 8)));
  EXPECT_EQ(texture.Width(), 16);
  EXPECT_EQ(texture.Height(), 8);
  EXPECT_EQ(texture.Pixels().size(), 16u * 8u * 4u);
}

TEST(TextureTest, AnythingButPngOrJpegLeavesItEmpty) {
  // A valid 1x1 GIF: a format servers of this system never send.
  static constexpr std::string_view kGif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00"
      "\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
      43);
  const std::vector<std::uint8_t> cases[] = {
      {},
      {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
      {kGif.begin(), kGif.end()},
      [] {
        auto truncated = testing::MakePng(4, 4);
        truncated.resize(truncated.size() / 2);
        return truncated;
      }(),
  };
  for (const auto& file : cases) {
    Texture texture;
    texture.LoadImage(testing::MakePng(2, 2));
    EXPECT_FALSE(texture.LoadImage(file)) << file.size();
    EXPECT_EQ(texture.Width(), 0);
    EXPECT_EQ(texture.Height(), 0);
    EXPECT_TRUE(texture.Pixels().empty());
  }
}

}  // namespace
}  // namespace Kestrel
