#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/raster/outcome.h"

namespace engine {

// Where fonts come from. The default is the Debian package fonts-wqy-microhei,
// which covers Latin and Chinese.
struct FontSettings {
  static inline std::string path = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
};

// Line metrics at one pixel size, in whole pixels. `descender` is negative
// (below the baseline); `lineHeight` is the distance from one baseline to the
// next.
struct LineMetrics {
  int ascender = 0;
  int descender = 0;
  int lineHeight = 0;
};

// One glyph drawn at one pixel size: its coverage (0 empty .. 255 full), rows
// from the top, and where it sits. `bearingX` is from the pen position to the
// bitmap's left edge, `bearingY` from the baseline up to its top row;
// `advance` is how far the pen moves after it.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int bearingX = 0;
  int bearingY = 0;
  int advance = 0;
  std::vector<std::uint8_t> coverage;  // width * height
};

// A font face opened from a file (face 0 of a collection), rendered with
// FreeType's hinting and grey-level anti-aliasing.
//
// Threads: a font is used by one thread at a time. It owns its FreeType
// library and face; moving it keeps them.
class Font {
 public:
  // A failure names the file and FreeType's reason.
  static Outcome<Font> Open(const std::filesystem::path& file);
  // The font at `FontSettings::path`.
  static Outcome<Font> OpenDefault();

  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

  // The file the font came from; fonts from the same file draw the same glyphs.
  const std::string& Path() const;

  LineMetrics Metrics(int pixelSize);
  // Whether the face has a glyph for the code point (else it draws its
  // "missing glyph" box).
  bool HasGlyph(char32_t codePoint);
  int Advance(char32_t codePoint, int pixelSize);
  // The extra horizontal move between two glyphs (usually 0 or negative).
  int Kerning(char32_t left, char32_t right, int pixelSize);
  GlyphBitmap Render(char32_t codePoint, int pixelSize);

 private:
  struct Face;
  explicit Font(std::unique_ptr<Face> face);

  std::unique_ptr<Face> face_;
};

}  // namespace engine
