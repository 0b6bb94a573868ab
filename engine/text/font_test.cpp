#include "engine/text/font.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/testing/test_folder.h"

namespace engine {
namespace {

using engine::testing::TestFolder;
using engine::testing::WriteWholeFile;

TEST(FontTest, DefaultFontIsTheChineseCoveringPackageFont) {
  EXPECT_EQ(FontSettings::path, "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
  auto font = Font::OpenDefault();
  ASSERT_TRUE(font) << font.error();
  EXPECT_EQ(font->Path(), FontSettings::path);
  for (const char32_t c : {U'A', U'z', U'中', U'启', U'，', U'。'}) {
    EXPECT_TRUE(font->HasGlyph(c)) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(font->HasGlyph(0x10FFFD));  // a private-use code point
}

TEST(FontTest, FailuresNameTheFile) {
  TestFolder folder;
  WriteWholeFile(folder / "broken.ttf", "not a font at all");
  const std::string missing = (folder / "missing.ttf").string();
  const std::string broken = (folder / "broken.ttf").string();
  for (const std::string& path : {missing, broken}) {
    auto font = Font::Open(path);
    ASSERT_FALSE(font);
    EXPECT_EQ(font.error().rfind("cannot open font " + path + ": ", 0), 0u) << font.error();
  }
}

TEST(FontTest, MetricsScaleWithThePixelSize) {
  auto font = Font::OpenDefault();
  ASSERT_TRUE(font) << font.error();
  for (const int size : {12, 20, 32, 48}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const LineMetrics metrics = font->Metrics(size);
    EXPECT_GT(metrics.ascender, 0);
    EXPECT_LT(metrics.descender, 0);
    EXPECT_GE(metrics.lineHeight, metrics.ascender - metrics.descender);
    EXPECT_LE(metrics.lineHeight, 2 * size);
    // Ideographs fill a square em: they advance by the pixel size.
    EXPECT_EQ(font->Advance(U'中', size), size);
    EXPECT_EQ(font->Render(U'中', size).advance, size);
    EXPECT_GT(font->Advance(U'W', size), font->Advance(U'i', size));
  }
}

TEST(FontTest, RenderedGlyphHasCoverageOnlyWithinItsBitmap) {
  auto font = Font::OpenDefault();
  ASSERT_TRUE(font) << font.error();
  const GlyphBitmap space = font->Render(U' ', 24);
  EXPECT_EQ(space.width, 0);
  EXPECT_GT(space.advance, 0);
  // The horizontal stroke of "一" at 32 pixels: a bitmap a few pixels tall and
  // nearly an em wide, with its full rows in the middle of the em.
  const GlyphBitmap one = font->Render(U'一', 32);
  ASSERT_EQ(one.coverage.size(), static_cast<std::size_t>(one.width * one.height));
  EXPECT_GE(one.width, 24);
  EXPECT_LE(one.height, 4);
  EXPECT_GT(one.bearingY, 8);
  EXPECT_LT(one.bearingY, 20);
  int fullPixels = 0;
  for (const std::uint8_t coverage : one.coverage) fullPixels += coverage == 255;
  EXPECT_GE(fullPixels, 2 * 24);
}

}  // namespace
}  // namespace engine
