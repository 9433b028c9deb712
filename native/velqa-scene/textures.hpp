// Scene textures from RGBA8 pixels (whole mip chain built on the CPU, uploaded in chunks of
// at most 256 rows), the debris images of an asset set, and the textured quads of the
// result cinematic.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-image/image_codecs.hpp"

namespace velqa::scene {

// ⌊log₂ max(w, h)⌋ + 1.
uint32_t mip_level_count(uint32_t width, uint32_t height);
// 4 · width rounded up to a multiple of 256 bytes.
uint32_t upload_row_pitch(uint32_t width);
// The next level: integer halves, each texel the truncated mean of the texels of its 2 × 2
// block that lie inside the image, on the stored byte values.
image::RgbaImage next_mip_level(const image::RgbaImage& level);

struct SceneTexture {
  gpu::Texture texture;
  gpu::TextureView view;
};

constexpr uint32_t kUploadChunkRows = 256;

// Texture "scene3d_tex", Rgba8UnormSrgb or Rgba8Unorm, every mip level; `flip` puts the last
// row of the input first. Pixels shorter than width × height × 4 are padded with zeros.
SceneTexture upload_scene_texture(gpu::Device& device, uint32_t width, uint32_t height, std::span<const uint8_t> pixels,
                                  bool srgb, bool flip);

// Images built into the program for the result cinematic, by exact file name.
std::expected<image::RgbaImage, std::string> baked_texture(std::string_view name);

struct DebrisFace {
  char side = 'b';  // "b" or "r"
  char kind = 'k';  // one of "kaehrcp"
  image::RgbaImage image;
};

struct DebrisImages {
  image::RgbaImage interior;
  std::vector<DebrisFace> faces;  // b then r, kinds in the order k a e h r c p
};

// "zi3z-{set}-interior.webp" and the fourteen "zi3z-{set}-face-{side}{kind}.webp" of the
// assets directory; the first that cannot be read or decoded ends it with its error.
std::expected<DebrisImages, std::string> load_debris_images(const std::string& assets_dir, std::string_view set);

// Vertex of the result cinematic: position, texture coordinate, colour.
struct CineVertex {
  std::array<float, 3> pos;
  std::array<float, 2> uv;
  std::array<float, 4> color;
};
static_assert(sizeof(CineVertex) == 36);

// Triangles (c0, c2, c1) and (c2, c3, c1), all six vertices in one colour.
void push_textured_quad(std::vector<CineVertex>& out, const std::array<std::array<double, 3>, 4>& corners,
                        const std::array<std::array<float, 2>, 4>& uvs, const std::array<float, 4>& color);

}  // namespace velqa::scene
