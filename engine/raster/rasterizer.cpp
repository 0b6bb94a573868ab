#include "engine/raster/rasterizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/raster/pixel_math.h"

namespace engine {
namespace {

using pixel_math::Multiply;

// A half-open range of whole pixels, [begin, end).
struct PixelRange {
  int begin = 0;
  int end = 0;
  bool Empty() const { return end <= begin; }
};

int ClampToInt(double value) {
  return static_cast<int>(std::clamp(value, -1.0e9, 1.0e9));
}

// The pixels whose centres lie in [from, to): the first is the one whose
// centre is at or after `from`. A NaN bound (a clip worked out from a size of
// zero, say) holds no pixel.
PixelRange CentresWithin(double from, double to) {
  if (std::isnan(from) || std::isnan(to)) return {0, 0};
  return {ClampToInt(std::ceil(from - 0.5)), ClampToInt(std::ceil(to - 0.5))};
}

PixelRange Intersect(PixelRange a, PixelRange b) {
  return {std::max(a.begin, b.begin), std::min(a.end, b.end)};
}

// The pixels a call may touch: the frame, cut by the clip rectangle.
struct Region {
  PixelRange columns;
  PixelRange rows;
  bool Empty() const { return columns.Empty() || rows.Empty(); }
};

Region RegionOf(const Image& frame, const DrawCall& call) {
  Region region{{0, frame.Width()}, {0, frame.Height()}};
  if (call.clip) {
    region.columns = Intersect(region.columns, CentresWithin(call.clip->left, call.clip->right));
    region.rows = Intersect(region.rows, CentresWithin(call.clip->top, call.clip->bottom));
  }
  return region;
}

// The texel a position in texels falls in, rounding down; NaN and positions
// off the texture clamp to its edge.
int ClampedTexel(double position, int size) {
  if (!(position >= 0)) return 0;
  if (position >= size - 1) return size - 1;
  return static_cast<int>(position);
}

int TexelColumn(double u, int width) {
  return ClampedTexel(u * width, width);
}
int TexelRow(double v, int height) {
  return ClampedTexel((1.0 - v) * height, height);
}

bool IsWhite(Rgba8 colour) {
  return colour == Rgba8{255, 255, 255, 255};
}

bool IsOpaque(const Image& frame) {
  return std::all_of(frame.Pixels().begin(), frame.Pixels().end(), [](Rgba8 pixel) { return pixel.a == 255; });
}

// How one call's pixels are shaded and blended, chosen once per quad so the
// pixel loops carry no tests of the call's settings.
struct Shading {
  bool textured;
  bool tinted;
  bool premultiplied;
  bool opaqueFrame;
};

template <bool kTextured, bool kTinted, bool kPremultiplied, bool kOpaqueFrame>
struct Shader {
  static void Pixel(Rgba8& destination, Rgba8 texel, Rgba8 colour) {
    Rgba8 source = colour;
    if constexpr (kTextured) source = kTinted ? Multiply(texel, colour) : texel;
    if constexpr (kPremultiplied) {
      if constexpr (kOpaqueFrame) {
        pixel_math::BlendPremultipliedOverOpaque(destination, source);
      } else {
        pixel_math::BlendPremultiplied(destination, source);
      }
    } else if constexpr (kOpaqueFrame) {
      pixel_math::BlendStraightOverOpaque(destination, source);
    } else {
      pixel_math::BlendStraight(destination, source);
    }
  }
};

// Calls `body.template operator()<Shader<...>>()` with the shader the settings ask for.
template <class Body>
void WithShader(const Shading& shading, Body&& body) {
  const auto withFrame = [&]<bool kTextured, bool kTinted, bool kPremultiplied>() {
    if (shading.opaqueFrame) {
      body.template operator()<Shader<kTextured, kTinted, kPremultiplied, true>>();
    } else {
      body.template operator()<Shader<kTextured, kTinted, kPremultiplied, false>>();
    }
  };
  const auto withBlend = [&]<bool kTextured, bool kTinted>() {
    if (shading.premultiplied) {
      withFrame.template operator()<kTextured, kTinted, true>();
    } else {
      withFrame.template operator()<kTextured, kTinted, false>();
    }
  };
  if (!shading.textured) {
    withBlend.template operator()<false, true>();
  } else if (shading.tinted) {
    withBlend.template operator()<true, true>();
  } else {
    withBlend.template operator()<true, false>();
  }
}

// An axis-aligned rectangle of one colour whose u follows x and v follows y.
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

void DrawSpanQuad(Image& frame, const Image* texture, const Shading& shading, const Region& region,
                  const SpanQuad& quad, std::vector<int>& texelColumns) {
  const PixelRange columns = Intersect(region.columns, CentresWithin(quad.left, quad.right));
  const PixelRange rows = Intersect(region.rows, CentresWithin(quad.top, quad.bottom));
  if (columns.Empty() || rows.Empty()) return;
  const int count = columns.end - columns.begin;
  if (texture) {
    // Nearest sampling at pixel centres: each column reads one texel column
    // and each row one texel row, worked out once for the whole quad.
    texelColumns.resize(static_cast<std::size_t>(count));
    const double uPerPixel = (quad.uRight - quad.uLeft) / (quad.right - quad.left);
    for (int x = columns.begin; x < columns.end; ++x) {
      texelColumns[static_cast<std::size_t>(x - columns.begin)] =
          TexelColumn(quad.uLeft + (x + 0.5 - quad.left) * uPerPixel, texture->Width());
    }
  }
  const double vPerPixel = (quad.vBottom - quad.vTop) / (quad.bottom - quad.top);
  WithShader(shading, [&]<class S>() {
    for (int y = rows.begin; y < rows.end; ++y) {
      Rgba8* out = frame.Row(y).data() + columns.begin;
      if (texture) {
        const Rgba8* texels =
            texture->Row(TexelRow(quad.vTop + (y + 0.5 - quad.top) * vPerPixel, texture->Height())).data();
        const int* column = texelColumns.data();
        for (int i = 0; i < count; ++i) S::Pixel(out[i], texels[column[i]], quad.colour);
      } else {
        for (int i = 0; i < count; ++i) S::Pixel(out[i], quad.colour, quad.colour);
      }
    }
  });
}

// The general path, a row at a time: on each row the covered pixels of a
// triangle are one run, found from its three edges; the vertex attributes are
// planes over the frame, evaluated at each pixel centre of the run.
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

struct Edge {
  Point from, to;
  bool topLeft;
  bool Covers(Point p) const {
    const double value = EdgeValue(from, to, p);
    return value > 0 || (value == 0 && topLeft);
  }
};

// A value that changes linearly over the frame: at + perX * x + perY * y.
struct Plane {
  double at = 0, perX = 0, perY = 0;
  double At(double x, double y) const { return at + perX * x + perY * y; }
};

Plane PlaneThrough(Point p0, Point p1, Point p2, double a0, double a1, double a2, double area) {
  Plane plane;
  plane.perX = ((a1 - a0) * (p2.y - p0.y) - (a2 - a0) * (p1.y - p0.y)) / area;
  plane.perY = ((a2 - a0) * (p1.x - p0.x) - (a1 - a0) * (p2.x - p0.x)) / area;
  plane.at = a0 - plane.perX * p0.x - plane.perY * p0.y;
  return plane;
}

std::uint8_t ChannelAt(const Plane& plane, double x, double y) {
  const double value = plane.At(x, y);
  if (!(value > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0, std::floor(value + 0.5)));
}

void DrawTriangle(Image& frame, const Image* texture, const Shading& shading, const Region& region,
                  const Vertex& vertex0, const Vertex& vertex1, const Vertex& vertex2) {
  const Vertex* v[3] = {&vertex0, &vertex1, &vertex2};
  Point p[3] = {{vertex0.x, vertex0.y}, {vertex1.x, vertex1.y}, {vertex2.x, vertex2.y}};
  double area = EdgeValue(p[0], p[1], p[2]);
  if (area == 0 || !std::isfinite(area)) return;
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(p[1], p[2]);
    area = -area;
  }
  const double minX = std::min({p[0].x, p[1].x, p[2].x});
  const double maxX = std::max({p[0].x, p[1].x, p[2].x});
  const double minY = std::min({p[0].y, p[1].y, p[2].y});
  const double maxY = std::max({p[0].y, p[1].y, p[2].y});
  // The bounding box, closed at the far side too: a centre on a right or
  // bottom vertex is settled by the edge rule, not by the box.
  const PixelRange columns = Intersect(region.columns, CentresWithin(minX, std::nextafter(maxX, INFINITY)));
  const PixelRange rows = Intersect(region.rows, CentresWithin(minY, std::nextafter(maxY, INFINITY)));
  if (columns.Empty() || rows.Empty()) return;

  const Edge edges[3] = {
      {p[1], p[2], IsTopLeft(p[1], p[2])}, {p[2], p[0], IsTopLeft(p[2], p[0])}, {p[0], p[1], IsTopLeft(p[0], p[1])}};
  const Plane u = PlaneThrough(p[0], p[1], p[2], v[0]->u, v[1]->u, v[2]->u, area);
  const Plane vPlane = PlaneThrough(p[0], p[1], p[2], v[0]->v, v[1]->v, v[2]->v, area);
  const bool oneColour = v[0]->colour == v[1]->colour && v[0]->colour == v[2]->colour;
  Plane colour[4];
  const auto channels = [](const Vertex* vertex) {
    const Rgba8 c = vertex->colour;
    return std::array<double, 4>{static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b),
                                 static_cast<double>(c.a)};
  };
  const auto c0 = channels(v[0]);
  const auto c1 = channels(v[1]);
  const auto c2 = channels(v[2]);
  for (int i = 0; i < 4; ++i) colour[i] = PlaneThrough(p[0], p[1], p[2], c0[i], c1[i], c2[i], area);

  const auto coveredAt = [&](int x, double centreY) {
    const Point centre{x + 0.5, centreY};
    return edges[0].Covers(centre) && edges[1].Covers(centre) && edges[2].Covers(centre);
  };

  Shading shade = shading;
  shade.tinted = shading.tinted || !oneColour;
  WithShader(shade, [&]<class S>() {
    for (int y = rows.begin; y < rows.end; ++y) {
      const double centreY = y + 0.5;
      // Where each edge crosses this row's centre line bounds the run; the
      // exact edge test then settles the pixels at its ends.
      double from = columns.begin;
      double to = columns.end;
      for (const Edge& edge : edges) {
        const double dy = edge.to.y - edge.from.y;
        if (dy == 0) continue;
        const double crossing = edge.from.x + (centreY - edge.from.y) * (edge.to.x - edge.from.x) / dy - 0.5;
        // Inside lies to the right of an edge going up and to the left of one going down.
        if (dy < 0) {
          from = std::max(from, std::floor(crossing));
        } else {
          to = std::min(to, std::ceil(crossing) + 1);
        }
      }
      int first = std::max(columns.begin, ClampToInt(from));
      int end = std::min(columns.end, ClampToInt(to));
      while (first < end && !coveredAt(first, centreY)) ++first;
      while (end > first && !coveredAt(end - 1, centreY)) --end;
      if (first >= end) continue;

      Rgba8* out = frame.Row(y).data();
      const double firstCentre = first + 0.5;
      double uAt = u.At(firstCentre, centreY);
      double vAt = vPlane.At(firstCentre, centreY);
      for (int x = first; x < end; ++x, uAt += u.perX, vAt += vPlane.perX) {
        Rgba8 tint = v[0]->colour;
        if (!oneColour) {
          const double centreX = x + 0.5;
          tint = {ChannelAt(colour[0], centreX, centreY), ChannelAt(colour[1], centreX, centreY),
                  ChannelAt(colour[2], centreX, centreY), ChannelAt(colour[3], centreX, centreY)};
        }
        Rgba8 texel = tint;
        if (texture) {
          texel = texture->Row(
              TexelRow(vAt, texture->Height()))[static_cast<std::size_t>(TexelColumn(uAt, texture->Width()))];
        }
        S::Pixel(out[x], texel, tint);
      }
    }
  });
}

}  // namespace

void Rasterize(Image& frame, std::span<const DrawCall> calls) {
  if (frame.Empty() || calls.empty()) return;
  // Drawing "over" an opaque frame leaves it opaque, so one look before the
  // first call lets every blend skip the general straight-alpha rule.
  const bool opaqueFrame = IsOpaque(frame);
  std::vector<int> scratch;
  for (const DrawCall& call : calls) {
    const Region region = RegionOf(frame, call);
    if (region.Empty()) continue;
    const Image* texture = call.texture && !call.texture->Empty() ? call.texture.get() : nullptr;
    const std::size_t quads = call.vertices.size() / 4;
    for (std::size_t q = 0; q < quads; ++q) {
      const Vertex* corner = call.vertices.data() + q * 4;
      Shading shading{texture != nullptr, !IsWhite(corner[0].colour), call.premultipliedAlpha, opaqueFrame};
      SpanQuad span;
      if (AsSpanQuad(corner, span)) {
        DrawSpanQuad(frame, texture, shading, region, span, scratch);
      } else {
        DrawTriangle(frame, texture, shading, region, corner[0], corner[1], corner[2]);
        DrawTriangle(frame, texture, shading, region, corner[0], corner[2], corner[3]);
      }
    }
  }
}

void Clear(Image& frame, Rgba8 colour) {
  std::fill(frame.Pixels().begin(), frame.Pixels().end(), colour);
}

}  // namespace engine
