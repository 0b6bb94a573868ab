#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/ui/texture_atlas.h"
#include "engine/ui/widget.h"

namespace engine {

// How a sprite covers its widget rectangle.
//   Simple:   the whole sprite stretched over the rectangle.
//   Sliced:   nine slices; the borders keep their size, the middle stretches.
//   Tiled:    the sprite's inner part repeated at its native size.
//   Filled:   a part of the simple quad, by fill amount and direction.
//   Advanced: reserved for per-slice modes; draws nothing.
enum class SpriteDrawType { Simple, Sliced, Tiled, Filled, Advanced };
enum class FillDirection { Horizontal, Vertical };
enum class SpriteFlip { Nothing, Horizontally, Vertically, Both };
// What a sliced sprite draws in its middle slice.
enum class CentreType { Invisible, Sliced, Tiled };

// A widget that draws one sprite of a texture atlas.
//
// The sprite record is looked up by name on first use and cached until the
// atlas or the name changes. Every fill writes the outer UV rectangle (the
// whole sprite) and the inner one (inside its borders) into `mOuterUV` and
// `mInnerUV`, and colours every vertex with `drawingColor()`.
//
// Derived sprites replace `OnFill` and build on the members below; the
// shared scratch arrays hold four positions and four UVs for a fill routine
// while it runs (they carry nothing from one call to the next).
//
// Threads: main thread only.
class AtlasSprite : public Widget {
 public:
  const std::shared_ptr<const TextureAtlas>& Atlas() const { return atlas_; }
  void SetAtlas(std::shared_ptr<const TextureAtlas> atlas);
  const std::string& SpriteName() const { return spriteName_; }
  void SetSpriteName(std::string name);

  SpriteDrawType DrawType() const { return drawType_; }
  void SetDrawType(SpriteDrawType type);
  FillDirection GetFillDirection() const { return fillDirection_; }
  void SetFillDirection(FillDirection direction);
  // 0..1: how much of a filled sprite shows.
  float FillAmount() const { return fillAmount_; }
  void SetFillAmount(float amount);
  // Fills from the right (or top) instead of the left (or bottom).
  bool InvertFill() const { return invertFill_; }
  void SetInvertFill(bool invert);
  SpriteFlip Flip() const { return flip_; }
  void SetFlip(SpriteFlip flip);
  CentreType Centre() const { return centre_; }
  void SetCentre(CentreType centre);
  // Local units per sprite pixel for borders and tiles.
  float PixelSize() const { return pixelSize_; }
  void SetPixelSize(float size);

  // The cached record of the current sprite name; null when there is no
  // atlas or the atlas has no such sprite.
  const SpriteRecord* GetSpriteRecord();
  // Sizes the widget to the sprite's pixels times the pixel size.
  void MakePixelPerfect();

  // The widget colour with the final alpha, premultiplied when the atlas is,
  // in linear light when the engine renders so, as bytes.
  Rgba8 drawingColor() const;

  std::shared_ptr<const Image> MainTexture() const override;
  bool PremultipliedAlpha() const override { return atlas_ != nullptr && atlas_->PremultipliedAlpha(); }

  void OnFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) override;

  Rect OuterUv() const { return mOuterUV; }
  Rect InnerUv() const { return mInnerUV; }

 protected:
  // Writes mOuterUV and mInnerUV from the record and the texture size.
  void UpdateUvs(const SpriteRecord& sprite, const Image& texture);
  // The sprite's borders times the pixel size: (left, bottom, right, top).
  Rect ScaledBorder(const SpriteRecord& sprite) const;

  void SimpleFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols);
  void SlicedFill(const SpriteRecord& sprite, std::vector<Vector3>& verts, std::vector<Vector2>& uvs,
                  std::vector<Rgba8>& cols);
  void TiledFill(const SpriteRecord& sprite, const Rect& area, std::vector<Vector3>& verts, std::vector<Vector2>& uvs,
                 std::vector<Rgba8>& cols);
  void FilledFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols);

  bool FlippedHorizontally() const { return flip_ == SpriteFlip::Horizontally || flip_ == SpriteFlip::Both; }
  bool FlippedVertically() const { return flip_ == SpriteFlip::Vertically || flip_ == SpriteFlip::Both; }

  Rect mInnerUV;
  Rect mOuterUV;
  static thread_local std::array<Vector2, 4> scratchPositions;
  static thread_local std::array<Vector2, 4> scratchUvs;

 private:
  std::shared_ptr<const TextureAtlas> atlas_;
  std::string spriteName_;
  const SpriteRecord* cachedSprite_ = nullptr;
  bool spriteLookedUp_ = false;
  SpriteDrawType drawType_ = SpriteDrawType::Simple;
  FillDirection fillDirection_ = FillDirection::Horizontal;
  float fillAmount_ = 1;
  bool invertFill_ = false;
  SpriteFlip flip_ = SpriteFlip::Nothing;
  CentreType centre_ = CentreType::Sliced;
  float pixelSize_ = 1;
};

}  // namespace engine
