#include "engine/text/text_layout.h"

#include <algorithm>

namespace engine {
namespace {

// Marks that must not begin a line: they stay with the character before.
bool IsClosingMark(char32_t c) {
  static constexpr std::u32string_view kClosing = U"，。、；：？！）」』】》〉〕”’…‥・·．,.;:?!)]}%";
  return kClosing.find(c) != std::u32string_view::npos;
}

// Marks that must not end a line: they stay with the character after.
bool IsOpeningMark(char32_t c) {
  static constexpr std::u32string_view kOpening = U"（「『【《〈〔“‘([{";
  return kOpening.find(c) != std::u32string_view::npos;
}

bool IsSpace(char32_t c) {
  return c == U' ' || c == 0x3000;
}

// Whether a line may end between `before` and `after` (the space case is
// handled by the caller, since the space itself is dropped at the break).
bool MayBreakBetween(char32_t before, char32_t after) {
  if (!IsCjk(before) && !IsCjk(after)) return false;
  return !IsClosingMark(after) && !IsOpeningMark(before);
}

class Layouter {
 public:
  Layouter(Font& font, GlyphAtlas& atlas, int pixelSize, const TextLayoutOptions& options)
      : font_(font), atlas_(atlas), pixelSize_(pixelSize), options_(options) {}

  // Splits one paragraph (no "\n" in it) into lines, as index ranges.
  // Returns false when `maxLines` ran out before the paragraph did.
  bool Wrap(const std::u32string& text, std::vector<std::u32string>& lines) {
    std::size_t start = 0;
    bool first = true;
    do {
      if (options_.maxLines > 0 && static_cast<int>(lines.size()) >= options_.maxLines) return false;
      if (!first) {
        while (start < text.size() && IsSpace(text[start])) ++start;
        if (start == text.size()) break;
      }
      first = false;
      const std::size_t end = LineEnd(text, start);
      std::size_t contentEnd = end;
      while (contentEnd > start && IsSpace(text[contentEnd - 1])) --contentEnd;
      lines.push_back(text.substr(start, contentEnd - start));
      start = end;
    } while (start < text.size());
    return true;
  }

  // Lays out one line's glyphs from the pen at 0; returns the line's width.
  float Place(const std::u32string& line, float top, float baseline, TextLine& out) {
    float pen = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i > 0) pen += options_.spacingX + static_cast<float>(font_.Kerning(line[i - 1], line[i], pixelSize_));
      const AtlasGlyph& glyph = atlas_.Glyph(font_, pixelSize_, line[i]);
      if (glyph.width > 0 && glyph.height > 0) {
        GlyphQuad quad;
        quad.left = pen + static_cast<float>(glyph.bearingX);
        quad.top = baseline - static_cast<float>(glyph.bearingY);
        quad.right = quad.left + static_cast<float>(glyph.width);
        quad.bottom = quad.top + static_cast<float>(glyph.height);
        quad.uv = glyph.uv;
        quad.codePoint = line[i];
        out.glyphs.push_back(quad);
      }
      pen += static_cast<float>(glyph.advance);
    }
    out.text = line;
    out.top = top;
    out.baseline = baseline;
    out.width = pen;
    return pen;
  }

 private:
  // Where the line starting at `start` ends (exclusive): the text's end, the
  // last break opportunity before the line gets too wide, or, with none, the
  // last character that fits (at least one).
  std::size_t LineEnd(const std::u32string& text, std::size_t start) {
    if (options_.maxWidth <= 0) return text.size();
    float pen = 0;
    std::size_t lastBreak = start;
    for (std::size_t i = start; i < text.size(); ++i) {
      const char32_t c = text[i];
      float left = pen;
      if (i > start) left += options_.spacingX + static_cast<float>(font_.Kerning(text[i - 1], c, pixelSize_));
      const float right = left + static_cast<float>(atlas_.Glyph(font_, pixelSize_, c).advance);
      // Spaces hang past the edge: they are dropped where the line breaks.
      if (right > options_.maxWidth && i > start && !IsSpace(c)) return lastBreak > start ? lastBreak : i;
      pen = right;
      if (i + 1 < text.size()) {
        const char32_t next = text[i + 1];
        if ((IsSpace(c) && !IsSpace(next)) || (!IsSpace(c) && !IsSpace(next) && MayBreakBetween(c, next))) {
          lastBreak = i + 1;
        }
      }
    }
    return text.size();
  }

  Font& font_;
  GlyphAtlas& atlas_;
  int pixelSize_;
  const TextLayoutOptions& options_;
};

}  // namespace

TextLayout LayoutText(Font& font, GlyphAtlas& atlas, std::string_view utf8, int pixelSize,
                      const TextLayoutOptions& options) {
  const std::u32string text = DecodeUtf8(utf8);
  Layouter layouter(font, atlas, pixelSize, options);

  std::vector<std::u32string> lines;
  bool cut = false;
  std::u32string paragraph;
  for (std::size_t i = 0; i <= text.size() && !cut; ++i) {
    if (i == text.size() || text[i] == U'\n') {
      cut = !layouter.Wrap(paragraph, lines);
      paragraph.clear();
    } else if (text[i] >= 0x20 && text[i] != 0x7F) {
      paragraph.push_back(text[i]);
    }
  }
  if (text.empty()) lines.clear();

  TextLayout layout;
  layout.cut = cut;
  const LineMetrics metrics = font.Metrics(pixelSize);
  // Placing a glyph may grow or restart the atlas, which moves the UVs of
  // those placed before: place again until a pass leaves the atlas alone.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::uint64_t generation = atlas.Generation();
    layout.lines.assign(lines.size(), TextLine{});
    layout.width = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const float top = static_cast<float>(i) * (static_cast<float>(metrics.lineHeight) + options.spacingY);
      const float width = layouter.Place(lines[i], top, top + static_cast<float>(metrics.ascender), layout.lines[i]);
      layout.width = std::max(layout.width, width);
    }
    if (atlas.Generation() == generation) break;
  }
  if (!lines.empty()) {
    layout.height = static_cast<float>(lines.size()) * static_cast<float>(metrics.lineHeight) +
                    static_cast<float>(lines.size() - 1) * options.spacingY;
  }
  layout.texture = atlas.Texture();
  layout.atlasGeneration = atlas.Generation();
  return layout;
}

}  // namespace engine
