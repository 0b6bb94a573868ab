#pragma once

#include <memory>

#include "engine/raster/image.h"
#include "engine/ui/widget.h"

namespace engine {

// A widget that draws a whole texture (or the part of it in `UvRect`) over
// its rectangle, tinted by its colour.
//
// Threads: main thread only.
class TextureWidget : public Widget {
 public:
  const std::shared_ptr<const Image>& Texture() const { return texture_; }
  void SetTexture(std::shared_ptr<const Image> texture);
  // Texture coordinates drawn, (0, 0) bottom-left to (1, 1) top-right.
  Rect UvRect() const { return uvRect_; }
  void SetUvRect(Rect uv);
  void SetPremultipliedAlpha(bool premultiplied);

  // Sizes the widget to the texture's pixels.
  void MakePixelPerfect();

  std::shared_ptr<const Image> MainTexture() const override { return texture_; }
  bool PremultipliedAlpha() const override { return premultiplied_; }
  void OnFill(std::vector<Vector3>& verts, std::vector<Vector2>& uvs, std::vector<Rgba8>& cols) override;

 private:
  std::shared_ptr<const Image> texture_;
  Rect uvRect_{0, 0, 1, 1};
  bool premultiplied_ = false;
};

}  // namespace engine
