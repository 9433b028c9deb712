/*
 * Turns a piece scene and the arrows laid over it into the GPU passes of one frame, in two stages
 * that share state through `Scene3d`. Preparing settles the camera, uniforms, effect vertices and
 * draw lists, then compares a byte stamp with the previous frame's, so a caller can tell that
 * nothing would change. Drawing reads what preparing left there (`frame_global`, the vertex
 * counts, the lists), so it must follow a prepare with the same input. Pass order matters, since
 * later passes load and paint over what earlier ones stored. The cinematics join in through
 * optional hooks.
 */
#include "velqa-scene/frame.hpp"

#include "velqa-scene/markers.hpp"
#include "velqa-world/session_board.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

namespace velqa::scene {

// Copies no instance data: the spans and the two cinematic pointers refer into `p`, and an empty
// optional becomes a null pointer. Setting `scene` also makes scene3d_prepare_frame build board
// effects when there are no arrows.
SceneFrameInput borrow_scene_frame_input(const velqa::world::PieceScene& p) {
  SceneFrameInput in;
  in.bodies = p.pieces, in.shards = p.shards, in.dust = p.dust, in.marks = p.marks;
  in.result = p.result ? &*p.result : nullptr;
  in.launch = p.launch ? &*p.launch : nullptr;
  in.shake = p.shake;
  in.new_game_flash = p.new_game_flash, in.check_flash = p.check_flash, in.impact_flash = p.impact_flash;
  in.world_clock = p.world_clock;
  in.view_side = p.view_side, in.game_result = p.game_result, in.side_to_move = p.side_to_move;
  in.check_lift = p.check_lift;
  in.scene = &p;
  return in;
}

// A ring drops `to` and `seed`, a flat arrow drops `seed`. The flat arrow is the fallthrough, so a
// new kind would be drawn as one until it gets its own test here.
world::BoardMark scene_arrow_mark(const SceneArrow& a) {
  if (a.kind == SceneArrowKind::MoveArc) return world::MoveArcMark{a.from, a.to, a.seed, a.colour};
  if (a.kind == SceneArrowKind::Ring) return world::RaisedCircleMark{a.from, a.colour};
  return world::FlatArrowMark{a.from, a.to, a.colour};
}

// Filled by position, so the order has to follow the fields of `SceneArrow`: kind, from, to,
// colour, seed.
SceneArrow scene_arrow_of(const world::BoardArrow& a) {
  return {SceneArrowKind::MoveArc, {a.from_file, a.from_rank}, {a.to_file, a.to_rank}, {a.r, a.g, a.b}, a.child_index};
}

// Builds a list of its own rather than a view, because the arrows have to be converted and
// appended behind the borrowed marks.
BoardVfxInput board_vfx_input(const SceneFrameInput& in) {
  BoardVfxInput out;
  for (const auto& p : in.bodies) out.bodies.push_back(vfx_body(p));
  out.items.assign(in.marks.begin(), in.marks.end());
  // Arrows go through the marks' own drawing, so a hint and a review answer look alike.
  for (const SceneArrow& a : in.arrows) out.items.push_back(scene_arrow_mark(a));
  out.time = in.world_clock;
  // The flag carries the presence; `check_id` is set only along with it, because an empty optional
  // may not be read.
  if (in.check_lift) out.check = true, out.check_id = *in.check_lift;
  return out;
}

namespace {

constexpr double kFramePi = 3.14159265358979323846;

// Smoothstep: 0 and 1 stay fixed with zero slope, and 0.25 gives 0.0625 * 2.5 = 0.156. Outside
// 0..1 the curve turns back, so callers clamp first.
float smooth(float x) { return x * x * (3 - 2 * x); }

// A start later than `now` counts as no time passed, so a transition can't run at a negative
// ratio.
double frame_elapsed_ms(CameraInstant start, CameraInstant now) {
  if (now < start) return 0.0;
  return std::chrono::duration<double, std::milli>(now - start).count();
}

// Output step of SplitMix64, which spreads a counter value over 64 bits. It keeps no state, so the
// caller must pass a different counter for each draw.
uint64_t splitmix_out(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// The top 24 bits over 2^24: the result lies in [0, 1), and a float holds each of these steps
// exactly, so rounding can't reach 1.
float unit24(uint64_t v) { return float(v >> 40) / 16777216.0f; }

// Chooses this frame's camera (ending a finished transition); sets `overhead`.
SceneCamera frame_camera(Scene3d& s, CameraInstant now, bool launch, bool& overhead) {
  // Precedence is forced or automatic fit, fit view, running transition, override, preset. An
  // earlier case hides the later ones without clearing them, so an override set during a
  // transition shows once the transition has ended.
  CameraState& c = s.camera;
  overhead = false;
  // Even styles other than 2 fit without being forced, for example 0 and 4; odd styles and 2 need
  // `fit_forced`.
  const bool auto_fit = c.fit_style % 2 == 0 && c.fit_style != 2;
  if (c.fit_enabled && (c.fit_forced || auto_fit)) return scene_fit_camera(c);
  if (c.fit_view) return scene_current_camera(c, now);
  if (c.camera_transition) {
    const auto& t = *c.camera_transition;
    // A zero duration makes this ratio infinite or NaN. The next test also looks at the duration
    // itself, so such a transition simply ends on this frame.
    const double r = frame_elapsed_ms(t.start, now) / t.duration_ms;
    if (!(std::isfinite(t.duration_ms) && t.duration_ms > 0) || r >= 1.0) {
      // Copied before the reset, because `t` refers into the optional being emptied. The preset is
      // moved to the top view so that later frames without an override continue from there.
      const SceneCamera to = t.to;
      c.camera_transition.reset();
      c.view_preset = uint8_t(ViewPreset::Topview);
      overhead = !launch;
      return to;
    }
    return scene_current_camera(c, now);
  }
  if (c.override_camera) {
    // A fitted override follows the side panel as it eases in or changes with the screen.
    if (c.override_fitted) c.override_camera = scene_override_fit(c);
    return *c.override_camera;
  }
  overhead = c.view_preset == uint8_t(ViewPreset::Topview) && !launch;
  return scene_camera_preset(c, c.view_preset);
}

// Draws one mesh with bind groups 0 to 2. The pipeline and, in the main pass, group 3 are left to
// the caller, who must set them before the first command.
void run_command(gpu::RenderPass& pass, const Scene3d& s, const DrawCommand& c) {
  const Scene3dGpu& g = *s.gpu;
  const auto& t = g.tables;
  // An index out of range ends the program here instead of reading past a table. An empty mesh, by
  // contrast, is allowed and draws nothing.
  if (c.mesh >= t.meshes.size() || c.slot >= t.draw_items.size() || c.material >= t.materials.size()) std::abort();
  const SceneMesh& mesh = t.meshes[c.mesh];
  if (mesh.vertex_count == 0) return;
  pass.set_vertex_buffer(0, mesh.buffer);
  pass.set_bind_group(0, g.bg0);
  pass.set_bind_group(1, t.draw_items[c.slot].group);
  pass.set_bind_group(2, t.materials[c.material].group);
  pass.draw(mesh.vertex_count);
}

// The position keeps its fraction of a pixel; the size is already cut to whole pixels.
struct PixelRect {
  float x, y;
  uint32_t w, h;
};
// Scales the viewport's fractions of the target to pixels and truncates the size: on a target 1001
// wide, x 0.25 and width 0.5 give x 250.25 and w 500. Without a board viewport the result is the
// whole target.
PixelRect viewport_pixels(const Scene3d& s) {
  const float W = float(s.camera.render_width), H = float(s.camera.render_height);
  if (!s.camera.board_viewport) return {0, 0, s.camera.render_width, s.camera.render_height};
  const auto& v = *s.camera.board_viewport;
  return {v.x * W, v.y * H, uint32_t(v.width * W), uint32_t(v.height * H)};
}

// Keeps at least one pixel each way, so a collapsed viewport still gives a non-empty rectangle.
// The scissor cuts the position to whole pixels, where the viewport keeps the fraction.
void set_view_rect(gpu::RenderPass& pass, const PixelRect& r) {
  const uint32_t w = std::max<uint32_t>(r.w, 1), h = std::max<uint32_t>(r.h, 1);
  pass.set_viewport(r.x, r.y, float(w), float(h));
  pass.set_scissor({int32_t(r.x), int32_t(r.y), w, h});
}

// The board viewport's pixels rounded outwards: the window's hole over it may take the part
// of a pixel the viewport's own rectangle leaves out.
void clip_to_viewport(gpu::RenderPass& pass, const Scene3d& s) {
  // For a target 1001 wide, x 0.25 and width 0.5, floor(250.25) = 250 and ceil(750.75) = 751 leave
  // 501 pixels open, where viewport_pixels counts 500. Only the scissor changes. The caller must
  // have checked that `board_viewport` is set.
  const float W = float(s.camera.render_width), H = float(s.camera.render_height);
  const auto& v = *s.camera.board_viewport;
  const auto x0 = int32_t(std::floor(v.x * W)), y0 = int32_t(std::floor(v.y * H));
  const auto x1 = int32_t(std::ceil((v.x + v.width) * W)), y1 = int32_t(std::ceil((v.y + v.height) * H));
  pass.set_scissor({x0, y0, uint32_t(std::max(x1 - x0, 1)), uint32_t(std::max(y1 - y0, 1))});
}

void write_params(gpu::Device& d, const gpu::Buffer& b, const Vec4& v) {
  d.write_buffer(b, 0, {reinterpret_cast<const uint8_t*>(v.data()), sizeof(Vec4)});
}

// The glow images at the viewport's size; made again only when that size changes.
void ensure_glow_images(Scene3d& s, gpu::Device& d, uint32_t gw, uint32_t gh) {
  if (s.glow && s.glow->width == gw && s.glow->height == gh) return;
  // Images, views and bind groups are replaced as one set, because the groups refer to the views.
  // The old set is let go before the new one is made, so the scene doesn't hold both.
  s.glow.reset();
  EnergyGlow& eg = s.gpu->glow;
  GlowImages im;
  im.width = gw, im.height = gh;
  const gpu::TextureDesc desc{"energy_only_512",
                              gw,
                              gh,
                              1,
                              1,
                              gpu::TextureFormat::Rgba16Float,
                              gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding};
  // Two images, because a pass can't sample the image it renders to. The source is drawn into `a`,
  // the first blur goes from a to b, the second from b back to a, and the composite and the veil
  // read `a`.
  im.a = d.create_texture(desc), im.b = d.create_texture(desc);
  im.a_view = d.create_view(im.a), im.b_view = d.create_view(im.b);
  auto params = [&](const Vec4& v) {
    gpu::Buffer b = d.create_buffer({"web_glow_parameters", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    write_params(d, b, v);
    return b;
  };
  // Blur step of 3.6 texels in texture coordinates, for example 3.6 / 512 = 0.00703 for a width of
  // 512. The first set steps along x and the second along y, so both passes are needed for an even
  // glow.
  im.blur1_params = params({3.6f / float(gw), 0, 0, 0});
  im.blur2_params = params({0, 3.6f / float(gh), 0, 0});
  im.composite_params = params({0, 0, 0.55f, 0});
  auto group = [&](const char* label, const gpu::TextureView& v, const gpu::Buffer& b) {
    auto g = d.create_bind_group(
        {label, &eg.layout, {{0, nullptr, 0, 0, &v}, {1, nullptr, 0, 0, nullptr, &eg.sampler}, {2, &b}}});
    if (!g) std::abort();  // the layout is the build's; a failure is a programming error
    return std::move(*g);
  };
  im.blur1 = group("web_energy_glow", im.a_view, im.blur1_params);
  im.blur2 = group("web_energy_glow", im.b_view, im.blur2_params);
  im.composite = group("web_energy_glow", im.a_view, im.composite_params);
  // Binds the shared overlay buffer instead of one made here, so a new veil alpha needs only a
  // buffer write and no new group.
  im.overlay = group("web_event_overlay", im.a_view, eg.overlay_buffer);
  s.glow = std::move(im);
}

// Draws three vertices without a vertex buffer, so the pipeline has to make up their positions.
// `clear` suits an image that is rewritten whole; without it the pass paints over what the target
// holds. A null `rect` leaves the whole target open, and a pass that can't begin is skipped.
void full_screen(gpu::Device& d, const std::string& label, const gpu::TextureView& target, bool clear,
                 const gpu::Pipeline& pipeline, const gpu::BindGroup& group, const PixelRect* rect) {
  gpu::RenderPassDesc rp;
  rp.label = label;
  rp.colors.push_back(
      {&target, nullptr, clear ? gpu::LoadOp::Clear : gpu::LoadOp::Load, gpu::StoreOp::Store, {0, 0, 0, 0}});
  auto pass = d.begin_render_pass(rp);
  if (!pass) return;
  pass->set_pipeline(pipeline);
  pass->set_bind_group(0, group);
  if (rect) set_view_rect(*pass, *rect);
  pass->draw(3);
  pass->end();
}

}  // namespace

std::array<Vec4, 2> new_game_event_light(std::optional<float> age, float world_clock) {
  // No age, an age past the window and NaN all give zeros; the negated comparison is what catches
  // NaN.
  if (!age || !(*age < kNewGameFlashWindow)) return {Vec4{}, Vec4{}};
  const float t = *age, T = kNewGameFlashWindow;
  // Rises over the first 0.3 s and falls over the last 0.5 s. At age 2.35 of 2.6, 2 * 0.25 = 0.5
  // is the smaller term, so f is 0.5 and the params begin with 0.2 and 0.325.
  const float f = std::clamp(std::min(t / 0.3f, 2 * (T - t)), 0.0f, 1.0f);
  // The colour's fourth value follows half a sine wave over the window: 0 at both ends, 0.035 at
  // 1.3 s.
  return {Vec4{1.0f, 0.58f, 0.09f, 0.035f * float(std::sin(kFramePi * t / T))}, Vec4{0.4f * f, 0.65f * f, world_clock, 0}};
}

float event_veil_alpha(std::optional<float> age) {
  if (!age || !(*age < kNewGameFlashWindow)) return 0;
  const float t = *age, T = kNewGameFlashWindow;
  // A smoothed rise over the first 0.3 s times a smoothed fall over the last 0.65 s. Between 0.3
  // and 1.95 s the alpha holds at 0.32; at 2.275 s the fall is half done and leaves 0.16.
  return 0.32f * smooth(std::clamp(t / 0.3f, 0.0f, 1.0f)) *
         (1 - smooth(std::clamp((t - T + 0.65f) / 0.65f, 0.0f, 1.0f)));
}

std::array<uint32_t, 2> glow_image_size(uint32_t pw, uint32_t ph) {
  // One factor for both sides keeps the aspect, and the cap at 1 keeps small viewports from being
  // enlarged: 1920 x 1080 gives 512 x 288, while 300 x 200 stays. The 1 in the maximum avoids a
  // division by zero, and a side that rounds to 0 becomes 1.
  const double k = std::min(512.0 / double(std::max({pw, ph, 1u})), 1.0);
  auto side = [&](uint32_t v) { return std::max<uint32_t>(uint32_t(std::llround(double(v) * k)), 1); };
  return {side(pw), side(ph)};
}

namespace {

// Appends the raw bytes of a value, so two stamps can be compared as plain memory. That needs a
// trivially copyable type, which the assertion enforces.
template <class T>
void stamp_put(std::vector<uint8_t>& out, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof(T));
}

// The length goes first so that an item can't move from one list to the next unnoticed: lists of 2
// and 1 commands differ from lists of 1 and 2 even when the commands are the same.
template <class T>
void stamp_list(std::vector<uint8_t>& out, std::span<const T> list) {
  stamp_put(out, uint64_t(list.size()));
  const auto* p = reinterpret_cast<const uint8_t*>(list.data());
  out.insert(out.end(), p, p + list.size_bytes());
}

// Shifts the value by one, so that an absent id (0) differs from id 0 (1).
template <class T>
uint32_t id_or_zero(const std::optional<T>& v) {
  return v ? uint32_t(*v) + 1 : 0;
}

// Everything the passes read that can change between frames, as bytes (none while something
// runs on its own clock).
bool stamp_frame(const Scene3d& s, const SceneFrameInput& in, std::vector<uint8_t>& out) {
  out.clear();
  // Returning here leaves `out` empty, which also keeps the next frame from matching this one.
  if (in.result || in.launch || in.new_game_flash || in.check_flash || in.impact_flash || in.shake != 0)
    return false;
  const Scene3dGpu& g = *s.gpu;
  const CameraState& c = s.camera;
  // Works on a copy, since the draw stage and scene_frame_point_ndc still read the frame's real
  // uniforms.
  Global global = s.frame_global;
  // The carving's travel is scaled by the event light: without it the clock shows nowhere.
  if (global.event_params[0] == 0 && global.event_params[1] == 0) global.event_params[2] = 0;
  stamp_put(out, global);
  stamp_list(out, std::span<const VfxVertex>(g.vfx.additive_vertices));
  stamp_list(out, std::span<const VfxVertex>(g.vfx.blended_vertices));
  // The commands name mesh, slot and material by index only. The `mat` of each draw item follows
  // below, so a change there alters the stamp even when the commands stay the same.
  for (const auto* list : {&s.board_opaque, &s.board_blended, &s.piece_list, &s.highlight_list, &s.shard_list,
                           &s.dust_list, &s.mark_list, &s.shadow_list})
    stamp_list(out, std::span<const DrawCommand>(*list));
  stamp_put(out, s.extra_commands);
  stamp_put(out, uint64_t(g.tables.draw_items.size()));
  for (const SceneDrawItem& item : g.tables.draw_items) stamp_put(out, item.mat);
  // GPU objects go in by id, everything else as a flag, count or size. A new setting that the draw
  // stage reads has to be added to the stamp as well, or a frame that changes only that setting
  // would be reported as the same.
  const uint32_t looks[] = {
      uint32_t(g.tables.materials.size()), uint32_t(g.tables.meshes.size()), s.transparent, s.light_theme,
      s.river_inscription, s.extra_commands_on, s.extra_variant, s.sets.board.any_set(), s.lean_mode,
      s.seen_only_in_viewport,
      c.fit_style, c.fit_enabled, c.fit_forced, c.shadows_on, c.render_width, c.render_height,
      bool(c.board_viewport), g.width, g.height, g.sample_count, uint32_t(g.colour_format),
      g.bg_shadow.id(), g.depth.view.id(), g.coverage.view.id(), s.coverage_linear ? s.coverage_linear->id() : 0,
      s.linear_view, id_or_zero(g.materials.theme_tall), id_or_zero(g.materials.theme_wide), g.materials.backdrop,
      id_or_zero(g.materials.river)};
  stamp_put(out, looks);
  stamp_put(out, s.background);
  // The array above already records whether a viewport is set, so an absent one doesn't compare
  // equal to one holding default values.
  stamp_put(out, c.board_viewport.value_or(BoardViewport{}));
  return true;
}

}  // namespace

std::array<float, 2> scene_frame_point_ndc(const Scene3d& s, const Vec3& point) {
  const Global& g = s.frame_global;
  // A zero projection marks a scene without a prepared frame. After that the stored matrices are
  // used, because a cinematic's hook may have put its own view there.
  if (g.proj == Mat4{}) return scene_point_ndc(s.camera, point);
  return view_point_ndc(s.camera, mat4_mul(g.proj, g.view), point);
}

// The steps depend on their order: the camera fills the uniforms, a hook may then replace them,
// the effects take their axes from the final view, and the stamp is taken once everything is
// settled.
bool scene3d_prepare_frame(Scene3d& s, gpu::Device& device, const SceneFrameInput& in, CameraInstant now) {
  Scene3dGpu& g = *s.gpu;
  CameraState& c = s.camera;

  // 1. Board flip: a running transition is retargeted, its start kept.
  const bool flip = (in.view_side & 1) != 0;
  // `flip_view` is stored before the preset is asked for, so that the preset is given the new
  // side.
  if (flip != c.flip_view) {
    c.flip_view = flip;
    if (c.camera_transition) c.camera_transition->to = scene_camera_preset(c, uint8_t(ViewPreset::Topview));
  }

  // 2-3. Camera and shake.
  bool overhead = false;
  SceneCamera cam = frame_camera(s, now, in.launch != nullptr, overhead);
  constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
  // Two draws, from the state plus one and plus two steps. The constant added to the state below
  // is two steps modulo 2^64, so the next frame goes on with the third and fourth. The state
  // advances even when `shake` is 0.
  const float u1 = unit24(splitmix_out(s.shake_state + kGolden));
  const float u2 = unit24(splitmix_out(s.shake_state + 2 * kGolden));
  s.shake_state += 0x3C6EF372FE94F82Aull;
  // The offset is centred: a shake of 0.2 moves the eye by at most 0.1 either way. The target
  // stays put, so the view turns slightly as well as shifting.
  cam.eye[0] += (u1 - 0.5f) * in.shake;
  cam.eye[1] += (u2 - 0.5f) * in.shake;

  // 4-5. Uniforms and the event light.
  Global& global = s.frame_global;
  // Cleared whole, so that nothing a hook wrote for the last frame lingers. The hook below comes
  // after the camera and the light and has the last word on both.
  global = Global{};
  scene_view_uniforms(global, c, cam.eye, cam.target, overhead);
  const auto light = new_game_event_light(in.new_game_flash, in.world_clock);
  global.event_color = light[0], global.event_params = light[1];
  if ((in.result || in.launch) && s.hooks.uniforms) s.hooks.uniforms(s, in, cam, global);

  // 6. Board effects, uploaded behind each other.
  const Vec3 right{global.view[0], global.view[4], global.view[8]};
  // The matrix is stored by columns, so its first two rows are the camera's right and up in the
  // world. They are read after the hook, so the effects face the camera that is really used.
  const Vec3 up{global.view[1], global.view[5], global.view[9]};
  if (s.hooks.board_effects) {
    s.hooks.board_effects(s, in, right, up);
  } else {
    // Emptied even when nothing is built below, or an input with neither scene nor arrows would
    // show the previous frame's effects.
    s.vfx_builder.glow.clear(), s.vfx_builder.solid.clear();
    if (in.scene || !in.arrows.empty()) build_board_vfx(s.vfx_builder, board_vfx_input(in), right, up);
    g.vfx.additive_vertices.assign(s.vfx_builder.glow.begin(), s.vfx_builder.glow.end());
    g.vfx.blended_vertices.assign(s.vfx_builder.solid.begin(), s.vfx_builder.solid.end());
  }
  // The counts are kept in the scene because the draw stage needs them twice: as lengths, and to
  // find where the blended vertices begin.
  const VfxDrawCounts vfx = upload_board_vfx(device, g.vfx);
  s.frame_additive = vfx.additive, s.frame_blended = vfx.blended;

  // 7. Global, whole.
  device.write_buffer(g.global, 0, {reinterpret_cast<const uint8_t*>(&global), sizeof(Global)});

  // 8. Draw lists.
  build_scene_draw_lists(s, in);
  // Compares only the number of casters; one that moves without changing the number doesn't raise
  // the flag here.
  if (s.shadow_list.size() != s.shadow_caster_count) {
    s.shadow_caster_count = uint32_t(s.shadow_list.size());
    s.shadow_dirty = true;
  }

  const bool stamped = stamp_frame(s, in, s.frame_stamp);
  const bool same = stamped && !s.last_stamp.empty() && s.frame_stamp == s.last_stamp;
  // After an unstamped frame `last_stamp` is empty, so the first still frame after a flash returns
  // false and the second is the earliest that can match. Swapping instead of copying reuses the
  // memory of both buffers.
  std::swap(s.frame_stamp, s.last_stamp);
  return same;
}

void scene3d_draw_prepared_frame(Scene3d& s, gpu::Device& device, const gpu::TextureView& target,
                                 const gpu::TextureView* srgb_view, const SceneFrameInput& in,
                                 std::optional<gpu::TimestampWrites> timestamps) {
  Scene3dGpu& g = *s.gpu;
  CameraState& c = s.camera;
  const Global& global = s.frame_global;
  const VfxDrawCounts vfx{s.frame_additive, s.frame_blended};

  // 9. Shadow, scenic backdrop, main.
  if (c.shadows_on && s.shadow_dirty) {
    gpu::RenderPassDesc rp;
    rp.label = "scene3d_shadow";
    rp.depth = gpu::DepthAttachment{&g.shadow_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, 1.0f};
    // The time stamps go to the shadow pass when it runs and otherwise to the main pass; the reset
    // keeps the second from writing them again.
    if (timestamps) rp.timestamps = *timestamps, timestamps.reset();
    if (auto pass = device.begin_render_pass(rp)) {
      pass->set_pipeline(g.pipe_shadow);
      for (const DrawCommand& d : s.shadow_list) run_command(*pass, s, d);
      pass->end();
    }
    s.shadow_dirty = false;
  }

  const ScenePassTargets targets = select_scene_pass_targets(s, target, nullptr);
  if (c.fit_style != 2 && !c.fit_enabled) {
    // The pipeline is built for one attachment format and sample count, so a change of either
    // rebuilds the backdrop. Otherwise it is kept from frame to frame.
    if (!s.scenic || s.scenic->format != targets.format || s.scenic->samples != g.sample_count)
      s.scenic = build_scenic_backdrop(device, targets.format, g.sample_count);
    const ScenicFrameUniform u = scenic_frame_placement(c.fit_style, c.board_viewport, global.cine_key_color[3]);
    device.write_buffer(s.scenic->uniform, 0, {reinterpret_cast<const uint8_t*>(&u), sizeof u});
    gpu::RenderPassDesc rp;
    rp.label = "mobile-scenic-background";
    // No resolve target here: the main pass loads this attachment, draws over it and does the
    // resolve, where there is one.
    rp.colors.push_back({targets.attachment, nullptr, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}});
    if (auto pass = device.begin_render_pass(rp)) {
      if (s.seen_only_in_viewport && c.board_viewport) clip_to_viewport(*pass, s);
      pass->set_pipeline(s.scenic->pipeline);
      pass->set_bind_group(0, s.scenic->groups[c.fit_style & 1]);
      pass->draw(3);
      pass->end();
    }
  }

  // Apart from transparency this is the opposite of the scenic pass's condition, so an opaque
  // frame gets exactly one of the two backgrounds.
  const bool backdrop_drawn = !s.transparent && (c.fit_enabled || c.fit_style == 2);
  const bool tall = c.fit_enabled && c.render_height > c.render_width && g.materials.theme_tall;
  // The portrait picture wins over the light theme: a fitted 1080 x 1920 frame shows it in either
  // theme. A missing theme picture falls through to the next choice, in the end
  // `g.materials.backdrop`.
  const uint32_t backdrop = tall ? *g.materials.theme_tall
                                 : (s.light_theme && g.materials.theme_wide ? *g.materials.theme_wide
                                                                            : g.materials.backdrop);
  if (backdrop_drawn) {
    if (auto shown = show_backdrop(g.tables, g.backdrop_pictures, backdrop); !shown)
      device.report_error("[scene] backdrop: " + shown.error());
  }

  {
    gpu::RenderPassDesc rp;
    rp.label = "scene3d_main";
    // Load keeps what the scenic pass painted. The two cases below clear instead: a transparent
    // scene to zero alpha, style 2 to the background colour.
    gpu::ColorAttachment col{targets.attachment, targets.resolve, gpu::LoadOp::Load, gpu::StoreOp::Store, {0, 0, 0, 0}};
    if (s.transparent) {
      col.load = gpu::LoadOp::Clear;
    } else if (c.fit_style == 2) {
      col.load = gpu::LoadOp::Clear;
      col.clear = {s.background[0], s.background[1], s.background[2], 1};
    }
    rp.colors.push_back(col);
    rp.depth = gpu::DepthAttachment{&g.depth.view, gpu::LoadOp::Clear, gpu::StoreOp::Store, 1.0f};
    if (timestamps) rp.timestamps = *timestamps, timestamps.reset();
    auto pass = device.begin_render_pass(rp);
    if (pass) {
      const bool sets_board = s.sets.board.any_set();
      if (backdrop_drawn) {
        if (s.seen_only_in_viewport && c.board_viewport) clip_to_viewport(*pass, s);
        pass->set_pipeline(g.pipe_backdrop);
        pass->set_bind_group(0, g.bg0);
        pass->set_bind_group(1, g.tables.draw_items[g.slots.backdrop].group);
        pass->set_bind_group(2, g.tables.materials[backdrop].group);
        pass->set_bind_group(3, g.bg_shadow);
        pass->draw(3);
      }
      // Set after the backdrop, which may reach beyond the board. It also replaces the scissor
      // left by the clip above, since both depend on the same `board_viewport`.
      if (c.board_viewport) set_view_rect(*pass, viewport_pixels(s));
      pass->set_pipeline(g.pipe_opaque);
      pass->set_bind_group(3, g.bg_shadow);
      const bool ground = c.fit_style == 2 && !s.transparent && !(c.fit_enabled && c.fit_forced);
      for (const DrawCommand& d : s.board_opaque) {
        if (d.mesh == g.meshes.ground && !ground) continue;
        if (d.mesh == g.meshes.grid && sets_board) continue;
        run_command(*pass, s, d);
      }
      if (s.extra_commands_on) run_command(*pass, s, s.extra_commands[s.extra_variant == 1 ? 1 : 0]);
      for (const DrawCommand& d : s.piece_list) run_command(*pass, s, d);

      // Blended draws follow the opaque ones so that they mix with a finished picture. Group 3 is
      // bound once per pipeline, as run_command doesn't touch it.
      pass->set_pipeline(g.pipe_blended);
      pass->set_bind_group(3, g.bg_shadow);
      for (const DrawCommand& d : s.board_blended) run_command(*pass, s, d);
      if (s.river_inscription && !sets_board && g.materials.river)
        run_command(*pass, s, DrawCommand{g.meshes.river, g.slots.river, *g.materials.river});
      for (const auto* list : {&s.highlight_list, &s.shard_list, &s.dust_list, &s.mark_list})
        for (const DrawCommand& d : *list) run_command(*pass, s, d);

      if (vfx.additive > 0) {
        pass->set_pipeline(g.vfx.pipeline_additive);
        pass->set_bind_group(0, g.bg0);
        pass->set_vertex_buffer(0, g.vfx.vertex_buffer);
        pass->draw(vfx.additive);
      }
      if (vfx.blended > 0) {
        pass->set_pipeline(g.vfx.pipeline_blended);
        pass->set_bind_group(0, g.bg0);
        pass->set_vertex_buffer(0, g.vfx.vertex_buffer);
        // Starts where the additive vertices end: with 120 additive and 60 blended ones, this
        // draws vertices 120 to 179.
        pass->draw(vfx.blended, 1, vfx.additive);
      }
      pass->end();
    }
  }

  // 10-11. Cinematics.
  const gpu::TextureView& overlay = srgb_view ? *srgb_view : target;
  // The hooks draw through the sRGB view when there is one, while the glow and the veil below go
  // to `target` itself.
  if (in.result && s.hooks.result_pass) s.hooks.result_pass(s, device, overlay, in);
  if (in.launch && s.hooks.launch_pass) s.hooks.launch_pass(s, device, overlay, in);

  // 12. Energy glow and the event veil.
  if (vfx.additive == 0) return;
  // Reached only with additive vertices, so the veil at the end is likewise drawn only along with
  // a glow.
  const PixelRect vp = viewport_pixels(s);
  const auto gs = glow_image_size(vp.w, vp.h);
  ensure_glow_images(s, device, gs[0], gs[1]);
  GlowImages& im = *s.glow;
  {
    gpu::RenderPassDesc rp;
    rp.label = "energy_only_source";
    rp.colors.push_back({&im.a_view, nullptr, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 0}});
    if (auto pass = device.begin_render_pass(rp)) {
      // Draws the additive vertices again, alone and without a depth image, so energy hidden
      // behind a piece feeds the glow too.
      pass->set_pipeline(g.vfx.pipeline_linear);
      pass->set_bind_group(0, g.bg0);
      pass->set_vertex_buffer(0, g.vfx.vertex_buffer);
      pass->draw(vfx.additive);
      pass->end();
    }
  }
  const EnergyGlow& eg = g.glow;
  full_screen(device, "web_energy_glow", im.b_view, true, eg.pipeline_blur, im.blur1, nullptr);
  full_screen(device, "web_energy_glow", im.a_view, true, eg.pipeline_blur, im.blur2, nullptr);
  // The two blurs clear and refill whole glow images; this pass loads the target instead and stays
  // inside the board's viewport.
  full_screen(device, "web_energy_glow", target, false, eg.pipeline_composite, im.composite, &vp);
  const float a = event_veil_alpha(in.new_game_flash);
  if (a > 0) {
    write_params(device, eg.overlay_buffer, {0.065f, 0.0377f, 0.00585f, a});
    full_screen(device, "web_event_overlay", target, false, eg.pipeline_overlay, im.overlay, &vp);
  }
}

// Ignores the answer that nothing changed and draws regardless. A caller who wants to skip still
// frames has to call the two stages separately.
void scene3d_render_frame(Scene3d& s, gpu::Device& device, const gpu::TextureView& target,
                          const gpu::TextureView* srgb_view, const SceneFrameInput& in,
                          std::optional<gpu::TimestampWrites> timestamps, CameraInstant now) {
  (void)scene3d_prepare_frame(s, device, in, now);
  scene3d_draw_prepared_frame(s, device, target, srgb_view, in, timestamps);
}

}  // namespace velqa::scene
