#include "shell/ui/inverse_sliced_sprite.h"

using engine::Rect;
using engine::Rgba8;
using engine::SpriteRecord;
using engine::Vector2;
using engine::Vector3;

int InverseSlicedSprite::FillWidth() {
  const SpriteRecord* sprite = GetSpriteRecord();
  return sprite == nullptr ? 1 : sprite->width - sprite->borderLeft - sprite->borderRight;
}

int InverseSlicedSprite::FillHeight() {
  const SpriteRecord* sprite = GetSpriteRecord();
  return sprite == nullptr ? 1 : sprite->height - sprite->borderBottom - sprite->borderTop;
}

void InverseSlicedSprite::OnFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  const auto texture = MainTexture();
  if (texture == nullptr || texture->Empty()) return;
  const SpriteRecord* sprite = GetSpriteRecord();
  if (sprite == nullptr) return;
  UpdateUvs(*sprite, *texture);
  const int offset = static_cast<int>(verts.size());
  if (DrawType() == engine::SpriteDrawType::Sliced) InverseSlicedFill(*sprite, verts, uvs, cols);
  RunPostFill(offset, verts, uvs, cols);
}

void InverseSlicedSprite::InverseSlicedFill(const SpriteRecord& sprite, std::vector<Vector3>& verts,
                                            std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) {
  const Rect border = ScaledBorder(sprite);
  const float left = border.xMin;
  const float bottom = border.yMin;
  const float right = border.xMax;
  const float top = border.yMax;
  if (left == 0 && bottom == 0 && right == 0 && top == 0) return;
  const Rgba8 colour = drawingColor();
  const Rect area = DrawingDimensions();
  auto& pos = scratchPositions;
  auto& uv = scratchUvs;
  pos[0] = {area.xMin, area.yMin};
  pos[3] = {area.xMax, area.yMax};

  // Integer halves, cut toward zero: an odd widget's extra unit lands in the
  // middle slice.
  const int halfWidth = width_ / 2;
  const int halfSpriteWidth = sprite.width / 2;
  if (FlippedHorizontally()) {
    pos[1].x = area.xMin + right;
    pos[2].x = area.xMax - left;
    uv[3].x = mOuterUV.xMin;
    uv[2].x = mInnerUV.xMin;
    uv[1].x = mInnerUV.xMax;
    uv[0].x = mOuterUV.xMax;
  } else {
    pos[1].x = area.xMin + (static_cast<float>(halfWidth) - (static_cast<float>(halfSpriteWidth) - left));
    pos[2].x = area.xMax - (static_cast<float>(halfWidth) - (static_cast<float>(halfSpriteWidth) - right));
    uv[0].x = mOuterUV.xMin;
    uv[1].x = mInnerUV.xMin;
    uv[2].x = mInnerUV.xMax;
    uv[3].x = mOuterUV.xMax;
  }

  const int halfHeight = height_ / 2;
  const int halfSpriteHeight = sprite.height / 2;
  if (FlippedVertically()) {
    pos[1].y = area.yMin + top;
    pos[2].y = area.yMax - bottom;
    uv[3].y = mOuterUV.yMin;
    uv[2].y = mInnerUV.yMin;
    uv[1].y = mInnerUV.yMax;
    uv[0].y = mOuterUV.yMax;
  } else {
    // The lower inner edge is measured with the top border and the upper one
    // with the bottom border: authored screens are laid out against that.
    pos[1].y = area.yMin + (static_cast<float>(halfHeight) - (static_cast<float>(halfSpriteHeight) - top));
    pos[2].y = area.yMax - (static_cast<float>(halfHeight) - (static_cast<float>(halfSpriteHeight) - bottom));
    uv[0].y = mOuterUV.yMin;
    uv[1].y = mInnerUV.yMin;
    uv[2].y = mInnerUV.yMax;
    uv[3].y = mOuterUV.yMax;
  }

  const bool centreHidden = Centre() == engine::CentreType::Invisible;
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 3; ++y) {
      if (centreHidden && x == 1 && y == 1) continue;
      AppendQuad(Rect{pos[x].x, pos[y].y, pos[x + 1].x, pos[y + 1].y}, Rect{uv[x].x, uv[y].y, uv[x + 1].x, uv[y + 1].y},
                 colour, verts, uvs, cols);
    }
  }
}
