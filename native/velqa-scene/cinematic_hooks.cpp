/*
 * Connects the result and launch cinematics to the scene's frame through four hooks that share one
 * state object. The uniforms hook works out the frame's camera, writes it into the uniform record
 * and stores it; the result or launch pass then takes that stored view, so the overlay matches the
 * scene under it. Without a stored view a pass computes one from the scene's current camera. The
 * effects hook stands apart and copies freshly built vertices into the scene's vfx record.
 */
#include "velqa-scene/cinematic_hooks.hpp"

#include <cmath>

namespace velqa::scene {

namespace {

ResultView plain_view(const SceneCamera& cam, float aspect, float shift) {
  ResultView v;
  v.eye = {cam.eye[0], cam.eye[1], cam.eye[2]};
  v.target = {cam.target[0], cam.target[1], cam.target[2]};
  v.fov_deg = SCENE_FOV_Y_DEG;
  v.view = look_at(cam.eye, cam.target, {0, 1, 0});
  v.proj = scene_projection(aspect, shift);
  const Mat4& m = v.view;
  // The rows of the view matrix are the camera's right, up and backward axes, so the third is
  // negated to get forward.
  v.basis = {v.eye, {m[0], m[4], m[8]}, {m[1], m[5], m[9]}, {-m[2], -m[6], -m[10]}};
  return v;
}

struct PassSetup {
  OverlayTarget target;
  ViewportSize viewport;
};

PassSetup pass_setup(Scene3d& s, const gpu::TextureView& destination) {
  const Scene3dGpu& g = *s.gpu;
  const ScenePassTargets t = select_scene_pass_targets(s, destination, nullptr);
  PassSetup p;
  p.target = {t.attachment, t.resolve, t.format, t.resolve ? g.sample_count : 1, &g.depth.view, std::nullopt};
  const CameraState& c = s.camera;
  p.viewport = {c.render_width, c.render_height};
  if (c.board_viewport) {
    const auto& v = *c.board_viewport;
    // Corners are cut to whole pixels and sizes kept at 1 or more, so a sliver of a viewport still
    // gives a rectangle with an area.
    const gpu::Rect r{int32_t(v.x * float(c.render_width)), int32_t(v.y * float(c.render_height)),
                      std::max<uint32_t>(uint32_t(v.width * float(c.render_width)), 1),
                      std::max<uint32_t>(uint32_t(v.height * float(c.render_height)), 1)};
    p.target.viewport = r;
    p.viewport = {r.width, r.height};
  }
  return p;
}

}  // namespace

ResultView cinematic_view(Scene3d& s, CinematicState& st, const SceneFrameInput& in, const SceneCamera& base) {
  const float aspect = scene_aspect(s.camera);
  const float shift = s.camera.left_inset ? -*s.camera.left_inset : 0.0f;
  if (in.result) {
    // The orbit is taken from the base camera once per result, so later changes of that camera
    // leave it alone. A clock that runs back, say from 2.5 to 0.1, marks a new result and takes it
    // again.
    if (!st.result.orbit || in.result->clock < st.last_result_clock)
      st.result.orbit = result_orbit(orbit_camera_from(base), *in.result);
    st.last_result_clock = in.result->clock;
    return result_camera(*st.result.orbit, *in.result, aspect, shift);
  }
  st.result.orbit.reset();
  st.last_result_clock = -1;
  if (in.launch) return plain_view(launch_camera(base, in.launch->clock, aspect), aspect, shift);
  return plain_view(base, aspect, shift);
}

// Each hook holds a shared pointer to the state, so it lives as long as the hooks even if the
// caller drops the returned one.
std::shared_ptr<CinematicState> install_cinematic_hooks(Scene3d& scene) {
  auto state = std::make_shared<CinematicState>();
  if (scene.gpu) {
    const auto& e = scene.gpu->vfx.extent;
    state->vfx.energy_frame = {e[0], e[1], 0.0f};
  }
  scene.hooks.board_effects = [state](Scene3d& s, const SceneFrameInput& in, const Vec3& right, const Vec3& up) {
    build_board_vfx(state->vfx, board_vfx_input(in), right, up);
    BoardVfx& out = s.gpu->vfx;
    out.additive_vertices.assign(state->vfx.glow.begin(), state->vfx.glow.end());
    out.blended_vertices.assign(state->vfx.solid.begin(), state->vfx.solid.end());
    out.view_right = right, out.view_up = up;
    out.view_forward = state->vfx.view_normal;
    out.generator_clock = in.world_clock;
  };
  scene.hooks.uniforms = [state](Scene3d& s, const SceneFrameInput& in, const SceneCamera& camera, Global& g) {
    const ResultView v = cinematic_view(s, *state, in, camera);
    state->frame_view = v;
    g.view = v.view;
    g.proj = v.proj;
    // Just the position is replaced; the fourth component keeps what the record already held.
    g.cam = {float(v.eye[0]), float(v.eye[1]), float(v.eye[2]), g.cam[3]};
    if (in.result)
      result_lights(g, *in.result);
    else if (in.launch)
      launch_lights(g, *in.launch, s.camera.fit_enabled);
  };
  // The view of this frame: the uniforms hook's, else worked out from the scene's camera.
  auto view_of = [](Scene3d& s, CinematicState& st, const SceneFrameInput& in) {
    if (st.frame_view) {
      // Copied before the reset and used once, so a view stored for one frame is not drawn again
      // in a later one that skipped the uniforms hook.
      const ResultView v = *st.frame_view;
      st.frame_view.reset();
      return v;
    }
    return cinematic_view(s, st, in, scene_current_camera(s.camera));
  };
  scene.hooks.result_pass = [state, view_of](Scene3d& s, gpu::Device& device, const gpu::TextureView& target,
                                             const SceneFrameInput& in) {
    Scene3dGpu& g = *s.gpu;
    const PassSetup p = pass_setup(s, target);
    const ResultSceneContext ctx{&g.tables, {&g.g0, &g.g1, &g.g2, &g.g3}, &g.bg0, &g.bg_shadow};
    draw_result_cinematic(device, state->result, ctx, p.target, {in.result, view_of(s, *state, in), p.viewport});
  };
  scene.hooks.launch_pass = [state, view_of](Scene3d& s, gpu::Device& device, const gpu::TextureView& target,
                                             const SceneFrameInput& in) {
    const PassSetup p = pass_setup(s, target);
    const ResultView v = view_of(s, *state, in);
    draw_launch_cinematic(device, state->launch, p.target,
                          {in.launch, mat4_mul(v.proj, v.view), v.basis, s.render_scale});
  };
  return state;
}

}  // namespace velqa::scene
