// The scene's three append-only tables, addressed by u32 index: materials (group-2 texture
// bind groups), draw items (a `Mat` uniform with its group-1 bind group) and meshes (vertex
// buffers of 48-byte scene vertices). Main thread only; entries are never removed.
//
// Textures are shared: a material keeps the textures it binds alive (`TextureRef`).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/glb.hpp"
#include "velqa-scene/textures.hpp"
#include "velqa-scene/uniforms.hpp"

namespace velqa::scene {

using TextureRef = std::shared_ptr<const SceneTexture>;

// Position, normal, texture coordinate, vertex colour, 4 bytes of padding.
struct SceneVertex {
  std::array<float, 3> position;
  std::array<float, 3> normal;
  std::array<float, 2> uv;
  std::array<float, 3> color{1, 1, 1};
  float pad = 0;
};
static_assert(sizeof(SceneVertex) == 48);

// Cache key of a material: a caller's number (kind 0), or a model primitive's base,
// metallic-roughness and normal image indices (kind 1).
struct MaterialKey {
  uint8_t kind = 0;
  std::array<std::optional<uint32_t>, 3> numbers;
  static MaterialKey single(uint32_t n) { return {0, {n, std::nullopt, std::nullopt}}; }
  bool operator==(const MaterialKey&) const = default;
};

struct MaterialKeyHash {
  size_t operator()(const MaterialKey& k) const;
};

struct SceneMaterial {
  gpu::BindGroup group;
  TextureRef base, metallic_roughness, normal;  // what the group binds, kept alive with it
};

struct SceneDrawItem {
  gpu::Buffer buffer;
  gpu::BindGroup group;
  Mat mat;  // last value written
};

struct SceneMesh {
  gpu::Buffer buffer;
  uint64_t size = 0;
  uint32_t vertex_count = 0;
};

// Group layouts of the scene shader that the tables bind: `scene3d_g1` (the `Mat` buffer)
// and `scene3d_g2` (base, metallic-roughness, sampler, normal, legacy and classic atlases).
gpu::BindGroupLayoutDesc scene_draw_item_layout_desc();
gpu::BindGroupLayoutDesc scene_material_layout_desc();

struct SceneTables {
  gpu::Device* device = nullptr;
  const gpu::BindGroupLayout* g1 = nullptr;
  const gpu::BindGroupLayout* g2 = nullptr;
  const gpu::Sampler* sampler = nullptr;  // scene3d_samp
  TextureRef default_view;                // the 1 x 1 white texture
  std::array<TextureRef, 2> atlases;      // "legacy", "classic"; set before the first material

  std::vector<SceneMaterial> materials;
  std::unordered_map<MaterialKey, uint32_t, MaterialKeyHash> material_cache;
  std::vector<SceneDrawItem> draw_items;
  std::vector<SceneMesh> meshes;
};

// Looks the key up first; creates "scene3d_g2" only on a miss.
std::expected<uint32_t, gpu::Error> material_texture_set(SceneTables& t, const MaterialKey& key, TextureRef base,
                                                         TextureRef metallic_roughness, TextureRef normal);
// Material `index` binds `base` from now on (the default view when null), through the scene
// sampler; its other views stay. The texture it bound before is released with it.
std::expected<void, gpu::Error> replace_material_base(SceneTables& t, uint32_t index, TextureRef base);
// Always a new "scene3d_g2_set"; missing views take the default.
std::expected<uint32_t, gpu::Error> create_texture_set(SceneTables& t, TextureRef base, TextureRef metallic_roughness,
                                                       TextureRef normal);
// sRGB, flipped, full mip chain; default metallic-roughness and normal. Bound through
// `sampler` when given, else the scene sampler; the sampler must outlive the material.
std::expected<uint32_t, gpu::Error> texture_set_from_image(SceneTables& t, uint32_t width, uint32_t height,
                                                           std::span<const uint8_t> pixels,
                                                           const gpu::Sampler* sampler = nullptr);

// Per image of a model: an sRGB texture when some primitive uses it as base colour, a
// linear one when used as metallic-roughness or normal map, else the default. Not flipped.
struct GlbImageViews {
  std::vector<TextureRef> srgb;
  std::vector<TextureRef> linear;
};
GlbImageViews glb_image_views(SceneTables& t, const GlbModel& model);
std::expected<uint32_t, gpu::Error> texture_set_for_glb_material(SceneTables& t, const GlbMaterial& m,
                                                                 const GlbImageViews& views);

// Buffer "scene3d_cine_mat" with the 128 bytes written, bind group "scene3d_g1".
std::expected<uint32_t, gpu::Error> add_scene_draw_item(SceneTables& t, const Mat& mat);
// Rewrites a draw item's buffer only when the bytes differ; true when it wrote.
bool update_scene_draw_item(SceneTables& t, uint32_t index, const Mat& mat);
// max(48 n, 4) bytes, the vertices written when there are any.
uint32_t upload_scene_mesh(SceneTables& t, const std::string& label, std::span<const SceneVertex> vertices);
// Materials of a set's debris: the interior, and each face by (side letter, kind letter);
// a later duplicate face replaces the earlier one.
struct DebrisMaterials {
  uint32_t interior = 0;
  std::map<std::pair<char, char>, uint32_t> faces;
};
std::expected<DebrisMaterials, gpu::Error> build_debris_materials(SceneTables& t, const DebrisImages& images);

// What the result cinematic's texture groups are made with; the textures live as long as it.
struct CineTextureContext {
  gpu::Device* device = nullptr;
  const gpu::BindGroupLayout* layout = nullptr;  // 0 texture (sampled with 1), 1 sampler
  const gpu::Sampler* sampler = nullptr;
  std::vector<TextureRef> textures;
};
// Bind group "cine_fx_tex" over a flipped upload of the pixels.
std::expected<gpu::BindGroup, gpu::Error> make_cine_texture_group(CineTextureContext& c,
                                                                  std::span<const uint8_t> pixels, uint32_t width,
                                                                  uint32_t height, bool srgb);

// Three vertices per whole triangle of the index list; one or two left-over indices are dropped.
void expand_primitive_vertices(const GlbPrimitive& p, std::vector<SceneVertex>& out);

}  // namespace velqa::scene
