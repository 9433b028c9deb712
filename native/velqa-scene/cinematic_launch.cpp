/*
 * Turns the launch cinematic's clock into scene lights, a camera and one effects pass. Lights,
 * camera and geometry each put that clock through `launch_effective_time`, so they stay in step
 * without sharing state. Drawing first makes sure the GPU objects fit the target, then rebuilds
 * the vertices on the CPU, uploads them and draws five consecutive ranges, each with its own
 * pipeline and texture group. Trails, sparks and smoke are worked out afresh from the time and
 * hashed seeds, so no particle is carried from one frame to the next.
 */
#include "velqa-scene/cinematic_launch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "velqa-image/image_codecs.hpp"
#include "velqa-scene/shaders/cinematic_launch_glsl.hpp"
#include "velqa-scene/shaders/cinematic_output_glsl.hpp"
#include "velqa-scene/shaders/colour_glsl.hpp"
#include "velqa-world/glow.hpp"
#include "velqa-world/launch_cinematic.hpp"

namespace velqa::scene {

namespace {

// Smoothstep, meant for x in 0 to 1 only. Outside that it runs away (s3(2) is -4), so callers
// clamp first; those that cap only the upper end rely on their elapsed time not being negative.
double s3(double x) { return x * x * (3 - 2 * x); }
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// k scales the colour but not the alpha. The additive blend adds colour without weighting it by
// alpha, so effects drawn that way have to fade through k.
std::array<float, 4> col(const DVec3& c, double k, double a = 1.0) {
  return {float(c[0] * k), float(c[1] * k), float(c[2] * k), float(a)};
}

// Linear interpolation through (time, value) points, held flat before the first and after the
// last. The points must be non-empty and in rising time order; the first segment whose end is not
// before t is used.
double piecewise(std::span<const std::array<double, 2>> pts, double t) {
  if (t <= pts.front()[0]) return pts.front()[1];
  for (size_t i = 1; i < pts.size(); ++i)
    if (t <= pts[i][0]) {
      const double u = (t - pts[i - 1][0]) / (pts[i][0] - pts[i - 1][0]);
      return pts[i - 1][1] + (pts[i][1] - pts[i - 1][1]) * u;
    }
  return pts.back()[1];
}

// Corner order is top left, top right, bottom left, bottom right. The positions given to
// `push_quad` must follow the same order or the shape is mirrored or twisted.
constexpr std::array<std::array<float, 2>, 4> kQuadUv{{{-1, 1}, {1, 1}, {-1, -1}, {1, -1}}};

void push_quad(LaunchFxMesh& m, const DVec3& a, const DVec3& b, const DVec3& c, const DVec3& d,
               const std::array<std::array<float, 2>, 4>& uv, const std::array<float, 4>& colour, float shape) {
  push_fx_quad(m, {dv_f3(a), dv_f3(b), dv_f3(c), dv_f3(d)}, uv, {colour, colour, colour, colour}, shape);
}

// A square of half-size h spanned by two unit axes (u across, v up), uv (±1, ±1).
void push_dot(LaunchFxMesh& m, const DVec3& centre, const DVec3& u, const DVec3& v, double h,
              const std::array<float, 4>& colour, float shape = kFxSoftGlow) {
  const DVec3 r = dv_mul(u, h), up = dv_mul(v, h);
  push_quad(m, dv_add(dv_sub(centre, r), up), dv_add(dv_add(centre, r), up), dv_sub(dv_sub(centre, r), up),
            dv_sub(dv_add(centre, r), up), kQuadUv, colour, shape);
}

// The general's colour wins over the side's. `launch_lights` repeats these three colours for its
// landing flashes, so change them in both places.
DVec3 side_colour(const world::LaunchFlight& f) {
  if (f.general) return {1.0, 0.8, 0.4};
  return f.side == 0 ? DVec3{1.0, 0.34, 0.1} : DVec3{0.22, 1.0, 0.6};
}

// Straight line from start to landing with an ease-in: the power 1.7 makes a flight start slowly
// and arrive fast. Halfway through its time it has covered 0.5^1.7, about 31% of the way. Times
// outside the flight stay at its ends, and a flight of zero length jumps to its landing point
// instead of dividing by zero.
DVec3 flight_point(const world::LaunchFlight& f, double tau) {
  const double span = f.land - f.takeoff;
  const double k = span > 0 ? std::pow(clamp01((tau - f.takeoff) / span), 1.7) : (tau >= f.land ? 1.0 : 0.0);
  return {f.start_x + k * (f.land_x - f.start_x), f.start_y + k * (f.land_y - f.start_y),
          f.start_z + k * (f.land_z - f.start_z)};
}

// The three glow weights are used directly as the red, green and blue that `col` scales.
DVec3 glow_at(const world::LaunchCinematic& cine, double x, double z, double t) {
  const world::Glow g = world::impact_glow_sample(cine.flights, x, z, t);
  return {g.w0, g.w1, g.w2};
}

void flights(LaunchFxMesh& m, const world::LaunchCinematic& cine, const FxCameraBasis& cam, double t, double k) {
  for (const world::LaunchFlight& f : cine.flights) {
    // The extra 0.1 s after landing lets the trail fade out before the flight is dropped.
    if (!(f.takeoff <= t && t <= f.land + 0.1)) continue;
    const DVec3 c = side_colour(f);
    const double fade = t <= f.land ? 1.0 : 1.0 - (t - f.land) / 0.1;
    const bool gen = f.general != 0;
    const int n = gen ? 22 : 14;
    const double T = gen ? 0.14 : 0.07;
    std::vector<DVec3> trail(static_cast<size_t>(n));
    // Point 0 is the head and the last point lies T seconds behind it. Capping the time at the
    // landing keeps the head on its landing point during the fade.
    for (int j = 0; j < n; ++j) trail[size_t(j)] = flight_point(f, std::min(t, f.land) - T * j / (n - 1));
    const double w = gen ? 0.045 : 0.018;
    // The same trail is drawn twice: a bright narrow core, then a ribbon 2.6 times as wide and
    // much dimmer as its halo.
    push_fx_ribbon(m, cam, trail, col(c, 2.2 * fade), w);
    push_fx_ribbon(m, cam, trail, col(c, 0.45 * fade), 2.6 * w);
    if (t < f.land) {
      const DVec3 x = flight_point(f, t);
      const double G = gen ? 0.18 : 0.075;
      // Moves the side colour 55% of the way to white for the hot core; the wider dot below keeps
      // the plain colour. The flight's id shifts the flicker's phase so that flights do not pulse
      // together.
      const DVec3 core_c{c[0] + 0.55 * (1 - c[0]), c[1] + 0.55 * (1 - c[1]), c[2] + 0.55 * (1 - c[2])};
      push_dot(m, x, cam.right, cam.up, 0.5 * G * (0.85 + 0.15 * std::sin(1.7 * f.id + 53 * t)), col(core_c, 2.8));
      push_dot(m, x, cam.right, cam.up, 1.7 * G, col(c, 0.6));
    }
    // With k from 0.2 to 1 this gives 4 to 18 sparks, or 10 to 48 for a general, so the division
    // by ns below never meets zero.
    const int ns = int(std::round(k * (gen ? 48 : 18)));
    for (int j = 0; j < ns; ++j) {
      // The seed depends only on flight and spark number, so a spark keeps its life and drift from
      // frame to frame. The factor 101 exceeds the largest spark count, which keeps the seeds of
      // different flights from overlapping.
      const double sigma = 101.0 * f.id + j;
      // Births are spread evenly over the flight at the middle of each slot: with 18 sparks the
      // first appears 1/36 of the way through its time.
      const double born = f.takeoff + (f.land - f.takeoff) * (j + 0.5) / ns;
      const double age = t - born, life = 0.35 + 0.3 * hash01(sigma);
      if (!(age >= 0 && age <= life)) continue;
      // A spark starts where the flight was at its birth and drifts from there in a straight line,
      // so it is left behind as the flight moves on.
      const DVec3 p = dv_add(flight_point(f, born),
                             dv_mul(DVec3{(hash01(1.7 * sigma) - 0.5) * 0.12, 0.05 + 0.06 * hash01(2.3 * sigma),
                                          (hash01(3.1 * sigma) - 0.5) * 0.12},
                                    age));
      const double g = 1 - age / life;
      const DVec3 sc{c[0] + 0.4 * (1 - c[0]), c[1] + 0.4 * (0.9 - c[1]), c[2] + 0.4 * (0.6 - c[2])};
      push_dot(m, p, cam.right, cam.up, 0.006 * (0.6 + 0.4 * g), col(sc, 1.6 * g * g));
    }
  }
  // Bursts need their own loop because they last 1.2 s, while the loop above skips a flight 0.1 s
  // after it lands.
  for (const world::LaunchFlight& f : cine.flights) {
    const double age = t - f.land;
    if (age >= 0 && age <= 1.2)
      emit_impact_burst(m, cam, {f.land_x, f.land_y, f.land_z}, side_colour(f), f.general ? 1 : 0, age, f.id);
  }
  const double d = t - world::kLaunchHoldAt;
  if (d >= 0 && d <= 1.4) emit_impact_burst(m, cam, {0, 0.001, 0}, {1.0, 0.72, 0.4}, 2, d, 500);
  if (d >= 0 && d < 0.6) {
    // The fire column shoots up within 0.12 s, then fades until 0.6 s. At d = 0.06, a is 1 - 0.5^3
    // = 0.875 and the column is about 0.79 high; at d = 0.36 it has full height and e is 0.5.
    const double a = 1 - std::pow(1 - std::min(d / 0.12, 1.0), 3);
    const double e = a * (1 - s3(clamp01((d - 0.12) / 0.48)));
    if (e > 0.01) {
      // Upright, turned about the vertical to face the camera.
      DVec3 across{-(cam.eye[2]), 0, cam.eye[0]};
      // A camera straight above the centre has no horizontal direction, so the x axis stands in
      // and a division by zero is avoided.
      const double l = std::hypot(across[0], across[2]);
      across = l > 1e-12 ? dv_mul(across, 1 / l) : DVec3{1, 0, 0};
      const double y0 = 0.001, y1 = 0.001 + 0.9 * a;
      const DVec3 fire{1, 0.7, 0.38};
      // Two quads share the axis: a narrow bright core and a wide dimmer body.
      for (auto [hw, k2] : {std::pair{0.035, 3.2 * e}, std::pair{0.2, e}}) {
        const DVec3 r = dv_mul(across, hw);
        push_quad(m, {-r[0], y1, -r[2]}, {r[0], y1, r[2]}, {-r[0], y0, -r[2]}, {r[0], y0, r[2]},
                  {{{-1, 1}, {1, 1}, {-1, 0}, {1, 0}}}, col(fire, k2), kFxFireColumn);
      }
    }
  }
}

struct Puff {
  double x, y, z, size, alpha, heat, seed;
};

void smoke(LaunchFxMesh& m, const FxCameraBasis& cam, double t, double d, double detail) {
  const double k = std::clamp(detail, 0.2, 1.0);
  // Fewer puffs are drawn larger so the cloud stays filled: at detail 0.2 the counts fall to a
  // fifth while each puff grows about 1.76 times.
  const double zs = 0.55 * std::pow(k, -0.35);
  const double s1 = s3(std::min(d / 0.08, 1.0));
  // E1 drives the ground ring and the rising column and fades from 2.85 to 3.75; E2 drives the
  // central dome and is gone by 3.45. Both rise over the first 0.08 s. These are absolute times,
  // so they do not move with `kLaunchHoldAt`.
  const double E1 = s1 * (1 - s3(clamp01((t - 2.85) / 0.9)));
  const double E2 = s1 * (1 - s3(clamp01(2 * (t - 2.95))));
  // Heat, from 1 at the impact to about 0.37 after 0.35 s. It sets the smoke's colour and the
  // growth of the dome's puffs.
  const double eta = std::exp(-d / 0.35);
  if (E1 <= 0 && E2 <= 0) return;
  constexpr double kTwoPi = 2 * 3.14159265358979323846;
  std::vector<FxParticle> puffs;
  auto h = hash01;
  if (E1 > 0) {
    const int n1 = std::max(int(std::round(80 * k)), 1);
    for (int n = 0; n < n1; ++n) {
      const double a = 0.3 + 1.618 * n;
      // Each puff has its own slot around the circle and is shifted by at most half a slot, so the
      // ring has no large gaps. The slot width depends on n1, so a change of detail moves the
      // puffs.
      const double phi = kTwoPi * (n + 0.5 * h(a)) / n1;
      const double r = (1 - std::exp(-d / (0.32 * (0.8 + 0.5 * h(3.1 * a))))) * 0.75 * (0.3 + 0.7 * h(2.7 * a));
      puffs.push_back({r * std::cos(phi), 0.001 + 0.02 + (1 - std::exp(-d / 0.7)) * 0.12 * h(4.3 * a),
                       r * std::sin(phi), (0.3 + 0.7 * (1 - std::exp(-2 * d))) * zs * (0.45 + 0.55 * h(5.9 * a)),
                       E1 * (0.7 + 0.3 * h(6.1 * a)), eta, h(7.3 * a)});
    }
  }
  if (E2 > 0) {
    const int n2 = std::max(int(std::round(50 * k)), 1);
    for (int n = 0; n < n2; ++n) {
      const double a = 4.7 + 3.303 * n;
      const double phi = kTwoPi * h(a);
      // c is the upward part of a unit direction and w the horizontal rest, which gives an upper
      // half sphere. It relies on the hash staying within 0 to 1; a larger value would make the
      // root NaN.
      const double c = h(1.3 * a), w = std::sqrt(1 - c * c);
      // The cube root spreads the puffs evenly through the volume instead of crowding them at the
      // centre.
      const double r = (1 - std::exp(-d / 0.4)) * 0.28 * std::cbrt(h(2.1 * a));
      puffs.push_back({r * w * std::cos(phi), 0.001 + 0.03 + c * r + 0.025 * d, r * w * std::sin(phi),
                       (0.3 + 0.7 * (1 - eta)) * zs * (0.6 + 0.4 * h(3.9 * a)), E2 * (0.85 + 0.15 * h(4.4 * a)), eta,
                       h(5.5 * a)});
    }
  }
  if (E1 > 0) {
    const int n3 = std::max(int(std::round(25 * k)), 1);
    for (int n = 0; n < n3; ++n) {
      const double a = 9.1 + 2.414 * n;
      const double phi = kTwoPi * h(3.3 * a);
      // Column puffs stay within 0.08 of the axis and climb at differing speeds towards 0.15 to
      // 0.7 above their starting height.
      const double r = (1 - std::exp(-d / 0.8)) * 0.08 * h(2.2 * a);
      puffs.push_back({r * std::cos(phi), 0.031 + (0.15 + 0.55 * h(a)) * (1 - std::exp(-d / (0.45 + 0.4 * h(1.9 * a)))),
                       r * std::sin(phi), (0.3 + 0.7 * (1 - std::exp(-d / 0.45))) * zs * (0.4 + 0.6 * h(4.4 * a)),
                       E1 * (0.6 + 0.3 * h(5.5 * a)), eta, h(6.6 * a)});
    }
  }
  if (puffs.size() < 21) {
    sort_back_to_front(puffs, cam);
  } else {
    // Distance along the view direction, not straight-line distance to the eye. The larger value
    // sorts first, and the stable sort keeps puffs of equal depth in the order they were made.
    auto depth = [&](const FxParticle& p) {
      return (p[0] - cam.eye[0]) * cam.forward[0] + (p[1] - cam.eye[1]) * cam.forward[1] +
             (p[2] - cam.eye[2]) * cam.forward[2];
    };
    std::stable_sort(puffs.begin(), puffs.end(),
                     [&](const FxParticle& a, const FxParticle& b) { return depth(a) > depth(b); });
  }
  // Runs from a hot orange (1.10, 0.68, 0.33) at the impact to a grey (0.62, 0.58, 0.52) once the
  // heat is gone.
  const std::array<float, 4> base{float(0.62 + 0.48 * eta), float(0.58 + 0.102 * eta), float(0.52 - 0.19 * eta), 1};
  for (const FxParticle& p : puffs) {
    auto c = base;
    c[3] = float(p[4]);
    // The whole part of the shape value stays 7 and the fraction carries the puff's seed: a seed
    // of 0.4 gives 7.4. The cap at 0.99 keeps a seed of 1 from turning it into shape 8.
    push_dot(m, {p[0], p[1], p[2]}, cam.right, cam.up, p[3] / 2, c, float(7 + std::min(p[6], 0.99)));
  }
}

uint32_t size32(const LaunchFxMesh& m) { return uint32_t(m.vertices.size()); }

// ---- shader ----

std::string launch_stage(const char* entry) {
  // `#version` has to come first in GLSL, and the entry define must precede the sources it selects
  // from. The shared colour and output code goes before the launch shader because GLSL needs
  // declarations before use.
  return std::string("#version 450 core\n#define ENTRY_") + entry + "\n" + std::string(shaders::colour) +
         std::string(shaders::cinematic_output) + std::string(shaders::cinematic_launch);
}

void log_launch_unavailable(const std::string& what) {
  std::fprintf(stderr, "[scene3d] launch cinematic unavailable: %s\n", what.c_str());
}

std::expected<LaunchFxObjects, std::string> build_objects(gpu::Device& dev, gpu::TextureFormat format, uint32_t samples,
                                                          std::span<const uint8_t> logo_png) {
  auto codec = image::sniff_codec(logo_png);
  if (!codec) return std::unexpected(std::string("launch logo: unknown image format"));
  auto decoded = image::decode_image(*codec, logo_png);
  if (!decoded) return std::unexpected("launch logo: " + decoded.error());
  auto logo = image::to_rgba8(*decoded);
  if (!logo) return std::unexpected("launch logo: " + logo.error());

  LaunchFxObjects o;
  o.format = format;
  o.samples = samples;
  o.logo_width = logo->width;
  o.logo_height = logo->height;
  o.layout0 = dev.create_bind_group_layout({"launch_fx_l0", {{0, gpu::BindingKind::UniformBuffer}}});
  o.layout1 = dev.create_bind_group_layout({"launch_fx_l1",
                                            {{0, gpu::BindingKind::Texture, gpu::Stage::Fragment, 1},
                                             {1, gpu::BindingKind::Sampler, gpu::Stage::Fragment}}});
  // 80 bytes are the 64-byte view-projection matrix and one vec4, matching the 20 floats that
  // `draw_launch_cinematic` writes.
  o.uniform = dev.create_buffer({"launch_fx_ubo", 80, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  o.clamp_sampler = dev.create_sampler({.label = "launch_fx_clamp"});
  o.repeat_sampler = dev.create_sampler({.label = "launch_fx_repeat",
                                         .address_u = gpu::AddressMode::Repeat,
                                         .address_v = gpu::AddressMode::Repeat,
                                         .address_w = gpu::AddressMode::Repeat});
  // Unorm: the shader works on encoded colour and decodes once at the end.
  o.logo = dev.create_texture({"launch_fx_logo", logo->width, logo->height, 1, 1, gpu::TextureFormat::Rgba8Unorm});
  dev.write_texture(o.logo, {0, 0, 0, logo->width, logo->height, logo->width * 4, logo->height}, logo->pixels);
  o.logo_view = dev.create_view(o.logo);
  constexpr uint32_t kNoise = 128;
  const auto r = value_noise_map(kNoise, 1), g = value_noise_map(kNoise, 2);
  std::vector<uint8_t> px(size_t(kNoise) * kNoise * 4);
  for (size_t i = 0; i < size_t(kNoise) * kNoise; ++i) {
    // The clamp comes before the cast because converting an out-of-range double to `uint8_t` is
    // undefined.
    px[i * 4 + 0] = uint8_t(std::clamp(r[i] / 0.9375 * 255.0, 0.0, 255.0));
    px[i * 4 + 1] = uint8_t(std::clamp(g[i] / 0.9375 * 255.0, 0.0, 255.0));
    px[i * 4 + 2] = 255;
    px[i * 4 + 3] = 255;
  }
  o.noise = dev.create_texture({"launch_fx_noise", kNoise, kNoise, 1, 1, gpu::TextureFormat::Rgba8Unorm});
  dev.write_texture(o.noise, {0, 0, 0, kNoise, kNoise, kNoise * 4, kNoise}, px);
  o.noise_view = dev.create_view(o.noise);
  // Logo and noise groups share one layout, so any of the four pipelines can be drawn with either.
  // Only the sampler differs: the logo clamps at its edges and the noise repeats.
  auto lg = dev.create_bind_group({"launch_fx_logo",
                                   &o.layout1,
                                   {{0, nullptr, 0, 0, &o.logo_view}, {1, nullptr, 0, 0, nullptr, &o.clamp_sampler}}});
  auto ng = dev.create_bind_group(
      {"launch_fx_noise",
       &o.layout1,
       {{0, nullptr, 0, 0, &o.noise_view}, {1, nullptr, 0, 0, nullptr, &o.repeat_sampler}}});
  if (!lg) return std::unexpected(lg.error().message);
  if (!ng) return std::unexpected(ng.error().message);
  o.logo_group = std::move(*lg);
  o.noise_group = std::move(*ng);

  // The stride and offsets must match `FxVertex`: position 12 bytes, uv 8, colour 16 and shape 4
  // make 40.
  gpu::VertexBufferLayout vl{40,
                             gpu::StepMode::Vertex,
                             {{0, gpu::VertexFormat::Float32x3, 0},
                              {1, gpu::VertexFormat::Float32x2, 12},
                              {2, gpu::VertexFormat::Float32x4, 20},
                              {3, gpu::VertexFormat::Float32, 36}}};
  using gpu::BlendFactor;
  // Adds light to the colour and leaves the target's alpha as it was.
  const gpu::BlendState add_blend{{BlendFactor::One, BlendFactor::One, gpu::BlendOp::Add},
                                  {BlendFactor::Zero, BlendFactor::One, gpu::BlendOp::Add}};
  // Expects colour that is not premultiplied; the source alpha is applied here.
  const gpu::BlendState over{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, gpu::BlendOp::Add},
                             {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, gpu::BlendOp::Add}};
  auto make = [&](const char* vs, const char* fs, gpu::BlendState blend,
                  gpu::CompareFunction cmp) -> std::expected<gpu::Pipeline, std::string> {
    gpu::PipelineDesc d;
    d.label = "launch_fx_pipe";
    d.vertex_glsl = launch_stage(vs);
    d.fragment_glsl = launch_stage(fs);
    d.layouts = {&o.layout0, &o.layout1};
    d.vertex_buffers = {vl};
    // Depth is tested but not written, so the effects can be hidden by the scene without hiding
    // each other.
    d.depth = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, cmp};
    d.targets = {{format, blend, gpu::ColorWrite::All}};
    d.samples = samples;
    auto p = dev.create_pipeline(d);
    if (!p) return std::unexpected(p.error().message);
    return std::move(*p);
  };
  using gpu::CompareFunction;
  auto a = make("vs_world", "fs_add", add_blend, CompareFunction::LessEqual);
  auto t = make("vs_world", "fs_tex", over, CompareFunction::LessEqual);
  auto s = make("vs_world", "fs_smoke", add_blend, CompareFunction::LessEqual);
  auto sc = make("vs_screen", "fs_add", add_blend, CompareFunction::Always);
  // All four are checked before any is moved into o, so a failure returns an error and never a
  // half-filled set.
  for (auto* p : {&a, &t, &s, &sc})
    if (!*p) return std::unexpected(p->error());
  o.additive = std::move(*a);
  o.textured = std::move(*t);
  o.smoke = std::move(*s);
  o.screen = std::move(*sc);
  return o;
}

}  // namespace

std::string_view cinematic_output_glsl() { return shaders::cinematic_output; }

// Time is the effective cinematic time. At t = 2.05, halfway between 1.9 and 2.2, the level is
// halfway between 0.45 and 0.95, so 0.70.
double launch_light_level(double t) {
  static constexpr std::array<std::array<double, 2>, 6> kL{
      {{0, 0.22}, {0.4, 0.22}, {1.9, 0.45}, {2.2, 0.95}, {3.0, 0.75}, {4.6, 1.0}}};
  return piecewise(kL, t);
}

double launch_backdrop_level(double t) {
  static constexpr std::array<std::array<double, 2>, 5> kB{{{0, 0.12}, {1.9, 0.3}, {2.2, 0.7}, {3.0, 0.5}, {4.6, 1.0}}};
  return piecewise(kB, t);
}

// Scales in place, so it must run once on a freshly filled `Global`; a second call would apply the
// factor twice.
void scale_scene_lights(Global& g, float factor) {
  g.key_dir[3] *= factor;
  g.key_color[3] *= factor;
  g.rim_color[3] *= factor;
  g.hemi_ground[3] *= factor;
}

void launch_lights(Global& g, const world::LaunchCinematic& cine, bool fit_enabled) {
  const double t = world::launch_effective_time(cine.clock);
  scale_scene_lights(g, float(launch_light_level(t)));
  const double b = launch_backdrop_level(t);
  // Squaring darkens the early backdrop (0.3 becomes 0.09) but leaves the final level of 1
  // unchanged.
  g.cine_key_color[3] = float(fit_enabled ? b * b : b);
  std::optional<std::pair<Vec4, Vec4>> point;
  // From the hold on, the central impact takes over the single point light and landings no longer
  // count. Its flash drops under the 0.02 cutoff after about 1.8 s.
  if (t >= world::kLaunchHoldAt) {
    const double i = 9 * std::exp(-(t - world::kLaunchHoldAt) / 0.3);
    if (i > 0.02) point = {{0, 0.081f, 0, float(i)}, {1.0f, 0.7f, 0.4f, 1.6f}};
  } else {
    const world::LaunchFlight* last = nullptr;
    for (const auto& f : cine.flights)
      if (f.land <= t && (!last || f.land >= last->land)) last = &f;
    if (last) {
      const double d = t - last->land;
      double i;
      Vec4 c;
      if (last->general)
        i = 5 * std::exp(-d / 0.21), c = {1.0f, 0.8f, 0.4f, 1.6f};
      else if (last->side == 0)
        i = 1.6 * std::exp(-d / 0.077), c = {1.0f, 0.34f, 0.1f, 1.6f};
      else
        i = 1.6 * std::exp(-d / 0.077), c = {0.22f, 1.0f, 0.6f, 1.6f};
      if (i > 0.02) point = {{float(last->land_x), float(last->land_y + 0.05), float(last->land_z), float(i)}, c};
    }
  }
  // With no flash bright enough, the point light fields keep whatever the caller put there.
  if (point) {
    g.cine_point = point->first;
    g.cine_point_color = point->second;
    g.cine_misc = {1.4f, 0, 0, 0};
  }
}

SceneCamera launch_camera(const SceneCamera& current, double clock, double aspect) {
  const FxCamera fin{{current.eye[0], current.eye[1], current.eye[2]},
                     {current.target[0], current.target[1], current.target[2]}};
  const FxCamera c = launch_camera_path(fin, world::launch_effective_time(clock), aspect);
  return {dv_f3(c.eye), dv_f3(c.target)};
}

void build_launch_geometry(LaunchFxMesh& m, const world::LaunchCinematic& cine, const FxCameraBasis& cam, double detail,
                           std::span<const OutlinePiece> outline, double logo_aspect) {
  // Clearing keeps the vector's capacity, so later frames seldom need to allocate.
  m.vertices.clear();
  m.density = std::clamp(detail, 0.2, 1.0);
  const double t = world::launch_effective_time(cine.clock);
  const double d = t - world::kLaunchHoldAt;

  // Range 1: lines, river, flights and bursts, centre, logo glow.
  for (const auto& [a, b] : outline) {
    const DVec3 ga = glow_at(cine, a[0], a[1], t), gb = glow_at(cine, b[0], b[1], t);
    auto dim = [](const DVec3& g) { return g[0] < 0.015 && g[1] < 0.015 && g[2] < 0.015; };
    // A piece is skipped only when both ends are dark; one lit end is enough to draw it, with the
    // glow fading along its length.
    if (dim(ga) && dim(gb)) continue;
    const double dx = b[0] - a[0], dz = b[1] - a[1], l = std::hypot(dx, dz);
    // A piece without length has no direction, and the normal below would divide by zero.
    if (l <= 0) continue;
    const DVec3 n{-dz / l * 0.0024, 0, dx / l * 0.0024};
    const DVec3 pa{a[0], 0.0019, a[1]}, pb{b[0], 0.0019, b[1]};
    const auto ca = col(ga, 1.3), cb = col(gb, 1.3);
    push_fx_quad(m, {dv_f3(dv_add(pa, n)), dv_f3(dv_add(pb, n)), dv_f3(dv_sub(pa, n)), dv_f3(dv_sub(pb, n))},
                 {{{0, 1}, {1, 1}, {0, -1}, {1, -1}}}, {ca, cb, ca, cb}, kFxLine);
  }
  if (t >= world::kLaunchHoldAt) {
    const double a = s3(std::min(4 * (t - 2.2), 1.0)) * (1 - s3(clamp01((t - 2.85) / 1.1)));
    if (a > 0)
      for (int i = 0; i < 48; ++i) {
        // 48 strips, each 0.01 wide, cover x from -0.24 to 0.24. Neighbours sample the glow at the
        // same edge, so the brightness runs on without seams.
        const double x0 = -0.24 + 0.48 * i / 48, x1 = -0.24 + 0.48 * (i + 1) / 48;
        const auto c0 = col(glow_at(cine, x0, 0, t), 0.32), c1 = col(glow_at(cine, x1, 0, t), 0.32);
        push_fx_quad(m,
                     {{{float(x0), 0.0017f, 0.03f},
                       {float(x1), 0.0017f, 0.03f},
                       {float(x0), 0.0017f, -0.03f},
                       {float(x1), 0.0017f, -0.03f}}},
                     {{{-1, 1}, {1, 1}, {-1, -1}, {1, -1}}}, {c0, c1, c0, c1}, kFxRiverBand);
      }
  }
  flights(m, cine, cam, t, m.density);
  // v is the logo's opacity and S its height. They are declared out here because ranges 1, 2 and 4
  // use them; left at 0 they switch the logo and its glows off.
  double v = 0, S = 0;
  if (d >= 0 && t < 4.45) {
    v = s3(std::min(d / 0.4, 1.0)) * (1 - s3(clamp01(2 * (t - 3.95))));
    // The logo grows slowly from 0.258 to 0.3 over the first 1.15 s.
    S = 0.3 * (0.86 + 0.14 * s3(std::min(d / 1.15, 1.0)));
    if (v > 0.001) {
      const DVec3 warm{1, 0.8, 0.4};
      push_dot(m, {0, S / 2 + 0.001, -0.002}, {1, 0, 0}, {0, 1, 0}, 1.1 * S, col(warm, 0.7 * v));
      push_dot(m, {0, 0.0022, 0}, {1, 0, 0}, {0, 0, -1}, 0.75 * S, col(warm, 0.9 * v));
    }
  }
  // Each range starts where the one before ended, and an empty effect gives an empty range. All
  // five are rewritten on every call, so no stale range is drawn.
  m.ranges[0] = {0, size32(m)};

  // Range 2: the logo standing on the board centre.
  if (v > 0.001) {
    const double w = S * logo_aspect, y0 = 0.001, y1 = S + 0.001;
    push_quad(m, {-w / 2, y1, 0}, {w / 2, y1, 0}, {-w / 2, y0, 0}, {w / 2, y0, 0}, {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
              {1, 1, 1, float(v)}, 3);
  }
  m.ranges[1] = {m.ranges[0].second, size32(m)};

  // Range 3: smoke.
  if (d >= 0) smoke(m, cam, t, d, detail);
  m.ranges[2] = {m.ranges[1].second, size32(m)};

  // Range 4: finale glow over the smoke.
  if (d >= 0) {
    const double mm = s3(std::min(d / 0.08, 1.0)) * (1 - s3(clamp01(2 * (t - 2.95))));
    const double strength = mm * std::exp(-d / 0.3);
    if (strength > 0.01) push_dot(m, {0, 0.061, 0}, cam.right, cam.up, 0.275, col({1, 0.62, 0.3}, 1.3 * strength));
    if (v * mm > 0.01)
      push_dot(m, {0, S / 2 + 0.001, 0.004}, {1, 0, 0}, {0, 1, 0}, 0.8 * S, col({1, 0.8, 0.4}, 0.45 * v * mm));
  }
  m.ranges[3] = {m.ranges[2].second, size32(m)};

  // Range 5: the impact's full-screen flash, from the impact on only.
  if (d >= 0 && d < 0.4) {
    // The flash falls to the 0.01 cutoff after about 0.36 s, shortly before the 0.4 s limit, so it
    // ends without a visible step.
    const double F = 1.6 * std::exp(-d / 0.07);
    if (F > 0.01)
      push_quad(m, {-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, kQuadUv,
                {float(F), float(0.95 * F), float(0.85 * F), 1}, 9);
  }
  m.ranges[4] = {m.ranges[3].second, size32(m)};
}

bool ensure_launch_objects(gpu::Device& device, LaunchCinematicRenderer& r, gpu::TextureFormat format, uint32_t samples,
                           std::span<const uint8_t> logo_png) {
  // Only format and sample count decide on a rebuild; passing a different logo later has no effect
  // while these match.
  if (r.objects && r.objects->format == format && r.objects->samples == samples) return true;
  r.objects.reset();
  // The mesh's bind group refers to the uniform buffer of the old objects, so it goes with them.
  r.mesh.bind_group = {};
  r.mesh.buffer = {};
  r.mesh.buffer_size = 0;
  ++r.build_attempts;
  auto o = build_objects(device, format, samples, logo_png);
  if (!o) {
    log_launch_unavailable(o.error());
    return false;
  }
  auto g0 = device.create_bind_group({"launch_fx_bg0", &o->layout0, {{0, &o->uniform}}});
  if (!g0) {
    log_launch_unavailable(g0.error().message);
    return false;
  }
  r.mesh.bind_group = std::move(*g0);
  r.mesh.buffer_size = uint64_t(kLaunchFxVertices) * sizeof(FxVertex);
  r.mesh.buffer = device.create_buffer(
      {"launch_fx_vbuf", r.mesh.buffer_size, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  // Stored last, so whenever `objects` is set the mesh's buffer and bind group exist too. The
  // early return above relies on this.
  r.objects = std::move(*o);
  // The outline does not depend on the target, so it is computed once and survives rebuilds.
  if (r.outline.empty()) r.outline = scene_outline_points();
  return true;
}

void draw_launch_cinematic(gpu::Device& device, LaunchCinematicRenderer& r, const OverlayTarget& target,
                           const LaunchFrame& frame, std::span<const uint8_t> logo_png) {
  if (!frame.cine || !ensure_launch_objects(device, r, target.format, target.samples, logo_png)) return;
  const LaunchFxObjects& o = *r.objects;
  build_launch_geometry(r.mesh, *frame.cine, frame.camera, frame.render_scale, r.outline,
                        double(o.logo_width) / double(std::max(o.logo_height, 1u)));
  std::array<float, 20> ubo{};
  std::memcpy(ubo.data(), frame.view_proj.data(), 64);
  // Tells the shader to output encoded colour when the target does not encode by itself.
  ubo[16] = gpu::is_srgb(target.format) ? 0.0f : 1.0f;
  device.write_buffer(o.uniform, 0, {reinterpret_cast<const uint8_t*>(ubo.data()), sizeof(ubo)});
  // Vertices beyond the buffer's capacity are dropped. The ranges are capped to the same count
  // below, so a range of 65000 to 66000 draws up to 65536 and one wholly past the end draws
  // nothing.
  const uint32_t written = std::min<uint32_t>(uint32_t(r.mesh.vertices.size()), kLaunchFxVertices);
  if (written > 0)
    device.write_buffer(r.mesh.buffer, 0,
                        {reinterpret_cast<const uint8_t*>(r.mesh.vertices.data()), size_t(written) * sizeof(FxVertex)});

  gpu::RenderPassDesc pd;
  pd.label = "scene3d_launch";
  // Loading instead of clearing keeps the scene already drawn, and its depth, beneath the effects.
  pd.colors = {{target.colour, target.resolve, gpu::LoadOp::Load, gpu::StoreOp::Store}};
  if (target.depth) pd.depth = gpu::DepthAttachment{target.depth, gpu::LoadOp::Load, gpu::StoreOp::Store};
  auto pass = device.begin_render_pass(pd);
  if (!pass) {
    device.report_error("scene3d_launch: " + pass.error().message);
    return;
  }
  if (target.viewport) {
    const gpu::Rect& v = *target.viewport;
    pass->set_viewport(float(v.x), float(v.y), float(v.width), float(v.height));
    pass->set_scissor(v);
  }
  // Entry i draws `ranges[i]`, so this order must match the one in which `build_launch_geometry`
  // fills them. The additive pipeline also gets the logo group because its layout includes the
  // texture group.
  const std::array<std::pair<const gpu::Pipeline*, const gpu::BindGroup*>, 5> order{{{&o.additive, &o.logo_group},
                                                                                     {&o.textured, &o.logo_group},
                                                                                     {&o.smoke, &o.noise_group},
                                                                                     {&o.additive, &o.logo_group},
                                                                                     {&o.screen, &o.logo_group}}};
  for (size_t i = 0; i < order.size(); ++i) {
    const auto [start, end] = r.mesh.ranges[i];
    draw_fx_range(r.mesh, *pass, *order[i].first, *order[i].second, std::min(start, written), std::min(end, written));
  }
}

}  // namespace velqa::scene
