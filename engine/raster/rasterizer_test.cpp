#include "engine/raster/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/raster/testing/frame_compare.h"

namespace engine {
namespace {

constexpr Rgba8 kBlack{0, 0, 0, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255};
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kBlue{0, 0, 255, 255};

std::string Describe(Rgba8 c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

// Corners in the order widgets append them: bottom-left, top-left, top-right,
// bottom-right; the texture's whole area unless told otherwise.
void AppendQuad(std::vector<Vertex>& vertices, float left, float top, float right, float bottom, Rgba8 colour,
                float uLeft = 0, float vTop = 1, float uRight = 1, float vBottom = 0) {
  vertices.push_back({left, bottom, uLeft, vBottom, colour});
  vertices.push_back({left, top, uLeft, vTop, colour});
  vertices.push_back({right, top, uRight, vTop, colour});
  vertices.push_back({right, bottom, uRight, vBottom, colour});
}

DrawCall ColourQuad(float left, float top, float right, float bottom, Rgba8 colour) {
  DrawCall call;
  AppendQuad(call.vertices, left, top, right, bottom, colour);
  return call;
}

// A texture whose every texel is different, opaque: red counts columns,
// green counts rows.
std::shared_ptr<const Image> NumberedTexture(int width, int height) {
  auto texture = std::make_shared<Image>(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      texture->Set(x, y, {static_cast<std::uint8_t>(10 + x * 20), static_cast<std::uint8_t>(10 + y * 20), 77, 255});
    }
  }
  return texture;
}

// Checks every pixel of the frame against expected(x, y).
template <class Expected>
void ExpectEveryPixel(const Image& frame, Expected expected) {
  for (int y = 0; y < frame.Height(); ++y) {
    for (int x = 0; x < frame.Width(); ++x) {
      ASSERT_EQ(frame.At(x, y), expected(x, y)) << "pixel (" << x << ", " << y << ")";
    }
  }
}

TEST(RasterizerTest, ClipRectangleKeepsPixelsWhoseCentresAreInside) {
  struct Case {
    const char* name;
    ClipRect clip;
    int firstColumn, endColumn, firstRow, endRow;  // painted: [first, end)
  };
  const Case cases[] = {
      {"whole pixels", {10, 5, 20, 15}, 10, 20, 5, 15},
      {"edge through the centres takes them", {10.5f, 5.5f, 20.5f, 15.5f}, 10, 20, 5, 15},
      {"edge just past the centres leaves them", {10.6f, 5.6f, 20.4f, 15.4f}, 11, 20, 6, 15},
      {"reaching past the frame stops at the frame", {-5, -5, 100, 100}, 0, 32, 0, 24},
      {"empty", {12, 12, 12, 12}, 0, 0, 0, 0},
      {"inverted", {20, 15, 10, 5}, 0, 0, 0, 0},
      {"not a number", {std::numeric_limits<float>::quiet_NaN(), 5, 20, 15}, 0, 0, 0, 0},
      {"infinite",
       {-std::numeric_limits<float>::infinity(), 5, std::numeric_limits<float>::infinity(), 15},
       0,
       32,
       5,
       15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image frame(32, 24, kBlack);
    DrawCall call = ColourQuad(-10, -10, 50, 50, kRed);
    call.clip = c.clip;
    Rasterize(frame, std::span(&call, 1));
    ExpectEveryPixel(frame, [&](int x, int y) {
      const bool inside = x >= c.firstColumn && x < c.endColumn && y >= c.firstRow && y < c.endRow;
      return inside ? kRed : kBlack;
    });
  }
}

TEST(RasterizerTest, QuadEdgesFollowPixelCentres) {
  // Left and top edges take a centre they pass through, right and bottom ones do not.
  Image frame(16, 16, kBlack);
  const DrawCall call = ColourQuad(2.5f, 3.5f, 6.5f, 5.2f, kRed);
  Rasterize(frame, std::span(&call, 1));
  ExpectEveryPixel(frame, [](int x, int y) { return x >= 2 && x < 6 && y >= 3 && y < 5 ? kRed : kBlack; });
}

TEST(RasterizerTest, BlendsHalfTransparentColourOver) {
  struct Case {
    const char* name;
    Rgba8 under;
    Rgba8 colour;
    bool premultiplied;
    Rgba8 expected;
  };
  // Worked out by hand with the "over" rule, rounding to the nearest byte:
  // 255 * 128/255 = 128; 255 * 127/255 = 127. Over a half-covered pixel the
  // alpha is 128 + 128 * 127/255 = 191.75, red 255 * 128 / 191.75 = 170.2 and
  // blue 255 * 128 * 127/255 / 191.75 = 84.8.
  const Case cases[] = {
      {"straight over opaque", kBlue, {255, 0, 0, 128}, false, {128, 0, 127, 255}},
      {"straight over transparent keeps the colour", {0, 0, 0, 0}, {255, 0, 0, 128}, false, {255, 0, 0, 128}},
      {"straight over half covered", {0, 0, 255, 128}, {255, 0, 0, 128}, false, {170, 0, 85, 192}},
      {"transparent leaves the pixel", kBlue, {255, 0, 0, 0}, false, kBlue},
      {"opaque replaces the pixel", {0, 0, 255, 100}, {255, 0, 0, 255}, false, kRed},
      {"premultiplied over opaque", kBlue, {128, 0, 0, 128}, true, {128, 0, 127, 255}},
      {"premultiplied over half covered", {0, 0, 255, 128}, {128, 0, 0, 128}, true, {170, 0, 85, 192}},
      {"premultiplied light with no alpha adds", {0, 0, 200, 255}, {50, 0, 0, 0}, true, {50, 0, 200, 255}},
      // 200 + 200 * 155/255 = 321.6, clamped; 200 * 155/255 = 121.6.
      {"premultiplied light beyond white clamps", {200, 0, 200, 255}, {200, 0, 0, 100}, true, {255, 0, 122, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool textured : {false, true}) {
      SCOPED_TRACE(textured ? "textured" : "colour only");
      Image frame(4, 4, c.under);
      DrawCall call;
      call.premultipliedAlpha = c.premultiplied;
      if (textured) {
        // The colour comes from the texel, the vertex colour is white.
        call.texture = std::make_shared<const Image>(1, 1, c.colour);
        AppendQuad(call.vertices, 1, 1, 3, 3, kWhite);
      } else {
        AppendQuad(call.vertices, 1, 1, 3, 3, c.colour);
      }
      Rasterize(frame, std::span(&call, 1));
      EXPECT_EQ(frame.At(1, 1), c.expected) << Describe(frame.At(1, 1));
      EXPECT_EQ(frame.At(0, 0), c.under);
    }
  }
}

TEST(RasterizerTest, VertexColourTintsTheTexel) {
  // (200, 100, 50, 255) times (255, 128, 0, 128): 200, 100 * 128/255 = 50.2,
  // 0, alpha 128; then over black: 200 * 128/255 = 100.4, 50 * 128/255 = 25.1.
  Image frame(2, 2, kBlack);
  DrawCall call;
  call.texture = std::make_shared<const Image>(1, 1, Rgba8{200, 100, 50, 255});
  AppendQuad(call.vertices, 0, 0, 2, 2, {255, 128, 0, 128});
  Rasterize(frame, std::span(&call, 1));
  EXPECT_EQ(frame.At(0, 0), (Rgba8{100, 25, 0, 255})) << Describe(frame.At(0, 0));
}

TEST(RasterizerTest, TexturedQuadAtNativeScaleReproducesItsTexels) {
  const auto texture = NumberedTexture(5, 3);
  struct Case {
    const char* name;
    float uLeft, vTop, uRight, vBottom;
    int (*column)(int x, int y);
    int (*row)(int x, int y);
  };
  const Case cases[] = {
      {"upright", 0, 1, 1, 0, [](int x, int) { return x; }, [](int, int y) { return y; }},
      {"mirrored", 1, 1, 0, 0, [](int x, int) { return 4 - x; }, [](int, int y) { return y; }},
      {"upside down", 0, 0, 1, 1, [](int x, int) { return x; }, [](int, int y) { return 2 - y; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image frame(12, 10, kBlack);
    DrawCall call;
    call.texture = texture;
    AppendQuad(call.vertices, 4, 6, 9, 9, kWhite, c.uLeft, c.vTop, c.uRight, c.vBottom);
    Rasterize(frame, std::span(&call, 1));
    ExpectEveryPixel(frame, [&](int x, int y) {
      const bool inside = x >= 4 && x < 9 && y >= 6 && y < 9;
      return inside ? texture->At(c.column(x - 4, y - 6), c.row(x - 4, y - 6)) : kBlack;
    });
  }
}

TEST(RasterizerTest, TrianglePathSamplesLikeTheSpanPath) {
  // The texture turned a quarter: u follows y and v follows x, which only the
  // triangle path draws.
  const auto texture = NumberedTexture(5, 3);
  Image frame(8, 8, kBlack);
  DrawCall call;
  call.texture = texture;
  // Quad from (1, 1) to (4, 6): 3 wide, 5 tall. Top-left corner shows the
  // texture's bottom-left, so going down the quad walks along u, going right
  // walks up v.
  call.vertices = {
      {1, 6, 1, 0, kWhite},  // bottom-left: texture bottom-right
      {1, 1, 0, 0, kWhite},  // top-left: texture bottom-left
      {4, 1, 0, 1, kWhite},  // top-right: texture top-left
      {4, 6, 1, 1, kWhite},  // bottom-right: texture top-right
  };
  Rasterize(frame, std::span(&call, 1));
  ExpectEveryPixel(frame, [&](int x, int y) {
    const bool inside = x >= 1 && x < 4 && y >= 1 && y < 6;
    // Down the quad: u from 0 to 1 over 5 pixels, texel column y - 1.
    // Right across: v from 0 to 1 over 3 pixels, texel row 2 - (x - 1).
    return inside ? texture->At(y - 1, 2 - (x - 1)) : kBlack;
  });
}

TEST(RasterizerTest, TextureCoordinatesClampToTheEdge) {
  const auto texture = NumberedTexture(2, 2);
  Image frame(6, 1, kBlack);
  DrawCall call;
  call.texture = texture;
  // u from -1 to 2 over six pixels: centres at u = -0.75, -0.25, 0.25, 0.75, 1.25, 1.75.
  AppendQuad(call.vertices, 0, 0, 6, 1, kWhite, -1, 0.9f, 2, 0.9f);
  Rasterize(frame, std::span(&call, 1));
  const int expectedColumn[] = {0, 0, 0, 1, 1, 1};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(frame.At(x, 0), texture->At(expectedColumn[x], 0)) << "pixel " << x;
}

TEST(RasterizerTest, VertexColoursAreInterpolated) {
  // Black on the left edge to white on the right over 256 pixels: pixel x
  // has its centre at x + 0.5, so it gets 255 * (x + 0.5) / 256, rounded.
  Image frame(256, 1, {0, 0, 0, 0});
  DrawCall call;
  call.vertices = {{0, 1, 0, 0, kBlack}, {0, 0, 0, 0, kBlack}, {256, 0, 0, 0, kWhite}, {256, 1, 0, 0, kWhite}};
  Rasterize(frame, std::span(&call, 1));
  for (const int x : {0, 1, 100, 127, 128, 200, 255}) {
    const auto expected = static_cast<std::uint8_t>(std::lround(255.0 * (x + 0.5) / 256.0));
    EXPECT_EQ(frame.At(x, 0), (Rgba8{expected, expected, expected, 255})) << "pixel " << x;
  }
}

TEST(RasterizerTest, TrianglesSharingAnEdgePaintEachPixelOnce) {
  // Half-transparent shapes whose shared edges run through pixel centres: a
  // pixel painted twice would come out darker than one blend, a pixel missed
  // would stay blue.
  const Rgba8 half{255, 0, 0, 128};
  const Rgba8 once{128, 0, 127, 255};
  const auto expectPaintedOnce = [&](const Image& frame, int atLeast) {
    int painted = 0;
    for (int y = 0; y < frame.Height(); ++y) {
      for (int x = 0; x < frame.Width(); ++x) {
        const Rgba8 pixel = frame.At(x, y);
        ASSERT_TRUE(pixel == kBlue || pixel == once) << "pixel (" << x << ", " << y << ") is " << Describe(pixel);
        if (pixel == once) ++painted;
      }
    }
    EXPECT_GE(painted, atLeast);
  };

  // A diamond: its two triangles meet on the column of centres at x = 20.5.
  Image diamond(40, 40, kBlue);
  DrawCall turned;
  turned.vertices = {{20.5f, 38, 0, 0, half}, {2, 20, 0, 0, half}, {20.5f, 2.5f, 0, 0, half}, {37.5f, 20, 0, 0, half}};
  Rasterize(diamond, std::span(&turned, 1));
  expectPaintedOnce(diamond, 500);
  EXPECT_EQ(diamond.At(20, 20), once);
  EXPECT_EQ(diamond.At(3, 3), kBlue);

  // Two trapezoids side by side, meeting on x = 10.5, and a quad that meets
  // them along y = 4.5 underneath.
  Image strip(20, 8, kBlue);
  std::vector<DrawCall> pieces(1);
  pieces[0].vertices = {{0, 4.5f, 0, 0, half},     {1, 0, 0, 0, half},        {10.5f, 0, 0, 0, half},
                        {10.5f, 4.5f, 0, 0, half}, {10.5f, 4.5f, 0, 0, half}, {10.5f, 0, 0, 0, half},
                        {19, 0, 0, 0, half},       {20, 4.5f, 0, 0, half},    {0, 8, 0, 0, half},
                        {0, 4.5f, 0, 0, half},     {20, 4.5f, 0, 0, half},    {19, 8, 0, 0, half}};
  Rasterize(strip, pieces);
  expectPaintedOnce(strip, 100);
  for (int y = 1; y < 7; ++y) {
    EXPECT_EQ(strip.At(10, y), once) << "row " << y;
    EXPECT_EQ(strip.At(5, y), once) << "row " << y;
  }
}

TEST(RasterizerTest, BadGeometryDrawsNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<Vertex> vertices;
  };
  const std::vector<Case> cases = {
      {"fewer than four corners", {{0, 0, 0, 0, kRed}, {8, 0, 0, 0, kRed}, {8, 8, 0, 0, kRed}}},
      {"all corners in one place", {{4, 4, 0, 0, kRed}, {4, 4, 0, 0, kRed}, {4, 4, 0, 0, kRed}, {4, 4, 0, 0, kRed}}},
      {"a line", {{0, 4, 0, 0, kRed}, {8, 4, 0, 0, kRed}, {8, 4, 0, 0, kRed}, {0, 4, 0, 0, kRed}}},
      {"not a number", {{nan, 0, 0, 0, kRed}, {0, 0, 0, 0, kRed}, {8, 0, 0, 0, kRed}, {8, 8, 0, 0, kRed}}},
      {"infinite",
       {{-infinity, 8, 0, 0, kRed}, {-infinity, 0, 0, 0, kRed}, {infinity, 0, 0, 0, kRed}, {infinity, 8, 0, 0, kRed}}},
      {"far outside the frame",
       {{1e6f, 2e6f, 0, 0, kRed}, {1e6f, 1e6f, 0, 0, kRed}, {2e6f, 1e6f, 0, 0, kRed}, {2e6f, 2e6f, 0, 0, kRed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image frame(8, 8, kBlack);
    DrawCall call;
    call.vertices = c.vertices;
    Rasterize(frame, std::span(&call, 1));
    for (const Rgba8 pixel : frame.Pixels()) ASSERT_EQ(pixel, kBlack);
  }
}

TEST(RasterizerTest, NanTextureCoordinatesReadTheFirstTexel) {
  const auto texture = NumberedTexture(3, 3);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Image frame(4, 4, kBlack);
  DrawCall call;
  call.texture = texture;
  AppendQuad(call.vertices, 0, 0, 4, 4, kWhite, nan, nan, nan, nan);
  Rasterize(frame, std::span(&call, 1));
  EXPECT_EQ(frame.At(1, 1), texture->At(0, 0));
}

TEST(RasterizerTest, CallsDrawInOrderEachWithItsOwnClip) {
  Image frame(10, 10, kBlack);
  std::vector<DrawCall> calls{ColourQuad(0, 0, 10, 10, kRed), ColourQuad(0, 0, 10, 10, kBlue)};
  calls[1].clip = ClipRect{5, 0, 10, 10};
  Rasterize(frame, calls);
  EXPECT_EQ(frame.At(4, 5), kRed);
  EXPECT_EQ(frame.At(5, 5), kBlue);
}

TEST(RasterizerTest, ClearSetsEveryPixel) {
  Image frame(3, 2, kRed);
  Clear(frame, {1, 2, 3, 4});
  for (const Rgba8 pixel : frame.Pixels()) EXPECT_EQ(pixel, (Rgba8{1, 2, 3, 4}));
}

}  // namespace
}  // namespace engine
