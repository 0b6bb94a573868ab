#include "engine/text/glyph_atlas.h"

#include <algorithm>

namespace engine {
namespace {

constexpr int kPadding = 1;
constexpr Rgba8 kEmpty{255, 255, 255, 0};

}  // namespace

GlyphAtlas::GlyphAtlas(int initialSize, int maxSize)
    : initialSize_(std::max(initialSize, 1)),
      maxSize_(std::max(maxSize, initialSize_)),
      texture_(std::make_shared<Image>(initialSize_, initialSize_, kEmpty)) {}

const AtlasGlyph& GlyphAtlas::Glyph(Font& font, int pixelSize, char32_t codePoint) {
  Key key{font.Path(), pixelSize, codePoint};
  if (auto found = glyphs_.find(key); found != glyphs_.end()) {
    AtlasGlyph& glyph = found->second;
    if (glyph.generation != generation_) {
      glyph.uv = UvOf(glyph.x, glyph.y, glyph.width, glyph.height);
      glyph.generation = generation_;
    }
    return glyph;
  }

  const GlyphBitmap bitmap = font.Render(codePoint, pixelSize);
  AtlasGlyph glyph;
  glyph.width = std::min(bitmap.width, maxSize_ - kPadding);
  glyph.height = std::min(bitmap.height, maxSize_ - kPadding);
  glyph.bearingX = bitmap.bearingX;
  glyph.bearingY = bitmap.bearingY;
  glyph.advance = bitmap.advance;
  if (glyph.width > 0 && glyph.height > 0) {
    if (!Place(glyph.width, glyph.height, glyph.x, glyph.y)) {
      Restart();
      Place(glyph.width, glyph.height, glyph.x, glyph.y);
    }
    for (int row = 0; row < glyph.height; ++row) {
      std::span<Rgba8> out = texture_->Row(glyph.y + row).subspan(static_cast<std::size_t>(glyph.x));
      for (int column = 0; column < glyph.width; ++column) {
        out[static_cast<std::size_t>(column)].a =
            bitmap.coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(bitmap.width) +
                            static_cast<std::size_t>(column)];
      }
    }
  }
  glyph.uv = UvOf(glyph.x, glyph.y, glyph.width, glyph.height);
  glyph.generation = generation_;
  return glyphs_.emplace(std::move(key), glyph).first->second;
}

bool GlyphAtlas::Place(int width, int height, int& x, int& y) {
  for (;;) {
    if (shelfX_ + width + kPadding > texture_->Width()) {
      shelfY_ += shelfHeight_;
      shelfX_ = 0;
      shelfHeight_ = 0;
    }
    if (shelfX_ + width + kPadding <= texture_->Width() && shelfY_ + height + kPadding <= texture_->Height()) {
      x = shelfX_ + kPadding;
      y = shelfY_ + kPadding;
      shelfX_ += width + kPadding;
      shelfHeight_ = std::max(shelfHeight_, height + kPadding);
      return true;
    }
    if (texture_->Width() >= maxSize_ && texture_->Height() >= maxSize_) return false;
    Grow();
  }
}

void GlyphAtlas::Grow() {
  // Taller and wider in turn; glyphs keep their pixel places. After a widening
  // only the last shelf gains room on its right; the shelves above keep
  // their old width, which wastes a little room but keeps packing simple.
  const int width =
      texture_->Height() > texture_->Width() ? std::min(texture_->Width() * 2, maxSize_) : texture_->Width();
  const int height =
      texture_->Height() > texture_->Width() ? texture_->Height() : std::min(texture_->Height() * 2, maxSize_);
  auto grown = std::make_shared<Image>(width, height, kEmpty);
  for (int row = 0; row < texture_->Height(); ++row) {
    std::ranges::copy(texture_->Row(row), grown->Row(row).begin());
  }
  texture_ = std::move(grown);
  ++generation_;
}

void GlyphAtlas::Restart() {
  glyphs_.clear();
  texture_ = std::make_shared<Image>(initialSize_, initialSize_, kEmpty);
  shelfX_ = shelfY_ = shelfHeight_ = 0;
  ++generation_;
}

UvRect GlyphAtlas::UvOf(int x, int y, int width, int height) const {
  const float textureWidth = static_cast<float>(texture_->Width());
  const float textureHeight = static_cast<float>(texture_->Height());
  return {static_cast<float>(x) / textureWidth, 1.0f - static_cast<float>(y + height) / textureHeight,
          static_cast<float>(x + width) / textureWidth, 1.0f - static_cast<float>(y) / textureHeight};
}

}  // namespace engine
