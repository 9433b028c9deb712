// The launch cinematic on screen: the camera follows the intro path, the scene lights and
// the backdrop come up along fixed curves, each landing flashes a point light, and an
// effects layer (glowing grid lines, river band, flights with trails and sparks, impact
// bursts, the fire column, smoke and the logo) is drawn in the pass "scene3d_launch".
//
// The frame render calls, per launch frame: `launch_lights` on its `Global`, `launch_camera`
// for the view, then `draw_launch_cinematic` after the main pass (and after the result
// cinematic's). The GPU objects are built on the first launch frame and rebuilt when the
// target format changes; a logo that does not decode logs, leaves nothing behind and is
// tried again on the next frame. Lights and camera never depend on the objects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/board_outline.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-scene/intro_fx.hpp"
#include "velqa-scene/uniforms.hpp"
#include "velqa-world/cinematics.hpp"

namespace velqa::scene {

inline constexpr uint32_t kLaunchFxVertices = 65536;

// The board's grid lines as pieces (`scene_outline_points`, x and z) come from board_outline.hpp.

double launch_light_level(double t);
double launch_backdrop_level(double t);

// Key, rim, hemisphere and image-light intensities of the scene's `Global`.
void scale_scene_lights(Global& g, float factor);
// Lights, backdrop brightness and the landing or impact point light at cinematic clock c.
void launch_lights(Global& g, const world::LaunchCinematic& cine, bool fit_enabled);
// The intro camera ending on the scene's own camera.
SceneCamera launch_camera(const SceneCamera& current, double clock, double aspect);

// The frame's effect vertices and the five ranges (additive, textured, smoke, additive,
// screen). `detail` is the scene's render scale; `logo_aspect` width over height.
void build_launch_geometry(LaunchFxMesh& mesh, const world::LaunchCinematic& cine, const FxCameraBasis& camera,
                           double detail, std::span<const OutlinePiece> outline, double logo_aspect);

// The GPU side, once built.
struct LaunchFxObjects {
  gpu::TextureFormat format{};
  uint32_t samples = 1;
  gpu::BindGroupLayout layout0, layout1;
  gpu::Buffer uniform;
  gpu::Sampler clamp_sampler, repeat_sampler;
  gpu::Texture logo, noise;
  gpu::TextureView logo_view, noise_view;
  gpu::BindGroup logo_group, noise_group;
  gpu::Pipeline additive, textured, smoke, screen;
  uint32_t logo_width = 1, logo_height = 1;
};

struct LaunchCinematicRenderer {
  LaunchFxMesh mesh;
  std::optional<LaunchFxObjects> objects;
  std::vector<OutlinePiece> outline;
  uint32_t build_attempts = 0;
};

struct OverlayTarget {
  const gpu::TextureView* colour = nullptr;
  const gpu::TextureView* resolve = nullptr;  // when the scene multisamples
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
  uint32_t samples = 1;
  const gpu::TextureView* depth = nullptr;  // the scene's depth image, loaded
  std::optional<gpu::Rect> viewport;        // the board viewport in pixels
};

struct LaunchFrame {
  const world::LaunchCinematic* cine = nullptr;
  Mat4 view_proj = kIdentity;
  FxCameraBasis camera;
  double render_scale = 1.0;
};

// GLSL shared by the cinematics' effect shaders: `cine_output(colour, alpha, encoded)`
// clamps and, unless the target wants encoded colour, decodes sRGB to linear so that an
// sRGB target encodes it again.
std::string_view cinematic_output_glsl();

// The embedded logo image (PNG).
std::span<const uint8_t> launch_logo_png();

// Builds the objects when missing or made for another format; false (after logging
// "[scene3d] launch cinematic unavailable: ...") when the logo does not decode.
bool ensure_launch_objects(gpu::Device& device, LaunchCinematicRenderer& r, gpu::TextureFormat format, uint32_t samples,
                           std::span<const uint8_t> logo_png);

// Geometry, upload and the pass. Without objects (failed build) nothing is drawn.
void draw_launch_cinematic(gpu::Device& device, LaunchCinematicRenderer& r, const OverlayTarget& target,
                           const LaunchFrame& frame, std::span<const uint8_t> logo_png = launch_logo_png());

}  // namespace velqa::scene
