// PNG files built into the program for the result cinematic (made by tools/asset-gen-models
// at build time and linked in whole).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velqa::scene {

struct BakedImageInfo {
  std::string_view name;
  uint32_t width, height;
};

// The eleven names with their sizes in pixels.
std::span<const BakedImageInfo> baked_image_table();

// The PNG bytes of a baked image, by exact file name.
std::optional<std::span<const uint8_t>> baked_image_bytes(std::string_view name);

}  // namespace velqa::scene
