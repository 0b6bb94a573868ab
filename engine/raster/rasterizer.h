#pragma once

#include <span>

#include "engine/raster/draw_call.h"
#include "engine/raster/image.h"

namespace engine {

// Draws the calls into the frame, in order, each quad over what is there.
//
// Coverage: a pixel belongs to a triangle when its centre (x + 0.5, y + 0.5)
// lies inside it; a centre exactly on a shared edge goes to one of the two
// triangles only (top-left rule), so quads that meet edge to edge leave no gap
// and paint no pixel twice. No anti-aliasing. Pixels outside the frame or the
// call's clip rectangle are left alone.
//
// Sampling: nearest texel at the pixel centre's texture coordinate, clamped to
// the texture's edge (u = 0.999 and u = 1.5 both read the last column). A quad
// that is an axis-aligned rectangle on whole pixels, with u across 0..1 and v
// across 1..0 from its top edge to its bottom edge and the size of the texture
// in pixels, reproduces the texels exactly.
//
// Colour: vertex colours are interpolated across each triangle and multiplied
// with the texel, channel by channel (255 is 1.0). Blending is "over": with
// straight alpha, out = src * a + dst * (1 - a) for opaque destinations and the
// full straight-alpha "over" otherwise, so the frame stays straight alpha; with
// a premultiplied texture, src + dst * (1 - a) in premultiplied terms. Results
// are rounded to the nearest byte.
//
// Quads that are axis-aligned rectangles with one colour (what widgets make)
// take a span path with no per-pixel interpolation; anything else goes through
// the general triangle path. Both give the same pixels for such quads.
void Rasterize(Image& frame, std::span<const DrawCall> calls);

// Sets every pixel of the frame to the colour (no blending).
void Clear(Image& frame, Rgba8 colour);

}  // namespace engine
