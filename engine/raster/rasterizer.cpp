#include "engine/raster/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/raster/pixel_math.h"

namespace engine {
namespace {

using pixel_math::BlendPremultiplied;
using pixel_math::BlendStraight;
using pixel_math::Multiply;

// A half-open range of whole pixels, [begin, end).
struct PixelRange {
  int begin = 0;
  int end = 0;
  bool Empty() const { return end <= begin; }
};

// The pixels whose centres lie in [from, to): the first is the one whose
// centre is at or after `from`.
PixelRange CentresWithin(double from, double to) {
  const double first = std::ceil(from - 0.5);
  const double last = std::ceil(to - 0.5);
  const auto clampToInt = [](double value) { return static_cast<int>(std::clamp(value, -1.0e9, 1.0e9)); };
  return {clampToInt(first), clampToInt(last)};
}

PixelRange Intersect(PixelRange a, PixelRange b) {
  return {std::max(a.begin, b.begin), std::min(a.end, b.end)};
}

// The pixels a call may touch: the frame, cut by the clip rectangle.
struct Region {
  PixelRange columns;
  PixelRange rows;
};

Region RegionOf(const Image& frame, const DrawCall& call) {
  Region region{{0, frame.Width()}, {0, frame.Height()}};
  if (call.clip) {
    region.columns = Intersect(region.columns, CentresWithin(call.clip->left, call.clip->right));
    region.rows = Intersect(region.rows, CentresWithin(call.clip->top, call.clip->bottom));
  }
  return region;
}

// NaN and out-of-range coordinates clamp to the texture's edge like any other.
int ClampedTexel(double position, int size) {
  if (!(position >= 0)) return 0;
  if (position >= size - 1) return size - 1;
  return static_cast<int>(position);
}

int TexelColumn(double u, int width) {
  return ClampedTexel(std::floor(u * width), width);
}
int TexelRow(double v, int height) {
  return ClampedTexel(std::floor((1.0 - v) * height), height);
}

bool IsWhite(Rgba8 colour) {
  return colour == Rgba8{255, 255, 255, 255};
}

// The shading of one pixel, chosen once per quad so the loops below carry no
// per-pixel tests of the call's settings.
template <bool kTextured, bool kTinted, bool kPremultiplied>
inline void ShadePixel(Rgba8& destination, Rgba8 texel, Rgba8 colour) {
  Rgba8 source = colour;
  if constexpr (kTextured) source = kTinted ? Multiply(texel, colour) : texel;
  if constexpr (kPremultiplied) {
    BlendPremultiplied(destination, source);
  } else {
    BlendStraight(destination, source);
  }
}

// An axis-aligned rectangle of one colour whose u follows x and v follows y:
// the corners, as the span path needs them.
struct SpanQuad {
  double left, top, right, bottom;
  double uLeft, uRight, vTop, vBottom;
  Rgba8 colour;
};

bool AsSpanQuad(const Vertex* corner, SpanQuad& quad) {
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(corner[i].x) || !std::isfinite(corner[i].y)) return false;
  }
  const Vertex& a = corner[0];
  const Vertex& c = corner[2];
  if (a.x == c.x || a.y == c.y) return false;
  // Corners 1 and 3 must be the other two corners, in either order.
  const Vertex& b = corner[1];
  const Vertex& d = corner[3];
  const bool bSharesX = b.x == a.x && b.y == c.y && d.x == c.x && d.y == a.y;
  const bool bSharesY = b.x == c.x && b.y == a.y && d.x == a.x && d.y == c.y;
  if (!bSharesX && !bSharesY) return false;
  for (int i = 1; i < 4; ++i) {
    if (!(corner[i].colour == a.colour)) return false;
  }
  // u must depend on x alone and v on y alone.
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if (corner[i].x == corner[j].x && corner[i].u != corner[j].u) return false;
      if (corner[i].y == corner[j].y && corner[i].v != corner[j].v) return false;
    }
  }
  const bool aIsLeft = a.x < c.x;
  const bool aIsTop = a.y < c.y;
  const Vertex& left = aIsLeft ? a : c;
  const Vertex& right = aIsLeft ? c : a;
  const Vertex& top = aIsTop ? a : c;
  const Vertex& bottom = aIsTop ? c : a;
  quad = {left.x, top.y, right.x, bottom.y, left.u, right.u, top.v, bottom.v, a.colour};
  return true;
}

template <bool kTextured, bool kTinted, bool kPremultiplied>
void DrawSpans(Image& frame, const Image* texture, const SpanQuad& quad, PixelRange columns, PixelRange rows,
               std::vector<int>& texelColumns) {
  const double width = quad.right - quad.left;
  const double height = quad.bottom - quad.top;
  if constexpr (kTextured) {
    // Nearest sampling at pixel centres: each column reads one texel column
    // and each row one texel row, worked out once for the whole quad.
    texelColumns.resize(static_cast<std::size_t>(columns.end - columns.begin));
    for (int x = columns.begin; x < columns.end; ++x) {
      const double u = quad.uLeft + (x + 0.5 - quad.left) * (quad.uRight - quad.uLeft) / width;
      texelColumns[static_cast<std::size_t>(x - columns.begin)] = TexelColumn(u, texture->Width());
    }
  }
  for (int y = rows.begin; y < rows.end; ++y) {
    Rgba8* out = frame.Row(y).data() + columns.begin;
    const int count = columns.end - columns.begin;
    if constexpr (kTextured) {
      const double v = quad.vTop + (y + 0.5 - quad.top) * (quad.vBottom - quad.vTop) / height;
      const Rgba8* texels = texture->Row(TexelRow(v, texture->Height())).data();
      const int* column = texelColumns.data();
      for (int i = 0; i < count; ++i) ShadePixel<true, kTinted, kPremultiplied>(out[i], texels[column[i]], quad.colour);
    } else {
      for (int i = 0; i < count; ++i) ShadePixel<false, true, kPremultiplied>(out[i], quad.colour, quad.colour);
    }
  }
}

void DrawSpanQuad(Image& frame, const DrawCall& call, const Region& region, const SpanQuad& quad,
                  std::vector<int>& scratch) {
  const PixelRange columns = Intersect(region.columns, CentresWithin(quad.left, quad.right));
  const PixelRange rows = Intersect(region.rows, CentresWithin(quad.top, quad.bottom));
  if (columns.Empty() || rows.Empty()) return;
  const Image* texture = call.texture && !call.texture->Empty() ? call.texture.get() : nullptr;
  const bool tinted = !IsWhite(quad.colour);
  if (!texture) {
    if (call.premultipliedAlpha) {
      DrawSpans<false, true, true>(frame, nullptr, quad, columns, rows, scratch);
    } else {
      DrawSpans<false, true, false>(frame, nullptr, quad, columns, rows, scratch);
    }
  } else if (call.premultipliedAlpha) {
    if (tinted) {
      DrawSpans<true, true, true>(frame, texture, quad, columns, rows, scratch);
    } else {
      DrawSpans<true, false, true>(frame, texture, quad, columns, rows, scratch);
    }
  } else if (tinted) {
    DrawSpans<true, true, false>(frame, texture, quad, columns, rows, scratch);
  } else {
    DrawSpans<true, false, false>(frame, texture, quad, columns, rows, scratch);
  }
}

// The general path: edge functions over the triangle's bounding box, with the
// vertex attributes interpolated at each covered pixel centre.
struct Point {
  double x, y;
};

double EdgeValue(Point a, Point b, Point p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// With the triangle wound so that its area is positive (clockwise on a y-down
// screen), a centre exactly on an edge counts only for top edges (flat, going
// right) and left edges (going up).
bool IsTopLeft(Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return (dy == 0 && dx > 0) || dy < 0;
}

std::uint8_t InterpolateChannel(double w0, double w1, double w2, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
  const double value = w0 * c0 + w1 * c1 + w2 * c2;
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

void DrawTriangle(Image& frame, const DrawCall& call, const Region& region, const Vertex& v0, const Vertex& v1In,
                  const Vertex& v2In) {
  const Vertex* v1 = &v1In;
  const Vertex* v2 = &v2In;
  Point p0{v0.x, v0.y};
  Point p1{v1->x, v1->y};
  Point p2{v2->x, v2->y};
  double area = EdgeValue(p0, p1, p2);
  if (area == 0 || !std::isfinite(area)) return;
  if (area < 0) {
    std::swap(v1, v2);
    std::swap(p1, p2);
    area = -area;
  }
  const double minX = std::min({p0.x, p1.x, p2.x});
  const double maxX = std::max({p0.x, p1.x, p2.x});
  const double minY = std::min({p0.y, p1.y, p2.y});
  const double maxY = std::max({p0.y, p1.y, p2.y});
  // The bounding box, closed at the far side too: a centre on a right or
  // bottom vertex is settled by the edge rule, not by the box.
  const PixelRange columns = Intersect(region.columns, CentresWithin(minX, std::nextafter(maxX, INFINITY)));
  const PixelRange rows = Intersect(region.rows, CentresWithin(minY, std::nextafter(maxY, INFINITY)));
  if (columns.Empty() || rows.Empty()) return;

  const bool topLeft0 = IsTopLeft(p1, p2);
  const bool topLeft1 = IsTopLeft(p2, p0);
  const bool topLeft2 = IsTopLeft(p0, p1);
  const auto inside = [](double value, bool topLeft) { return value > 0 || (value == 0 && topLeft); };

  const Image* texture = call.texture && !call.texture->Empty() ? call.texture.get() : nullptr;
  for (int y = rows.begin; y < rows.end; ++y) {
    Rgba8* out = frame.Row(y).data();
    for (int x = columns.begin; x < columns.end; ++x) {
      const Point centre{x + 0.5, y + 0.5};
      const double e0 = EdgeValue(p1, p2, centre);
      const double e1 = EdgeValue(p2, p0, centre);
      const double e2 = EdgeValue(p0, p1, centre);
      if (!inside(e0, topLeft0) || !inside(e1, topLeft1) || !inside(e2, topLeft2)) continue;
      const double w0 = e0 / area;
      const double w1 = e1 / area;
      const double w2 = e2 / area;
      const Rgba8 colour{InterpolateChannel(w0, w1, w2, v0.colour.r, v1->colour.r, v2->colour.r),
                         InterpolateChannel(w0, w1, w2, v0.colour.g, v1->colour.g, v2->colour.g),
                         InterpolateChannel(w0, w1, w2, v0.colour.b, v1->colour.b, v2->colour.b),
                         InterpolateChannel(w0, w1, w2, v0.colour.a, v1->colour.a, v2->colour.a)};
      Rgba8 source = colour;
      if (texture) {
        const double u = w0 * v0.u + w1 * v1->u + w2 * v2->u;
        const double v = w0 * v0.v + w1 * v1->v + w2 * v2->v;
        source = Multiply(texture->At(TexelColumn(u, texture->Width()), TexelRow(v, texture->Height())), colour);
      }
      if (call.premultipliedAlpha) {
        BlendPremultiplied(out[x], source);
      } else {
        BlendStraight(out[x], source);
      }
    }
  }
}

}  // namespace

void Rasterize(Image& frame, std::span<const DrawCall> calls) {
  if (frame.Empty()) return;
  std::vector<int> scratch;
  for (const DrawCall& call : calls) {
    const Region region = RegionOf(frame, call);
    if (region.columns.Empty() || region.rows.Empty()) continue;
    const std::size_t quads = call.vertices.size() / 4;
    for (std::size_t q = 0; q < quads; ++q) {
      const Vertex* corner = call.vertices.data() + q * 4;
      SpanQuad span;
      if (AsSpanQuad(corner, span)) {
        DrawSpanQuad(frame, call, region, span, scratch);
      } else {
        DrawTriangle(frame, call, region, corner[0], corner[1], corner[2]);
        DrawTriangle(frame, call, region, corner[0], corner[2], corner[3]);
      }
    }
  }
}

void Clear(Image& frame, Rgba8 colour) {
  std::fill(frame.Pixels().begin(), frame.Pixels().end(), colour);
}

}  // namespace engine
