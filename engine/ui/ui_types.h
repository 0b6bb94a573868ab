#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>

#include "engine/raster/image.h"
#include "engine/runtime/math.h"

namespace engine {

// A point, a size or a texture coordinate in the toolkit's local units.
struct Vector2 {
  float x = 0;
  float y = 0;

  constexpr Vector2() = default;
  constexpr Vector2(float xValue, float yValue) : x(xValue), y(yValue) {}

  constexpr Vector2 operator+(const Vector2& other) const { return {x + other.x, y + other.y}; }
  constexpr Vector2 operator-(const Vector2& other) const { return {x - other.x, y - other.y}; }
  constexpr Vector2 operator*(float factor) const { return {x * factor, y * factor}; }
  constexpr Vector2& operator+=(const Vector2& other) { return *this = *this + other; }
  constexpr Vector2& operator-=(const Vector2& other) { return *this = *this - other; }
  float Length() const { return std::sqrt(x * x + y * y); }

  friend constexpr bool operator==(const Vector2&, const Vector2&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Vector2& value) {
    return out << '(' << value.x << ", " << value.y << ')';
  }
};

// An axis-aligned rectangle by its edges, y up: pixel rectangles of sprites
// and UV rectangles (where v = 0 is the texture's bottom row).
struct Rect {
  float xMin = 0;
  float yMin = 0;
  float xMax = 0;
  float yMax = 0;

  float Width() const { return xMax - xMin; }
  float Height() const { return yMax - yMin; }
  bool Contains(Vector2 point) const {
    return point.x >= xMin && point.x <= xMax && point.y >= yMin && point.y <= yMax;
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rect& value) {
    return out << '(' << value.xMin << ", " << value.yMin << " .. " << value.xMax << ", " << value.yMax << ')';
  }
};

// A widget colour, each channel 0..1, straight alpha.
struct Colour {
  float r = 1;
  float g = 1;
  float b = 1;
  float a = 1;

  static constexpr Colour White() { return {1, 1, 1, 1}; }
  static constexpr Colour FromBytes(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    return {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
  }
  friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

// How the engine renders colour. With `linearColourSpace` on, widgets hand
// their vertex colours to the renderer in linear light (alpha untouched).
struct ColourSpaceSettings {
  static inline bool linearColourSpace = false;
};

// Rounds each channel, clamped to 0..1, to the nearest byte.
inline Rgba8 ToRgba8(const Colour& colour) {
  auto byte = [](float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
  };
  return {byte(colour.r), byte(colour.g), byte(colour.b), byte(colour.a)};
}

// The toolkit's premultiply rule: r, g and b times alpha, alpha kept.
inline Colour Premultiplied(Colour colour) {
  return {colour.r * colour.a, colour.g * colour.a, colour.b * colour.a, colour.a};
}

// A gamma-encoded channel (0..1) in linear light, by the sRGB curve.
inline float GammaToLinear(float value) {
  return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

}  // namespace engine
