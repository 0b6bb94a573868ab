#include "engine/ui/atlas_sprite.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine {

thread_local std::array<Vector2, 4> AtlasSprite::scratchPositions;
thread_local std::array<Vector2, 4> AtlasSprite::scratchUvs;

namespace {

// More tiles than this in one widget is a sprite far too small for its area;
// it draws nothing rather than millions of quads.
constexpr float kMaxTiles = 16384;

Rect PixelsToUv(float x, float y, float width, float height, const Image& texture) {
  const auto textureWidth = static_cast<float>(texture.Width());
  const auto textureHeight = static_cast<float>(texture.Height());
  return {x / textureWidth, 1 - (y + height) / textureHeight, (x + width) / textureWidth, 1 - y / textureHeight};
}

}  // namespace

void AtlasSprite::SetAtlas(std::shared_ptr<const TextureAtlas> atlas) {
  if (!Assign(atlas_, std::move(atlas))) return;
  spriteLookedUp_ = false;
  cachedSprite_ = nullptr;
}

void AtlasSprite::SetSpriteName(std::string name) {
  if (!Assign(spriteName_, std::move(name))) return;
  spriteLookedUp_ = false;
  cachedSprite_ = nullptr;
}

void AtlasSprite::SetDrawType(SpriteDrawType type) {
  Assign(drawType_, type);
}

void AtlasSprite::SetFillDirection(FillDirection direction) {
  Assign(fillDirection_, direction);
}

void AtlasSprite::SetFillAmount(float amount) {
  amount = std::clamp(amount, 0.0f, 1.0f);
  Assign(fillAmount_, amount);
}

void AtlasSprite::SetInvertFill(bool invert) {
  Assign(invertFill_, invert);
}

void AtlasSprite::SetFlip(SpriteFlip flip) {
  Assign(flip_, flip);
}

void AtlasSprite::SetCentre(CentreType centre) {
  Assign(centre_, centre);
}

void AtlasSprite::SetPixelSize(float size) {
  if (size > 0) Assign(pixelSize_, size);
}

const SpriteRecord* AtlasSprite::GetSpriteRecord() {
  if (!spriteLookedUp_) {
    cachedSprite_ = atlas_ != nullptr ? atlas_->Find(spriteName_) : nullptr;
    spriteLookedUp_ = atlas_ != nullptr;
  }
  return cachedSprite_;
}

void AtlasSprite::MakePixelPerfect() {
  if (const SpriteRecord* sprite = GetSpriteRecord()) {
    SetSize(static_cast<int>(std::lround(static_cast<float>(sprite->width) * pixelSize_)),
            static_cast<int>(std::lround(static_cast<float>(sprite->height) * pixelSize_)));
  }
}

Rgba8 AtlasSprite::drawingColor() const {
  Colour colour = GetColour();
  colour.a = FinalAlpha();
  if (PremultipliedAlpha()) colour = Premultiplied(colour);
  if (ColourSpaceSettings::linearColourSpace) {
    colour = {GammaToLinear(colour.r), GammaToLinear(colour.g), GammaToLinear(colour.b), colour.a};
  }
  return ToRgba8(colour);
}

std::shared_ptr<const Image> AtlasSprite::MainTexture() const {
  return atlas_ != nullptr ? atlas_->Texture() : nullptr;
}

void AtlasSprite::UpdateUvs(const SpriteRecord& sprite, const Image& texture) {
  mOuterUV = PixelsToUv(static_cast<float>(sprite.x), static_cast<float>(sprite.y), static_cast<float>(sprite.width),
                        static_cast<float>(sprite.height), texture);
  mInnerUV =
      PixelsToUv(static_cast<float>(sprite.x + sprite.borderLeft), static_cast<float>(sprite.y + sprite.borderTop),
                 static_cast<float>(sprite.width - sprite.borderLeft - sprite.borderRight),
                 static_cast<float>(sprite.height - sprite.borderBottom - sprite.borderTop), texture);
}

Rect AtlasSprite::ScaledBorder(const SpriteRecord& sprite) const {
  return {static_cast<float>(sprite.borderLeft) * pixelSize_, static_cast<float>(sprite.borderBottom) * pixelSize_,
          static_cast<float>(sprite.borderRight) * pixelSize_, static_cast<float>(sprite.borderTop) * pixelSize_};
}

void AtlasSprite::OnFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  const auto texture = MainTexture();
  if (texture == nullptr || texture->Empty()) return;
  const SpriteRecord* sprite = GetSpriteRecord();
  if (sprite == nullptr) return;
  UpdateUvs(*sprite, *texture);
  const int offset = static_cast<int>(verts.size());
  switch (drawType_) {
    case SpriteDrawType::Simple:
      SimpleFill(verts, uvs, cols);
      break;
    case SpriteDrawType::Sliced:
      SlicedFill(*sprite, verts, uvs, cols);
      break;
    case SpriteDrawType::Tiled:
      TiledFill(*sprite, DrawingDimensions(), verts, uvs, cols);
      break;
    case SpriteDrawType::Filled:
      FilledFill(verts, uvs, cols);
      break;
    case SpriteDrawType::Advanced:
      break;
  }
  RunPostFill(offset, verts, uvs, cols);
}

void AtlasSprite::SimpleFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  Rect uv = mOuterUV;
  if (FlippedHorizontally()) std::swap(uv.xMin, uv.xMax);
  if (FlippedVertically()) std::swap(uv.yMin, uv.yMax);
  AppendQuad(DrawingDimensions(), uv, drawingColor(), verts, uvs, cols);
}

void AtlasSprite::SlicedFill(const SpriteRecord& sprite, std::vector<Vector3>& verts, std::vector<Vector2>& uvs,
                             std::vector<Rgba8>& cols) {
  const Rect border = ScaledBorder(sprite);
  if (border.xMin == 0 && border.yMin == 0 && border.xMax == 0 && border.yMax == 0) {
    SimpleFill(verts, uvs, cols);
    return;
  }
  const Rect area = DrawingDimensions();
  float left = border.xMin;
  float bottom = border.yMin;
  float right = border.xMax;
  float top = border.yMax;
  // A flipped sprite shows its right border on the left (its top at the bottom).
  if (FlippedHorizontally()) std::swap(left, right);
  if (FlippedVertically()) std::swap(bottom, top);
  // Borders wider than the widget shrink together so they still meet.
  if (left + right > area.Width()) {
    const float factor = area.Width() / (left + right);
    left *= factor;
    right *= factor;
  }
  if (bottom + top > area.Height()) {
    const float factor = area.Height() / (bottom + top);
    bottom *= factor;
    top *= factor;
  }
  scratchPositions = {Vector2{area.xMin, area.yMin}, Vector2{area.xMin + left, area.yMin + bottom},
                      Vector2{area.xMax - right, area.yMax - top}, Vector2{area.xMax, area.yMax}};
  scratchUvs = {Vector2{mOuterUV.xMin, mOuterUV.yMin}, Vector2{mInnerUV.xMin, mInnerUV.yMin},
                Vector2{mInnerUV.xMax, mInnerUV.yMax}, Vector2{mOuterUV.xMax, mOuterUV.yMax}};
  if (FlippedHorizontally()) {
    for (int i = 0; i < 2; ++i) std::swap(scratchUvs[i].x, scratchUvs[3 - i].x);
  }
  if (FlippedVertically()) {
    for (int i = 0; i < 2; ++i) std::swap(scratchUvs[i].y, scratchUvs[3 - i].y);
  }
  // Copied out: the tiled centre runs a fill routine of its own on the scratch arrays.
  const auto positions = scratchPositions;
  const auto uvCorners = scratchUvs;
  const Rgba8 colour = drawingColor();
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 3; ++y) {
      const Rect cell{positions[x].x, positions[y].y, positions[x + 1].x, positions[y + 1].y};
      if (x == 1 && y == 1) {
        if (centre_ == CentreType::Invisible) continue;
        if (centre_ == CentreType::Tiled) {
          TiledFill(sprite, cell, verts, uvs, cols);
          continue;
        }
      }
      AppendQuad(cell, Rect{uvCorners[x].x, uvCorners[y].y, uvCorners[x + 1].x, uvCorners[y + 1].y}, colour, verts, uvs,
                 cols);
    }
  }
}

void AtlasSprite::TiledFill(const SpriteRecord& sprite, const Rect& area, std::vector<Vector3>& verts,
                            std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  const float tileWidth = static_cast<float>(sprite.width - sprite.borderLeft - sprite.borderRight) * pixelSize_;
  const float tileHeight = static_cast<float>(sprite.height - sprite.borderTop - sprite.borderBottom) * pixelSize_;
  if (tileWidth <= 0 || tileHeight <= 0 || area.Width() <= 0 || area.Height() <= 0) return;
  if (std::ceil(area.Width() / tileWidth) * std::ceil(area.Height() / tileHeight) > kMaxTiles) return;
  Rect uv = mInnerUV;
  if (FlippedHorizontally()) std::swap(uv.xMin, uv.xMax);
  if (FlippedVertically()) std::swap(uv.yMin, uv.yMax);
  const Rgba8 colour = drawingColor();
  for (float y = area.yMin; y < area.yMax; y += tileHeight) {
    const float y2 = std::min(y + tileHeight, area.yMax);
    const float v2 = uv.yMin + (uv.yMax - uv.yMin) * (y2 - y) / tileHeight;
    for (float x = area.xMin; x < area.xMax; x += tileWidth) {
      const float x2 = std::min(x + tileWidth, area.xMax);
      const float u2 = uv.xMin + (uv.xMax - uv.xMin) * (x2 - x) / tileWidth;
      scratchPositions[0] = {x, y};
      scratchPositions[1] = {x2, y2};
      scratchUvs[0] = {uv.xMin, uv.yMin};
      scratchUvs[1] = {u2, v2};
      AppendQuad(Rect{scratchPositions[0].x, scratchPositions[0].y, scratchPositions[1].x, scratchPositions[1].y},
                 Rect{scratchUvs[0].x, scratchUvs[0].y, scratchUvs[1].x, scratchUvs[1].y}, colour, verts, uvs, cols);
    }
  }
}

void AtlasSprite::FilledFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  if (fillAmount_ < 0.001f) return;
  Rect area = DrawingDimensions();
  Rect uv = mOuterUV;
  if (FlippedHorizontally()) std::swap(uv.xMin, uv.xMax);
  if (FlippedVertically()) std::swap(uv.yMin, uv.yMax);
  if (fillDirection_ == FillDirection::Horizontal) {
    const float width = area.Width() * fillAmount_;
    const float uvWidth = (uv.xMax - uv.xMin) * fillAmount_;
    if (invertFill_) {
      area.xMin = area.xMax - width;
      uv.xMin = uv.xMax - uvWidth;
    } else {
      area.xMax = area.xMin + width;
      uv.xMax = uv.xMin + uvWidth;
    }
  } else {
    const float height = area.Height() * fillAmount_;
    const float uvHeight = (uv.yMax - uv.yMin) * fillAmount_;
    if (invertFill_) {
      area.yMin = area.yMax - height;
      uv.yMin = uv.yMax - uvHeight;
    } else {
      area.yMax = area.yMin + height;
      uv.yMax = uv.yMin + uvHeight;
    }
  }
  AppendQuad(area, uv, drawingColor(), verts, uvs, cols);
}

}  // namespace engine
