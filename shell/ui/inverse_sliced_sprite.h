#pragma once

#include <vector>

#include "engine/ui/atlas_sprite.h"

// A nine-sliced atlas sprite drawn the other way round: the middle slice
// keeps its native pixel size, centred in the widget, while the four border
// strips and the corners stretch outward to fill the rest.
//
// Only the sliced draw type draws; every other type appends no geometry but
// still runs the post-fill callback. A sprite without borders draws nothing.
// The fill writes the outer and inner UV rectangles of the base sprite and
// colours every vertex with `drawingColor()`.
//
// Threads: main thread only. The post-fill callback runs inside `OnFill`.
class InverseSlicedSprite : public engine::AtlasSprite {
 public:
  // The sprite's width inside its left and right borders, in pixels; 1 when
  // the sprite cannot be found.
  int FillWidth();
  // The sprite's height inside its top and bottom borders; 1 when the sprite
  // cannot be found.
  int FillHeight();

  void OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
              std::vector<engine::Rgba8>& cols) override;

 private:
  void InverseSlicedFill(const engine::SpriteRecord& sprite, std::vector<engine::Vector3>& verts,
                         std::vector<engine::Vector2>& uvs, std::vector<engine::Rgba8>& cols);
};
