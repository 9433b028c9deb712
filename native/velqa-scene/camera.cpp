/*
 * Chooses where the scene is seen from at a given moment and turns that into matrices and light
 * values for a frame. scene_current_camera ranks the sources: a standing fit first, then a fit
 * blend, a timed transition, an override and last the preset. Fitted cameras come from a search
 * that projects a few board points at trial distances until they lie inside the picture.
 * scene_point_ndc goes through the same camera choice and scene_view_uniforms, so both have to
 * agree on whether the view is overhead.
 */
#include "velqa-scene/camera.hpp"

#include <algorithm>
#include <cmath>

#include "velqa-scene/vec3_math.hpp"

namespace velqa::scene {
namespace {

constexpr float kTanHalf = 0.3345953f;  // tan 18.5°
// Not a unit vector: its length is about 0.62, so a fit scale of 1 puts the eye 0.62 from the
// target.
constexpr Vec3 kFitDir{0.3001f, 0.2522f, 0.4803f};

double elapsed_ms(CameraInstant start, CameraInstant now) {
  // A start later than now counts as no time passed, so a blend holds its first camera.
  if (now < start) return 0.0;
  auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  return double(d / 1000000000) * 1000.0 + double(d % 1000000000) / 1e9 * 1000.0;
}

SceneCamera blend(const SceneCamera& from, const SceneCamera& to, float h) {
  return {add(from.eye, scale(sub(to.eye, from.eye), h)), add(from.target, scale(sub(to.target, from.target), h))};
}

float smooth(double t) { return float(t * t * (3.0 - 2.0 * t)); }

}  // namespace

float scene_aspect(const CameraState& s) {
  float w = 1, h = 1;
  if (s.board_viewport) w = s.board_viewport->width, h = s.board_viewport->height;
  return (w * float(s.render_width)) / std::max(h * float(s.render_height), 1.0f);
}

Mat4 scene_projection(float aspect, float shift) {
  Mat4 m{};
  m[0] = SCENE_FOCAL / aspect;
  m[5] = SCENE_FOCAL;
  // Since w is -z, this term moves the picture by -shift after the divide: a shift of -0.21 puts
  // the centre at x = +0.21.
  m[8] = shift;
  m[10] = SCENE_FAR / (SCENE_NEAR - SCENE_FAR);
  m[11] = -1.0f;
  m[14] = SCENE_NEAR * SCENE_FAR / (SCENE_NEAR - SCENE_FAR);
  return m;
}

Mat4 look_at(const Vec3& eye, const Vec3& target, const Vec3& up) {
  Vec3 f = normalize(sub(target, eye));
  // up must not be parallel to the line of sight, or this cross product is zero and gives no
  // sideways axis.
  Vec3 s = normalize(cross(f, up));
  Vec3 u = cross(s, f);
  return {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
}

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a[size_t(k * 4 + i)] * b[size_t(j * 4 + k)];
      r[size_t(j * 4 + i)] = v;
    }
  return r;
}

DMat4 dmat4_mul(const DMat4& a, const DMat4& b) {
  DMat4 r{};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += a[size_t(k * 4 + i)] * b[size_t(j * 4 + k)];
      r[size_t(j * 4 + i)] = v;
    }
  return r;
}

SceneCamera scene_current_camera(const CameraState& s, CameraInstant now) {
  bool auto_fit = s.fit_style % 2 == 0 && s.fit_style != 2;
  if (s.fit_enabled && (s.fit_forced || auto_fit)) return scene_fit_camera(s);
  if (s.fit_view) {
    // The end camera is worked out anew on each call, so a resize during the 900 ms blend moves
    // its goal. Once t reaches 1 the result stays on the fit while fit_view is set.
    double t = std::min(elapsed_ms(s.fit_view->start, now) / 900.0, 1.0);
    return blend(s.fit_view->from, scene_fit_camera(s), smooth(t));
  }
  if (s.camera_transition) {
    const auto& tr = *s.camera_transition;
    double e = elapsed_ms(tr.start, now);
    // A zero, negative, NaN or infinite duration goes straight to the end camera and is never
    // divided by.
    if (!(std::isfinite(tr.duration_ms) && tr.duration_ms > 0) || e / tr.duration_ms >= 1.0) return tr.to;
    return blend(tr.from, tr.to, smooth(e / tr.duration_ms));
  }
  if (s.override_camera) return scene_override_camera(s);
  return scene_camera_preset(s, s.view_preset);
}

bool camera_effects_running(const CameraState& s, CameraInstant now) {
  if (s.fit_view && elapsed_ms(s.fit_view->start, now) < 900.0) return true;
  if (!s.camera_transition) return false;
  const double d = s.camera_transition->duration_ms;
  return std::isfinite(d) && d > 0 && elapsed_ms(s.camera_transition->start, now) < d;
}

SceneCamera scene_camera_preset(const CameraState& s, uint8_t preset) {
  const float aspect = scene_aspect(s);
  if (preset == uint8_t(ViewPreset::Overview)) {
    // 0.6691906 is twice kTanHalf and 1.3895682 the length of the unscaled eye vector, so their
    // product with aspect is the width seen at the target. The eye backs off until 0.95 fits: at
    // aspect 0.5 m is about 2.04, and from about 1.02 upwards it stays 1.
    float m = std::max(0.95f / (aspect * 0.6691906f * 1.3895682f), 1.0f);
    return {{0.43f * m, 0.84f * m, 1.02f * m}, {0, 0, 0}};
  }
  if (preset == uint8_t(ViewPreset::Topview)) {
    Vec3 eye;
    if (s.topview_framed) {
      float hw = SETUP_TRAYS_HALF_WIDTH, hd = 0.36f;
      if (s.layout_bounds) {
        double b = (*s.layout_bounds)[0];
        hw = float(b + 0.004 + 0.006 + 0.031 + 0.031 + 0.006 + 0.004);
        hd = std::max((*s.layout_bounds)[1], 0.458f);
      }
      float k = s.layout_bounds ? 1.015f : 1.06f;
      // The first term is the height that fits the half depth, the second the one that fits the
      // half width, and the larger fits both. Aspect 1 without layout bounds gives 1.06 * 0.547 /
      // 0.3346, about 1.73.
      float h = k * std::max(hd / kTanHalf, hw / (aspect * kTanHalf));
      eye = {0, h + 0.017f, 0.004f};
    } else if (s.saved_view.preset != 255 && s.board_viewport) {
      auto [hw, hd] = s.board_half_extents;
      float h = 1.035f * std::max(hd / kTanHalf, hw / (aspect * kTanHalf));
      eye = {0, h + 0.017f, 0.004f};
    } else if (s.board_viewport) {
      float h = 1.06f * std::max(0.305f / (aspect * kTanHalf), 1.0281078f);
      eye = {0, h, 0.025f};
    } else {
      float h = std::max(0.74f / (aspect * 0.6691906f), 1.3f);
      eye = {0, h, 0.025f};
    }
    // The small z offset decides which side is at the bottom when a y-up view is built from this
    // eye, so flipping negates it.
    if (s.flip_view) eye[2] = -eye[2];
    return {eye, {0, 0, 0}};
  }
  return {{0.19f, 0.2f, 0.43f}, {0, 0.009f, 0.13f}};
}

namespace {

// A fitted camera seen from Black's side: turned half a circle about the board's upright
// axis, so the board's near edge is Black's and the fit holds as found.
SceneCamera turned_for_view(const CameraState& s, SceneCamera c) {
  if (!s.flip_view) return c;
  c.eye[0] = -c.eye[0], c.eye[2] = -c.eye[2];
  c.target[0] = -c.target[0], c.target[2] = -c.target[2];
  return c;
}

}  // namespace

SceneCamera scene_fit_camera(const CameraState& s) {
  const float aspect = scene_aspect(s);
  if (s.fit_style == 2) {
    // A negative inset counts as none; one of 1 or more gives an aspect that the fit raises to
    // 0.1.
    float inset = s.left_inset ? 1.0f - std::max(*s.left_inset, 0.0f) : 1.0f;
    return turned_for_view(s, scene_camera_fit(false, aspect * inset));
  }
  // The fitted distance is kept as found: pulling the eye in to 5/11 of it, as the
  // fit-enabled mode once did, cut the board's far corners.
  return scene_override_fit(s);
}

SceneCamera scene_override_fit(const CameraState& s) {
  // The projection shift centres the picture in the free part; the narrowed aspect keeps the
  // board inside it, in either theme.
  const float inset = s.left_inset ? 1.0f - std::min(std::abs(*s.left_inset), 0.9f) : 1.0f;
  const float half_width = s.fit_setup_trays ? SETUP_TRAYS_HALF_WIDTH : 0.322f;
  return turned_for_view(s, scene_camera_fit(true, scene_aspect(s) * inset, half_width));
}

SceneCamera scene_override_camera(const CameraState& s) {
  return s.override_fitted || !s.override_camera ? scene_override_fit(s) : *s.override_camera;
}

float camera_fit_start(bool whole_board, float aspect) {
  if (whole_board) return 0.3f;
  // NaN needs its own test because std::max(NaN, 0.1f) returns NaN.
  float a = std::isnan(aspect) ? 0.1f : std::max(aspect, 0.1f);
  return std::clamp(std::sqrt(1.0f / a), 0.72f, 1.0f);
}

bool camera_fit_test(const CameraFitContext& c, float s) {
  float aspect = std::isnan(c.aspect) ? 0.1f : std::max(c.aspect, 0.1f);
  Vec3 eye = add(c.target, scale(c.dir, s));
  Mat4 m = mat4_mul(scene_projection(aspect, 0.0f), look_at(eye, c.target, {0, 1, 0}));
  auto passes = [&](float x, float y, float z, float bound) {
    float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    // A point behind the eye or almost level with it fails before the divide, which could
    // otherwise fold it back into the bounds.
    if (!(cw > 0.003f)) return false;
    return std::abs(cx / cw) <= bound && std::abs(cy / cw) <= bound;  // NaN compares false
  };
  if (c.whole_board) {
    // With all eight corners in front of the eye and inside the bound, the whole box is inside
    // too.
    for (float x : {-c.half_width, c.half_width})
      for (float y : {-0.062f, 0.04f})
        for (float z : {-0.355f, 0.355f})
          if (!passes(x, y, z, 0.94f)) return false;
    return true;
  }
  // The side fit checks just four points near the front edge, from x = -0.09 to 0.27, so the rest
  // of the board may leave the picture.
  const float pts[4][3] = {{-0.09f, 0.04f, 0.27f}, {0.27f, 0.04f, 0.27f}, {0.24f, 0, 0.3f}, {-0.09f, 0, 0.3f}};
  for (const auto& p : pts)
    if (!passes(p[0], p[1], p[2], c.near_edge_bound)) return false;
  return true;
}

SceneCamera scene_camera_fit(bool whole_board, float aspect, float half_width) {
  CameraFitContext c;
  c.aspect = aspect;
  c.half_width = half_width;
  c.whole_board = whole_board;
  c.dir = kFitDir;
  c.target = whole_board ? Vec3{0, -0.01f, 0} : Vec3{-0.02f, 0, 0.1f};
  // The bisection expects larger scales to keep fitting once one does. It returns a scale that
  // passed, or 8 untested if no trial did.
  float s = camera_fit_bisect(camera_fit_start(whole_board, aspect), [&](float k) { return camera_fit_test(c, k); });
  return {add(c.target, scale(c.dir, s)), c.target};
}

bool camera_overhead(const CameraState& s) {
  const bool auto_fit = s.fit_style % 2 == 0 && s.fit_style != 2;
  const bool fitted = s.fit_enabled && (s.fit_forced || auto_fit);
  // Rules out each branch scene_current_camera tries before the preset, so the two must change
  // together.
  return !fitted && !s.fit_view && !s.camera_transition && !s.override_camera &&
         s.view_preset == uint8_t(ViewPreset::Topview);
}

std::array<float, 2> scene_point_ndc(const CameraState& s, const Vec3& point, CameraInstant now) {
  Global g{};
  const SceneCamera cam = scene_current_camera(s, now);
  scene_view_uniforms(g, s, cam.eye, cam.target, camera_overhead(s));
  return view_point_ndc(s, mat4_mul(g.proj, g.view), point);
}

std::array<float, 2> view_point_ndc(const CameraState& s, const Mat4& m, const Vec3& point) {
  const float x = m[0] * point[0] + m[4] * point[1] + m[8] * point[2] + m[12];
  const float y = m[1] * point[0] + m[5] * point[1] + m[9] * point[2] + m[13];
  const float w = m[3] * point[0] + m[7] * point[1] + m[11] * point[2] + m[15];
  if (!(w > 1e-6f)) return {0.0f, 0.0f};
  if (!s.board_viewport) return {x / w, y / w};
  // From the board viewport's coordinates to the whole render target's.
  const BoardViewport& v = *s.board_viewport;
  // v.y counts from the top, hence the flip of y here and back below. With v.x = 0.5 and v.width =
  // 0.5 the viewport's centre gives u = 0.75, which is 0.5 in the target's coordinates.
  const float u = v.x + (x / w + 1.0f) / 2.0f * v.width, t = v.y + (1.0f - y / w) / 2.0f * v.height;
  return {2.0f * u - 1.0f, 1.0f - 2.0f * t};
}

void scene_view_uniforms(Global& g, const CameraState& s, const Vec3& eye, const Vec3& target, bool overhead) {
  // Looking straight down, a y up vector would be nearly parallel to the view; -z keeps Red's side
  // at the bottom, and the flipped view turns it round.
  Vec3 up = overhead ? Vec3{0, 0, s.flip_view ? 1.0f : -1.0f} : Vec3{0, 1, 0};
  g.view = look_at(eye, target, up);
  float shift = 0;
  // An inset of 0.3 covers x from -1 to -0.4, so the free part's middle is 0.3, which a shift of
  // -0.3 reaches.
  if (s.left_inset)
    shift = -*s.left_inset;
  else if (s.fit_view && s.logical_width > 760.0f && !s.board_viewport)
    shift = -0.21f;  // the whole window's picture, clear of the menu; a board window has no menu in it
  g.proj = scene_projection(scene_aspect(s), shift);
  g.shadow_vp = s.shadow_vp;
  g.cam = {eye[0], eye[1], eye[2], 0.0f};
  g.key_dir = {-0.29793558f, 0.8938067f, -0.33517748f, 3.0f};
  g.key_color = {1.0f, 0.79910284f, 0.4910209f, 0.4f};
  g.rim_dir = {0.6759263f, 0.38624364f, 0.62764585f, s.shadows_on ? 1.0f : 0.0f};
  g.rim_color = {0.47353154f, 0.701102f, 0.5972019f, 0.3f};
  g.hemi_sky = {0.77582234f, 0.8713672f, 0.73791057f, 1.1f};
  g.hemi_ground = {0.019382361f, 0.035601314f, 0.018500218f, 0.2f};
  g.fog_color = {0.009134057f, 0.018500218f, 0.012983031f, float(s.shadow_map_size)};
  g.event_color = {};
  g.event_params = {};
  g.cine_key = {};
  g.cine_key_color = {1, 1, 1, 1};
  g.cine_point = {};
  g.cine_point_color = {};
  g.cine_misc = {2, 0, 0, 0};
  g.screen_size = {float(s.render_width), float(s.render_height), 0, 0};
}

}  // namespace velqa::scene
