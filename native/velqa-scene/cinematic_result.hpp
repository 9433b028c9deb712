// The result cinematic on screen: the camera flies into an orbit over the blast, a key and a
// point light join the scene's lights, the card and the spark chips are drawn with the scene
// shader, and rays, swirls, strands, the blast glow, the crack decal, embers, shockwave
// rings, the screen veil and letterbox bars are drawn with a small effects shader, all in
// the pass "scene3d_result_cine".
//
// The frame render calls, per frame of the cinematic: `result_camera` for the view (the
// orbit is computed on the first frame and kept until the cinematic ends), `result_lights`
// on its `Global`, then `draw_result_cinematic` after the main pass. GPU objects are built
// lazily and rebuilt when the target's format, sample count or sRGB state changes (the
// meshes, materials and draw-item slots it added to the scene's tables are reused); a build
// failure logs "[scene3d] result cinematic unavailable: ..." and skips the frame's
// cinematic, a card image failure logs "[scene3d] result card: ..." and draws without it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/cinematic_launch.hpp"
#include "velqa-scene/tables.hpp"
#include "velqa-scene/textures.hpp"
#include "velqa-scene/uniforms.hpp"
#include "velqa-world/cinematics.hpp"
#include "velqa-world/glow.hpp"

namespace velqa::scene {

inline constexpr uint32_t kResultFxVertices = 65536;
inline constexpr uint32_t kResultChipSlots = 70;

// Palette colour k (0..5) of palette p (0 won, 1 lost, 2 draw), decoded to linear.
DVec3 result_palette_colour(uint8_t palette, int k);
// The card image of a banner text and palette.
std::string_view result_card_name(std::string_view text, uint8_t palette);

struct ResultRay {
  double start_angle, length, width, turn_rate, flicker_rate, flicker_phase, delay, strength;
};
struct ResultStrand {
  double theta0, omega, radius, rise, y0, delay, growth, length;
};
struct ResultCineModels {
  std::vector<ResultRay> rays;                // 46
  std::vector<world::SwirlParticle> swirl_a;  // 2600
  std::vector<world::SwirlParticle> swirl_b;  // 2400
  std::vector<ResultStrand> strands;          // 18
  uint32_t state_after_rays = 0;
};
ResultCineModels result_cine_models();

// ---- camera and lights ----

struct ResultView {
  DVec3 eye{}, target{}, up{0, 1, 0};
  double fov_deg = 36;
  double roll = 0;
  Mat4 view = kIdentity, proj = kIdentity;
  FxCameraBasis basis;  // right and up after the roll
};

world::OrbitCamera orbit_camera_from(const SceneCamera& camera, double fov_deg = SCENE_FOV_Y_DEG);
world::OrbitParams result_orbit(const world::OrbitCamera& current, const world::ResultCinematic& cine);
ResultView result_camera(const world::OrbitParams& orbit, const world::ResultCinematic& cine, double aspect,
                         float lens_shift);
void result_lights(Global& g, const world::ResultCinematic& cine);

// ---- effect geometry ----

enum class ResultBatchKind : uint8_t { Card, Batch };
struct ResultBatch {
  uint32_t first = 0, end = 0;
  uint8_t pipeline = 0, texture = 0;
};
struct ResultItem {
  ResultBatchKind kind = ResultBatchKind::Batch;
  uint32_t index = 0;  // into the batch list
};
struct ResultFrameGeometry {
  std::vector<CineVertex> vertices;
  std::vector<ResultBatch> batches;
  std::vector<ResultItem> items;  // drawing order
  std::optional<Mat> card;        // model of the card while it shows
};
struct ViewportSize {
  uint32_t width = 1, height = 1;
};
void build_result_geometry(ResultFrameGeometry& out, const ResultCineModels& models, const world::ResultCinematic& cine,
                           const ResultView& view, ViewportSize viewport);
// Model and colour of each spark's chip, none for a chip scaled to nothing.
struct ChipDraw {
  uint32_t slot = 0;
  Mat mat;
};
std::vector<ChipDraw> result_chip_draws(const world::ResultCinematic& cine);

// ---- GPU side ----

struct ResultSceneContext {
  SceneTables* tables = nullptr;
  const gpu::BindGroupLayout* layouts[4]{};  // scene3d_g0 .. g3
  const gpu::BindGroup* global_group = nullptr;
  const gpu::BindGroup* shadow_group = nullptr;  // group 3
};

struct ResultFxObjects {
  gpu::TextureFormat format{};
  uint32_t samples = 1;
  gpu::BindGroupLayout layout0, layout1;
  gpu::Buffer uniform;
  gpu::BindGroup group0;
  gpu::Sampler sampler;
  CineTextureContext textures;
  std::array<gpu::BindGroup, 5> texture_groups;
  std::array<gpu::Pipeline, 7> pipelines;
  gpu::Buffer vertex_buffer;
  gpu::Pipeline scene_opaque, scene_blended;
};

// What the cinematic adds to the scene's tables. Made once per tables and kept across
// rebuilds for a new target format, which reuse the same meshes, materials and slots.
struct ResultSceneEntries {
  const SceneTables* tables = nullptr;
  uint32_t card_mesh = 0, chip_mesh = 0;
  uint32_t card_slot = 0, first_chip_slot = 0;
  uint32_t chip_material = 0;
  std::map<std::string, std::optional<uint32_t>, std::less<>> card_materials;  // none: failed
  gpu::Sampler card_sampler;  // "cine_card_samp", bound by the card materials
};

struct ResultCinematicRenderer {
  std::optional<ResultCineModels> models;
  std::optional<ResultSceneEntries> entries;
  std::optional<ResultFxObjects> objects;
  std::optional<world::OrbitParams> orbit;  // from the first frame to the end
  ResultFrameGeometry geometry;
};

struct ResultFrame {
  const world::ResultCinematic* cine = nullptr;
  ResultView view;
  ViewportSize viewport;
};

bool ensure_result_objects(gpu::Device& device, ResultCinematicRenderer& r, const ResultSceneContext& scene,
                           gpu::TextureFormat format, uint32_t samples);
void draw_result_cinematic(gpu::Device& device, ResultCinematicRenderer& r, const ResultSceneContext& scene,
                           const OverlayTarget& target, const ResultFrame& frame);

}  // namespace velqa::scene
