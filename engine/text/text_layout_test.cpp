#include "engine/text/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/raster/rasterizer.h"
#include "engine/raster/testing/frame_compare.h"

namespace engine {
namespace {

constexpr Rgba8 kBlack{0, 0, 0, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255};

std::string ToUtf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The layout's glyphs as one draw call, the block's top-left at (x, y).
DrawCall TextDrawCall(const TextLayout& layout, float x, float y, Rgba8 colour) {
  DrawCall call;
  call.texture = layout.texture;
  for (const TextLine& line : layout.lines) {
    for (const GlyphQuad& g : line.glyphs) {
      call.vertices.push_back({x + g.left, y + g.bottom, g.uv.left, g.uv.bottom, colour});
      call.vertices.push_back({x + g.left, y + g.top, g.uv.left, g.uv.top, colour});
      call.vertices.push_back({x + g.right, y + g.top, g.uv.right, g.uv.top, colour});
      call.vertices.push_back({x + g.right, y + g.bottom, g.uv.right, g.uv.bottom, colour});
    }
  }
  return call;
}

Image Draw(const TextLayout& layout, int width, int height) {
  Image frame(width, height, kBlack);
  const DrawCall call = TextDrawCall(layout, 0, 0, kWhite);
  Rasterize(frame, std::span(&call, 1));
  return frame;
}

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(font_) << font_.error(); }

  Font& font() { return *font_; }

  Outcome<Font> font_ = Font::OpenDefault();
  GlyphAtlas atlas_;
};

TEST(Utf8Test, BadBytesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string expected;
  };
  const Case cases[] = {
      {"ASCII", "Hi!", U"Hi!"},
      {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", U"\u00E9\u4E2D\U0001F600"},
      {"stray continuation byte", "a\x80z", U"a\uFFFDz"},
      {"sequence cut by the end", "a\xE4\xB8", U"a\uFFFD"},
      {"sequence cut by a letter", "\xE4\xB8z", U"\uFFFDz"},
      {"four-byte sequence cut twice",
       "\xF0\x9F\x98"
       "a\xF0\x9F",
       U"\uFFFDa\uFFFD"},
      {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"bytes that never start anything", "\xF8\xFF\xFE", U"\uFFFD\uFFFD\uFFFD"},
      {"highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"nul kept", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.bytes), c.expected) << c.name;
  }
}

TEST_F(TextLayoutTest, WrapsCutsAndBreaksLines) {
  struct Case {
    const char* name;
    const char* text;
    const char* widthOf;  // the maximum width is this text's printed width; "" for no limit
    int maxLines;
    std::vector<std::string> lines;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"no limit keeps one line", "hello big world", "", 0, {"hello big world"}, false},
      {"wraps at the last space that fits", "hello big world", "hello big", 0, {"hello big", "world"}, false},
      {"spaces where it wraps are dropped", "hello   hello", "hello", 0, {"hello", "hello"}, false},
      {"leading spaces of a paragraph stay", "  hi", "", 0, {"  hi"}, false},
      {"CJK breaks between any two characters", "你好世界和平", "你好世", 0, {"你好世", "界和平"}, false},
      {"a closing mark stays with the character before", "你好，世界", "你好", 0, {"你", "好，", "世界"}, false},
      {"an opening mark stays with the character after", "你好「世界」", "你好「", 0, {"你好", "「世", "界」"}, false},
      {"Latin then CJK breaks at the boundary", "abc中文", "abc中", 0, {"abc中", "文"}, false},
      {"CJK then Latin breaks at the boundary", "中文abc", "中文a", 0, {"中文", "abc"}, false},
      {"a word longer than the line breaks by character", "aaaaaaaaaa", "aaaa", 0, {"aaaa", "aaaa", "aa"}, false},
      {"a long word after a short one", "hi aaaaaaaa", "aaaa", 0, {"hi", "aaaa", "aaaa"}, false},
      {"a character wider than the line gets its own", "中中", "a", 0, {"中", "中"}, false},
      {"newline starts a line", "one\ntwo", "", 0, {"one", "two"}, false},
      {"empty lines between newlines", "a\n\nb", "", 0, {"a", "", "b"}, false},
      {"trailing newline gives an empty last line", "end\n", "", 0, {"end", ""}, false},
      {"newline and wrapping together", "one one\none", "one", 0, {"one", "one", "one"}, false},
      {"maximum lines cut the rest", "one one one", "one", 2, {"one", "one"}, true},
      {"maximum lines that suffice cut nothing", "one one", "one", 2, {"one", "one"}, false},
      {"maximum lines count newlines", "a\nb\nc", "", 2, {"a", "b"}, true},
      {"control characters are skipped", "a\tb\rc", "", 0, {"abc"}, false},
      {"invalid UTF-8 shows a replacement character",
       "a\xFF"
       "b",
       "",
       0,
       {"a\xEF\xBF\xBD"
        "b"},
       false},
      {"empty text has no lines", "", "", 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextLayoutOptions options;
    options.maxWidth = *c.widthOf ? LayoutText(font(), atlas_, c.widthOf, 20).width : 0;
    options.maxLines = c.maxLines;
    const TextLayout layout = LayoutText(font(), atlas_, c.text, 20, options);
    std::vector<std::string> lines;
    for (const TextLine& line : layout.lines) lines.push_back(ToUtf8(line.text));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(layout.cut, c.cut);
    if (options.maxWidth > 0) {
      for (const TextLine& line : layout.lines) {
        if (line.text.size() > 1) EXPECT_LE(line.width, options.maxWidth) << ToUtf8(line.text);
      }
    }
  }
}

TEST_F(TextLayoutTest, PrintedSizeCountsAdvancesSpacingAndLines) {
  const int size = 20;
  const LineMetrics metrics = font().Metrics(size);
  TextLayoutOptions options;
  options.spacingX = 2;
  options.spacingY = 3;
  const TextLayout layout = LayoutText(font(), atlas_, "ab\ncd e", size, options);
  ASSERT_EQ(layout.lines.size(), 2u);
  const auto advance = [&](char32_t c) { return static_cast<float>(font().Advance(c, size)); };
  const float first = advance('a') + 2 + advance('b');
  const float second = advance('c') + 2 + advance('d') + 2 + advance(' ') + 2 + advance('e');
  EXPECT_EQ(layout.lines[0].width, first);
  EXPECT_EQ(layout.lines[1].width, second);
  EXPECT_EQ(layout.width, std::max(first, second));
  EXPECT_EQ(layout.height, 2.0f * static_cast<float>(metrics.lineHeight) + 3);
  EXPECT_EQ(layout.lines[1].top, static_cast<float>(metrics.lineHeight) + 3);
  EXPECT_EQ(layout.lines[1].baseline, layout.lines[1].top + static_cast<float>(metrics.ascender));
  // The space has no quad; the others sit at their pen positions.
  ASSERT_EQ(layout.lines[1].glyphs.size(), 3u);
  const AtlasGlyph& e = atlas_.Glyph(font(), size, U'e');
  EXPECT_EQ(layout.lines[1].glyphs[2].left, second - advance('e') + static_cast<float>(e.bearingX));
  EXPECT_EQ(layout.lines[1].glyphs[2].top, layout.lines[1].baseline - static_cast<float>(e.bearingY));
}

TEST_F(TextLayoutTest, GlyphCoverageLandsWhereTheStrokesAre) {
  // "I十" at 32 pixels, white on black from the frame's top-left. At this size
  // the font's baseline is 30 pixels down, "I" is 11 pixels wide with its stem
  // in columns 4 and 5 (its bitmap starts one pixel right of the pen, the stem
  // three pixels into it), and "十" (from the pen at 11, bitmap one further)
  // has its vertical stroke in columns 26 and 27, the middle of its 32-pixel
  // em, and its horizontal stroke on rows 14 and 15 from column 13 to 40.
  ASSERT_EQ(font().Metrics(32).ascender, 30);
  const TextLayout layout = LayoutText(font(), atlas_, "I十", 32);
  const Image frame = Draw(layout, 48, 40);
  const auto coverage = [&](int x, int y) { return frame.At(x, y).r; };

  const int stemRow = 18;  // half-way down the "I"
  EXPECT_EQ(coverage(4, stemRow), 255);
  EXPECT_EQ(coverage(5, stemRow), 255);
  EXPECT_EQ(coverage(1, stemRow), 0);
  EXPECT_EQ(coverage(8, stemRow), 0);
  EXPECT_EQ(coverage(26, stemRow + 6), 255);
  EXPECT_EQ(coverage(27, stemRow + 6), 255);
  EXPECT_EQ(coverage(24, stemRow + 6), 0);
  EXPECT_EQ(coverage(29, stemRow + 6), 0);
  for (int x = 13; x <= 40; ++x) {
    EXPECT_EQ(coverage(x, 14), 255) << "column " << x;
    EXPECT_EQ(coverage(x, 15), 255) << "column " << x;
  }
  EXPECT_EQ(coverage(20, 12), 0);
  EXPECT_EQ(coverage(20, 17), 0);
  EXPECT_EQ(coverage(45, 14), 0);
}

TEST_F(TextLayoutTest, AtlasHoldsEachGlyphOnceWithItsCoverage) {
  const AtlasGlyph first = atlas_.Glyph(font(), 32, U'中');
  const AtlasGlyph again = atlas_.Glyph(font(), 32, U'中');
  EXPECT_EQ(atlas_.GlyphCount(), 1u);
  EXPECT_EQ(again.x, first.x);
  EXPECT_EQ(again.y, first.y);
  atlas_.Glyph(font(), 20, U'中');
  EXPECT_EQ(atlas_.GlyphCount(), 2u);

  const GlyphBitmap bitmap = font().Render(U'中', 32);
  const auto texture = atlas_.Texture();
  const float width = static_cast<float>(texture->Width());
  const float height = static_cast<float>(texture->Height());
  ASSERT_EQ(first.width, bitmap.width);
  ASSERT_EQ(first.height, bitmap.height);
  EXPECT_EQ(first.uv.left * width, static_cast<float>(first.x));
  EXPECT_EQ((1 - first.uv.top) * height, static_cast<float>(first.y));
  EXPECT_EQ(first.uv.right * width, static_cast<float>(first.x + first.width));
  EXPECT_EQ((1 - first.uv.bottom) * height, static_cast<float>(first.y + first.height));
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      const Rgba8 texel = texture->At(first.x + x, first.y + y);
      ASSERT_EQ(texel.a, bitmap.coverage[static_cast<std::size_t>(y * bitmap.width + x)]);
      ASSERT_EQ(texel, (Rgba8{255, 255, 255, texel.a}));
    }
  }
  // One empty pixel around it, so a scaled glyph does not pick up a neighbour.
  EXPECT_EQ(texture->At(first.x - 1, first.y).a, 0);
  EXPECT_EQ(texture->At(first.x + first.width, first.y).a, 0);
}

TEST_F(TextLayoutTest, GrowingAtlasKeepsGlyphsAndTheOldTexture) {
  GlyphAtlas atlas(64, 1024);
  const AtlasGlyph first = atlas.Glyph(font(), 24, U'中');
  const auto before = atlas.Texture();
  const std::uint64_t generation = atlas.Generation();
  const std::u32string many = U"一二三四五六七八九十百千万亿天地人和";
  for (const char32_t c : many) atlas.Glyph(font(), 24, c);
  ASSERT_NE(atlas.Generation(), generation);
  const auto after = atlas.Texture();
  ASSERT_GT(after->Height(), before->Height());
  for (int y = 0; y < first.height; ++y) {
    for (int x = 0; x < first.width; ++x) {
      ASSERT_EQ(after->At(first.x + x, first.y + y), before->At(first.x + x, first.y + y));
    }
  }
  const AtlasGlyph refreshed = atlas.Glyph(font(), 24, U'中');
  EXPECT_EQ(refreshed.generation, atlas.Generation());
  EXPECT_EQ((1 - refreshed.uv.top) * static_cast<float>(after->Height()), static_cast<float>(first.y));
}

TEST_F(TextLayoutTest, FullAtlasStartsAgain) {
  // 64 by 64 holds a few glyphs of about 30 pixels; then it starts afresh.
  GlyphAtlas atlas(32, 64);
  const std::u32string text = U"中文字体好看";
  std::size_t placed = 0;
  std::uint64_t generation = atlas.Generation();
  std::shared_ptr<const Image> full;
  for (const char32_t c : text) {
    generation = atlas.Generation();
    full = atlas.Texture();
    placed = atlas.GlyphCount();
    const AtlasGlyph glyph = atlas.Glyph(font(), 32, c);
    if (atlas.GlyphCount() == 1 && placed > 0) {
      EXPECT_EQ(glyph.x, 1);
      EXPECT_EQ(glyph.y, 1);
      break;
    }
  }
  ASSERT_GE(placed, 2u) << "the atlas never filled";
  EXPECT_EQ(atlas.GlyphCount(), 1u);
  EXPECT_GT(atlas.Generation(), generation);
  EXPECT_NE(atlas.Texture(), full);
  EXPECT_EQ(atlas.Texture()->Width(), 32);
}

TEST_F(TextLayoutTest, LayoutThatGrowsTheAtlasDrawsTheSameAsOneThatDoesNot) {
  // UVs taken before the atlas grew would point at the wrong place in the new
  // texture; the layout must hand out UVs and a texture that agree.
  GlyphAtlas atlas(64, 2048);
  const char* text = "一二三四五六七八九十百千万亿天地人和";
  const TextLayout growing = LayoutText(font(), atlas, text, 24);
  const std::uint64_t generation = atlas.Generation();
  const TextLayout settled = LayoutText(font(), atlas, text, 24);
  ASSERT_EQ(atlas.Generation(), generation);
  EXPECT_EQ(growing.atlasGeneration, generation);
  EXPECT_EQ(Draw(growing, 480, 32), Draw(settled, 480, 32));
}

}  // namespace
}  // namespace engine
