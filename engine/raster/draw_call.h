#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/raster/image.h"

namespace engine {

// A corner of a quad. x, y are frame pixels with the origin at the frame's
// top-left corner and y growing down. u, v are texture coordinates with (0, 0)
// at the texture's bottom-left and (1, 1) at its top-right, so a texel row
// `pixelY` (counted from the top) has its top edge at v = 1 - pixelY / height.
// The colour multiplies the texel (straight alpha, unless the draw call says
// its texture is premultiplied).
struct Vertex {
  float x, y;
  float u, v;
  Rgba8 colour;
};

// A rectangle in frame pixels, same axes as `Vertex`; right and bottom are
// exclusive. A pixel is inside when its centre is.
struct ClipRect {
  float left, top, right, bottom;
};

// One batch: quads that share a texture, a blend rule and a clip rectangle.
// `vertices` holds four corners per quad; each quad is drawn as the two
// triangles (0, 1, 2) and (0, 2, 3), so the corners go round the quad in
// either direction. A trailing group of fewer than four vertices is ignored.
struct DrawCall {
  // Null: the vertex colours alone are drawn.
  std::shared_ptr<const Image> texture;
  // The texture's colours are already multiplied by their alpha; the vertex
  // colour is then multiplied in as given (a caller that tints premultiplies
  // its tint) and the result is blended with "one, one minus source alpha".
  bool premultipliedAlpha = false;
  std::vector<Vertex> vertices;
  std::optional<ClipRect> clip;
};

}  // namespace engine
