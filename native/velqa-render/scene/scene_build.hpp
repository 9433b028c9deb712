// Building the 3D board scene's GPU objects. So far: the procedural cloth images and the
// probe of an optional piece-face set; `scene3d_build` itself comes on top of these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "velqa-render/scene/image_codecs.hpp"

namespace velqa::render {

// size x size RGBA8, the same on every call: variant 0 green and veined, 1 grey.
RgbaImage procedural_cloth_texture(uint32_t size, uint32_t variant);

// True when zi3z-<set>-interior.webp and the fourteen zi3z-<set>-face-<side><kind>.webp
// exist as regular files; stops at the first missing one.
bool probe_face_set(const std::filesystem::path& assets, std::string_view set);

}  // namespace velqa::render
