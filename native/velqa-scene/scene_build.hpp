// Building the 3D board scene's GPU objects, once per window: shader, layouts, uniform
// buffer, samplers, shadow map, room environment, depth and multisample targets, the four
// scene pipelines, the built-in textures and models, the materials and the furniture's
// meshes and draw items, and the effect passes.
//
// The result is held behind a unique_ptr: the tables point at its layouts and sampler, and
// bind groups at its views, so its address must not change.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/backdrops.hpp"
#include "velqa-scene/effects.hpp"
#include "velqa-scene/glb.hpp"
#include "velqa-scene/glow.hpp"
#include "velqa-image/image_codecs.hpp"
#include "velqa-scene/shard_meshes.hpp"
#include "velqa-scene/tables.hpp"
#include "velqa-scene/uniforms.hpp"
#include "velqa-world/shards.hpp"

namespace velqa::scene {

// ---- fixed sizes and placements -------------------------------------------------------

inline constexpr uint32_t kShadowMapSize = 2048;
inline constexpr uint32_t kRoomEnvWidth = 768;
inline constexpr uint32_t kRoomEnvHeight = 1024;
inline constexpr size_t kRoomEnvBytes = size_t(kRoomEnvWidth) * kRoomEnvHeight * 8;  // RGBA half floats
inline constexpr uint32_t kAtlasSize = 1024;

inline constexpr const char* kModelDir = "approved/mobile1024";
inline constexpr const char* kDarkStoneTexture = "approved/dark-stone-texture.webp";
inline constexpr std::array<const char*, 2> kAtlasNames{"legacy", "classic"};

// Width, height, depth of a fitting box.
using FitBox = std::array<float, 3>;
inline constexpr FitBox kBuiltinBoardBox{0.644f, 0.062f, 0.71f};
inline constexpr FitBox kPieceBox{0.048f, 0.017f, 0.048f};
inline constexpr FitBox kClassicBoardBox{0.6f, 0.062f, 0.684f};
inline constexpr FitBox kWoodBoardBox{0.644f, 0.062f, 0.71f};
inline constexpr float kBoardYOffset = -0.031f;
inline constexpr float kPieceRaise = 0.0085f;

// The optional board sets that share one loading rule, in the order they are tried.
struct BoardSetRow {
  const char* name;
  FitBox box;
  float y_offset;
};
inline constexpr std::array<BoardSetRow, 3> kBoardSetRows{{
    {"cream", {0.54f, 0.062f, 0.6f}, -0.031f},
    {"moss", {0.54f, 0.062f, 0.6f}, -0.031f},
    {"imperial", {0.644f, 0.062f, 0.71f}, -0.031f},
}};

// Per-instance draw-item counts, in slot order after the furniture's items.
inline constexpr uint32_t kPieceSlots = 32;  // three consecutive slots each: tpl, sel, rim
inline constexpr uint32_t kDotSlots = 64;
inline constexpr uint32_t kShardSlots = 220;  // for sides, and again for tops
inline constexpr uint32_t kDustSlots = 90;

inline constexpr uint32_t kStoneTopKey = 99001;
inline constexpr uint32_t kRiverKey = 4000;

// ---- the built-in models --------------------------------------------------------------

// Whole file to `load_glb_model`; a read failure "{path}: {system error}", a model error
// its display text.
std::expected<GlbModel, std::string> load_glb_file(const std::filesystem::path& path);
// Scales each axis so the model's bounds fill the box exactly, centred on the origin.
void fit_model_to_box(GlbModel& model, const FitBox& box);
// `load_glb_file` of dir / file, then fitted; error "{file}: {error}".
std::expected<GlbModel, std::string> load_fitted_glb(const std::filesystem::path& dir, std::string_view file,
                                                     const FitBox& box);

// ---- pieces of the build that others reuse --------------------------------------------

// 48-byte scene vertex: position 0, normal 12, texture coordinate 24, colour 32.
gpu::VertexBufferLayout scene_vertex_layout();
// Depth32Float, writes on, compare less.
gpu::DepthStencilState scene_depth_state();
// Orthographic light view of the board (half extent 0.7, near 0.05, far 3).
Mat4 shadow_view_projection();

struct SceneTarget {
  gpu::Texture texture;
  gpu::TextureView view;
};
// "scene3d_depth": width x height, `samples` samples, Depth32Float, render attachment.
SceneTarget create_scene_depth_target(gpu::Device& device, uint32_t width, uint32_t height, uint32_t samples);
// "scene_coverage_msaa": the same in the surface colour format.
SceneTarget create_scene_coverage_target(gpu::Device& device, gpu::TextureFormat format, uint32_t width,
                                         uint32_t height, uint32_t samples);

struct ScenePipelineContext {
  gpu::Device* device = nullptr;
  gpu::TextureFormat surface_format = gpu::TextureFormat::Rgba8UnormSrgb;
  const std::string* source = nullptr;  // scene_glsl_source for the surface
  gpu::VertexBufferLayout vertex_layout;
  std::optional<gpu::DepthStencilState> depth;       // must be present
  std::vector<const gpu::BindGroupLayout*> layouts;  // scene3d_pl
  uint32_t samples = 1;
  std::string label = "scene3d_pipe";
};
// Opaque without a blend state; with one, blended and without depth writes.
std::expected<gpu::Pipeline, std::string> create_scene_pipeline(const ScenePipelineContext& c,
                                                                std::optional<gpu::BlendState> blend);

// size x size RGBA8, the same on every call: variant 0 green and veined, 1 grey.
image::RgbaImage procedural_cloth_texture(uint32_t size, uint32_t variant);

// True when zi3z-<set>-interior.webp and the fourteen zi3z-<set>-face-<side><kind>.webp
// exist as regular files; stops at the first missing one.
bool probe_face_set(const std::filesystem::path& assets, std::string_view set);

// Rebuilds the stone top's base colour and metallic-roughness from the dark stone image;
// `metallic_roughness` may be empty. Error "stone top MR {}x{} must match its albedo {}x{}".
struct StoneTopImages {
  image::RgbaImage base;
  image::RgbaImage metallic_roughness;
};
std::expected<StoneTopImages, std::string> blend_dark_stone_top(const image::RgbaImage& albedo,
                                                                const image::RgbaImage& metallic_roughness,
                                                                const image::RgbaImage& stone, float metallic,
                                                                float roughness);

// The room environment built into the program (kRoomEnvBytes of little-endian RGBA half
// floats, rows top first).
std::span<const uint8_t> room_environment_bytes();

// ---- the build ------------------------------------------------------------------------

struct Scene3dBuildInput {
  gpu::Device* device = nullptr;
  gpu::TextureFormat surface_format = gpu::TextureFormat::Rgba8UnormSrgb;
  uint32_t width = 1, height = 1;  // render size, already scaled
  std::filesystem::path assets_dir;
  std::span<const velqa::world::ShardSpec> shard_specs;
  uint32_t samples = 1;  // the process's scene sample count (4 or 1)
};

struct SetAvailability {
  bool wood = false;
  bool classic = false;
  bool cream = false;
  bool moss = false;
  bool imperial = false;
  bool boxwood = false;
};

// Mesh indices of the furniture.
struct SceneFurnitureMeshes {
  uint32_t ground = 0;
  uint32_t slab = 0;
  std::array<uint32_t, 2> setup_trays{};  // layout 0, layout 1
  uint32_t grid = 0;
  uint32_t river = 0;
  uint32_t template_mesh = 0;  // "template"
  uint32_t jade_son = 0;
  uint32_t jade_rims = 0;
  uint32_t marker = 0;
  uint32_t dot = 0;
  std::vector<uint32_t> shard_side;  // per shard spec
  std::vector<uint32_t> shard_top;
  uint32_t dust = 0;
  std::vector<uint32_t> board;  // per primitive of the built-in board
};

// Draw-item slots of the furniture and the first slot of each per-instance range.
struct SceneDrawSlots {
  uint32_t backdrop = 0;        // "approved-backdrop"
  uint32_t ground = 0;          // "mt_ground"
  uint32_t slab = 0;            // "mt_slab"
  uint32_t setup_tray = 0;      // "setup_tray_wood"
  uint32_t grid = 0;            // "mt_grid"
  uint32_t river = 0;           // "mt_river"
  std::vector<uint32_t> board;  // "mt_board_{i}"
  uint32_t pieces = 0;          // mt_tpl_0; piece i uses pieces + 3i, +1 selection, +2 rim
  uint32_t dots = 0;
  uint32_t shard_sides = 0;
  uint32_t shard_tops = 0;
  uint32_t dust = 0;
};

// Material indices the build registered.
struct SceneBuiltMaterials {
  uint32_t defaults = 0;              // material 0: default views only
  std::optional<uint32_t> stone_top;  // key 99001
  uint32_t green = 0;
  uint32_t wood = 0;
  uint32_t grey = 0;
  std::optional<uint32_t> river;       // key 4000; none when no font could draw the inscription
  uint32_t backdrop = 0;               // key 6000
  std::optional<uint32_t> theme_wide;  // key 6001
  std::optional<uint32_t> theme_tall;  // key 6002
  std::vector<uint32_t> board;         // per primitive of the built-in board
  uint32_t piece = 0;                  // the built-in piece model's first primitive
  // (side letter, kind letter) -> material: glyph on wood, and ringed face on green cloth.
  std::map<std::pair<char, char>, uint32_t> wood_faces;
  std::map<std::pair<char, char>, uint32_t> faces;
};

// The built-in board's stone top in both looks: as modelled (the light stone board) and
// rebuilt from the dark stone image (the dark stone board). The board choice swaps them.
struct StoneTopLooks {
  size_t primitive = 0;  // of the built-in board model
  Mat light_mat, dark_mat;
  uint32_t light_material = 0, dark_material = 0;
};

// The GPU half of the scene.
struct Scene3dGpu {
  gpu::Device* device = nullptr;
  gpu::TextureFormat colour_format = gpu::TextureFormat::Rgba8UnormSrgb;
  uint32_t sample_count = 1;
  uint32_t width = 1, height = 1;
  std::string scene_glsl;  // "scene3d_wgsl": the shader text for the surface

  gpu::BindGroupLayout g0, g1, g2, g3;
  gpu::Buffer global;    // "scene3d_global", 448 bytes
  gpu::Sampler sampler;  // "scene3d_samp"
  gpu::Texture shadow_map;
  gpu::TextureView shadow_view;
  gpu::Sampler shadow_cmp;
  gpu::BindGroup bg0;
  gpu::Texture room_env;  // "web_room_pmrem"
  gpu::TextureView room_env_view;
  gpu::Sampler room_env_sampler;
  gpu::BindGroup bg_shadow;  // group 3: shadow map and room environment
  SceneTarget depth;         // "scene3d_depth"
  SceneTarget coverage;      // "scene_coverage_msaa"
  Mat4 shadow_vp = kIdentity;
  uint32_t shadow_map_size = kShadowMapSize;

  gpu::Pipeline pipe_backdrop;  // "screen_backdrop"
  gpu::Pipeline pipe_opaque;    // "scene3d_pipe"
  gpu::Pipeline pipe_blended;
  gpu::Pipeline pipe_shadow;

  SceneTables tables;
  std::vector<TextureRef> textures;  // textures the tables' materials do not hold alone
  SceneBuiltMaterials materials;
  SceneFurnitureMeshes meshes;
  SceneDrawSlots slots;

  // The built-in models after fitting (images kept: the set loader may share them).
  GlbModel board_model;
  GlbModel piece_model;
  Mat piece_template;                      // the piece model's first primitive, with flag 8
  std::vector<uint8_t> board_blend;        // per board primitive: alpha mode blend
  std::vector<DrawCommand> board_opaque;   // the built-in board's commands
  std::vector<DrawCommand> board_blended;  // those whose alpha mode is blend
  std::optional<StoneTopLooks> stone_top;  // none without the dark stone image or a stone top

  SetAvailability available;
  std::vector<BackdropPicture> backdrop_pictures;  // the approved and theme pictures, one resident
  bool theme_wide_loaded = false;
  bool theme_tall_loaded = false;
  std::filesystem::path assets_dir;

  BoardVfx vfx;
  EnergyGlow glow;
  uint64_t effects_seed = 0;
};

// Group 3 over the scene's current shadow map and the room environment; the build makes
// "scene3d_bg_shadow", a new shadow map needs a new one.
std::expected<gpu::BindGroup, gpu::Error> scene_lighting_group(const Scene3dGpu& g, const std::string& label);

// Everything above, or the first failing step's message.
std::expected<std::unique_ptr<Scene3dGpu>, std::string> scene3d_build(const Scene3dBuildInput& input);

}  // namespace velqa::scene
