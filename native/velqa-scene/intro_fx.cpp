/*
 * Builds effect geometry on the CPU as plain triangle lists, and supplies the camera path, noise
 * map, particle sorting and range drawing that go with it. The burst emitter turns time since
 * impact into quads and ribbons, which all end in push_fx_quad and are appended to the mesh's
 * vertices. Nothing is simulated from frame to frame: random values are hashed from a seed, so the
 * same time and seed rebuild the same picture.
 */
#include "velqa-scene/intro_fx.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace velqa::scene {

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

// Measured from the floor, so negative input also wraps upwards: -0.25 gives 0.75.
double fract(double v) { return v - std::floor(v); }

// Corner order is upper left, upper right, lower left, lower right; callers of push_fx_quad must
// list positions in the same order.
constexpr std::array<std::array<float, 2>, 4> kIntroQuadUv{{{-1, 1}, {1, 1}, {-1, -1}, {1, -1}}};

// Spans the quad with the camera's right and up vectors, so it stays parallel to the image plane.
// half is half the side length.
void push_facing_quad(LaunchFxMesh& mesh, const FxCameraBasis& cam, const DVec3& centre, double half,
                      const std::array<float, 4>& colour, float shape) {
  const DVec3 r = dv_mul(cam.right, half), u = dv_mul(cam.up, half);
  push_fx_quad(mesh,
               {dv_f3(dv_add(dv_sub(centre, r), u)), dv_f3(dv_add(dv_add(centre, r), u)),
                dv_f3(dv_sub(dv_sub(centre, r), u)), dv_f3(dv_sub(dv_add(centre, r), u))},
               kIntroQuadUv, {colour, colour, colour, colour}, shape);
}

// Alpha is fixed at 1; callers fade an effect by scaling the colour itself, which may exceed 1.
std::array<float, 4> rgb1(double r, double g, double b) { return {float(r), float(g), float(b), 1.0f}; }

struct FlashParams {
  double size, intensity, decay;
};
// Indexed by burst kind. A flash is dropped once exp(-t / decay) falls to 0.01, about 4.6 decays:
// near 0.32 for kind 0 and 0.74 for kind 2.
constexpr std::array<FlashParams, 3> kFlash{{{0.16, 1.8, 0.07}, {0.3, 1.8, 0.1}, {1.1, 3.0, 0.16}}};

struct Ring {
  double delay, speed, strength;
};

struct SparkParams {
  double speed_min, speed_max, life_min, life_max;
  double base_count, width;
};
constexpr std::array<SparkParams, 3> kSparks{
    {{0.35, 1.15, 0.3, 0.65, 26, 0.0022}, {0.6, 1.6, 0.4, 0.8, 90, 0.003}, {0.9, 3.2, 0.6, 1.3, 320, 0.004}}};

double smoothstep01(double t) { return t * t * (3.0 - 2.0 * t); }

// Total order of doubles, as a signed integer key.
int64_t total_order_key(double d) {
  // The bits of negative doubles grow as the value falls, so all but the sign bit are flipped to
  // restore the order. -0.0 becomes -1, just below +0.0 at 0, and a NaN also gets a fixed place,
  // which keeps comparisons consistent.
  int64_t i = std::bit_cast<int64_t>(d);
  return i < 0 ? i ^ INT64_MAX : i;
}

}  // namespace

double hash01(double x) { return fract(std::sin(x * 12.9898) * 43758.5453); }

// Appends six unindexed vertices, two triangles sharing the edge between corners 1 and 2 and wound
// the same way.
void push_fx_quad(LaunchFxMesh& mesh, const std::array<std::array<float, 3>, 4>& c,
                  const std::array<std::array<float, 2>, 4>& uv, const std::array<std::array<float, 4>, 4>& col,
                  float shape) {
  for (int i : {0, 2, 1, 2, 3, 1}) mesh.vertices.push_back({c[i], uv[i], col[i], shape});
}

// Unit vector across the ribbon at point i, perpendicular to both the segment and the line to the
// eye, so the ribbon shows its full width. The last point reuses the segment before it, so p must
// hold at least two points.
DVec3 ribbon_side_vector(std::span<const DVec3> p, size_t i, const FxCameraBasis& cam) {
  const DVec3 t = i + 1 < p.size() ? dv_sub(p[i], p[i + 1]) : dv_sub(p[i - 1], p[i]);
  const DVec3 v = dv_sub(cam.eye, p[i]);
  const DVec3 s = dv_cross(t, v);
  const double len = std::sqrt(dv_dot(s, s));
  // Coinciding points, or a segment aimed at the eye, leave no usable cross product; a fixed up
  // vector avoids dividing by zero.
  if (len < 1e-12) return {0, 1, 0};
  return dv_mul(s, 1.0 / len);
}

// Draws from p[0], the wide end, to a point at the last element. width is the offset to each side,
// so the ribbon is twice that across at its head. The taper follows the point index, not the
// length: halfway along, 0.5^0.7 leaves about 62% of the width.
void push_fx_ribbon(LaunchFxMesh& mesh, const FxCameraBasis& cam, std::span<const DVec3> p,
                    const std::array<float, 4>& colour, double width) {
  const size_t n = p.size();
  if (n < 2) return;
  for (size_t i = 1; i < n; ++i) {
    const double a = double(i - 1) / double(n - 1), b = double(i) / double(n - 1);
    const double wa = width * std::pow(1.0 - a, 0.7), wb = width * std::pow(1.0 - b, 0.7);
    const DVec3 sa = ribbon_side_vector(p, i - 1, cam), sb = ribbon_side_vector(p, i, cam);
    const float fa = float(a), fb = float(b);
    push_fx_quad(mesh,
                 {dv_f3(dv_add(p[i - 1], dv_mul(sa, wa))), dv_f3(dv_add(p[i], dv_mul(sb, wb))),
                  dv_f3(dv_sub(p[i - 1], dv_mul(sa, wa))), dv_f3(dv_sub(p[i], dv_mul(sb, wb)))},
                 {{{fa, 1}, {fb, 1}, {fa, -1}, {fb, -1}}}, {colour, colour, colour, colour}, kFxStreak);
  }
}

// Kind 1 at density 0.5 gives 45 sparks; kind 0 at density 0.1 rounds to 3 and is raised to 4. The
// comparison comes before the cast, so a negative product never reaches the unsigned conversion.
uint32_t impact_spark_count(uint8_t kind, double density) {
  const double n = std::round(kSparks[std::min<uint8_t>(kind, 2)].base_count * density);  // halves away from zero
  return n <= 4.0 ? 4u : uint32_t(n);
}

// Emits one burst at position p in colour c, t after the impact, with s as the random seed. Each
// part has its own end time and simply adds nothing once past it.
void emit_impact_burst(LaunchFxMesh& mesh, const FxCameraBasis& cam, const DVec3& p, const DVec3& c, uint8_t kind,
                       double t, double s) {
  kind = std::min<uint8_t>(kind, 2);
  // 1. Flash.
  {
    const FlashParams& f = kFlash[kind];
    const double e = std::exp(-t / f.decay);
    if (e > 0.01) {
      // The flash opens at 35% of its size and is full at t = 0.06, while its brightness decays
      // from the start.
      const double grow = std::min(t / 0.06, 1.0);
      const double half = (0.65 * grow + 0.35) * f.size * 0.5;
      const double k = f.intensity * e;
      push_facing_quad(
          mesh, cam, dv_add(p, {0, 0.012, 0}), half,
          rgb1((c[0] + (1 - c[0]) * 0.5) * k, (c[1] + (1 - c[1]) * 0.5) * k, (c[2] + (1 - c[2]) * 0.5) * k),
          kFxSoftGlow);
    }
  }
  // 2. Rings, flat on the board.
  {
    static constexpr Ring k0[] = {{0, 0.55, 1.0}};
    static constexpr Ring k1[] = {{0, 1.1, 1.3}};
    static constexpr Ring k2[] = {{0, 2.2, 2.0}, {0.06, 1.4, 1.4}, {0.14, 0.9, 1.0}};
    std::span<const Ring> rings = kind == 0 ? std::span<const Ring>(k0) : kind == 1 ? std::span<const Ring>(k1) : k2;
    for (const Ring& ring : rings) {
      const double d = t - ring.delay;
      // Each ring lives 0.6 from its own delay, so the last of kind 2 ends at 0.74. The upper
      // bound also keeps the base of the pow below from going negative, which would give NaN.
      if (!(d > 0 && d <= 0.6)) continue;
      const double r = d * ring.speed + 0.01;
      const double fade = std::pow(1 - d / 0.6, 1.5) * ring.strength * 1.4;
      // Lifted slightly so that the ring is not coplanar with a surface at the impact height.
      const float y = float(p[1] + 0.0011);
      const float x0 = float(p[0] - r), x1 = float(p[0] + r), z0 = float(p[2] - r), z1 = float(p[2] + r);
      const auto col = rgb1((c[0] + (1 - c[0]) * 0.3) * fade, (c[1] + (1 - c[1]) * 0.3) * fade,
                            (c[2] + (1 - c[2]) * 0.3) * fade);
      push_fx_quad(mesh, {{{x0, y, z0}, {x1, y, z0}, {x0, y, z1}, {x1, y, z1}}}, kIntroQuadUv, {col, col, col, col},
                   kFxShockRing);
    }
  }
  // 3. Sparks: streaks from the impact under gravity, white-yellow ageing into the burst's colour.
  {
    const SparkParams& sp = kSparks[kind];
    const uint32_t count = impact_spark_count(kind, mesh.density);
    for (uint32_t i = 0; i < count; ++i) {
      // Each spark's properties are hashed from sigma on every call, so spark i keeps its path as
      // t advances. Whole seeds one apart use separate sigma ranges while count stays below about
      // 713 (977 / 1.37).
      const double sigma = s * 977 + i * 1.37;
      const double life = sp.life_min + (sp.life_max - sp.life_min) * hash01(sigma);
      if (t > life) continue;
      const double az = hash01(sigma * 2.1) * kTau;
      // Between 0.15 and 1, so every spark starts upwards; horiz completes a unit direction, which
      // makes speed the true launch speed.
      const double vert = hash01(sigma * 3.3) * 0.85 + 0.15;
      const double horiz = std::sqrt(1 - vert * vert);
      const double speed = sp.speed_min + (sp.speed_max - sp.speed_min) * hash01(sigma * 4.7);
      const DVec3 vel{speed * std::cos(az) * horiz, speed * vert, speed * std::sin(az) * horiz};
      auto at = [&](double tt) {
        DVec3 q = dv_add(p, dv_mul(vel, tt));
        // The 1.6 is half the acceleration, so gravity here is 3.2. The floor of 0.002 is an
        // absolute height, not relative to p; a spark that reaches it keeps sliding sideways.
        q[1] = p[1] + vel[1] * tt - 1.6 * tt * tt;
        if (q[1] <= 0.002) q[1] = 0.002;
        return q;
      };
      // The current position comes first because push_fx_ribbon is widest there; the tail is where
      // the spark was 0.022 earlier, held at the launch point at first.
      const std::array<DVec3, 2> pts{at(t), at(std::max(t - 0.022, 0.0))};
      // shift stops at 0.6, so a dying spark has moved only 60% of the way to the burst's colour.
      const double age = t / life, shift = age * 0.6;
      const double bright = 2 * std::pow(1 - age, 1.4);
      const std::array<float, 4> col{float(((c[0] - 1.0) * shift + 1.0) * bright),
                                     float(((c[1] - 0.92) * shift + 0.92) * bright),
                                     float(((c[2] - 0.7) * shift + 0.7) * bright), 1.0f};
      push_fx_ribbon(mesh, cam, pts, col, sp.width);
    }
  }
  // 4. Dust, kinds 0 and 1.
  if (kind < 2 && t <= 0.7) {
    const int puffs = kind == 0 ? 5 : 10;
    const double u = t / 0.7;
    // Height is absolute, whereas x and z below are taken from p.
    const double height = 0.007 + 0.02 * t;
    const double alpha = (1 - u) * 0.35;
    const auto col = rgb1(((c[0] - 0.75) * 0.35 + 0.75) * alpha, ((c[1] - 0.68) * 0.35 + 0.68) * alpha,
                          ((c[2] - 0.55) * 0.35 + 0.55) * alpha);
    const double half = (u + 0.5) * 0.035 * 0.5;
    for (int j = 0; j < puffs; ++j) {
      const double sigma = s * 59 + j * 7.1;
      const double angle = hash01(sigma) * kTau;
      // The square root makes the puffs spread fast and then slow down, ending 0.025 to 0.05 from
      // the centre.
      const double radius = std::sqrt(u) * 0.05 * (hash01(sigma * 1.9) * 0.5 + 0.5);
      push_facing_quad(mesh, cam, {p[0] + std::cos(angle) * radius, height, p[2] + std::sin(angle) * radius}, half, col,
                       kFxSoftGlow);
    }
  }
}

// start and end are vertex indices, end exclusive, cut to what the buffer holds: with room for
// 600, the range 590 to 620 draws 10 vertices.
void draw_fx_range(const LaunchFxMesh& mesh, gpu::RenderPass& pass, const gpu::Pipeline& pipeline,
                   const gpu::BindGroup& group1, uint32_t start, uint32_t end) {
  const uint64_t capacity = mesh.buffer_size / sizeof(FxVertex);
  const uint32_t s = uint32_t(std::min<uint64_t>(start, capacity));
  const uint32_t e = uint32_t(std::min<uint64_t>(end, capacity));
  // Covers empty and reversed ranges and a start past the capacity, so e - s cannot wrap around.
  if (start >= e) return;
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, mesh.bind_group);
  pass.set_bind_group(1, group1);
  pass.set_vertex_buffer(0, mesh.buffer);
  pass.draw(e - s, 1, s, 0);
}

// Insertion sort on depth along the view direction, farthest first. It is stable, since only
// strictly nearer records are moved, and cheap when the records are nearly in order already; a
// badly shuffled list costs quadratic time.
void sort_back_to_front(std::span<FxParticle> records, const FxCameraBasis& cam) {
  auto key = [&](const FxParticle& r) {
    return total_order_key(dv_dot(dv_sub({r[0], r[1], r[2]}, cam.eye), cam.forward));
  };
  for (size_t i = 1; i < records.size(); ++i) {
    const FxParticle cur = records[i];
    const int64_t k = key(cur);
    size_t j = i;
    while (j > 0 && key(records[j - 1]) < k) {
      records[j] = records[j - 1];
      --j;
    }
    records[j] = cur;
  }
}

// Sums four octaves of smoothed lattice noise into an n by n row-major map. Lattices of 4, 8, 16
// and 32 cells are weighted 0.5, 0.25, 0.125 and 0.0625, so values run from 0 to at most 0.9375.
std::vector<double> value_noise_map(uint32_t n, double seed) {
  std::vector<double> out(size_t(n) * n, 0.0);
  double amplitude = 0.5;
  std::vector<double> lattice;
  for (int o = 0; o < 4; ++o) {
    const uint32_t g = 4u << o;
    lattice.resize(size_t(g) * g);
    for (uint32_t k = 0; k < g * g; ++k)
      lattice[k] = fract(std::sin((g * 13.7 + (seed + o) * 97.13 + k * 0.731) * 12.9898) * 43758.5453);
    auto L = [&](uint32_t y, uint32_t x) { return lattice[size_t(y) * g + x]; };
    for (uint32_t i = 0; i < n; ++i) {
      const double ty = double(g) * i / n;
      // The neighbour wraps to row 0, so the map tiles without a seam: with n = 64 and g = 4, row
      // 56 lies halfway between lattice rows 3 and 0. Columns do the same.
      const uint32_t y0 = uint32_t(std::floor(ty)) % g, y1 = (y0 + 1) % g;
      const double fy = smoothstep01(fract(ty));
      for (uint32_t j = 0; j < n; ++j) {
        const double tx = double(g) * j / n;
        const uint32_t x0 = uint32_t(std::floor(tx)) % g, x1 = (x0 + 1) % g;
        const double fx = smoothstep01(fract(tx));
        const double top = L(y0, x0) + fx * (L(y0, x1) - L(y0, x0));
        const double bottom = L(y1, x0) + fx * (L(y1, x1) - L(y1, x0));
        out[size_t(i) * n + j] += amplitude * (top + fy * (bottom - top));
      }
    }
    amplitude /= 2;
  }
  return out;
}

// Moves the camera along a cubic Hermite curve through six keys, the last being fin, so the path
// lands exactly on the final camera. Times outside 0 to 4.8 hold the end poses.
FxCamera launch_camera_path(const FxCamera& fin, double time, double aspect) {
  // Pulls the eye back on views narrower than 16:9: aspect 1 gives about 1.37, wider views give 1.
  // Only the fixed keys are scaled, not fin.
  const double g = std::pow(std::max(16.0 / 9.0 / std::max(aspect, 0.1), 1.0), 0.55);
  struct Key {
    double time;
    DVec3 target, offset;
  };
  static constexpr std::array<Key, 5> kKeys{{{0, {0, 0.35, -0.3}, {0.1, -0.29, 0.92}},
                                             {1.0, {0, 0.1, -0.1}, {0.24, 0.08, 0.8}},
                                             {1.95, {0, 0.02, 0}, {0.02, 0.32, 0.66}},
                                             {2.6, {0, 0.1, 0}, {0, 0.3, 1.05}},
                                             {3.7, {0, 0.15, 0}, {0, 0.15, 0.78}}}};
  std::array<CameraKeyframe, 6> keys;
  for (size_t i = 0; i < kKeys.size(); ++i)
    keys[i] = {kKeys[i].time, dv_add(kKeys[i].target, dv_mul(kKeys[i].offset, g)), kKeys[i].target};
  keys[5] = {4.8, fin.eye, fin.target};

  const double w = std::clamp(time, 0.0, 4.8);
  // Segment 4 is the default because the loop tests only the first four. A time of 2.0 selects k =
  // 2, between 1.95 and 2.6, with u about 0.08.
  size_t k = 4;
  for (size_t i = 0; i < 4; ++i)
    if (w <= keys[i + 1].time) {
      k = i;
      break;
    }
  const double dt = keys[k + 1].time - keys[k].time;
  const double u = std::clamp((w - keys[k].time) / dt, 0.0, 1.0);
  const double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u;
  const double h01 = -2 * u * u * u + 3 * u * u, h11 = u * u * u - u * u;
  auto curve = [&](DVec3 CameraKeyframe::*field) {
    auto tangent = [&](size_t i) -> DVec3 {
      // Zero tangents at both ends make the camera start and stop at rest.
      if (i == 0 || i == 5) return {0, 0, 0};
      return dv_mul(dv_sub(keys[i + 1].*field, keys[i - 1].*field), 1.0 / (keys[i + 1].time - keys[i - 1].time));
    };
    const DVec3 m0 = tangent(k), m1 = tangent(k + 1);
    // Tangents are per unit of time while the basis runs over u, hence the factor dt; without it
    // speed would jump at keys between segments of unequal length.
    return dv_add(dv_add(dv_mul(keys[k].*field, h00), dv_mul(m0, h10 * dt)),
                  dv_add(dv_mul(keys[k + 1].*field, h01), dv_mul(m1, h11 * dt)));
  };
  return {curve(&CameraKeyframe::eye), curve(&CameraKeyframe::target)};
}

}  // namespace velqa::scene
