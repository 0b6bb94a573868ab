#include "shell/net/test_images.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace Kestrel::testing {
namespace {

std::vector<std::uint8_t> Pixels(int width, int height) {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 40), 200, 255});
    }
  }
  return pixels;
}

void Append(void* context, void* data, int size) {
  auto& file = *static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  file.insert(file.end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> MakePng(int width, int height) {
  std::vector<std::uint8_t> file;
  const auto pixels = Pixels(width, height);
  stbi_write_png_to_func(Append, &file, width, height, 4, pixels.data(), width * 4);
  return file;
}

std::vector<std::uint8_t> MakeJpeg(int width, int height) {
  std::vector<std::uint8_t> file;
  const auto pixels = Pixels(width, height);
  stbi_write_jpg_to_func(Append, &file, width, height, 4, pixels.data(), 90);
  return file;
}

}  // namespace Kestrel::testing
