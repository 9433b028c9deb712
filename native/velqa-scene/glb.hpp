// GLB (binary glTF 2.0) models of the scene: triangles placed in model space by the node
// hierarchy, each primitive with a copy of its material, and every image decoded to RGBA8.
// Buffers come from the GLB binary chunk or base64 data URIs only: nothing is read from
// disk, whatever the document names.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velqa-image/image_codecs.hpp"

namespace velqa::scene {

struct GlbImage {
  std::vector<uint8_t> pixels;  // RGBA8
  uint32_t width = 0, height = 0;
};

// The material part of a primitive (its first twelve fields).
struct GlbMaterial {
  std::optional<uint32_t> base_color_texture;  // image indices
  std::optional<uint32_t> metallic_roughness_texture;
  std::optional<uint32_t> normal_texture;
  std::optional<std::string> name;
  std::array<float, 4> base_color_factor{1, 1, 1, 1};
  std::array<float, 3> emissive_factor{0, 0, 0};
  float metallic_factor = 1;
  float roughness_factor = 1;
  float normal_scale = 1;
  float alpha_cutoff = 0.5f;
  bool double_sided = false;
  uint8_t alpha_mode = 0;  // 0 opaque, 1 mask, 2 blend
};

struct GlbPrimitive : GlbMaterial {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 2>> texcoords;
  std::vector<uint32_t> indices;
};

struct GlbModel {
  std::vector<GlbPrimitive> primitives;
  std::vector<GlbImage> images;
};

struct GlbError {
  enum class Kind : uint8_t { FileRead, Gltf, ExternalImage, Accessor, ImageDecode };
  Kind kind = Kind::Gltf;
  std::string text;
  // "loi doc file: {}", "loi GLB: {}", "anh ngoai khong ho tro: {}", "loi accessor: {}",
  // "loi giai ma anh: {}".
  std::string display() const;
};

std::expected<GlbModel, GlbError> load_glb_model(std::span<const uint8_t> bytes);

}  // namespace velqa::scene
