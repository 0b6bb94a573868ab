#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/raster/image.h"
#include "engine/text/font.h"
#include "engine/text/glyph_atlas.h"

namespace engine {

// The code points of UTF-8 text. Whatever is not well-formed UTF-8 (a stray
// continuation byte, a truncated sequence, an overlong form, a surrogate, a
// value above U+10FFFF) becomes U+FFFD, one for each longest run of bytes that
// could have begun a valid sequence, and decoding goes on after it.
std::u32string DecodeUtf8(std::string_view utf8);

// Whether a line may break between two characters without a space: true for
// the CJK ideographs, kana, Hangul syllables and fullwidth forms.
bool IsCjk(char32_t codePoint);

struct TextLayoutOptions {
  // Lines longer than this wrap (0: no limit). A line breaks at a space (the
  // space is dropped), between two CJK characters, or before and after a CJK
  // character next to other text; a closing mark such as "，" or "。" stays
  // with the character before it. A word wider than the line breaks between
  // characters. One character wider than the line gets a line of its own.
  float maxWidth = 0;
  // Extra space after every character but the last of a line, and between lines.
  float spacingX = 0;
  float spacingY = 0;
  // At most this many lines (0: no limit); the rest is cut.
  int maxLines = 0;
};

// A glyph's quad: pixels relative to the top-left of the text block, y down,
// and where its bitmap is in the atlas texture. Glyphs without pixels (spaces)
// are left out.
struct GlyphQuad {
  float left = 0, top = 0, right = 0, bottom = 0;
  UvRect uv;
  char32_t codePoint = 0;
};

struct TextLine {
  // The line's characters, spaces inside it kept, those where it wrapped not.
  std::u32string text;
  std::vector<GlyphQuad> glyphs;
  // From the block's left edge to the end of the line's last advance (spaces
  // where the line wrapped not counted).
  float width = 0;
  // The line's top and baseline, from the block's top.
  float top = 0;
  float baseline = 0;
};

struct TextLayout {
  std::vector<TextLine> lines;
  // The printed size: the widest line, and the lines' heights with their spacing.
  float width = 0;
  float height = 0;
  // Some of the text did not fit in `maxLines`.
  bool cut = false;
  // The texture the UVs refer to and its generation; when the atlas's
  // generation moves on, lay the text out again for fresh UVs.
  std::shared_ptr<const Image> texture;
  std::uint64_t atlasGeneration = 0;
};

// Lays out UTF-8 text at a pixel size: "\n" starts a new line, other control
// characters are skipped, wrapping and cutting as the options say. An empty
// text gives no lines and a size of 0 by 0.
TextLayout LayoutText(Font& font, GlyphAtlas& atlas, std::string_view utf8, int pixelSize,
                      const TextLayoutOptions& options = {});

}  // namespace engine
