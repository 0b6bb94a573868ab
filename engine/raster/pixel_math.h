#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/raster/image.h"

// The byte arithmetic the rasterizer shares between its span and triangle
// paths, so that both give the same pixels.
namespace engine::pixel_math {

// x / 255 rounded to the nearest integer, exact for 0 <= x <= 65535 + 128.
inline std::uint32_t DivideBy255(std::uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

inline Rgba8 Multiply(Rgba8 texel, Rgba8 colour) {
  return {static_cast<std::uint8_t>(DivideBy255(std::uint32_t{texel.r} * colour.r)),
          static_cast<std::uint8_t>(DivideBy255(std::uint32_t{texel.g} * colour.g)),
          static_cast<std::uint8_t>(DivideBy255(std::uint32_t{texel.b} * colour.b)),
          static_cast<std::uint8_t>(DivideBy255(std::uint32_t{texel.a} * colour.a))};
}

// "Over" with a straight-alpha source onto a straight-alpha destination.
inline void BlendStraight(Rgba8& destination, Rgba8 source) {
  const std::uint32_t a = source.a;
  if (a == 0) return;
  if (a == 255) {
    destination = source;
    return;
  }
  const std::uint32_t inverse = 255 - a;
  if (destination.a == 255) {
    destination.r = static_cast<std::uint8_t>(DivideBy255(source.r * a + destination.r * inverse));
    destination.g = static_cast<std::uint8_t>(DivideBy255(source.g * a + destination.g * inverse));
    destination.b = static_cast<std::uint8_t>(DivideBy255(source.b * a + destination.b * inverse));
    return;
  }
  // The whole rule in units of 1/255^2: the result's alpha times 255 is
  // a * 255 + dst.a * (255 - a), and each colour is weighted by its alpha.
  const std::uint32_t weight = destination.a * inverse;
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
  const std::uint32_t a = source.a;
  const std::uint32_t inverse = 255 - a;
  if (destination.a == 255) {
    destination.r =
        static_cast<std::uint8_t>(std::min<std::uint32_t>(255, source.r + DivideBy255(destination.r * inverse)));
    destination.g =
        static_cast<std::uint8_t>(std::min<std::uint32_t>(255, source.g + DivideBy255(destination.g * inverse)));
    destination.b =
        static_cast<std::uint8_t>(std::min<std::uint32_t>(255, source.b + DivideBy255(destination.b * inverse)));
    return;
  }
  const std::uint32_t weight = destination.a * inverse;
  const std::uint32_t total = a * 255 + weight;
  if (total == 0) {
    // Nothing covers the pixel; a premultiplied source with no alpha may
    // still add light, which a straight-alpha frame cannot hold.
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
