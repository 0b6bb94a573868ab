// Fuzz target for the rasterizer: quads with any corners, texture
// coordinates and colours (NaN and infinities included), with or without a
// texture and a clip rectangle, draw without a crash or a write outside the
// frame, and never touch a pixel whose centre lies outside the clip.
//
// Input: frame width and height (a byte each), then calls: a flags byte
// (texture size, premultiplied, clipped), a clip of four floats when clipped,
// a quad count byte, and per quad four corners of x, y, u, v (floats) and a
// colour (four bytes).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/raster/rasterizer.h"

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  float Float() {
    std::uint8_t bytes[4] = {Byte(), Byte(), Byte(), Byte()};
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

bool CentreInside(int x, int y, const engine::ClipRect& clip) {
  const double cx = x + 0.5;
  const double cy = y + 0.5;
  return cx >= clip.left && cx < clip.right && cy >= clip.top && cy < clip.bottom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  engine::Image frame(1 + in.Byte() % 48, 1 + in.Byte() % 48, {10, 20, 30, static_cast<std::uint8_t>(in.Byte())});
  while (!in.Empty()) {
    engine::DrawCall call;
    const std::uint8_t flags = in.Byte();
    const int textureSize = flags % 8;
    if (textureSize > 0) {
      auto texture = std::make_shared<engine::Image>(textureSize, textureSize + 1);
      for (engine::Rgba8& texel : texture->Pixels()) texel = {in.Byte(), in.Byte(), in.Byte(), in.Byte()};
      call.texture = texture;
    }
    call.premultipliedAlpha = (flags & 8) != 0;
    if (flags & 16) call.clip = engine::ClipRect{in.Float(), in.Float(), in.Float(), in.Float()};
    const int quads = in.Byte() % 8;
    for (int i = 0; i < quads * 4 + (flags & 32 ? 1 : 0); ++i) {
      call.vertices.push_back(
          {in.Float(), in.Float(), in.Float(), in.Float(), {in.Byte(), in.Byte(), in.Byte(), in.Byte()}});
    }
    const engine::Image before = frame;
    engine::Rasterize(frame, std::span(&call, 1));
    if (call.clip) {
      for (int y = 0; y < frame.Height(); ++y) {
        for (int x = 0; x < frame.Width(); ++x) {
          if (!CentreInside(x, y, *call.clip) && !(frame.At(x, y) == before.At(x, y))) std::abort();
        }
      }
    }
  }
  return 0;
}
