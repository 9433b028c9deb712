/*
 * Holds the scene's frame-independent logic: render sizes, installation of a prepared GPU scene on
 * a surface, render targets, picking and camera changes. Picking goes from a screen point to a
 * view, from the view to a ray on the board plane, and from there to a square. Camera functions do
 * not move the camera themselves; they store a start time and a start camera, which later queries
 * evaluate for a given instant. The coverage texture and its views belong together and are
 * replaced as a set, as are the shadow map, its view and its bind group.
 */
#include "velqa-scene/scene3d.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace velqa::scene {

// Remembers for each body the flag it had when it first appeared. Ids found in neither list are
// forgotten, so a body that leaves and returns takes the flag of its return. Time running
// backwards means another timeline, and the whole map starts over.
void update_sticky_body_flags(StickyBodyFlags& map, std::span<const uint32_t> a, std::span<const uint32_t> b,
                              uint8_t flag, float time) {
  if (map.time > time) {
    map.flags.clear();
  } else {
    std::unordered_set<uint32_t> live(a.begin(), a.end());
    live.insert(b.begin(), b.end());
    std::erase_if(map.flags, [&](const auto& e) { return !live.contains(e.first); });
  }
  map.time = time;
  // try_emplace leaves an existing entry alone, which is what makes the flag stick.
  for (uint32_t id : a) map.flags.try_emplace(id, flag);
  for (uint32_t id : b) map.flags.try_emplace(id, flag);
}

// Shrinks both sides by the tier's factor, but not so far that the shorter one falls below the
// legible length. For 1000 x 600 at tier 3 with a legible side of 480, 0.6 would give 360, so the
// factor rises to 0.8 and the result is 800 x 480.
std::array<uint32_t, 2> scene_render_size(uint32_t width, uint32_t height, uint8_t tier,
                                          uint32_t legible_short_side) {
  static constexpr std::array<double, 4> kFactor{1.0, 0.85, 0.7, 0.6};
  double f = kFactor[std::min<uint8_t>(tier, 3)];
  const uint32_t shorter = std::min(width, height);
  // Capping the floor at the real shorter side keeps the factor at 1 or below, so a small surface
  // is not enlarged.
  const double floor_side = std::min(shorter, legible_short_side);
  if (shorter > 0 && double(shorter) * f < floor_side) f = floor_side / double(shorter);
  auto side = [&](uint32_t v) { return std::max<uint32_t>(uint32_t(std::llround(double(v) * f)), 1); };
  return {side(width), side(height)};
}

float scene_render_scale(uint8_t tier, float base_scale) {
  static constexpr std::array<float, 4> kFactor{1.0f, 0.8f, 0.62f, 0.48f};
  // Tiers above 3 share the last factor. Tier 3 with a base of 0.3 gives 0.144, which is raised to
  // 0.2.
  return std::clamp(kFactor[std::min<uint8_t>(tier, 3)] * base_scale, 0.2f, 1.0f);
}

namespace {

bool srgb_colour(gpu::TextureFormat f) {
  return f == gpu::TextureFormat::Rgba8UnormSrgb || f == gpu::TextureFormat::Bgra8UnormSrgb;
}
// Meaningful only for the two formats srgb_colour accepts, so callers test that first; anything
// but Bgra8UnormSrgb maps to Rgba8Unorm.
gpu::TextureFormat linear_of(gpu::TextureFormat f) {
  return f == gpu::TextureFormat::Bgra8UnormSrgb ? gpu::TextureFormat::Bgra8Unorm : gpu::TextureFormat::Rgba8Unorm;
}

}  // namespace

// Call this after the camera's render size changes, as the texture takes its dimensions from
// there. A zero size becomes 1.
void recreate_coverage_target(Scene3d& scene, gpu::Device& device) {
  Scene3dGpu& g = *scene.gpu;
  const uint32_t w = std::max<uint32_t>(scene.camera.render_width, 1);
  const uint32_t h = std::max<uint32_t>(scene.camera.render_height, 1);
  gpu::TextureDesc d{
      "scene_coverage_msaa", w, h, 1, g.sample_count, g.colour_format, gpu::TextureUsage::RenderAttachment};
  const bool with_linear = scene.linear_view && srgb_colour(g.colour_format);
  // A texture can be viewed in another format only if that format was declared when it was
  // created.
  if (with_linear) d.view_formats = {linear_of(g.colour_format)};
  g.coverage.texture = device.create_texture(d);
  g.coverage.view = device.create_view(g.coverage.texture);
  // Drops the view of the replaced texture, which must not outlive it when no linear view is made
  // this time.
  scene.coverage_linear.reset();
  if (with_linear)
    scene.coverage_linear = device.create_view(g.coverage.texture, {"scene_coverage_msaa", linear_of(g.colour_format)});
}

void scene3d_install(SceneSurface& surface, std::unique_ptr<Scene3dGpu> gpu) {
  auto scene = std::make_unique<Scene3d>();
  // The reference stays good after the move below, since moving a unique_ptr leaves the object
  // where it is.
  Scene3dGpu& g = *gpu;
  scene->gpu = std::move(gpu);
  scene->camera.render_width = g.width;
  scene->camera.render_height = g.height;
  scene->camera.shadow_map_size = g.shadow_map_size;
  scene->camera.shadow_vp = g.shadow_vp;
  // Width in points, not pixels; the lower bound keeps a zero scale from dividing.
  scene->camera.logical_width = float(surface.width) / std::max(surface.pixels_per_point, 1e-6f);
  scene->linear_view = surface.linear_view_format.has_value();
  if (scene->linear_view && surface.device) recreate_coverage_target(*scene, *surface.device);
  scene->light_theme = surface.light_theme;
  scene->camera.fit_enabled = surface.light_theme;
  // A slot past the end of the draw table yields a default Mat instead of reading out of range.
  auto build_mat = [&](uint32_t slot) {
    return slot < g.tables.draw_items.size() ? g.tables.draw_items[slot].mat : Mat{};
  };
  scene->selection_mat = build_mat(g.slots.pieces + 1);
  scene->rim_mat = build_mat(g.slots.pieces + 2);
  scene->dot_mat = build_mat(g.slots.dots);
  scene->dust_mat = build_mat(g.slots.dust);
  scene->sets.model_dir = g.assets_dir / kModelDir;
  scene->sets.available = {g.available.classic, g.available.wood,     g.available.cream,
                           g.available.moss,    g.available.imperial, g.available.boxwood};
  scene->shake_state = g.effects_seed;
  apply_board_choice(*scene, BoardFlags{}, true);
  // The new scene is fully set up before the old one is released and replaced.
  surface.scene.reset();
  surface.scene = std::move(scene);
  surface.last_scene_error.reset();
  surface.scene->render_scale = scene_render_scale(surface.quality_tier, surface.base_render_scale);
}

SampledRenderTarget create_sampled_render_target(SceneSurface& surface, uint32_t width, uint32_t height,
                                                 const std::string& label) {
  gpu::Device& device = *surface.device;
  SampledRenderTarget t;
  t.width = width, t.height = height;
  gpu::TextureDesc d{label,
                     width,
                     height,
                     1,
                     1,
                     surface.colour_format,
                     gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment};
  if (surface.linear_view_format) d.view_formats = {*surface.linear_view_format};
  t.texture = device.create_texture(d);
  t.view = device.create_view(t.texture);
  if (surface.linear_view_format) t.linear_view = device.create_view(t.texture, {label, *surface.linear_view_format});
  // Without a layout and a sampler, or when creation fails, the target is still returned but its
  // bind group is left unset.
  if (surface.texture_sampler_layout && surface.sampler) {
    auto g = device.create_bind_group({label,
                                       surface.texture_sampler_layout,
                                       {{0, nullptr, 0, 0, &t.view}, {1, nullptr, 0, 0, nullptr, surface.sampler}}});
    if (g) t.bind_group = std::move(*g);
  }
  return t;
}

// Level 0 uses a 2048 map and level 1 a 1024 map; from level 2 shadows are off and the size stays
// 1024.
void resize_governed_shadow_map(SceneSurface& surface, uint8_t level) {
  if (!surface.scene) return;
  Scene3d& s = *surface.scene;
  Scene3dGpu& g = *s.gpu;
  // Set before the early return, so going from level 1 to 2 turns shadows off without a new
  // texture.
  s.camera.shadows_on = level < 2;
  const uint32_t size = level == 0 ? 2048 : 1024;
  if (size == g.shadow_map_size) return;
  g.shadow_map_size = size;
  s.camera.shadow_map_size = size;
  // The new texture holds no shadows yet, so they have to be drawn again even if nothing moved.
  s.shadow_dirty = true;
  gpu::Device& device = *surface.device;
  g.shadow_map = device.create_texture({"governed_shadow", size, size, 1, 1, gpu::TextureFormat::Depth32Float,
                                        gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
  g.shadow_view = device.create_view(g.shadow_map);
  // The lighting group refers to the shadow view, so it is rebuilt after that view is replaced.
  if (auto group = scene_lighting_group(g, "governed_shadow")) g.bg_shadow = std::move(*group);
}

// ---- picking ---------------------------------------------------------------------------

std::optional<BoardPickView> screen_to_board_view(const SceneSurface& surface, float x, float y, CameraInstant now) {
  // Input runs from -1 to 1 with y up, while the viewport is in fractions of the surface with y
  // down. With v.x = 0.25 and width 0.5, x = 0.25 becomes u = 0.625 and then 0.5 within the
  // viewport.
  if (!surface.scene) return std::nullopt;
  const CameraState& c = surface.scene->camera;
  if (c.board_viewport) {
    const BoardViewport& v = *c.board_viewport;
    const float u = (x + 1) / 2, w = (1 - y) / 2;
    if (!(u >= v.x && u <= v.x + v.width && w >= v.y && w <= v.y + v.height)) return std::nullopt;
    x = (u - v.x) / v.width * 2 - 1;
    y = 1 - (w - v.y) / v.height * 2;
  }
  BoardPickView out;
  out.x = x, out.y = y;
  const SceneCamera cam = scene_current_camera(c, now);
  out.eye = cam.eye, out.target = cam.target;
  // Looking straight down, an up vector along y would be parallel to the view and leave no
  // sideways direction, so z is used, its sign following the flip.
  if (camera_overhead(c)) out.up = {0, 0, c.flip_view ? 1.0f : -1.0f};
  out.aspect = scene_aspect(c);
  // An explicit inset wins over the fixed shift for wide layouts.
  if (c.left_inset)
    out.shift = -*c.left_inset;
  else if (c.logical_width > 760 && c.fit_view && !c.board_viewport)
    out.shift = -0.21f;
  return out;
}

std::optional<std::array<float, 2>> ray_hit_board_plane(float x, float y, const Vec3& eye, const Vec3& target,
                                                        const Vec3& up, float aspect, float shift) {
  auto norm = [](Vec3 a) {
    const float l = std::max(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), 1e-12f);
    return Vec3{a[0] / l, a[1] / l, a[2] / l};
  };
  auto cross = [](const Vec3& a, const Vec3& b) {
    return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  // Forward, right and up of the camera. The ray adds the screen offsets along right and up to
  // forward, scaled by the focal length, with aspect applied to x.
  const Vec3 f = norm({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
  const Vec3 r = norm(cross(f, up));
  const Vec3 u = cross(r, f);
  const float sx = aspect * (x + shift) / SCENE_FOCAL, sy = y / SCENE_FOCAL;
  const Vec3 d{f[0] + sx * r[0] + sy * u[0], f[1] + sx * r[1] + sy * u[1], f[2] + sx * r[2] + sy * u[2]};
  // A ray nearly parallel to the board has no usable hit. The negated comparison also rejects NaN.
  if (!(std::abs(d[1]) >= 1e-6f)) return std::nullopt;
  const float t = (0.001f - eye[1]) / d[1];
  // A plane behind the eye does not count.
  if (!(t > 0)) return std::nullopt;
  return std::array<float, 2>{eye[0] + d[0] * t, eye[2] + d[2] * t};
}

std::optional<std::array<int, 2>> screen_to_board_square(const SceneSurface& surface, float x, float y,
                                                         CameraInstant now) {
  auto view = screen_to_board_view(surface, x, y, now);
  if (!view) return std::nullopt;
  auto hit = ray_hit_board_plane(view->x, view->y, view->eye, view->target, view->up, view->aspect, view->shift);
  if (!hit) return std::nullopt;
  // Rounding picks the nearest centre: a hit at (0.07, -0.10) gives 5.17 and 2.83, so file 5, rank
  // 3. A hit up to half a square outside the outer lines still counts, and the range is checked
  // before the conversion to int.
  const double file = std::round(double((*hit)[0]) / 0.06 + 4), rank = std::round(double((*hit)[1]) / 0.06 + 4.5);
  if (!(file >= 0 && file <= 8 && rank >= 0 && rank <= 9)) return std::nullopt;
  return std::array<int, 2>{int(file), int(rank)};
}

// ---- camera transitions ----------------------------------------------------------------

namespace {

// Starts a move from the current camera to the top view. The order matters: a cancelled ease is
// gone before the start camera is sampled, while an override and any running transition are still
// in the state at that moment and are replaced afterwards.
void begin_transition(SceneSurface& surface, bool cancel_ease, double duration, CameraInstant now) {
  if (!surface.scene) return;
  CameraState& c = surface.scene->camera;
  if (cancel_ease) c.fit_view.reset();
  CameraTransition t;
  t.from = scene_current_camera(c, now);
  t.to = scene_camera_preset(c, uint8_t(ViewPreset::Topview));
  t.start = now;
  t.duration_ms = duration;
  c.override_camera.reset();
  c.camera_transition = t;
}

}  // namespace

// The transition variants cancel a running ease; the tween variants keep it. Each comes in a
// normal and a slow duration.
void scene_begin_camera_transition(SceneSurface& s, CameraInstant now) {
  begin_transition(s, true, kCameraTransitionMs, now);
}
void scene_begin_camera_tween(SceneSurface& s, CameraInstant now) {
  begin_transition(s, false, kCameraTransitionMs, now);
}
void scene_begin_camera_transition_slow(SceneSurface& s, CameraInstant now) {
  begin_transition(s, true, kCameraTransitionSlowMs, now);
}
void begin_slow_camera_tween(SceneSurface& s, CameraInstant now) {
  begin_transition(s, false, kCameraTransitionSlowMs, now);
}

void scene_set_camera_ease(SceneSurface& surface, bool on, CameraInstant now) {
  if (!surface.scene) return;
  CameraState& c = surface.scene->camera;
  if (!on) {
    c.fit_view.reset();
    return;
  }
  // The transition is dropped before the start camera is sampled, but an earlier ease is still in
  // place, as fit_view is assigned after its new value is built.
  c.camera_transition.reset();
  c.fit_view = FitView{now, scene_current_camera(c, now)};
}

// Chooses what the scene pass draws into. The result points into the scene and at the caller's
// views, so it must be used before any of them is recreated.
ScenePassTargets select_scene_pass_targets(const Scene3d& scene, const gpu::TextureView& destination,
                                           const gpu::TextureView* destination_linear) {
  const Scene3dGpu& g = *scene.gpu;
  ScenePassTargets t;
  const bool msaa = g.sample_count >= 2;
  const bool linear = srgb_colour(g.colour_format) && destination_linear;
  t.format = g.colour_format;
  if (msaa) {
    // The multisampled texture and its resolve target must have the same format, so the linear
    // views are used as a pair. With Bgra8UnormSrgb, 4 samples and both linear views, the pass
    // runs as Bgra8Unorm and output_encoded is true; without coverage_linear it stays sRGB.
    if (linear && scene.coverage_linear) {
      t.attachment = &*scene.coverage_linear, t.resolve = destination_linear, t.format = linear_of(g.colour_format);
    } else {
      t.attachment = &g.coverage.view, t.resolve = &destination;
    }
  } else if (linear) {
    t.attachment = destination_linear, t.format = linear_of(g.colour_format);
  } else {
    t.attachment = &destination;
  }
  // A format that is not sRGB stores values as written, so the encoding has to happen before the
  // write.
  t.output_encoded = !gpu::is_srgb(t.format);
  return t;
}

}  // namespace velqa::scene
