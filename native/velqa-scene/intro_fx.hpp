// The launch intro's effect geometry: one vertex list rebuilt every frame (quads, camera-
// facing ribbons, impact bursts of flash, rings, sparks and dust), drawn in a few ranges
// from one buffer; the back-to-front sort of particle records, the tileable value noise of
// the smoke texture and the intro's keyframed camera path.
//
// Everything here is a pure function of its arguments (time and seed in, vertices out), so
// the intro replays identically; all randomness is `hash01` of seeds and indices.
// Units: one square = 0.06, y up, board surface at y = 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velqa-gpu/gpu.hpp"

namespace velqa::scene {

using DVec3 = std::array<double, 3>;

inline DVec3 dv_add(const DVec3& a, const DVec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline DVec3 dv_sub(const DVec3& a, const DVec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline DVec3 dv_mul(const DVec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline double dv_dot(const DVec3& a, const DVec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline DVec3 dv_cross(const DVec3& a, const DVec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline std::array<float, 3> dv_f3(const DVec3& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

// 40 bytes. Colours carry brightness (may exceed 1); `shape` picks the fragment's coverage.
struct FxVertex {
  std::array<float, 3> position;
  std::array<float, 2> uv;
  std::array<float, 4> colour;
  float shape = 0;
};
static_assert(sizeof(FxVertex) == 40);

// Shape codes of the additive effect shader.
inline constexpr float kFxSoftGlow = 0, kFxShockRing = 1, kFxStreak = 2, kFxLine = 4, kFxFireColumn = 5,
                       kFxRiverBand = 6;

struct LaunchFxMesh {
  std::vector<FxVertex> vertices;  // cleared at the start of each frame
  gpu::Buffer buffer;
  uint64_t buffer_size = 0;   // bytes
  gpu::BindGroup bind_group;  // group 0 of the mesh's pipelines
  std::array<std::pair<uint32_t, uint32_t>, 5> ranges{};
  double density = 1.0;  // the render scale limited to 0.2 .. 1.0
};

struct FxCameraBasis {
  DVec3 eye{}, right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, -1};
};

struct CameraKeyframe {
  double time = 0;
  DVec3 eye{}, target{};
};

struct FxCamera {
  DVec3 eye{}, target{};
};

// fract(sin(x · 12.9898) · 43758.5453).
double hash01(double x);

// Triangles (A, C, B) and (C, D, B), each vertex with its corner's uv and colour.
void push_fx_quad(LaunchFxMesh& mesh, const std::array<std::array<float, 3>, 4>& corners,
                  const std::array<std::array<float, 2>, 4>& uvs, const std::array<std::array<float, 4>, 4>& colours,
                  float shape);
// One quad of shape 2 per segment; widest at the first point, ends in a point.
void push_fx_ribbon(LaunchFxMesh& mesh, const FxCameraBasis& camera, std::span<const DVec3> points,
                    const std::array<float, 4>& colour, double width);
// normalise(T × (eye − P(i))), T towards the previous point; (0, 1, 0) when degenerate.
DVec3 ribbon_side_vector(std::span<const DVec3> points, size_t index, const FxCameraBasis& camera);
// Flash, rings, sparks and dust of one impact, `t` seconds after it; kind 0, 1 or 2.
void emit_impact_burst(LaunchFxMesh& mesh, const FxCameraBasis& camera, const DVec3& position, const DVec3& colour,
                       uint8_t kind, double t, double seed);
// Spark count of a burst kind at a particle density: round(base · density), at least 4.
uint32_t impact_spark_count(uint8_t kind, double density);

// Records one draw of vertices [start, end) cut to the buffer; nothing when empty.
void draw_fx_range(const LaunchFxMesh& mesh, gpu::RenderPass& pass, const gpu::Pipeline& pipeline,
                   const gpu::BindGroup& group1, uint32_t start, uint32_t end);

// Particle record: position first, four more values of the caller.
using FxParticle = std::array<double, 7>;
// Stable, farthest along the view direction first.
void sort_back_to_front(std::span<FxParticle> records, const FxCameraBasis& camera);

// n × n values in [0, 0.9375), row-major; four octaves on wrapping lattices, so it tiles.
std::vector<double> value_noise_map(uint32_t n, double seed);

// The intro camera at time τ, ending on `final_camera` at 4.8 s; narrow windows back off.
FxCamera launch_camera_path(const FxCamera& final_camera, double time, double aspect);

}  // namespace velqa::scene
