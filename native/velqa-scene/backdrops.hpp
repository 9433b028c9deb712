// Surroundings of the board: the painted backdrop images behind it (one required, with a
// fallback file, and two optional theme images) and the set-up trays beside it where pieces
// lie while a position is set up. Two tray pairs are built and uploaded; the frame render
// picks one.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "velqa-image/image_codecs.hpp"
#include "velqa-scene/meshes.hpp"
#include "velqa-scene/tables.hpp"

namespace velqa::scene {

inline constexpr const char* kApprovedBackdrop = "approved/tarsu-scene-wide.webp";
inline constexpr const char* kFallbackBackdrop = "approved/mountain-backdrop.png";
inline constexpr const char* kThemeWideBackdrop = "theme/liquid-light/scene-wide.webp";
inline constexpr const char* kThemeTallBackdrop = "theme/liquid-light/scene-tall.webp";
inline constexpr uint32_t kApprovedBackdropKey = 6000;
inline constexpr uint32_t kThemeWideBackdropKey = 6001;
inline constexpr uint32_t kThemeTallBackdropKey = 6002;

// The error's display text.
using BackdropImageError = std::string;

// Decoded in the format its extension names (".webp", ".png"); others are unsupported.
std::expected<image::RgbaImage, BackdropImageError> open_backdrop_image(const std::filesystem::path& path);
// The first error is dropped: only the fallback file's error can reach the user.
std::expected<image::RgbaImage, BackdropImageError> open_fallback_backdrop(const std::filesystem::path& assets,
                                                                    BackdropImageError first);
// The approved backdrop with its fallback, or the message that ends the scene build.
std::expected<image::RgbaImage, std::string> open_approved_backdrop(const std::filesystem::path& assets);
// "approved backdrop: {}".
std::string backdrop_error(const BackdropImageError& error);

// One tray pair's placement; only bit 0 of `layout` is read, `offset` only when it is set.
struct TraySpec {
  uint32_t layout = 0;
  float offset = 0;
};

inline constexpr TraySpec kTrayA{0, 0.0f};
inline constexpr TraySpec kTrayB{1, 0.322f};

// Backdrop materials: an sRGB, unflipped texture of the image's size, kept in the build's
// texture list, and a material under its key with the default metallic-roughness and normal.
std::expected<uint32_t, gpu::Error> backdrop_material(SceneTables& tables, std::vector<TextureRef>& textures,
                                                      const image::RgbaImage& image, uint32_t key);
inline std::expected<uint32_t, gpu::Error> theme_backdrop_wide(SceneTables& t, std::vector<TextureRef>& textures,
                                                               const image::RgbaImage& image) {
  return backdrop_material(t, textures, image, kThemeWideBackdropKey);
}
inline std::expected<uint32_t, gpu::Error> theme_backdrop_tall(SceneTables& t, std::vector<TextureRef>& textures,
                                                               const image::RgbaImage& image) {
  return backdrop_material(t, textures, image, kThemeTallBackdropKey);
}

// A backdrop picture behind its material. Only the picture being drawn holds a texture: it is
// opened and uploaded when it is first drawn, and dropped when another one is drawn instead
// (a theme switch, a window turned to portrait), so one full-screen picture is resident.
struct BackdropPicture {
  uint32_t material = 0;
  std::function<std::expected<image::RgbaImage, std::string>()> open;
  bool resident = false;
};

// `key`'s material over the default view, with its picture in `pictures`.
std::expected<uint32_t, gpu::Error> lazy_backdrop_material(
    SceneTables& tables, std::vector<BackdropPicture>& pictures, uint32_t key,
    std::function<std::expected<image::RgbaImage, std::string>()> open);
// Makes `material`'s picture the resident one, the others' textures released. A picture that
// no longer opens leaves its material on the default view; the message says why.
std::expected<void, std::string> show_backdrop(SceneTables& tables, std::vector<BackdropPicture>& pictures,
                                               uint32_t material);

// Ten boxes: the tray at -X, then the one at +X; 360 vertices.
SceneVertexList build_tray_mesh(const TraySpec& spec);
// Both pairs uploaded as "setup_trays", A's index first.
std::array<uint32_t, 2> build_setup_trays(const std::array<TraySpec, 2>& specs, gpu::Device& device,
                                          std::vector<SceneMesh>& meshes);

}  // namespace velqa::scene
