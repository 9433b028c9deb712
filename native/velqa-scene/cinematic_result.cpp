/*
 * Turns the state of a result cinematic into camera, lights, geometry and draw calls. The caller
 * gets a ResultView from result_orbit and result_camera, then passes it in a ResultFrame to
 * draw_result_cinematic. That call makes sure the GPU objects exist, has build_result_geometry
 * fill one vertex list cut into batches, and draws chips first, then the items in list order. The
 * pipeline and texture numbers stored in a batch are indices into the arrays filled by
 * build_result_objects, so both sides must change together. Nearly all motion is a function of
 * cine.clock, with the card landing at 0.84.
 */
#include "velqa-scene/cinematic_result.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "velqa-base/colour.hpp"
#include "velqa-scene/scene_build.hpp"
#include "velqa-scene/shader.hpp"
#include "velqa-scene/shaders/cinematic_result_glsl.hpp"
#include "velqa-scene/shaders/colour_glsl.hpp"
#include "velqa-world/result_cinematic.hpp"
#include "velqa-world/world.hpp"

namespace velqa::scene {

namespace {

constexpr double kPi = std::numbers::pi;

// Smoothstep: flat at both ends, with 0.25 giving 0.156 and 0.5 giving 0.5. It is only a 0 to 1
// ramp for x in that range, so callers clamp first.
double result_s3(double x) { return x * x * (3 - 2 * x); }
double result_clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
// A vector too short to have a direction gives zero instead of a division by nearly zero. The
// strands rely on this at the end of their path.
DVec3 normalise(const DVec3& v) {
  const double l = std::sqrt(dv_dot(v, v));
  return l > 1e-12 ? dv_mul(v, 1 / l) : DVec3{0, 0, 0};
}

// One row per outcome, as sRGB hex. The column picks the element: 0 rays, 1 swirl, 2 strands, 3
// blast glow and point light, 4 the first shockwave ring, 5 the screen veil.
constexpr std::array<std::array<uint32_t, 6>, 3> kPalettes{{
    {0xffd27a, 0xffdf8a, 0x8affc4, 0xfff0c8, 0xffe6a8, 0xfff4dc},
    {0xff6a3a, 0xff9a5a, 0xff6a3a, 0xffc0a0, 0xff9a70, 0xffe0d0},
    {0x9affd8, 0xd2ffe8, 0x8affc4, 0xeafff6, 0xbfffe6, 0xeafff4},
}};

std::array<float, 4> rgba(const DVec3& c, double a) { return {float(c[0]), float(c[1]), float(c[2]), float(a)}; }

// Corner colours may differ (strands); triangles (c0, c2, c1) and (c2, c3, c1).
void push_quad4(std::vector<CineVertex>& out, const std::array<DVec3, 4>& c,
                const std::array<std::array<float, 2>, 4>& uv, const std::array<std::array<float, 4>, 4>& col) {
  // Corners come in as top left, top right, bottom left, bottom right, and six vertices go out
  // because the draws use no index buffer.
  for (int i : {0, 2, 1, 2, 3, 1}) out.push_back({{float(c[i][0]), float(c[i][1]), float(c[i][2])}, uv[i], col[i]});
}

// A square that faces the camera, built from the camera's own right and up axes. The spin turns
// those axes within the screen plane, and side is the full edge length, hence the halving.
void push_facing(std::vector<CineVertex>& out, const FxCameraBasis& cam, const DVec3& p, double side, double spin,
                 const std::array<float, 4>& colour) {
  const double h = side / 2, cs = std::cos(spin), sn = std::sin(spin);
  const DVec3 r = dv_mul(dv_add(dv_mul(cam.right, cs), dv_mul(cam.up, sn)), h);
  const DVec3 u = dv_mul(dv_sub(dv_mul(cam.up, cs), dv_mul(cam.right, sn)), h);
  push_textured_quad(
      out, {dv_sub(dv_add(p, u), r), dv_add(dv_add(p, u), r), dv_sub(dv_sub(p, u), r), dv_sub(dv_add(p, r), u)},
      {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}, colour);
}

// Flat on the board, turned by an angle about y, size w × h.
void push_flat(std::vector<CineVertex>& out, const DVec3& c, double w, double h, double angle,
               const std::array<float, 4>& colour) {
  const double cs = std::cos(angle), sn = std::sin(angle);
  // The same turn as rot_y, written out for a point in the xz plane, so a decal given the banner
  // angle lines up with the card.
  auto at = [&](double x, double z) { return DVec3{c[0] + x * cs + z * sn, c[1], c[2] - x * sn + z * cs}; };
  push_textured_quad(out, {at(-w / 2, -h / 2), at(w / 2, -h / 2), at(-w / 2, h / 2), at(w / 2, h / 2)},
                     {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}, colour);
}

// Multiplies in double and narrows to float only at the end. Multiplying by a unit scale_matrix is
// how callers here turn a DMat4 into a Mat4.
Mat4 mat_mul(const DMat4& a, const DMat4& b) {
  const DMat4 r = dmat4_mul(a, b);
  Mat4 m;
  for (size_t i = 0; i < 16; ++i) m[i] = float(r[i]);
  return m;
}
// Matrices are column-major: the translation sits in elements 12 to 14, and in a product the
// right-hand matrix acts on the point first.
DMat4 translate(const DVec3& t) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1}; }
DMat4 scale_matrix(double x, double y, double z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }
DMat4 rot_x(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}
DMat4 rot_y(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}
DMat4 rot_z(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
DMat4 dmul(const DMat4& a, const DMat4& b) { return dmat4_mul(a, b); }

}  // namespace

DVec3 result_palette_colour(uint8_t palette, int k) {
  // Both indices are clamped, so a palette above 2 uses the last row and k outside 0 to 5 uses the
  // nearest column. The result is linear: 0xffd27a is split into 255, 210 and 122, and each is
  // divided by 255 and converted.
  const uint32_t c = kPalettes[std::min<uint8_t>(palette, 2)][size_t(std::clamp(k, 0, 5))];
  return {base::srgb_to_linear(((c >> 16) & 255) / 255.0), base::srgb_to_linear(((c >> 8) & 255) / 255.0),
          base::srgb_to_linear((c & 255) / 255.0)};
}

std::string_view result_card_name(std::string_view text, uint8_t palette) {
  // A draw has one card whatever the text says.
  if (palette == 2) return "card-draw.png";
  struct Row {
    std::string_view text;
    uint8_t palette;
    std::string_view card;
  };
  // The text and palette must both match: the same words with a side's name stand under palette 0
  // and palette 1 with different cards.
  static constexpr Row kRows[] = {
      {"CHIẾN THẮNG", 0, "card-victory.png"},        {"THẤT BẠI", 1, "card-defeat.png"},
      {"ĐỎ CHIẾN THẮNG", 0, "card-victory-red.png"}, {"XANH CHIẾN THẮNG", 0, "card-victory-green.png"},
      {"ĐỎ CHIẾN THẮNG", 1, "card-defeat-red.png"},  {"XANH CHIẾN THẮNG", 1, "card-defeat-green.png"},
  };
  for (const Row& r : kRows)
    if (r.text == text && r.palette == palette) return r.card;
  // Text that is not in the table falls back to the plain card for the outcome.
  return palette == 0 ? "card-victory.png" : "card-defeat.png";
}

// Builds the random shapes once from a fixed seed, so each run shows the same rays, particles and
// strands. The order of the draws is part of the result: adding, removing or moving one changes
// the values that come after it.
ResultCineModels result_cine_models() {
  ResultCineModels m;
  uint32_t c = 20261007u;
  auto u = [&] { return world::hash_rng_draw(c); };
  for (int i = 0; i < 46; ++i) {
    ResultRay r;
    // Each ray gets its own sector of 360/46, about 7.8 degrees, and a draw between 0 and 1 places
    // it in the first 80 % of it. The rays look random but cannot bunch up on one side.
    r.start_angle = 2 * kPi * (i + 0.8 * u()) / 46;
    r.length = 0.45 + 0.75 * u();
    r.width = 0.012 + 0.05 * u();
    r.turn_rate = 0.18 * (u() - 0.5);
    r.flicker_rate = 3 + 9 * u();
    r.flicker_phase = 6.28 * u();
    r.delay = 0.08 * u();
    r.strength = 0.35 + 0.65 * u();
    m.rays.push_back(r);
  }
  m.state_after_rays = c;
  m.swirl_a = world::spawn_swirl_particles(2600, 0.62, 0.34, c);
  m.swirl_b = world::spawn_swirl_particles(2400, 0.38, 0.32, c);
  for (int i = 0; i < 18; ++i) {
    ResultStrand s;
    s.theta0 = 6.28 * u();
    s.omega = 2.2 + 2.6 * u();
    // This extra draw picks the direction, so about half of the strands wind the other way.
    if (u() >= 0.5) s.omega = -s.omega;
    s.radius = 0.09 + 0.16 * u();
    s.rise = 0.1 + 0.2 * u();
    s.y0 = 0.03 * u();
    s.delay = 0.35 * u();
    s.growth = 0.9 + 0.7 * u();
    s.length = 0.3 + 0.25 * u();
    m.strands.push_back(s);
  }
  return m;
}

world::OrbitCamera orbit_camera_from(const SceneCamera& cam, double fov_deg) {
  const world::Vec3d eye{cam.eye[0], cam.eye[1], cam.eye[2]}, at{cam.target[0], cam.target[1], cam.target[2]};
  // If eye and target coincide, the forward vector is zero rather than undefined.
  const DVec3 f = normalise({at.x - eye.x, at.y - eye.y, at.z - eye.z});
  return {eye, {f[0], f[1], f[2]}, {0, 1, 0}, fov_deg, at};
}

world::OrbitParams result_orbit(const world::OrbitCamera& current, const world::ResultCinematic& cine) {
  return world::orbit_camera_params(current, {cine.centre[0], cine.centre[1], cine.centre[2]}, 0, cine.facing,
                                    cine.reach, cine.banner_height);
}

// Blends from the player's current view, held in the orbit parameters, to the framing of the card.
// At e = 0 the pose comes from those parameters, and at e = 1 it no longer depends on where the
// camera began, apart from the azimuth sum and the target point.
ResultView result_camera(const world::OrbitParams& o, const world::ResultCinematic& cine, double aspect,
                         float lens_shift) {
  const double t = cine.clock, tw = cine.real_time, aw = cine.flash;
  const double k = result_clamp01(t / 0.42);
  // Cubic ease in and out over the first 0.42 of the clock. At t = 0.105, k is 0.25 and e is
  // 0.0625; at t = 0.21 both are 0.5.
  const double e = k < 0.5 ? 4 * k * k * k : 1 - std::pow(-2 * k + 2, 3) / 2;
  const double S = o.a, H = o.b;
  const double az = o.azimuth + o.relative_azimuth * e;
  const double el = o.elevation + e * (0.44 - o.elevation);
  // 0.3249 is the tangent of 18 degrees, half of the final 36 degree field of view. The second
  // term therefore picks the distance at which a width of 0.62 S fills 80 % of the view. It wins
  // only below an aspect of about 1.17: at aspect 1 it gives 1.19 S, while at 16:9 it gives 0.67 S
  // and 1.02 S is used.
  const double dist = o.distance +
                      e * (std::max(1.02 * S, 0.62 * S / (aspect * 0.3249196962329063 * 1.6)) - o.distance);
  ResultView v;
  v.fov_deg = o.fov_deg + e * (36.0 - o.fov_deg);
  const DVec3 X{o.target.x, o.target.y, o.target.z};
  // The shake is scaled by the flash value and runs on real_time, not on the cinematic clock. The
  // three frequencies differ so the eye does not swing along one line. Only the eye moves, so the
  // view direction trembles as well.
  v.eye = {X[0] + dist * std::cos(el) * std::sin(az) + aw * std::sin(53 * tw),
           X[1] + dist * std::sin(el) + aw * std::cos(47 * tw),
           X[2] + dist * std::cos(el) * std::cos(az) + aw * std::sin(61 * tw)};
  const DVec3 ground{o.ground.x, o.ground.y, o.ground.z};
  // The look-at point slides from the ground point to half of H above the orbit target.
  v.target = dv_add(ground, dv_mul(dv_sub({X[0], X[1] + 0.5 * H, X[2]}, ground), e));
  const DVec3 up0{o.up.x, o.up.y, o.up.z};
  // The blend of two unit vectors is shorter than one, so it is normalised again.
  v.up = normalise(dv_add(up0, dv_mul(dv_sub({0, 1, 0}, up0), e)));
  v.roll = -0.065 * e + 0.6 * aw * std::sin(39 * tw);

  // The axes are taken after the shake and the easing, from the final eye, target and up. The roll
  // then turns right and up about the view direction.
  DVec3 f = normalise(dv_sub(v.target, v.eye));
  DVec3 s = normalise(dv_cross(f, v.up));
  DVec3 u = dv_cross(s, f);
  const double cr = std::cos(v.roll), sr = std::sin(v.roll);
  const DVec3 s2 = dv_add(dv_mul(s, cr), dv_mul(u, sr)), u2 = dv_sub(dv_mul(u, cr), dv_mul(s, sr));
  // Column-major view matrix: its rows are right, up and negated forward, so the camera looks down
  // -z. The last column moves the eye to the origin.
  v.view = {float(s2[0]),
            float(u2[0]),
            float(-f[0]),
            0,
            float(s2[1]),
            float(u2[1]),
            float(-f[1]),
            0,
            float(s2[2]),
            float(u2[2]),
            float(-f[2]),
            0,
            float(-dv_dot(s2, v.eye)),
            float(-dv_dot(u2, v.eye)),
            float(dv_dot(f, v.eye)),
            1};
  const double fl = 1 / std::tan(v.fov_deg * kPi / 180 / 2);
  v.proj = {};
  v.proj[0] = float(fl / aspect);
  v.proj[5] = float(fl);
  // This term multiplies z and w is -z, so after the divide the picture moves sideways by the same
  // amount at every depth. A lens_shift of 0.1 moves it 0.1 to the left in clip units, or 5 % of
  // the width.
  v.proj[8] = lens_shift;
  // Together with element 14 this maps view depth to 0 to 1, with the near plane at 0.003 and the
  // far plane at about 10.
  v.proj[10] = -1.0003f;
  v.proj[11] = -1.0f;
  v.proj[14] = -0.0030009f;
  // The basis holds the rolled axes, so camera-facing quads stay square to the screen while the
  // camera rolls.
  v.basis = {v.eye, s2, u2, f};
  return v;
}

void result_lights(Global& g, const world::ResultCinematic& cine) {
  const double t = cine.clock;
  // The scene dims and the key light rises over the first half unit of the clock. At full m the
  // scene lights are at 0.55 and the key at 1.6.
  const double m = result_s3(result_clamp01(2 * t));
  scale_scene_lights(g, float(1 - 0.45 * m));
  g.cine_key_color[3] = float(1 - 0.35 * m);
  const double b = cine.banner_angle;
  // The key light follows the banner angle so that it strikes the front of the card from above,
  // wherever the card faces.
  const DVec3 key = normalise({0.6 * std::sin(b) + 0.2, 0.8, 0.6 * std::cos(b)});
  g.cine_key = {float(key[0]), float(key[1]), float(key[2]), float(1.6 * m)};
  g.cine_key_color[0] = 1.0f, g.cine_key_color[1] = 0.8713671f, g.cine_key_color[2] = 0.6866853f;
  // Flash of the impact: 0 until the card lands, then 9, falling to about 0.45 one unit later.
  const double i = t > 0.84 ? 9 * std::exp(-3 * (t - 0.84)) : 0.0;
  g.cine_point = {float(cine.centre[0]), float(cine.centre[1] + 0.3 * cine.banner_height), float(cine.centre[2]),
                  float(i)};
  const DVec3 c3 = result_palette_colour(cine.outcome, 3);
  g.cine_point_color = {float(c3[0]), float(c3[1]), float(c3[2]), 1.6f};
  g.cine_misc = {1.4f, 0, 0, 0};
}

// Fills out for one moment of the clock and keeps no state between calls. Elements in the world go
// into depth_list and are sorted by distance. The crack, embers, rings, veil and bars follow
// through tail in the fixed order in which they are written, so moving one of those blocks changes
// what covers what.
void build_result_geometry(ResultFrameGeometry& out, const ResultCineModels& models, const world::ResultCinematic& cine,
                           const ResultView& view, ViewportSize vp) {
  // clear keeps the vectors' storage, so the geometry object can be reused from frame to frame
  // without allocating again.
  out.vertices.clear();
  out.batches.clear();
  out.items.clear();
  out.card.reset();
  const double t = cine.clock, tau = t - 0.84;
  const double x = cine.centre[0], y = cine.centre[1], z = cine.centre[2];
  const double Wc = cine.reach, Hc = cine.banner_height;
  const uint8_t pal = cine.outcome;
  const FxCameraBasis& cam = view.basis;
  // Distance along the view direction, not straight-line distance from the eye.
  auto depth = [&](const DVec3& p) { return dv_dot(dv_sub(p, cam.eye), cam.forward); };
  struct Entry {
    double key;
    ResultItem item;
  };
  std::vector<Entry> depth_list;
  auto begin = [&] { return uint32_t(out.vertices.size()); };
  // Closes an element: one batch when it produced vertices.
  auto finish = [&](uint32_t first, uint8_t pipeline, uint8_t texture) -> std::optional<uint32_t> {
    if (out.vertices.size() == first) return std::nullopt;
    out.batches.push_back({first, uint32_t(out.vertices.size()), pipeline, texture});
    return uint32_t(out.batches.size() - 1);
  };
  // A whole element gets a single key, taken at one reference point. Its own quads are not sorted
  // among themselves.
  auto to_depth = [&](std::optional<uint32_t> b, const DVec3& ref) {
    if (b) depth_list.push_back({depth(ref), {ResultBatchKind::Batch, *b}});
  };

  // The card, while it shows.
  const double p = result_clamp01((t - 0.5) / 0.34);
  const double tc = std::max(t - 0.84, 0.0);
  // After landing the card settles 0.004 into the board within 0.04, while wob is a quickly damped
  // shiver used for both tilt angles.
  const double sink = t > 0.84 ? 0.004 * std::min(tc / 0.04, 1.0) : 0.0;
  const double wob = t > 0.84 ? std::exp(-10 * tc) * std::sin(70 * tc) : 0.0;
  const double beta = cine.banner_angle;
  if (p > 0) {
    // The cubic makes the fall speed up: at p = 0.5 the card still hangs about 1.006 above its
    // resting place out of 1.15.
    const DVec3 pos{x, y + 1.15 * (1 - p * p * p) - sink, z};
    // Read from right to left: the unit square is scaled, then lifted by half its height, so the
    // tilts pivot on the bottom edge. Only then is it turned to the banner angle and placed.
    // Lifting after the tilts would make it rock about its middle.
    const DMat4 model = dmul(
        dmul(dmul(translate(pos), rot_y(beta)),
             dmul(rot_x(-0.25 * (1 - p) - 0.1 + 0.02 * wob), rot_z(0.04 * (1 - p) * std::sin(3 * p) + 0.012 * wob))),
        dmul(translate({0, 0.5 * Hc, 0}), scale_matrix(0.62 * Wc, Hc, 1)));
    Mat m;
    m.model = mat_mul(model, scale_matrix(1, 1, 1));
    m.base_color = {1, 1, 1, 1};
    // draw_result_cinematic copies only the model from this Mat. The material values that reach
    // the screen are those given to the slot in build_entries, so a change of look has to be made
    // there too.
    m.emis_metal = {0.55f, 0.55f, 0.55f, 0.1f};
    m.rough_uv = {0.55f, 1, 1, 0.04f};
    m.params = {262145u, f32_bits(1.0f), 0, 0};
    out.card = m;
    depth_list.push_back({depth(pos), {ResultBatchKind::Card, 0}});
    // Card shadow.
    const uint32_t first = begin();
    const double p3 = p * p * p;
    // The shadow tightens and darkens as the card comes down: width factor 1.6 to 1.1, depth
    // factor 0.9 to 0.5, opacity 0.15 to 0.7.
    push_flat(out.vertices, {x, 0.0015, z}, (1.6 - 0.5 * p3) * 0.62 * Wc, (0.9 - 0.4 * p3) * 0.45 * Hc, beta,
              {1, 1, 1, float(0.15 + 0.55 * p3)});
    to_depth(finish(first, 1, 4), {x, 0.0015, z});
  }

  // Rays.
  if (tau > 0 && tau < 1.66) {
    const uint32_t first = begin();
    const double K = 0.95 * Wc;
    // The origin lies 0.02 beyond the card's centre as seen from the camera.
    const DVec3 O = dv_add({x, y + 0.5 * Hc, z}, dv_mul(cam.forward, 0.02));
    const auto c0 = result_palette_colour(pal, 0);
    for (const ResultRay& r : models.rays) {
      const double a = r.start_angle + r.turn_rate * tau;
      const DVec3 D = dv_add(dv_mul(cam.right, std::cos(a)), dv_mul(cam.up, std::sin(a)));
      // N is perpendicular to D in the screen plane and gives the ray its width.
      const DVec3 N = dv_sub(dv_mul(cam.right, std::sin(a)), dv_mul(cam.up, std::cos(a)));
      // Ease-out over 0.22 after the ray's own delay. Halfway through, e is 0.875 and the ray
      // already has about 91 % of its length.
      const double e = 1 - std::pow(1 - result_clamp01((tau - r.delay) / 0.22), 3);
      const double L = (1 + 0.08 * tau) * r.length * K * (0.25 + 0.75 * e);
      // The half-width at the base is 8 % of the nominal width, while the tip opens to the full
      // value, so each ray is a widening wedge.
      const double bh = 0.08 * r.width * K, th = r.width * K * (0.6 + 0.4 * e);
      // The second fade runs from 0.996 for 0.664 and so reaches zero exactly at 1.66, where the
      // block stops; change one and the rays would pop. A ray still waiting for its delay is
      // pushed with zero alpha.
      const double alpha = tau >= r.delay
                               ? std::exp(-1.6 * tau) * (1 - result_s3(result_clamp01((tau - 0.996) / 0.664))) *
                                     r.strength * (0.75 + 0.25 * std::sin(r.flicker_phase + r.flicker_rate * tau)) * 1.5
                               : 0.0;
      const DVec3 tip = dv_add(O, dv_mul(D, L));
      push_textured_quad(
          out.vertices,
          {dv_add(O, dv_mul(N, bh)), dv_add(tip, dv_mul(N, th)), dv_sub(O, dv_mul(N, bh)), dv_sub(tip, dv_mul(N, th))},
          {{{0, -1}, {1, -1}, {0, 1}, {1, 1}}}, rgba(c0, alpha));
    }
    to_depth(finish(first, 3, 0), O);
  }

  // Swirl particles, two sets.
  const double tan_half = std::tan(view.fov_deg * kPi / 180 / 2);
  const auto c1 = result_palette_colour(pal, 1);
  auto swirl = [&](const std::vector<world::SwirlParticle>& set, double start, double stop, double side, double base,
                   bool a_set) {
    if (!(t > start && t < stop)) return;
    const double ts = t - start, D = stop - start;
    // The first set opens out from 0.15 of its radius to the full radius, while the second closes
    // in from 2.4 times its radius.
    const double fac = a_set ? 0.85 * (1 - std::exp(-4 * ts)) + 0.15 : 1 + 1.4 * std::exp(-5 * ts);
    // Fades in over 0.15 and out over the last 55 % of the set's time, so both ends of the window
    // are at zero.
    const double alpha = result_s3(std::min(ts / 0.15, 1.0)) *
                         (1 - result_s3(result_clamp01((ts - 0.45 * D) / (0.55 * D))));
    const uint32_t first = begin();
    for (const auto& q : set) {
      const double R = q.radius * fac;
      // Dividing by the radius makes the inner particles circle faster; the added 0.15 keeps the
      // speed finite near the axis.
      const double psi = q.angle + ts * q.angular_speed * 1.4 / (q.radius + 0.15);
      const double ph = a_set ? fac * q.height + 3 * q.size * ts : q.height + q.size * ts;
      push_facing(out.vertices, cam,
                  {x + R * std::cos(psi), base + ph + 0.006 * std::sin(6 * ts + q.phase), z + 0.8 * R * std::sin(psi)},
                  side, 0, rgba(c1, alpha));
    }
    // Pipeline 0 adds its light, so the order of thousands of particles inside the batch does not
    // matter and one key at the axis is enough.
    to_depth(finish(first, 0, 1), {x, base, z});
  };
  swirl(models.swirl_a, 0.84, 3.3, 0.0095 * tan_half, y + 0.25 * Hc, true);
  swirl(models.swirl_b, 1.0, 3.75, 0.0085 * tan_half, y + 0.45 * Hc, false);

  // Strands.
  const double T = t - 0.95;
  if (T > 0 && T < 2.15) {
    const uint32_t first = begin();
    const DVec3 base{x, y + 0.45 * Hc, z};
    // The fade ends at 1.1825 + 0.9675 = 2.15, the same moment the block stops.
    const double F = 1 - result_s3(result_clamp01((T - 1.1825) / 0.9675));
    const auto c2 = result_palette_colour(pal, 2);
    for (const ResultStrand& st : models.strands) {
      // How far the head has travelled along the path, held at 1 once it arrives. From then on the
      // strand stays in place until F fades it.
      const double g = result_clamp01((T - st.delay) * st.growth);
      // The path of one strand, with q from 0 to 1: a rising helix whose radius shrinks from 1.15
      // to 0.6 of its nominal value, flattened to 0.7 in z.
      auto S = [&](double q) {
        const double r = st.radius * (1.15 - 0.55 * q);
        return dv_add(base, {r * std::cos(st.theta0 + st.omega * q), st.y0 + st.rise * q,
                             0.7 * r * std::sin(st.theta0 + st.omega * q)});
      };
      std::array<DVec3, 40> pt, side;
      std::array<double, 40> bright, half;
      for (int i = 0; i < 40; ++i) {
        const double u = i / 39.0;
        // Point 0 is the tail, length behind the head, and point 39 is the head itself. Points
        // that would lie before the start are held at q = 0, where their brightness is set to
        // zero.
        const double q = std::max(g - (1 - u) * st.length, 0.0);
        pt[i] = S(q);
        // Forward difference along the path. At q = 1 both samples coincide, so the tangent and
        // then the side become zero, and a strand that has arrived ends in a point.
        const DVec3 tangent = normalise(dv_sub(S(std::min(q + 0.01, 1.0)), pt[i]));
        bright[i] = g > 0 && q > 0 ? u * u * F : 0.0;
        // Perpendicular to both the path and the line to the eye, which keeps the thin ribbon
        // turned towards the camera.
        side[i] = normalise(dv_cross(tangent, normalise(dv_sub(cam.eye, pt[i]))));
        half[i] = 0.0032 * (0.35 + 0.65 * bright[i]);
      }
      for (int i = 0; i + 1 < 40; ++i) {
        // Neighbouring quads share the brightness at their common edge, so the glow runs smoothly
        // from tail to head.
        const auto ca = rgba(c2, bright[i]), cb = rgba(c2, bright[i + 1]);
        push_quad4(out.vertices,
                   {dv_sub(pt[i], dv_mul(side[i], half[i])), dv_sub(pt[i + 1], dv_mul(side[i + 1], half[i + 1])),
                    dv_add(pt[i], dv_mul(side[i], half[i])), dv_add(pt[i + 1], dv_mul(side[i + 1], half[i + 1]))},
                   {{{-1, 0}, {-1, 1}, {1, 0}, {1, 1}}}, {ca, cb, ca, cb});
      }
    }
    to_depth(finish(first, 4, 0), base);
  }

  // Blast glow.
  if (tau > 0 && tau / 0.46 < 1) {
    const double q = tau / 0.46;
    const uint32_t first = begin();
    const DVec3 c{x, y + 0.5 * Hc, z};
    // Grows quickly from 0.25 to 1.35 times the reach and fades over the same 0.46.
    push_facing(out.vertices, cam, c, (0.25 + 1.1 * (1 - std::pow(1 - q, 3))) * Wc, 0,
                rgba(result_palette_colour(pal, 3), std::pow(1 - q, 1.5)));
    to_depth(finish(first, 0, 1), c);
  }

  // Farthest first; equal keys keep their order (a handful of entries: insertion sort).
  for (size_t i = 1; i < depth_list.size(); ++i)
    for (size_t j = i; j > 0 && depth_list[j - 1].key < depth_list[j].key; --j)
      std::swap(depth_list[j - 1], depth_list[j]);
  for (const Entry& e : depth_list) out.items.push_back(e.item);
  auto tail = [&](std::optional<uint32_t> b) {
    if (b) out.items.push_back({ResultBatchKind::Batch, *b});
  };

  // Crack decal.
  if (tau > 0) {
    const uint32_t first = begin();
    // The crack spreads from 0.1 to 0.52 of the reach within 0.2, while its opacity is at 0.9
    // after only 0.04. It lies just above the board height so the two surfaces do not coincide.
    push_flat(out.vertices, {x, y + 0.0012, z}, Wc * (0.1 + 0.42 * (1 - std::pow(1 - std::min(tau / 0.2, 1.0), 3))),
              Wc * (0.1 + 0.42 * (1 - std::pow(1 - std::min(tau / 0.2, 1.0), 3))), 0,
              {1, 1, 1, float(0.9 * std::min(tau / 0.04, 1.0))});
    tail(finish(first, 1, 3));
  }
  // Embers, oldest first round the ring.
  {
    const uint32_t first = begin();
    const size_t n = cine.embers.size();
    for (size_t k = 0; k < n; ++k) {
      // The cursor marks the oldest entry, and the modulo wraps round to the newest. With no
      // embers the loop body never runs, so there is no division by zero.
      const world::EmberParticle& e = cine.embers[(cine.ember_cursor + k) % n];
      // The negated test also rejects a size that is not a number.
      if (!e.alive || e.opacity < 0.004 || !(e.size > 0)) continue;
      push_facing(out.vertices, cam, {e.x, e.y, e.z}, e.size, e.spin, rgba({e.r, e.g, e.b}, e.opacity));
    }
    tail(finish(first, 2, 2));
  }
  // Shockwave rings.
  {
    const uint32_t first = begin();
    struct Ring {
      double start, duration, reach;
    };
    const auto c4 = result_palette_colour(pal, 4);
    int index = 0;
    // The second ring starts 0.07 later, lasts longer and reaches further, so it trails the first
    // and then outlives it.
    for (const Ring& r : {Ring{0, 0.55, 0.95}, Ring{0.07, 0.8, 1.35}}) {
      const double d = tau - r.start;
      if (d > 0 && d < r.duration) {
        const double a = 1 - d / r.duration;
        // Halfway through the first ring a is 0.5, and the radius is 0.02 plus 0.83 times the
        // reach. It shoots out early and slows towards the end.
        const double R = 0.02 + Wc * r.reach * (1 - a * a * a);
        const double alpha = 0.95 * std::pow(a, 1.4);
        // Only the first ring has a coloured inner edge; the second is white throughout.
        const auto inner = index == 0 ? rgba(c4, alpha) : rgba({1, 1, 1}, alpha), outer = rgba({1, 1, 1}, alpha);
        for (int s = 0; s < 96; ++s) {
          const double a0 = 2 * kPi * s / 96, a1 = 2 * kPi * (s + 1) / 96;
          auto at = [&](double rr, double an) {
            return DVec3{x + rr * std::cos(an), y + 0.003, z + rr * std::sin(an)};
          };
          // The band covers the outer 8 % of the radius, as 96 quads that close the circle.
          push_quad4(out.vertices, {at(0.92 * R, a0), at(0.92 * R, a1), at(R, a0), at(R, a1)},
                     {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}, {inner, inner, outer, outer});
        }
      }
      // Counted outside the test, so the second ring keeps its number after the first has ended.
      ++index;
    }
    tail(finish(first, 0, 0));
  }
  // Screen veil.
  if (cine.wave > 0) {
    const uint32_t first = begin();
    // Corners are given directly in clip coordinates, because pipeline 5 uses the screen vertex
    // stage.
    push_textured_quad(out.vertices, {DVec3{-1, 1, 0}, DVec3{1, 1, 0}, DVec3{-1, -1, 0}, DVec3{1, -1, 0}},
                       {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
                       rgba(result_palette_colour(pal, 5), std::min(cine.wave, 1.0)));
    tail(finish(first, 5, 0));
  }
  // Letterbox bars on wide viewports.
  if (vp.width >= 1.3 * vp.height) {
    const double w = vp.width, h = vp.height;
    // Bar height in whole pixels that leaves a 2.39:1 picture. At 1920 × 1080 that is (1080 -
    // 803.3) / 2, rounded to 138. The bars slide in over 0.35 and leave between 3.4 and 3.8. A
    // viewport already wider than 2.39 gives a negative value and gets no bars.
    const double bar = std::round(result_s3(result_clamp01(t / 0.35)) *
                                  (1 - result_s3(result_clamp01((t - 3.4) / 0.4))) * (h - w / 2.39) / 2);
    if (bar > 0) {
      const uint32_t first = begin();
      // Clip space is 2 high, so 138 pixels of 1080 become 0.256.
      const double ndc = 2 * bar / h;
      for (double top : {1.0, -1.0 + ndc})
        push_textured_quad(out.vertices,
                           {DVec3{-1, top, 0}, DVec3{1, top, 0}, DVec3{-1, top - ndc, 0}, DVec3{1, top - ndc, 0}},
                           {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}, {0, 0, 0, 1});
      tail(finish(first, 6, 0));
    }
  }
}

// Turns sparks into draw data for the scene's opaque pipeline. Sparks beyond kResultChipSlots are
// left out.
std::vector<ChipDraw> result_chip_draws(const world::ResultCinematic& cine) {
  std::vector<ChipDraw> out;
  const size_t n = std::min<size_t>(cine.sparks.size(), kResultChipSlots);
  for (size_t i = 0; i < n; ++i) {
    const world::SparkParticle& s = cine.sparks[i];
    const double c = s.opacity;
    // Opacity scales the chip instead of making it transparent, so a fading spark shrinks away and
    // needs no blending.
    const DMat4 model = dmul(
        dmul(dmul(translate({s.x, s.y, s.z}), rot_x(s.angles[0])), dmul(rot_y(s.angles[1]), rot_z(s.angles[2]))),
        scale_matrix(c * s.look[1], c * s.look[2], c * s.look[3]));
    Mat m;
    m.model = mat_mul(model, scale_matrix(1, 1, 1));
    // A spark at zero opacity collapses to nothing and is skipped. The others keep their own index
    // as slot, so the slots used may have gaps.
    if (m.model[0] == 0 && m.model[5] == 0 && m.model[10] == 0) continue;
    const double hue = s.look[4] - std::floor(s.look[4]), sat = result_clamp01(s.look[5]),
                 L = result_clamp01(s.lightness);
    // HSL to RGB. With hue 0, saturation 1 and lightness 0.5, q is 1 and p is 0, which gives red 1
    // and green and blue 0. The lambda wraps hues below 0 or above 1.
    const double q = L <= 0.5 ? L * (1 + sat) : L + sat - L * sat, p = 2 * L - q;
    auto channel = [&](double h) {
      h -= std::floor(h);
      if (h < 1.0 / 6) return p + (q - p) * 6 * h;
      if (h < 0.5) return q;
      if (h < 2.0 / 3) return p + (q - p) * (2.0 / 3 - h) * 6;
      return p;
    };
    const double r = channel(hue + 1.0 / 3), g = channel(hue), b = channel(hue - 1.0 / 3);
    m.base_color = {float(r * 0.46207699964472876), float(g * 0.2541520943200296), float(b * 0.09084171117479915), 1};
    m.emis_metal = {0, 0, 0, 0};
    m.rough_uv = {0.7f, 1, 1, 0};
    m.params = {0, f32_bits(1.0f), 0, 0};
    out.push_back({uint32_t(i), m});
  }
  return out;
}

namespace {

std::string result_stage(const char* entry) {
  // GLSL wants #version first, and the ENTRY_ define has to come before the shared sources so that
  // it can select the stage. The text is joined in this order because later parts may use earlier
  // ones.
  return std::string("#version 450 core\n#define ENTRY_") + entry + "\n" + std::string(shaders::colour) +
         std::string(cinematic_output_glsl()) + std::string(shaders::cinematic_result);
}

void log_result_unavailable(const std::string& what) {
  std::fprintf(stderr, "[scene3d] result cinematic unavailable: %s\n", what.c_str());
}

// The golden-ratio icosahedron, 20 faces as flat triangles.
std::vector<SceneVertex> chip_vertices() {
  // The ratio b / a is 1.618, the golden ratio, which makes all edges equally long.
  const double a = 0.00143, b = 0.0023138;
  const std::array<DVec3, 12> v{{{-a, b, 0},
                                 {a, b, 0},
                                 {-a, -b, 0},
                                 {a, -b, 0},
                                 {0, -a, b},
                                 {0, a, b},
                                 {0, -a, -b},
                                 {0, a, -b},
                                 {b, 0, -a},
                                 {b, 0, a},
                                 {-b, 0, -a},
                                 {-b, 0, a}}};
  static constexpr int kFaces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                        {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                        {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                        {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  std::vector<SceneVertex> out;
  for (const auto& f : kFaces) {
    // One normal per face, so corners are not shared and the mesh has 60 vertices. The order of
    // the indices decides which way the normal points.
    const DVec3 n = normalise(dv_cross(dv_sub(v[f[1]], v[f[0]]), dv_sub(v[f[2]], v[f[0]])));
    for (int k : f)
      out.push_back(
          {{float(v[k][0]), float(v[k][1]), float(v[k][2])}, {float(n[0]), float(n[1]), float(n[2])}, {0.5f, 0.5f}});
  }
  return out;
}

std::vector<SceneVertex> card_vertices() {
  // The card image is uploaded flipped (last row first): v = 0 is the image's bottom.
  const std::array<std::array<float, 5>, 4> c{
      {{-0.5f, -0.5f, 0, 0, 0}, {0.5f, -0.5f, 0, 1, 0}, {0.5f, 0.5f, 0, 1, 1}, {-0.5f, 0.5f, 0, 0, 1}}};
  std::vector<SceneVertex> out;
  for (int i : {0, 1, 2, 0, 2, 3}) out.push_back({{c[i][0], c[i][1], c[i][2]}, {0, 0, 1}, {c[i][3], c[i][4]}});
  return out;
}

// Builds what depends on the target's format and sample count. The first failure returns its
// message and no partial object.
std::expected<ResultFxObjects, std::string> build_result_objects(gpu::Device& dev, const ResultSceneContext& sc,
                                                                 gpu::TextureFormat format, uint32_t samples) {
  if (!sc.tables) return std::unexpected(std::string("no scene tables"));
  ResultFxObjects o;
  o.format = format;
  o.samples = samples;
  o.layout0 = dev.create_bind_group_layout({"cine_fx_l0", {{0, gpu::BindingKind::UniformBuffer}}});
  o.layout1 = dev.create_bind_group_layout({"cine_fx_l1",
                                            {{0, gpu::BindingKind::Texture, gpu::Stage::Fragment, 1},
                                             {1, gpu::BindingKind::Sampler, gpu::Stage::Fragment}}});
  // Room for the 20 floats of draw_result_cinematic: a 4 × 4 matrix and one more group of four.
  o.uniform = dev.create_buffer({"cine_fx_ubo", 80, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  auto g0 = dev.create_bind_group({"cine_fx_bg0", &o.layout0, {{0, &o.uniform}}});
  if (!g0) return std::unexpected(g0.error().message);
  o.group0 = std::move(*g0);
  o.sampler = dev.create_sampler({.label = "cine_fx_samp"});
  o.textures = {&dev, &o.layout1, &o.sampler, {}};
  const uint8_t white[4] = {255, 255, 255, 255};
  auto wg = make_cine_texture_group(o.textures, white, 1, 1, true);
  if (!wg) return std::unexpected(wg.error().message);
  // Group 0 is plain white, for batches whose colour comes from the vertices alone.
  o.texture_groups[0] = std::move(*wg);
  const char* names[] = {"soft.png", "cloud.png", "crack.png", "shadow.png"};
  // The order of the names sets the texture numbers used in the batches: 1 soft, 2 cloud, 3 crack,
  // 4 shadow.
  for (int i = 0; i < 4; ++i) {
    auto img = baked_texture(names[i]);
    if (!img) return std::unexpected(img.error());
    auto g = make_cine_texture_group(o.textures, img->pixels, img->width, img->height, true);
    if (!g) return std::unexpected(g.error().message);
    o.texture_groups[size_t(i + 1)] = std::move(*g);
  }
  // Has to match CineVertex: position, texture coordinates and colour, 3 + 2 + 4 floats, 36 bytes.
  gpu::VertexBufferLayout vl{36,
                             gpu::StepMode::Vertex,
                             {{0, gpu::VertexFormat::Float32x3, 0},
                              {1, gpu::VertexFormat::Float32x2, 12},
                              {2, gpu::VertexFormat::Float32x4, 20}}};
  using gpu::BlendFactor;
  const gpu::BlendState add{{BlendFactor::SrcAlpha, BlendFactor::One, gpu::BlendOp::Add},
                            {BlendFactor::SrcAlpha, BlendFactor::One, gpu::BlendOp::Add}};
  const gpu::BlendState over = gpu::alpha_blend();
  struct P {
    const char *vs, *fs;
    gpu::BlendState blend;
  };
  // The position in this table is the pipeline number passed to finish. Light effects add to the
  // picture; shadow, crack, embers, veil and bars blend over it.
  const P specs[7] = {{"vs_world", "fs_basic", add}, {"vs_world", "fs_basic", over}, {"vs_world", "fs_dust", over},
                      {"vs_world", "fs_ray", add},   {"vs_world", "fs_strand", add}, {"vs_screen", "fs_basic", over},
                      {"vs_screen", "fs_bars", over}};
  for (int i = 0; i < 7; ++i) {
    gpu::PipelineDesc d;
    d.label = "cine_fx_pipe";
    d.vertex_glsl = result_stage(specs[i].vs);
    d.fragment_glsl = result_stage(specs[i].fs);
    d.layouts = {&o.layout0, &o.layout1};
    d.vertex_buffers = {vl};
    // The fourth letter tells vs_screen from vs_world. Screen quads ignore the depth buffer, while
    // the others are hidden behind nearer scene surfaces.
    const bool screen = specs[i].vs[3] == 's';
    d.depth = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false,
                                     screen ? gpu::CompareFunction::Always : gpu::CompareFunction::LessEqual};
    d.targets = {{format, specs[i].blend, gpu::ColorWrite::All}};
    d.samples = samples;
    auto p = dev.create_pipeline(d);
    if (!p) return std::unexpected(p.error().message);
    o.pipelines[size_t(i)] = std::move(*p);
  }
  o.vertex_buffer = dev.create_buffer({"cine_fx_vbuf", uint64_t(kResultFxVertices) * sizeof(CineVertex),
                                       gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  // Scene side: the shader variant for the target's sRGB state, meshes, materials, slots.
  const std::string src = scene_glsl_source(gpu::is_srgb(format));
  ScenePipelineContext pc{&dev,
                          format,
                          &src,
                          scene_vertex_layout(),
                          scene_depth_state(),
                          {sc.layouts[0], sc.layouts[1], sc.layouts[2], sc.layouts[3]},
                          samples,
                          "scene3d_cine_pipe"};
  // Chips use the opaque version, the card the blended one.
  auto opaque = create_scene_pipeline(pc, std::nullopt);
  if (!opaque) return std::unexpected(opaque.error());
  auto blended = create_scene_pipeline(pc, gpu::alpha_blend());
  if (!blended) return std::unexpected(blended.error());
  o.scene_opaque = std::move(*opaque);
  o.scene_blended = std::move(*blended);
  return o;
}

std::expected<ResultSceneEntries, std::string> build_entries(gpu::Device& dev, SceneTables& t) {
  ResultSceneEntries e;
  e.tables = &t;
  e.card_sampler = dev.create_sampler({"cine_card_samp", gpu::AddressMode::ClampToEdge, gpu::AddressMode::ClampToEdge,
                                       gpu::AddressMode::ClampToEdge, gpu::FilterMode::Linear, gpu::FilterMode::Linear,
                                       gpu::FilterMode::Linear});
  const auto card = card_vertices(), chip = chip_vertices();
  e.card_mesh = upload_scene_mesh(t, "cine_card", card);
  e.chip_mesh = upload_scene_mesh(t, "cine_chip", chip);
  auto chip_mat = create_texture_set(t, nullptr, nullptr, nullptr);
  if (!chip_mat) return std::unexpected(chip_mat.error().message);
  e.chip_material = *chip_mat;
  Mat card_mat;
  card_mat.emis_metal = {0.55f, 0.55f, 0.55f, 0.1f};
  card_mat.rough_uv = {0.55f, 1, 1, 0.04f};
  card_mat.params = {262145u, f32_bits(1.0f), 0, 0};
  auto cs = add_scene_draw_item(t, card_mat);
  if (!cs) return std::unexpected(cs.error().message);
  e.card_slot = *cs;
  Mat chip_item;
  chip_item.rough_uv = {0.7f, 1, 1, 0};
  chip_item.params = {0, f32_bits(1.0f), 0, 0};
  // Only the first slot is remembered, and drawing adds the chip's index to it. The slots must
  // therefore be consecutive, with no other item added in between.
  for (uint32_t i = 0; i < kResultChipSlots; ++i) {
    auto s = add_scene_draw_item(t, chip_item);
    if (!s) return std::unexpected(s.error().message);
    if (i == 0) e.first_chip_slot = *s;
  }
  return e;
}

void draw_scene_item(gpu::RenderPass& pass, const SceneTables& t, const ResultSceneContext& sc, uint32_t mesh,
                     uint32_t slot, uint32_t material) {
  // An index that is out of range for the current tables skips the draw. Group 3 is left to the
  // caller.
  if (mesh >= t.meshes.size() || slot >= t.draw_items.size() || material >= t.materials.size()) return;
  pass.set_vertex_buffer(0, t.meshes[mesh].buffer);
  pass.set_bind_group(0, *sc.global_group);
  pass.set_bind_group(1, t.draw_items[slot].group);
  pass.set_bind_group(2, t.materials[material].group);
  pass.draw(t.meshes[mesh].vertex_count);
}

}  // namespace

// Makes everything ready for drawing, or logs the reason and returns false. Models are made once,
// entries once per set of tables, objects once per format and sample count. After a failure the
// missing part stays empty, so the next call tries again.
bool ensure_result_objects(gpu::Device& device, ResultCinematicRenderer& r, const ResultSceneContext& scene,
                           gpu::TextureFormat format, uint32_t samples) {
  if (!r.models) r.models = result_cine_models();
  if (!scene.tables) {
    log_result_unavailable("no scene tables");
    return false;
  }
  // Entries hold mesh, slot and material indices that mean something only in the tables they were
  // made for. The objects go with them, since their scene pipelines use the layouts of that
  // context.
  if (!r.entries || r.entries->tables != scene.tables) {
    r.objects.reset();
    r.entries.reset();
    auto e = build_entries(device, *scene.tables);
    if (!e) {
      log_result_unavailable(e.error());
      return false;
    }
    r.entries = std::move(*e);
  }
  if (r.objects && r.objects->format == format && r.objects->samples == samples) return true;
  // Pipelines are fixed to a format and a sample count, so a change in either means building them
  // anew.
  r.objects.reset();
  auto o = build_result_objects(device, scene, format, samples);
  if (!o) {
    log_result_unavailable(o.error());
    return false;
  }
  r.objects = std::move(*o);
  return true;
}

// Draws one frame on top of what the target already holds. Buffer and slot updates are all made
// before the render pass begins. Nothing is drawn without a cinematic or when the objects cannot
// be made.
void draw_result_cinematic(gpu::Device& device, ResultCinematicRenderer& r, const ResultSceneContext& scene,
                           const OverlayTarget& target, const ResultFrame& frame) {
  if (!frame.cine || !ensure_result_objects(device, r, scene, target.format, target.samples)) return;
  ResultFxObjects& o = *r.objects;
  ResultSceneEntries& e = *r.entries;
  SceneTables& t = *scene.tables;
  build_result_geometry(r.geometry, *r.models, *frame.cine, frame.view, frame.viewport);

  // The card's material, once per image; a card that fails is logged once and left out.
  std::optional<uint32_t> card_material;
  if (r.geometry.card) {
    const std::string name(result_card_name(frame.cine->text, frame.cine->outcome));
    auto it = e.card_materials.find(name);
    if (it == e.card_materials.end()) {
      std::optional<uint32_t> made;
      auto img = baked_texture(name);
      if (!img) {
        std::fprintf(stderr, "[scene3d] result card: %s\n", img.error().c_str());
      } else if (auto m = texture_set_from_image(t, img->width, img->height, img->pixels, &e.card_sampler); !m) {
        std::fprintf(stderr, "[scene3d] result card: %s\n", m.error().message.c_str());
      } else {
        made = *m;
      }
      // A failed image is stored as an empty entry as well, which is what keeps it from being
      // loaded and logged again each frame.
      it = e.card_materials.emplace(name, made).first;
    }
    card_material = it->second;
    // Starts from the slot's own material and replaces only the transform.
    Mat m = t.draw_items[e.card_slot].mat;
    m.model = r.geometry.card->model;
    update_scene_draw_item(t, e.card_slot, m);
  }
  const auto chips = result_chip_draws(*frame.cine);
  for (const ChipDraw& c : chips) update_scene_draw_item(t, e.first_chip_slot + c.slot, c.mat);

  const Mat4 vp = mat4_mul(frame.view.proj, frame.view.view);
  std::array<float, 20> ubo{};
  std::memcpy(ubo.data(), vp.data(), 64);
  ubo[16] = 1.1f;
  // A target that is not sRGB does no encoding of its own, so the shader gets 1 here and has to
  // take care of it.
  ubo[17] = gpu::is_srgb(target.format) ? 0.0f : 1.0f;
  device.write_buffer(o.uniform, 0, {reinterpret_cast<const uint8_t*>(ubo.data()), sizeof ubo});
  // The vertex buffer has a fixed size, so the upload stops at its capacity.
  const uint32_t written = std::min<uint32_t>(uint32_t(r.geometry.vertices.size()), kResultFxVertices);
  if (written > 0)
    device.write_buffer(
        o.vertex_buffer, 0,
        {reinterpret_cast<const uint8_t*>(r.geometry.vertices.data()), size_t(written) * sizeof(CineVertex)});

  gpu::RenderPassDesc pd;
  pd.label = "scene3d_result_cine";
  // Colour and depth are loaded, not cleared, so the effects blend over the finished scene and are
  // tested against its depth.
  pd.colors = {{target.colour, target.resolve, gpu::LoadOp::Load, gpu::StoreOp::Store}};
  if (target.depth) pd.depth = gpu::DepthAttachment{target.depth, gpu::LoadOp::Load, gpu::StoreOp::Store};
  auto pass = device.begin_render_pass(pd);
  if (!pass) {
    device.report_error("scene3d_result_cine: " + pass.error().message);
    return;
  }
  if (target.viewport) {
    const gpu::Rect& v = *target.viewport;
    pass->set_viewport(float(v.x), float(v.y), float(v.width), float(v.height));
    pass->set_scissor(v);
  }
  if (scene.shadow_group) pass->set_bind_group(3, *scene.shadow_group);
  // Chips are opaque and come first, so the blended items that follow can lie over them.
  if (!chips.empty()) {
    pass->set_pipeline(o.scene_opaque);
    if (scene.shadow_group) pass->set_bind_group(3, *scene.shadow_group);
    for (const ChipDraw& c : chips)
      draw_scene_item(*pass, t, scene, e.chip_mesh, e.first_chip_slot + c.slot, e.chip_material);
  }
  for (const ResultItem& item : r.geometry.items) {
    if (item.kind == ResultBatchKind::Card) {
      // The card's transform may be there without an image; then only the card is skipped and the
      // effects still play.
      if (!card_material) continue;
      pass->set_pipeline(o.scene_blended);
      // Effect batches use pipelines with just groups 0 and 1, so a scene draw among them sets its
      // shadow group again. draw_scene_item restores the other three.
      if (scene.shadow_group) pass->set_bind_group(3, *scene.shadow_group);
      draw_scene_item(*pass, t, scene, e.card_mesh, e.card_slot, *card_material);
      continue;
    }
    const ResultBatch& b = r.geometry.batches[item.index];
    // A batch that did not fit in the buffer is dropped whole, because its last vertices were
    // never uploaded.
    if (b.end > written || b.end <= b.first) continue;
    pass->set_pipeline(o.pipelines[b.pipeline]);
    pass->set_bind_group(0, o.group0);
    pass->set_bind_group(1, o.texture_groups[b.texture]);
    pass->set_vertex_buffer(0, o.vertex_buffer);
    pass->draw(b.end - b.first, 1, b.first, 0);
  }
}

}  // namespace velqa::scene
