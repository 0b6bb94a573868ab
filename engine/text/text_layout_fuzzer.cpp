// Fuzz target for UTF-8 decoding and text layout: any bytes, at any size,
// width, line limit and spacing, lay out without a crash, and the lines hold
// exactly the text's printable characters in order (a prefix of them when
// cut), no line wider than the limit unless it is one character, and UVs
// inside the atlas texture they name. A small atlas that fills and starts
// again is shared by all inputs.
//
// Input: size, maximum width, maximum lines, spacing (a byte each), then the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/text/text_layout.h"

namespace {

engine::Font& SharedFont() {
  static engine::Outcome<engine::Font> font = engine::Font::OpenDefault();
  if (!font) std::abort();
  return *font;
}

bool Printed(char32_t c) {
  return c >= 0x20 && c != 0x7F && c != U' ' && c != 0x3000;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static engine::GlyphAtlas atlas(64, 256);
  const int pixelSize = 6 + data[0] % 40;
  engine::TextLayoutOptions options;
  options.maxWidth = data[1];
  options.maxLines = data[2] % 6;
  options.spacingX = static_cast<float>(data[3] % 8) - 2;
  options.spacingY = static_cast<float>(data[3] / 8 % 8) - 2;
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

  const engine::TextLayout layout = engine::LayoutText(SharedFont(), atlas, text, pixelSize, options);

  std::u32string expected;
  for (const char32_t c : engine::DecodeUtf8(text)) {
    if (Printed(c)) expected.push_back(c);
  }
  std::u32string laidOut;
  for (const engine::TextLine& line : layout.lines) {
    for (const char32_t c : line.text) {
      Check(c >= 0x20 && c != 0x7F);
      if (Printed(c)) laidOut.push_back(c);
    }
    if (options.maxWidth > 0 && line.text.size() > 1) Check(line.width <= options.maxWidth);
    for (const engine::GlyphQuad& glyph : line.glyphs) {
      Check(glyph.uv.left >= 0 && glyph.uv.right <= 1 && glyph.uv.left <= glyph.uv.right);
      Check(glyph.uv.bottom >= 0 && glyph.uv.top <= 1 && glyph.uv.bottom <= glyph.uv.top);
    }
  }
  if (options.maxLines > 0) Check(static_cast<int>(layout.lines.size()) <= options.maxLines);
  if (layout.cut) {
    Check(expected.compare(0, laidOut.size(), laidOut) == 0);
  } else {
    Check(laidOut == expected);
  }
  Check(layout.atlasGeneration == atlas.Generation() && layout.texture == atlas.Texture());
  return 0;
}
