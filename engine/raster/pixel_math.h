#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/raster/image.h"

// The byte arithmetic the rasterizer shares between its span and triangle
// paths, so that both give the same pixels. Every division by 255 rounds to
// the nearest integer.
namespace engine::pixel_math {

// x / 255 rounded to the nearest integer, exact for 0 <= x <= 65025.
inline std::uint32_t DivideBy255(std::uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// A pixel as one 32-bit word, red in the low byte as in memory on the
// little-endian machines the engine runs on. Two channels at a time sit in the
// 16-bit halves of (word & 0x00FF00FF): a product of two bytes fits a half, so
// one multiply works on both.
static_assert(std::endian::native == std::endian::little, "the pixel words assume a little-endian machine");

inline std::uint32_t ToWord(Rgba8 pixel) {
  std::uint32_t word;
  std::memcpy(&word, &pixel, sizeof word);
  return word;
}

inline Rgba8 FromWord(std::uint32_t word) {
  Rgba8 pixel;
  std::memcpy(&pixel, &word, sizeof pixel);
  return pixel;
}

constexpr std::uint32_t kEvenChannels = 0x00FF00FF;

// DivideBy255 on both halves of a word of two channel products.
inline std::uint32_t DividePairBy255(std::uint32_t pair) {
  pair += 0x00800080;
  return ((pair + ((pair >> 8) & kEvenChannels)) >> 8) & kEvenChannels;
}

// The four channels of a pixel in 16-bit lanes, for products of two bytes
// channel by channel.
using Lanes = std::uint16_t __attribute__((vector_size(8)));
using ByteLanes = std::uint8_t __attribute__((vector_size(4)));

inline Lanes ToLanes(Rgba8 pixel) {
  ByteLanes bytes;
  std::memcpy(&bytes, &pixel, sizeof bytes);
  return __builtin_convertvector(bytes, Lanes);
}

inline Rgba8 Multiply(Rgba8 texel, Rgba8 colour) {
  Lanes product = ToLanes(texel) * ToLanes(colour) + 128;
  product = (product + (product >> 8)) >> 8;
  const ByteLanes bytes = __builtin_convertvector(product, ByteLanes);
  Rgba8 pixel;
  std::memcpy(&pixel, &bytes, sizeof pixel);
  return pixel;
}

// "Over" onto an opaque destination, which stays opaque: with a straight-alpha
// source, src * a + dst * (1 - a); with a premultiplied one, src + dst * (1 - a).
template <bool kPremultiplied>
inline void BlendOverOpaque(Rgba8& destination, Rgba8 source) {
  const std::uint32_t a = source.a;
  if (!kPremultiplied && a == 0) return;
  if (a == 255) {
    destination = source;
    return;
  }
  const std::uint32_t s = ToWord(source);
  const std::uint32_t d = ToWord(destination);
  const std::uint32_t inverse = 255 - a;
  std::uint32_t redBlue;
  std::uint32_t green;
  if constexpr (kPremultiplied) {
    // Each half holds up to 255 + 255, so a sum above 255 (a source with more
    // colour than alpha: added light) is seen and clamped.
    redBlue = (s & kEvenChannels) + DividePairBy255((d & kEvenChannels) * inverse);
    green = ((s >> 8) & 0xFF) + DividePairBy255(((d >> 8) & 0xFF) * inverse);
    if (redBlue & 0x00000100) redBlue = (redBlue & 0xFFFF0000) | 0xFF;
    if (redBlue & 0x01000000) redBlue = (redBlue & 0x0000FFFF) | 0x00FF0000;
    green = std::min<std::uint32_t>(green, 255);
  } else {
    redBlue = DividePairBy255((s & kEvenChannels) * a + (d & kEvenChannels) * inverse);
    green = DividePairBy255(((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * inverse);
  }
  destination = FromWord(redBlue | (green << 8) | 0xFF000000u);
}

inline void BlendStraightOverOpaque(Rgba8& destination, Rgba8 source) {
  BlendOverOpaque<false>(destination, source);
}
inline void BlendPremultipliedOverOpaque(Rgba8& destination, Rgba8 source) {
  BlendOverOpaque<true>(destination, source);
}

// "Over" with a straight-alpha source onto a straight-alpha destination.
inline void BlendStraight(Rgba8& destination, Rgba8 source) {
  const std::uint32_t a = source.a;
  if (destination.a == 255 || a == 0 || a == 255) {
    BlendStraightOverOpaque(destination, source);
    return;
  }
  // The whole rule in units of 1/255^2: the result's alpha times 255 is
  // a * 255 + dst.a * (255 - a), and each colour is weighted by its alpha.
  const std::uint32_t weight = destination.a * (255 - a);
  const std::uint32_t total = a * 255 + weight;
  const auto channel = [&](std::uint32_t s, std::uint32_t d) {
    return static_cast<std::uint8_t>((s * a * 255 + d * weight + total / 2) / total);
  };
  destination.r = channel(source.r, destination.r);
  destination.g = channel(source.g, destination.g);
  destination.b = channel(source.b, destination.b);
  destination.a = static_cast<std::uint8_t>(DivideBy255(total));
}

// "Over" with a premultiplied source onto a straight-alpha destination.
inline void BlendPremultiplied(Rgba8& destination, Rgba8 source) {
  if (destination.a == 255 || source.a == 255) {
    BlendPremultipliedOverOpaque(destination, source);
    return;
  }
  const std::uint32_t weight = destination.a * (255 - std::uint32_t{source.a});
  const std::uint32_t total = std::uint32_t{source.a} * 255 + weight;
  if (total == 0) {
    // Nothing covers the pixel; light added with no alpha has nowhere to go
    // in a straight-alpha frame.
    return;
  }
  const auto channel = [&](std::uint32_t s, std::uint32_t d) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (s * 255 * 255 + d * weight + total / 2) / total));
  };
  destination.r = channel(source.r, destination.r);
  destination.g = channel(source.g, destination.g);
  destination.b = channel(source.b, destination.b);
  destination.a = static_cast<std::uint8_t>(DivideBy255(total));
}

}  // namespace engine::pixel_math
