// One frame of the 3D board scene: camera, shake, `Global`, the draw lists of what the
// board world shows (pieces, shards, dust, marks), then the passes in their order:
// "scene3d_shadow" (only when the shadow map is stale), "mobile-scenic-background" (the
// scenic layouts), "scene3d_main", the cinematics' passes and the energy glow with the
// event veil ("energy_only_source", three "web_energy_glow", "web_event_overlay").
//
// `Mat` uploads are skipped when the bytes have not changed, so a still board writes only
// `Global` and draws no shadow map. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/scene3d.hpp"
#include "velqa-world/piece_scene.hpp"

namespace velqa::world {
struct BoardArrow;
}

namespace velqa::scene {

// An arrow the shell lays on the board for one frame (a hint, a variation, a tree move, a
// lesson's mark), drawn as the board mark of its kind: a curved move arc (kind 2), a flat
// raised arrow (kind 7) or a raised ring round the piece on `from` (kind 8, `to` unused).
// Squares are (file, rank) with rank 0 Black's back rank; colour channels 0..1.
enum class SceneArrowKind : uint8_t { MoveArc = 2, FlatArrow = 7, Ring = 8 };
struct SceneArrow {
  SceneArrowKind kind = SceneArrowKind::FlatArrow;
  velqa::world::MarkSquare from, to;
  velqa::world::MarkColour colour{};
  uint16_t seed = 0;  // a move arc's bend: its side and depth
  friend bool operator==(const SceneArrow&, const SceneArrow&) = default;
};
// The board mark that draws an arrow.
velqa::world::BoardMark scene_arrow_mark(const SceneArrow& arrow);
// A record node's child-move arrow (style 2): a move arc bent by its child index.
SceneArrow scene_arrow_of(const velqa::world::BoardArrow& arrow);

// What one frame draws: read-only views of a piece scene, which must outlive it.
struct SceneFrameInput {
  std::span<const velqa::world::PieceInstance> bodies;
  std::span<const velqa::world::ShardInstance> shards;
  std::span<const velqa::world::DustInstance> dust;
  std::span<const velqa::world::BoardMark> marks;
  std::span<const SceneArrow> arrows;  // drawn after the marks; set by the caller, never borrowed
  const velqa::world::ResultCinematic* result = nullptr;
  const velqa::world::LaunchCinematic* launch = nullptr;
  float shake = 0;
  std::optional<float> new_game_flash;  // age in seconds
  std::optional<float> check_flash;
  std::optional<velqa::world::SceneImpactFlash> impact_flash;
  float world_clock = 0;
  uint8_t view_side = 0;  // 0 red at the bottom, 1 black, 2 neutral
  world::BoardResult game_result = world::BoardResult::Ongoing;
  uint8_t side_to_move = 0;
  std::optional<uint8_t> check_lift;  // the general in check, raised
  // The whole scene, for the board-effect generator (absent in hand-made inputs).
  const velqa::world::PieceScene* scene = nullptr;
};
SceneFrameInput borrow_scene_frame_input(const velqa::world::PieceScene& scene);
// What the board-effect builder reads of a frame: bodies, marks then arrows, clock and the
// general in check. The board world has no energy sources: both stay idle.
BoardVfxInput board_vfx_input(const SceneFrameInput& in);

inline constexpr uint32_t kMaxMarks = 64, kMaxBodies = 32, kMaxShards = 220, kMaxDust = 90;
inline constexpr float kNewGameFlashWindow = 2.6f;

// Event light of the new-game flash: `event_color`, `event_params`.
std::array<Vec4, 2> new_game_event_light(std::optional<float> age, float world_clock);
// Alpha of the event veil at flash age t (0 outside the window).
float event_veil_alpha(std::optional<float> age);
// Glow image size for a viewport of pw x ph pixels: the long side at most 512.
std::array<uint32_t, 2> glow_image_size(uint32_t pw, uint32_t ph);

// Fills the draw items and lists of this frame (pieces, shards, dust, marks).
void build_scene_draw_lists(Scene3d& scene, const SceneFrameInput& in);

// A scene point as the last prepared frame projected it (its own camera: a result or launch
// cinematic's view included), in the render target's normalised device coordinates; before
// the first frame, as the scene's camera shows it now.
std::array<float, 2> scene_frame_point_ndc(const Scene3d& scene, const Vec3& point);

// Steps before the passes (board flip, camera, uniforms, board effects, draw lists); true
// when the frame draws exactly what the last prepared one drew: no cinematic, flash or shake,
// and the same uniforms, effect vertices, lists, draw items, looks, size and viewport.
bool scene3d_prepare_frame(Scene3d& scene, gpu::Device& device, const SceneFrameInput& in,
                           CameraInstant now = CameraClock::now());
// The passes of the prepared frame into the target (see scene3d_render_frame).
void scene3d_draw_prepared_frame(Scene3d& scene, gpu::Device& device, const gpu::TextureView& target,
                                 const gpu::TextureView* srgb_view, const SceneFrameInput& in,
                                 std::optional<gpu::TimestampWrites> timestamps = std::nullopt);

struct FrameTimestamps {
  gpu::TimestampWrites writes;
};
// Records the frame's passes into the target (the scene's colour format). `srgb_view` is an
// sRGB view of the same image for overlay passes when the target's format is linear.
void scene3d_render_frame(Scene3d& scene, gpu::Device& device, const gpu::TextureView& target,
                          const gpu::TextureView* srgb_view, const SceneFrameInput& in,
                          std::optional<gpu::TimestampWrites> timestamps = std::nullopt,
                          CameraInstant now = CameraClock::now());

}  // namespace velqa::scene
