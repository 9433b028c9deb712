// Arithmetic on the scene's 3-vectors (std::array<float, 3>), shared by the camera and the
// mesh builders.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace velqa::scene {

inline std::array<float, 3> sub(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline std::array<float, 3> add(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline std::array<float, 3> scale(const std::array<float, 3>& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline float dot(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline std::array<float, 3> cross(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float length(const std::array<float, 3>& a) { return std::sqrt(dot(a, a)); }
// A zero vector stays (near) zero instead of dividing by zero.
inline std::array<float, 3> normalize(const std::array<float, 3>& a) {
  return scale(a, 1.0f / std::max(length(a), 1e-12f));
}

}  // namespace velqa::scene
