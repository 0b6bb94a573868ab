#include "shell/ui/inverse_sliced_sprite.h"

using engine::Rect;
using engine::Rgba8;
using engine::SpriteRecord;
using engine::Vector2;
using engine::Vector3;

namespace {

// The four edges of one axis of the nine cells and their texture
// coordinates, low to high.
struct SlicedAxis {
  float edges[4];
  float uvs[4];
};

struct BorderPair {
  float low;
  float high;
};

// Unflipped, the middle keeps the sprite's native size: each inner edge lies
// (size / 2 - (spriteSize / 2 - border)) in from its outer edge, with integer
// halves cut toward zero (an odd widget's extra unit lands in the middle).
// Flipped, the inner edges lie the flipped borders in and the texture
// coordinates run the other way.
SlicedAxis SliceAxis(bool flipped, float low, float high, int size, int spriteSize, BorderPair unflipped,
                     BorderPair flippedBorders, const float (&uvs)[4]) {
  SlicedAxis axis{};
  axis.edges[0] = low;
  axis.edges[3] = high;
  if (flipped) {
    axis.edges[1] = low + flippedBorders.low;
    axis.edges[2] = high - flippedBorders.high;
    for (int i = 0; i < 4; ++i) axis.uvs[i] = uvs[3 - i];
  } else {
    const auto half = static_cast<float>(size / 2);
    const auto spriteHalf = static_cast<float>(spriteSize / 2);
    axis.edges[1] = low + (half - (spriteHalf - unflipped.low));
    axis.edges[2] = high - (half - (spriteHalf - unflipped.high));
    for (int i = 0; i < 4; ++i) axis.uvs[i] = uvs[i];
  }
  return axis;
}

}  // namespace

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

  const SlicedAxis columns = SliceAxis(FlippedHorizontally(), area.xMin, area.xMax, width_, sprite.width, {left, right},
                                       {right, left}, {mOuterUV.xMin, mInnerUV.xMin, mInnerUV.xMax, mOuterUV.xMax});
  // Unflipped, the lower inner edge is measured with the top border and the
  // upper one with the bottom border: authored screens are laid out against that.
  const SlicedAxis rows = SliceAxis(FlippedVertically(), area.yMin, area.yMax, height_, sprite.height, {top, bottom},
                                    {top, bottom}, {mOuterUV.yMin, mInnerUV.yMin, mInnerUV.yMax, mOuterUV.yMax});
  for (int i = 0; i < 4; ++i) {
    pos[i] = {columns.edges[i], rows.edges[i]};
    uv[i] = {columns.uvs[i], rows.uvs[i]};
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
