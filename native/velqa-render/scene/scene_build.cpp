/*
 * Computes cloth images pixel by pixel from fixed formulas, and checks by name that a face set's
 * image files exist, without opening them.
 */
#include "velqa-render/scene/scene_build.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "velqa-render/scene/face_textures.hpp"

namespace velqa::render {

RgbaImage procedural_cloth_texture(uint32_t size, uint32_t variant) {
  RgbaImage img{size, size, std::vector<uint8_t>(size_t(size) * size * 4)};
  uint32_t c = 23819;
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      // Advances once per pixel in row order and wraps modulo 2^32; the fixed seed makes the image
      // repeatable.
      c = c * 1664525u + 1013904223u;
      double g;
      std::array<double, 3> base;
      if (variant == 1) {
        g = 6.0 * std::sin(0.021 * y + 0.07 * x);
        base = {92, 95, 87};
      } else {
        double e = std::sin(0.018 * y);
        // The 15th power below keeps only narrow bright veins: `l` = 1 adds 52, while 0.8 adds
        // about 1.8.
        double l = std::fabs(std::sin(3.0 * e + 0.017 * x + 0.6 * std::sin(0.03 * y + 0.04 * x)));
        g = 10.0 * std::sin(0.017 * y + 0.043 * x) + 52.0 * std::pow(l, 15);
        base = {32, 90, 63};
      }
      // The noise runs from -9 to just under 9 and is added equally to the three channels, so the
      // grain is one of brightness.
      double n = (double(c) / 4294967296.0 - 0.5) * 18.0 + g;
      uint8_t* p = &img.pixels[(size_t(y) * size + x) * 4];
      for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t(std::clamp(std::round(base[size_t(ch)] + n), 0.0, 255.0));
      p[3] = 255;
    }
  }
  return img;
}

bool probe_face_set(const std::filesystem::path& assets, std::string_view set) {
  auto regular = [&](const std::string& name) {
    // With an error code the check returns false instead of throwing, so a path that can't be
    // queried counts as missing.
    std::error_code ec;
    return std::filesystem::is_regular_file(assets / name, ec);
  };
  if (!regular(fmt::format("zi3z-{}-interior.webp", set))) return false;
  for (char side : std::string_view(kFaceSides))
    for (char kind : std::string_view(kFaceKinds))
      if (!regular(fmt::format("zi3z-{}-face-{}{}.webp", set, side, kind))) return false;
  return true;
}

std::expected<std::unique_ptr<Scene3dGpu>, std::string> scene3d_build(const Scene3dBuildInput&) {
  return std::unexpected(std::string("scene build not available"));
}

}  // namespace velqa::render
