// The software rasterizer on full 1280x720 frames: 300 textured quads that
// cover the frame about twice (sprite-sized, some scaled, with soft edges),
// the same tinted, the same without a texture, 2,000 glyph-sized quads, and
// the same 300 quads turned a little (the general triangle path), each beside
// one full-frame copy, the floor any renderer pays to hand a frame on. Prints
// frames per second and the ratio to the copy at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ui/frame_ratios.h"
#include "engine/raster/rasterizer.h"

namespace {

using engine::DrawCall;
using engine::Image;
using engine::Rgba8;
using engine::Vertex;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr Rgba8 kWhite{255, 255, 255, 255};

// A sprite atlas: opaque panels with soft, half-transparent rims and fully
// transparent corners, as UI art usually has.
std::shared_ptr<const Image> SpriteAtlas() {
  auto atlas = std::make_shared<Image>(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int cellX = x % 64 - 32;
      const int cellY = y % 64 - 32;
      const double distance = std::sqrt(cellX * cellX + cellY * cellY);
      const double alpha = std::clamp((34.0 - distance) * 64.0, 0.0, 255.0);
      atlas->Set(x, y,
                 {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 160, static_cast<std::uint8_t>(alpha)});
    }
  }
  return atlas;
}

void AppendQuad(std::vector<Vertex>& vertices, float left, float top, float right, float bottom, Rgba8 colour,
                float uLeft, float vTop, float uRight, float vBottom, float turn = 0) {
  const float centreX = (left + right) / 2;
  const float centreY = (top + bottom) / 2;
  const auto corner = [&](float x, float y, float u, float v) {
    const float dx = x - centreX;
    const float dy = y - centreY;
    vertices.push_back({centreX + dx * std::cos(turn) - dy * std::sin(turn),
                        centreY + dx * std::sin(turn) + dy * std::cos(turn), u, v, colour});
  };
  corner(left, bottom, uLeft, vBottom);
  corner(left, top, uLeft, vTop);
  corner(right, top, uRight, vTop);
  corner(right, bottom, uRight, vBottom);
}

// Two layers of 150 quads of 128x48, the second shifted by half a quad: about
// twice the frame's pixels. Each quad shows one 64x64 cell of the atlas, so
// the texture is stretched across and squeezed down.
DrawCall SpriteQuads(std::shared_ptr<const Image> texture, Rgba8 colour, float turn = 0) {
  DrawCall call;
  call.texture = std::move(texture);
  for (int layer = 0; layer < 2; ++layer) {
    for (int row = 0; row < 15; ++row) {
      for (int column = 0; column < 10; ++column) {
        const float left = static_cast<float>(column * 128 + layer * 64);
        const float top = static_cast<float>(row * 48 + layer * 24);
        const float cellU = static_cast<float>((row + column) % 4) * 0.25f;
        const float cellV = static_cast<float>((row * 3 + column) % 4) * 0.25f;
        AppendQuad(call.vertices, left, top, left + 128, top + 48, colour, cellU, cellV + 0.25f, cellU + 0.25f, cellV,
                   turn);
      }
    }
  }
  return call;
}

// 2,000 glyph quads of 14x18 at native scale in 40 lines of 50, over the
// frame's upper half, from a 256x256 glyph atlas of coverage in alpha.
DrawCall GlyphQuads() {
  auto atlas = std::make_shared<Image>(256, 256, Rgba8{255, 255, 255, 0});
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const bool stroke = (x % 16) < 3 || (y % 20) < 2 || (x % 16) == (y % 20);
      atlas->Set(x, y, {255, 255, 255, static_cast<std::uint8_t>(stroke ? 255 : (x + y) % 3 == 0 ? 90 : 0)});
    }
  }
  DrawCall call;
  call.texture = atlas;
  for (int line = 0; line < 40; ++line) {
    for (int i = 0; i < 50; ++i) {
      const float left = static_cast<float>(20 + i * 25);
      const float top = static_cast<float>(10 + line * 9);
      const int glyph = (line * 50 + i) % 192;
      const float u = static_cast<float>(glyph % 16 * 16) / 256.0f;
      const float v = 1.0f - static_cast<float>(glyph / 16 * 20) / 256.0f;
      AppendQuad(call.vertices, left, top, left + 14, top + 18, {40, 40, 40, 255}, u, v, u + 14.0f / 256.0f,
                 v - 18.0f / 256.0f);
    }
  }
  return call;
}

DrawCall ColourQuads() {
  DrawCall call = SpriteQuads(nullptr, {30, 120, 200, 200});
  return call;
}

void RunFrames(benchmark::State& state, const std::vector<DrawCall>& calls) {
  Image frame(kWidth, kHeight);
  for (auto _ : state) {
    engine::Clear(frame, {20, 20, 30, 255});
    engine::Rasterize(frame, calls);
    benchmark::DoNotOptimize(frame.Bytes().data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void FrameCopy(benchmark::State& state) {
  kestrel_bench::CopyFrames(state, kWidth, kHeight);
  state.SetItemsProcessed(state.iterations());
}

void TexturedQuads(benchmark::State& state) {
  RunFrames(state, {SpriteQuads(SpriteAtlas(), kWhite)});
}
void TintedQuads(benchmark::State& state) {
  RunFrames(state, {SpriteQuads(SpriteAtlas(), {255, 200, 120, 220})});
}
void ColouredQuads(benchmark::State& state) {
  RunFrames(state, {ColourQuads()});
}
void Glyphs(benchmark::State& state) {
  RunFrames(state, {GlyphQuads()});
}
void TurnedQuads(benchmark::State& state) {
  RunFrames(state, {SpriteQuads(SpriteAtlas(), kWhite, 0.05f)});
}

FRAME_BENCHMARK(FrameCopy);
FRAME_BENCHMARK(TexturedQuads);
FRAME_BENCHMARK(TintedQuads);
FRAME_BENCHMARK(ColouredQuads);
FRAME_BENCHMARK(Glyphs);
FRAME_BENCHMARK(TurnedQuads);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kestrel_bench::FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n1280x720 frames on one core (clear + draw), fastest of five runs:\n");
  if (const auto copy = reporter.seconds.find("FrameCopy"); copy != reporter.seconds.end()) {
    std::printf("%-52s %8.2f ms\n", "one full-frame copy (the floor)", copy->second * 1e3);
  }
  reporter.PrintAgainst("FrameCopy", "TexturedQuads", "300 textured quads, frame covered twice");
  reporter.PrintAgainst("FrameCopy", "TintedQuads", "the same, tinted and half transparent");
  reporter.PrintAgainst("FrameCopy", "ColouredQuads", "the same without a texture");
  reporter.PrintAgainst("FrameCopy", "Glyphs", "2,000 glyph quads (14x18, native scale)");
  reporter.PrintAgainst("FrameCopy", "TurnedQuads", "300 textured quads turned 3 degrees (triangle path)");
  benchmark::Shutdown();
  return 0;
}
