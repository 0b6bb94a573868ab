#include "engine/raster/image.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <fstream>
#include <iterator>

// The decoder and encoder stay private to this file, so another part of the
// program may carry its own copy of stb without clashing symbols.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma clang diagnostic pop

namespace engine {

Image::Image(int width, int height, Rgba8 fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {
  if (width_ == 0 || height_ == 0) {
    width_ = height_ = 0;
    pixels_.clear();
  }
}

Rgba8 Image::At(int x, int y) const {
  assert(x >= 0 && x < width_ && y >= 0 && y < height_);
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void Image::Set(int x, int y, Rgba8 colour) {
  assert(x >= 0 && x < width_ && y >= 0 && y < height_);
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = colour;
}

std::span<Rgba8> Image::Row(int y) {
  assert(y >= 0 && y < height_);
  return std::span<Rgba8>(pixels_).subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_),
                                           static_cast<std::size_t>(width_));
}

std::span<const Rgba8> Image::Row(int y) const {
  assert(y >= 0 && y < height_);
  return std::span<const Rgba8>(pixels_).subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_),
                                                 static_cast<std::size_t>(width_));
}

std::span<std::uint8_t> Image::Bytes() {
  return {reinterpret_cast<std::uint8_t*>(pixels_.data()), pixels_.size() * sizeof(Rgba8)};
}

std::span<const std::uint8_t> Image::Bytes() const {
  return {reinterpret_cast<const std::uint8_t*>(pixels_.data()), pixels_.size() * sizeof(Rgba8)};
}

Outcome<Image> Image::LoadPng(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Outcome<Image>::Failure("cannot open " + file.string() + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Outcome<Image>::Failure("cannot read " + file.string());
  return LoadPngFromBytes(bytes, file.string());
}

Outcome<Image> Image::LoadPngFromBytes(std::span<const std::uint8_t> bytes, std::string_view sourceName) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    return Outcome<Image>::Failure("cannot decode " + std::string(sourceName) + " as PNG: too large");
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  const int length = static_cast<int>(bytes.size());
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) != 0 &&
      (width > MAX_SIDE || height > MAX_SIDE || std::int64_t{width} * height > MAX_PIXELS)) {
    return Outcome<Image>::Failure("cannot decode " + std::string(sourceName) + " as PNG: " + std::to_string(width) +
                                   " by " + std::to_string(height) + " pixels, more than the limit of " +
                                   std::to_string(MAX_SIDE) + " on a side and " + std::to_string(MAX_PIXELS) +
                                   " in all");
  }
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> decoded(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4), &stbi_image_free);
  if (!decoded) {
    return Outcome<Image>::Failure("cannot decode " + std::string(sourceName) + " as PNG: " + stbi_failure_reason());
  }
  Image image(width, height);
  std::memcpy(image.Bytes().data(), decoded.get(), image.Bytes().size());
  return image;
}

Outcome<std::vector<std::uint8_t>> Image::EncodePng() const {
  using Result = Outcome<std::vector<std::uint8_t>>;
  if (Empty()) return Result::Failure("cannot encode an empty image as PNG");
  int length = 0;
  std::unique_ptr<unsigned char, decltype(&free)> encoded(
      stbi_write_png_to_mem(Bytes().data(), width_ * 4, width_, height_, 4, &length), &free);
  if (!encoded)
    return Result::Failure("cannot encode a " + std::to_string(width_) + "x" + std::to_string(height_) +
                           " image as PNG");
  return std::vector<std::uint8_t>(encoded.get(), encoded.get() + length);
}

Outcome<void> Image::SavePng(const std::filesystem::path& file) const {
  auto encoded = EncodePng();
  if (!encoded) return Outcome<void>::Failure("cannot save " + file.string() + ": " + encoded.error());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return Outcome<void>::Failure("cannot save " + file.string() + ": " + std::strerror(errno));
  out.write(reinterpret_cast<const char*>(encoded->data()), static_cast<std::streamsize>(encoded->size()));
  out.close();
  if (!out) return Outcome<void>::Failure("cannot save " + file.string() + ": write failed");
  return {};
}

}  // namespace engine
