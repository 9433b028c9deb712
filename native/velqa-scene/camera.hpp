// The scene camera: view presets framed for the board viewport, the automatic fit camera,
// the choice of the current camera and the per-frame `Global` uniform record. Plain
// arithmetic on the main thread; no GPU objects, no allocation in the fit search.
//
// World: y up, board in the x–z plane with its playing surface at y = 0, Red's side +z.
// Matrices are column-major; clip depth runs 0..1.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "velqa-scene/uniforms.hpp"

namespace velqa::scene {

using Vec3 = std::array<float, 3>;
using DMat4 = std::array<double, 16>;
using CameraClock = std::chrono::steady_clock;
using CameraInstant = CameraClock::time_point;

struct SceneCamera {
  Vec3 eye{};
  Vec3 target{};
};

enum class ViewPreset : uint8_t { Overview = 0, Topview = 1, Closeup = 2 };

struct CameraTransition {
  CameraInstant start;
  SceneCamera from, to;
  double duration_ms = 0;
};

struct FitView {
  CameraInstant start;
  SceneCamera from;
};

struct BoardViewport {
  float x = 0, y = 0, width = 1, height = 1;  // fractions of the render target
  bool operator==(const BoardViewport&) const = default;
};

struct SavedView {
  uint8_t preset = 255;  // 255: none
  SceneCamera camera;
};

// The camera fields of the scene record; the operations below only read them.
struct CameraState {
  uint32_t render_width = 1, render_height = 1;
  std::optional<BoardViewport> board_viewport;
  uint8_t view_preset = 0;
  std::optional<SceneCamera> override_camera;
  bool override_fitted = false;  // the override is the automatic fit: it follows `left_inset`
  std::optional<CameraTransition> camera_transition;
  std::optional<FitView> fit_view;
  bool fit_enabled = false;
  bool fit_forced = false;
  uint8_t fit_style = 0;  // 2 side fit; odd: no automatic fit unless forced; else whole board
  bool flip_view = false;
  bool topview_framed = false;
  bool fit_setup_trays = false;  // the whole-board fit keeps the set-up trays beside the board in view
  std::optional<std::array<float, 2>> layout_bounds;  // half width, half depth
  std::array<float, 2> board_half_extents{0.322f, 0.355f};
  SavedView saved_view;
  std::optional<float> left_inset;
  float logical_width = 0;
  bool shadows_on = true;
  uint32_t shadow_map_size = 2048;
  Mat4 shadow_vp = kIdentity;
};

// Half the width the two-column set-up trays span, with a margin: the board's 0.322 plus the trays.
constexpr float SETUP_TRAYS_HALF_WIDTH = 0.547f;

constexpr float SCENE_FOV_Y_DEG = 37.0f;
constexpr float SCENE_NEAR = 0.003f;
constexpr float SCENE_FAR = 10.0f;
constexpr float SCENE_FOCAL = 2.9886851f;  // 1 / tan 18.5°

// (w · render width) / max(h · render height, 1), (w, h) of the board viewport or (1, 1).
float scene_aspect(const CameraState& s);
Mat4 scene_projection(float aspect, float shift);
Mat4 look_at(const Vec3& eye, const Vec3& target, const Vec3& up);

SceneCamera scene_current_camera(const CameraState& s, CameraInstant now = CameraClock::now());
// The top view's own camera, looking straight down with its up vector along the board (not a
// fit, an override or a move between views): how a frame draws it, and so how a pick reads it.
bool camera_overhead(const CameraState& s);
// A camera blend or transition still moving at `now`: the scene's effect timers, which keep
// the window drawing until they end.
bool camera_effects_running(const CameraState& s, CameraInstant now = CameraClock::now());
SceneCamera scene_camera_preset(const CameraState& s, uint8_t preset);
SceneCamera scene_fit_camera(const CameraState& s);
// The whole board fitted to the part of the view a side panel (`left_inset`) leaves free.
SceneCamera scene_override_fit(const CameraState& s);
// The override camera in use (present): the fit for this moment's inset when it is fitted.
SceneCamera scene_override_camera(const CameraState& s);
// `half_width`: how far along x the whole-board box reaches (the board, or the set-up trays too).
SceneCamera scene_camera_fit(bool whole_board, float aspect, float half_width = 0.322f);
// A scene point in the render target's normalised device coordinates (-1..1 each, y up)
// through the camera, view and board viewport of this moment, as the frame draws them;
// (0, 0) when it lies behind the eye.
std::array<float, 2> scene_point_ndc(const CameraState& s, const Vec3& point, CameraInstant now = CameraClock::now());
// The same through a given view-projection matrix `m` (drawn into the board viewport).
std::array<float, 2> view_point_ndc(const CameraState& s, const Mat4& m, const Vec3& point);

struct CameraFitContext {
  float aspect = 1;
  Vec3 target{};
  Vec3 dir{};
  float near_edge_bound = 0.9f;
  bool whole_board = true;
  float half_width = 0.322f;
};
bool camera_fit_test(const CameraFitContext& c, float scale);
// Starting scale of the fit search.
float camera_fit_start(bool whole_board, float aspect);
// 24 bisection steps on [s0, 8] unless the test holds at s0; returns the upper bound.
template <class Fits>
float camera_fit_bisect(float s0, Fits&& fits) {
  if (fits(s0)) return s0;
  float lo = s0, hi = 8.0f;
  for (int i = 0; i < 24; ++i) {
    float mid = (lo + hi) * 0.5f;
    if (fits(mid))
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

void scene_view_uniforms(Global& out, const CameraState& s, const Vec3& eye, const Vec3& target, bool overhead);

Mat4 mat4_mul(const Mat4& a, const Mat4& b);
DMat4 dmat4_mul(const DMat4& a, const DMat4& b);

}  // namespace velqa::scene
