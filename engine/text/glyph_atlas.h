#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "engine/raster/image.h"
#include "engine/text/font.h"

namespace engine {

// A rectangle in texture coordinates, (0, 0) at the texture's bottom-left and
// (1, 1) at its top-right, as `Vertex` uses them: (left, bottom) is the
// bitmap's bottom-left corner, (right, top) its top-right corner.
struct UvRect {
  float left = 0, bottom = 0, right = 0, top = 0;
};

// A glyph placed in the atlas. `x`, `y` are its bitmap's top-left pixel in the
// atlas image (rows from the top); the metrics are those of `GlyphBitmap`.
// `uv` is valid for the atlas texture of generation `generation`.
struct AtlasGlyph {
  int x = 0, y = 0;
  int width = 0, height = 0;
  int bearingX = 0, bearingY = 0;
  int advance = 0;
  UvRect uv;
  std::uint64_t generation = 0;
};

// Every glyph the text layer draws, rendered once per (font file, pixel size,
// code point) into one shared texture: white in RGB, coverage in alpha, one
// empty pixel between glyphs.
//
// The texture grows (to at most `kMaxSize` on a side) when a glyph does not
// fit. Growing copies the glyphs into a new, larger texture and changes the
// generation: UVs taken before refer to the old texture, which stays valid for
// whoever still holds it, so a draw call built earlier still draws right. When
// the largest texture is full the atlas starts again empty, also with a new
// generation. Adding a glyph without growing writes into free pixels of the
// current texture only, so what has been drawn from it stays the same.
//
// Threads: one thread uses an atlas and reads its textures.
class GlyphAtlas {
 public:
  static constexpr int kInitialSize = 256;
  static constexpr int kMaxSize = 4096;

  // The sizes are for tests that need a small atlas to fill.
  explicit GlyphAtlas(int initialSize = kInitialSize, int maxSize = kMaxSize);

  // The glyph, rendered and placed on first use. The reference is good until
  // the next call (a restart forgets every glyph).
  const AtlasGlyph& Glyph(Font& font, int pixelSize, char32_t codePoint);

  // The current texture, for a draw call.
  std::shared_ptr<const Image> Texture() const { return texture_; }
  std::uint64_t Generation() const { return generation_; }
  std::size_t GlyphCount() const { return glyphs_.size(); }

 private:
  using Key = std::tuple<std::string, int, char32_t>;

  bool Place(int width, int height, int& x, int& y);
  void Grow();
  void Restart();
  UvRect UvOf(int x, int y, int width, int height) const;

  int initialSize_;
  int maxSize_;
  std::shared_ptr<Image> texture_;
  std::uint64_t generation_ = 1;
  std::map<Key, AtlasGlyph> glyphs_;
  // Shelf packing: glyphs go left to right on the current shelf; a new shelf
  // starts below the tallest glyph of the last one.
  int shelfX_ = 0;
  int shelfY_ = 0;
  int shelfHeight_ = 0;
};

}  // namespace engine
