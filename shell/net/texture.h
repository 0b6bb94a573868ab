#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Kestrel {

// A texture stand-in: a size and 32-bit pixels (red, green, blue, alpha, one
// byte each), rows from the top, no mipmap chain. Made empty, then filled by
// decoding an image file.
class Texture {
 public:
  Texture() = default;

  // Decodes a PNG or JPEG file and takes its size and pixels. On failure the
  // texture is left empty (0 by 0) and false is returned.
  bool LoadImage(std::span<const std::uint8_t> file);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Width * Height * 4 bytes.
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace Kestrel
