#pragma once

#include <cmath>
#include <ostream>

namespace engine {

// A point or a scale in scene space. Plain value type; no thread rules.
struct Vector3 {
  float x = 0;
  float y = 0;
  float z = 0;

  constexpr Vector3() = default;
  constexpr Vector3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

  static constexpr Vector3 Zero() { return {0, 0, 0}; }
  static constexpr Vector3 One() { return {1, 1, 1}; }

  constexpr Vector3 operator+(const Vector3& other) const { return {x + other.x, y + other.y, z + other.z}; }
  constexpr Vector3 operator-(const Vector3& other) const { return {x - other.x, y - other.y, z - other.z}; }
  constexpr Vector3 operator*(float factor) const { return {x * factor, y * factor, z * factor}; }
  constexpr Vector3& operator+=(const Vector3& other) { return *this = *this + other; }
  constexpr Vector3& operator-=(const Vector3& other) { return *this = *this - other; }

  // Component-wise product, how a parent's scale applies to a child's offset.
  constexpr Vector3 Scaled(const Vector3& factors) const { return {x * factors.x, y * factors.y, z * factors.z}; }
  // Component-wise quotient; a zero factor gives zero rather than infinity, so
  // a collapsed parent does not poison its children's positions.
  Vector3 DividedBy(const Vector3& factors) const {
    auto divide = [](float value, float factor) { return factor == 0 ? 0.0f : value / factor; };
    return {divide(x, factors.x), divide(y, factors.y), divide(z, factors.z)};
  }

  friend constexpr bool operator==(const Vector3&, const Vector3&) = default;

  friend std::ostream& operator<<(std::ostream& out, const Vector3& value) {
    return out << '(' << value.x << ", " << value.y << ", " << value.z << ')';
  }
};

// Whether two vectors agree within `tolerance` on every axis.
inline bool NearlyEqual(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

}  // namespace engine
