// Board marks and energy effects: everything drawn on or just above the board that is not a
// piece, a shard or the board itself, rebuilt from the frame's scene input every frame.
// Two vertex lists for the board-effect shader: a glow list (soft blended shapes, styles
// 1-9) capped at 8192 vertices so it fits the effects pass's one buffer, and an uncapped
// solid list (lit annotation marks, style 0). Emitters check the glow length before
// appending; past the cap later glow geometry of the frame is dropped, solid marks are not.
//
// Square centres are ((file − 4) · 0.06, (rank − 4.5) · 0.06); y up, board at y = 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "velqa-scene/effects.hpp"
#include "velqa-world/piece_scene.hpp"

namespace velqa::scene {

inline constexpr uint32_t kGlowVertexCap = VFX_VERTEX_CAPACITY;

using VfxVec3 = std::array<float, 3>;
using VfxColour = std::array<float, 4>;

struct VfxBody {
  float x = 0, y = 0, z = 0;
  float tilt = 0;  // about z
  bool hidden = false;
  uint8_t id = 0;
};

struct EnergySource {
  uint32_t state = 0;  // 0 idle, 1 running
  float elapsed = 0;
};

// What the builder reads of the frame's scene.
struct BoardVfxInput {
  std::vector<VfxBody> bodies;
  std::vector<world::BoardMark> items;
  float time = 0;
  EnergySource energy_a, energy_b;
  bool check = false;
  uint8_t check_id = 0;
  std::array<uint8_t, 2> sides{2, 2};  // the game result's two sides (0 red, 1 black, 2 none)
};

// A frame's body as the builder reads it.
VfxBody vfx_body(const world::PieceInstance& piece);

struct EnergyFrame {
  float x_scale = 0.305f, z_scale = 0.344f, base = 0.0f;
};

struct VfxBuilder {
  std::vector<VfxVertex> glow;   // never beyond kGlowVertexCap
  std::vector<VfxVertex> solid;  // no cap
  VfxVec3 right{1, 0, 0}, up{0, 1, 0}, view_normal{0, 0, 1};
  float time = 0;  // of the last frame built
  EnergyFrame energy_frame;
  std::array<float, 8> curve_lengths{};
  bool curve_lengths_ready = false;
};

// fract(sin(n · 127.1 + 311.7) · 43758.5453) in double precision.
double mote_hash(double n);

void build_board_vfx(VfxBuilder& b, const BoardVfxInput& scene, const VfxVec3& camera_right, const VfxVec3& camera_up);

void push_vfx_triangle(VfxBuilder& b, const VfxVec3& a, const VfxVec3& c1, const VfxVec3& c2, const VfxColour& colour);
void push_vfx_quad(VfxBuilder& b, const VfxVec3& c0, const VfxVec3& c1, const VfxVec3& c2, const VfxVec3& c3,
                   const VfxColour& colour, float style);
void push_vfx_ribbon(VfxBuilder& b, std::span<const VfxVec3> points, const VfxColour& colour, bool taper,
                     float half_width);
void push_vfx_ring(VfxBuilder& b, const VfxVec3& centre, const VfxColour& colour, float radius, float thickness);
void push_vfx_ring_line(VfxBuilder& b, const VfxVec3& centre, const VfxColour& colour, float radius);
// centre + radius · (cos θ, 0, sin θ), θ = k / 48 · 2π for k in [first, last].
std::vector<VfxVec3> circle_points(const VfxVec3& centre, float radius, uint32_t first, uint32_t last);
VfxVec3 energy_curve_point(uint32_t curve, float t, const EnergyFrame& frame);

// Centre of a square and whether a visible body stands on it.
VfxVec3 square_centre(uint8_t file, uint8_t rank, float y);
bool body_on_square(const VfxBody& body, uint8_t file, uint8_t rank);

}  // namespace velqa::scene
