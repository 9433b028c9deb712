// The 3D board scene as one object: the GPU half made by `scene3d_build`, the camera state
// the shell, the render surface and the frame share, the size-dependent targets, the
// governed shadow map, the asset sets and the per-frame state of the frame render
// (frame.hpp). Also the operations on the part of the render surface that holds the
// scene: creation, resizing, camera transitions and picking of board squares.
//
// Units: one square is 0.06; y up; picking hits the plane y = 0.001; the centre of file f,
// rank r is ((f - 4) * 0.06, (r - 4.5) * 0.06). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/asset_sets.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-scene/markers.hpp"
#include "velqa-scene/scene_build.hpp"
#include "velqa-scene/scenic_backdrop.hpp"
#include "velqa-scene/shard_meshes.hpp"
#include "velqa-world/shards.hpp"

namespace velqa::scene {

// Ids seen on the board, each with the flag it had when it first appeared.
struct StickyBodyFlags {
  std::unordered_map<uint32_t, uint8_t> flags;
  float time = 0;
};
// A clock earlier than the stored one empties the map; else ids in neither list are
// dropped. New ids get `flag`; present ones keep theirs.
void update_sticky_body_flags(StickyBodyFlags& map, std::span<const uint32_t> a, std::span<const uint32_t> b,
                              uint8_t flag, float time);

// Style memories of shards and dust puffs, one per look.
enum class StyleMemory : uint8_t { Classic, Wood, Boxwood, Moss, Imperial, Cream };

// The glow images and their bind groups (made on the first frame with effects).
struct GlowImages {
  uint32_t width = 0, height = 0;
  gpu::Texture a, b;
  gpu::TextureView a_view, b_view;
  gpu::Buffer blur1_params, blur2_params, composite_params;
  gpu::BindGroup blur1, blur2, composite, overlay;
};

// What the result and launch cinematics and the board-effect generator add to a frame.
// Each is optional; the frame calls them at their place in the sequence.
struct SceneFrameInput;
struct SceneFrameHooks {
  // Replaces the board-effect generator: fills `scene.gpu->vfx` lists from the input; the
  // camera's right and up vectors given.
  std::function<void(struct Scene3d&, const SceneFrameInput&, const Vec3& right, const Vec3& up)> board_effects;
  // While a cinematic runs: may replace the camera's matrices and lights of `Global` after
  // the frame has filled it (step of the view uniforms), before it is written.
  std::function<void(struct Scene3d&, const SceneFrameInput&, const SceneCamera& camera, Global& global)> uniforms;
  // Record their passes on the target after the main pass.
  std::function<void(struct Scene3d&, gpu::Device&, const gpu::TextureView& target, const SceneFrameInput&)>
      result_pass;
  std::function<void(struct Scene3d&, gpu::Device&, const gpu::TextureView& target, const SceneFrameInput&)>
      launch_pass;
};

struct Scene3d {
  std::unique_ptr<Scene3dGpu> gpu;

  // Size and camera (the camera fields are shared with camera.hpp's rules).
  CameraState camera;
  float render_scale = 1;
  bool linear_view = false;  // the surface declares a linear view format
  std::optional<gpu::TextureView> coverage_linear;
  bool light_theme = false;
  uint8_t camera_lock = 0;  // 0: a new size or viewport refits the camera
  // The window covers everything outside the board viewport: the backdrop is drawn only inside it.
  bool seen_only_in_viewport = false;
  bool shadow_dirty = true;

  // Look of the board.
  SceneAssetSets sets;
  bool transparent = false;
  std::array<float, 3> background{0, 0, 0};
  uint8_t lean_mode = 255;  // 255 off
  bool river_inscription = true;
  bool extra_commands_on = false;
  std::array<DrawCommand, 2> extra_commands{};
  uint8_t extra_variant = 0;

  // Board lists (rebuilt when the board choice changes).
  std::vector<DrawCommand> board_opaque;   // static opaque list, grid last
  std::vector<DrawCommand> board_blended;  // static blended list
  std::vector<DrawCommand> shadow_casters;
  BoardBounds board_surface_bounds{0.27f, 0.3f, 0};
  std::array<float, 2> base_half_extents{0.322f, 0.355f};

  // Build values of the per-instance draw items (their defaults before a frame rewrites them).
  Mat selection_mat, rim_mat, dot_mat, dust_mat;

  // Per-frame state.
  std::array<StickyBodyFlags, 6> style_memory;
  uint64_t shake_state = 0;
  uint32_t shadow_caster_count = 0;
  std::vector<uint8_t> selected_pieces;  // of the frame's selected marks
  std::vector<DrawCommand> piece_list, highlight_list, shard_list, dust_list, mark_list, shadow_list;
  VfxBuilder vfx_builder;  // the board marks and energy effects of the frame
  std::optional<GlowImages> glow;
  std::optional<ScenicBackdrop> scenic;
  SceneFrameHooks hooks;

  // The prepared frame until its passes (frame.hpp), and what it draws as bytes beside the
  // last one's: tables only grow and draw items change only through their `Mat`, so equal
  // bytes draw equal pixels, and a target holding the last image can be shown again.
  Global frame_global{};
  uint32_t frame_additive = 0, frame_blended = 0;
  std::vector<uint8_t> frame_stamp, last_stamp;
};

// ---- the render surface's part that holds the scene ----------------------------------

struct SampledRenderTarget {
  uint32_t width = 0, height = 0;
  gpu::Texture texture;
  gpu::TextureView view;
  std::optional<gpu::TextureView> linear_view;
  gpu::BindGroup bind_group;
};

// Below about 720 rows the piece glyphs blur into dots once the scene is upscaled.
inline constexpr uint32_t kSceneLegibleShortSide = 720;
struct SceneSurface {
  gpu::Device* device = nullptr;
  gpu::TextureFormat colour_format = gpu::TextureFormat::Rgba8UnormSrgb;
  std::optional<gpu::TextureFormat> linear_view_format;
  uint32_t width = 1, height = 1;  // pixels
  float pixels_per_point = 1;
  uint8_t quality_tier = 0;
  uint32_t legible_short_side = kSceneLegibleShortSide;  // the lowest tiers' floor (0: none)
  float base_render_scale = 1;
  bool light_theme = false;  // the interface theme when the surface was made
  // Scene sample count, set when the window's surface is made (1 on OpenGL, else 4 where
  // the adapter has it); kept here rather than process-wide, read by every scene target.
  uint32_t scene_sample_count = 4;
  const gpu::Sampler* sampler = nullptr;
  const gpu::BindGroupLayout* texture_sampler_layout = nullptr;
  std::optional<SampledRenderTarget> scaled_scene;
  std::optional<SampledRenderTarget> second_target;
  // The whole-size target a still scene is kept in at tier 0, and the view whose image is
  // the scene's last prepared frame (0: none holds it).
  std::optional<SampledRenderTarget> still_scene;
  uint32_t kept_view = 0;
  std::unique_ptr<Scene3d> scene;
  std::optional<std::string> last_scene_error;
};

// Width and height scaled by {1, 0.85, 0.7, 0.6}[min(tier, 3)], rounded, at least 1; the scale
// never takes the shorter side below `legible_short_side` (or below its own size when smaller).
std::array<uint32_t, 2> scene_render_size(uint32_t width, uint32_t height, uint8_t tier,
                                          uint32_t legible_short_side = kSceneLegibleShortSide);
// {1, 0.8, 0.62, 0.48}[min(tier, 3)] times the base scale, within 0.2..1.
float scene_render_scale(uint8_t tier, float base_scale);

// Builds a new scene for the surface and installs it; on failure keeps the error and no scene.
void scene3d_new(SceneSurface& surface, const std::filesystem::path& assets_dir,
                 std::span<const velqa::world::ShardSpec> shards);
// Installs a scene made from a finished build (the second half of `scene3d_new`).
void scene3d_install(SceneSurface& surface, std::unique_ptr<Scene3dGpu> gpu);
void resize_scaled_scene_target(SceneSurface& surface);
SampledRenderTarget create_sampled_render_target(SceneSurface& surface, uint32_t width, uint32_t height,
                                                 const std::string& label);
void recreate_coverage_target(Scene3d& scene, gpu::Device& device);
void resize_governed_shadow_map(SceneSurface& surface, uint8_t level);

// ---- picking -------------------------------------------------------------------------

struct BoardPickView {
  float x = 0, y = 0;  // device coordinates of the viewport, y up
  Vec3 eye{}, target{}, up{0, 1, 0};
  float aspect = 1;
  float shift = 0;
};
std::optional<BoardPickView> screen_to_board_view(const SceneSurface& surface, float x, float y,
                                                  CameraInstant now = CameraClock::now());
std::optional<std::array<float, 2>> ray_hit_board_plane(float x, float y, const Vec3& eye, const Vec3& target,
                                                        const Vec3& up, float aspect, float shift);
std::optional<std::array<int, 2>> screen_to_board_square(const SceneSurface& surface, float x, float y,
                                                         CameraInstant now = CameraClock::now());

// ---- camera transitions --------------------------------------------------------------

inline constexpr double kCameraTransitionMs = 1400;
inline constexpr double kCameraTransitionSlowMs = 14000;
void scene_begin_camera_transition(SceneSurface& surface, CameraInstant now = CameraClock::now());
void scene_begin_camera_tween(SceneSurface& surface, CameraInstant now = CameraClock::now());
void scene_begin_camera_transition_slow(SceneSurface& surface, CameraInstant now = CameraClock::now());
void begin_slow_camera_tween(SceneSurface& surface, CameraInstant now = CameraClock::now());
void scene_set_camera_ease(SceneSurface& surface, bool on, CameraInstant now = CameraClock::now());

// ---- small routines of the frame -----------------------------------------------------

struct ScenePassTargets {
  const gpu::TextureView* attachment = nullptr;
  const gpu::TextureView* resolve = nullptr;
  bool output_encoded = false;  // the shader must encode sRGB itself
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
};
ScenePassTargets select_scene_pass_targets(const Scene3d& scene, const gpu::TextureView& destination,
                                           const gpu::TextureView* destination_linear);

}  // namespace velqa::scene
