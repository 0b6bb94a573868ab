#include "engine/raster/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/testing/test_folder.h"

namespace engine {
namespace {

using engine::testing::TestFolder;
using engine::testing::WriteWholeFile;

Image Sample() {
  Image image(3, 2, {0, 0, 0, 0});
  image.Set(0, 0, {255, 0, 0, 255});
  image.Set(1, 0, {0, 255, 0, 128});
  image.Set(2, 0, {0, 0, 255, 0});
  image.Set(0, 1, {1, 2, 3, 4});
  image.Set(2, 1, {250, 251, 252, 253});
  return image;
}

TEST(ImageTest, BytesAreRowsFromTheTopInRgbaOrder) {
  const Image image = Sample();
  ASSERT_EQ(image.Bytes().size(), 3u * 2u * 4u);
  EXPECT_EQ(image.Bytes()[4], 0);    // (1, 0) red
  EXPECT_EQ(image.Bytes()[5], 255);  // (1, 0) green
  EXPECT_EQ(image.Bytes()[7], 128);  // (1, 0) alpha
  EXPECT_EQ(image.Bytes()[12], 1);   // (0, 1) red: the second row starts after three pixels
  EXPECT_EQ(image.Bytes()[15], 4);
  EXPECT_EQ(image.Row(1)[2], (Rgba8{250, 251, 252, 253}));
}

TEST(ImageTest, NonPositiveSizeGivesAnEmptyImage) {
  for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}}) {
    const Image image(width, height, {1, 1, 1, 1});
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_TRUE(image.Bytes().empty());
  }
}

TEST(ImageTest, PngRoundTripKeepsEveryChannel) {
  TestFolder folder;
  const Image image = Sample();
  ASSERT_TRUE(image.SavePng(folder / "sample.png"));
  auto loaded = Image::LoadPng(folder / "sample.png");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, image);

  auto bytes = image.EncodePng();
  ASSERT_TRUE(bytes);
  auto decoded = Image::LoadPngFromBytes(*bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, image);
}

// The PNG of a `width` by 1 picture with the size in its header changed to
// `declaredWidth` by `declaredHeight`: a few bytes that promise any size.
std::vector<std::uint8_t> PngDeclaring(int declaredWidth, int declaredHeight, int width = 1) {
  auto bytes = Image(width, 1, {1, 2, 3, 255}).EncodePng();
  EXPECT_TRUE(bytes);
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  };
  put(16, static_cast<std::uint32_t>(declaredWidth));  // IHDR's width and height follow the signature and chunk head
  put(20, static_cast<std::uint32_t>(declaredHeight));
  return std::move(*bytes);
}

TEST(ImageTest, APictureLargerThanTheLimitIsRefusedBeforeItsPixelsAreMade) {
  const std::string limit = "more than the limit of 8192 on a side and 16777216 in all";
  struct Case {
    int width;
    int height;
  };
  for (const Case refused : {Case{16000, 16000}, Case{Image::MAX_SIDE + 1, 1}, Case{1, Image::MAX_SIDE + 1},
                             Case{4096, 4097}, Case{Image::MAX_SIDE, 2049}}) {
    const std::string size = std::to_string(refused.width) + " by " + std::to_string(refused.height);
    auto loaded = Image::LoadPngFromBytes(PngDeclaring(refused.width, refused.height), "texture 'Huge' of bundle b");
    ASSERT_FALSE(loaded) << size;
    EXPECT_EQ(loaded.error(), "cannot decode texture 'Huge' of bundle b as PNG: " + size + " pixels, " + limit);
  }
  auto widest = Image::LoadPngFromBytes(PngDeclaring(Image::MAX_SIDE, 1, Image::MAX_SIDE));
  ASSERT_TRUE(widest) << widest.error();
  EXPECT_EQ(widest->Width(), Image::MAX_SIDE);
}

TEST(ImageTest, FailuresNameTheFileAndTheReason) {
  TestFolder folder;
  WriteWholeFile(folder / "not-a-png.png", "this is text");
  const std::string noSuchFile = (folder / "missing.png").string();
  const std::string notPng = (folder / "not-a-png.png").string();

  auto missing = Image::LoadPng(noSuchFile);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot open " + noSuchFile + ": No such file or directory");

  auto garbage = Image::LoadPng(notPng);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().rfind("cannot decode " + notPng + " as PNG: ", 0), 0u) << garbage.error();

  const std::uint8_t truncated[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0};
  auto cut = Image::LoadPngFromBytes(truncated, "atlas.png in the bundle");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().rfind("cannot decode atlas.png in the bundle as PNG: ", 0), 0u) << cut.error();

  auto unwritable = Sample().SavePng(folder / "no-such-folder" / "frame.png");
  ASSERT_FALSE(unwritable);
  EXPECT_NE(unwritable.error().find("cannot save " + (folder / "no-such-folder" / "frame.png").string()),
            std::string::npos)
      << unwritable.error();

  auto empty = Image().SavePng(folder / "empty.png");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "cannot save " + (folder / "empty.png").string() + ": cannot encode an empty image as PNG");
}

}  // namespace
}  // namespace engine
