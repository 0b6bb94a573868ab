#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/raster/outcome.h"

namespace engine {

// One pixel: red, green, blue, alpha, a byte each. Straight (not premultiplied)
// alpha unless the owner of the pixels says otherwise.
struct Rgba8 {
  std::uint8_t r, g, b, a;

  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};
static_assert(sizeof(Rgba8) == 4, "an Rgba8 is exactly four bytes, so an image's pixels are its bytes");

// An RGBA8 picture: rows from the top, each row `Width()` pixels with no
// padding, so `Bytes()` is width * height * 4 bytes in the order PNG files and
// SDL textures expect. An image owns its pixels; copies are deep.
class Image {
 public:
  // An empty image, 0 by 0.
  Image() = default;
  // Negative sizes are taken as 0.
  Image(int width, int height, Rgba8 fill = {0, 0, 0, 0});

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // Pixel access; (x, y) must lie inside the image (checked by assertions only).
  Rgba8 At(int x, int y) const;
  void Set(int x, int y, Rgba8 colour);

  // Row y, `Width()` pixels.
  std::span<Rgba8> Row(int y);
  std::span<const Rgba8> Row(int y) const;
  std::span<Rgba8> Pixels() { return pixels_; }
  std::span<const Rgba8> Pixels() const { return pixels_; }

  std::span<std::uint8_t> Bytes();
  std::span<const std::uint8_t> Bytes() const;

  // The largest picture a PNG may decode to, as large as the textures a
  // phone's GPU takes: a few hundred bytes of PNG can declare gigabytes of
  // pixels, so the size is checked before any pixel is made.
  static constexpr int MAX_SIDE = 8192;
  static constexpr std::int64_t MAX_PIXELS = std::int64_t{4096} * 4096;  // 64 MiB of RGBA

  // Decodes a PNG (any bit depth or colour type PNG allows; the result is
  // always RGBA8). A failure names the file, or `sourceName` for bytes, and
  // the decoder's reason, or the limit a picture larger than MAX_SIDE on a
  // side or than MAX_PIXELS in all passes.
  static Outcome<Image> LoadPng(const std::filesystem::path& file);
  static Outcome<Image> LoadPngFromBytes(std::span<const std::uint8_t> bytes,
                                         std::string_view sourceName = "PNG bytes");

  // Encodes the image as an RGBA PNG file, replacing what is there.
  Outcome<void> SavePng(const std::filesystem::path& file) const;
  // The same PNG as bytes in memory.
  Outcome<std::vector<std::uint8_t>> EncodePng() const;

  friend bool operator==(const Image&, const Image&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgba8> pixels_;
};

}  // namespace engine
