/*
 * Turns the board's marks, selected or checked pieces and two timed energy bursts into coloured
 * triangles, rebuilt in full on each call of build_board_vfx. Flat arrows and raised circles go to
 * the builder's solid list; arcs, rings, highlights and motes go to its glow list through the quad
 * and ribbon writers. Those writers read the camera axes, view normal and time held in the
 * builder, so these must be set before glow is emitted. The glow list has a fixed ceiling, so what
 * is emitted first wins the space: arcs, then highlights, markers and energy.
 */
#include "velqa-scene/markers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

namespace velqa::scene {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;

// Glow-list admission: a quad's or segment's first triangle while the list held at most
// 8176 vertices, its second while it held fewer than 8174.
constexpr size_t kFirstTriangleMax = 8176, kSecondTriangleBelow = 8174, kArrowheadBelow = 8177;

VfxVec3 vfx_add(const VfxVec3& a, const VfxVec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
VfxVec3 vfx_sub(const VfxVec3& a, const VfxVec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
VfxVec3 vfx_mul(const VfxVec3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float vfx_dot(const VfxVec3& a, const VfxVec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float vfx_length(const VfxVec3& a) { return std::sqrt(vfx_dot(a, a)); }
VfxVec3 vfx_cross(const VfxVec3& a, const VfxVec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Vectors shorter than eps become zero instead of being divided by a tiny length, so a degenerate
// direction later yields a zero offset rather than a huge one.
VfxVec3 normalise_or_zero(const VfxVec3& v, float eps) {
  const float l = vfx_length(v);
  return l < eps ? VfxVec3{0, 0, 0} : vfx_mul(v, 1.0f / l);
}
float smoothstep01(float x) { return x * x * (3 - 2 * x); }
float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
float fractf(float v) { return v - std::floor(v); }
VfxColour rgba(const std::array<float, 3>& c, float a) { return {c[0], c[1], c[2], a}; }

// Ribbons are written with style 5; callers note the glow size before the push and overwrite the
// style from there on. If the list was full and nothing was added, the loop does nothing.
void restyle(VfxBuilder& b, size_t from, float style) {
  for (size_t i = from; i < b.glow.size(); ++i) b.glow[i].style = style;
}

// A square spanned by the camera's right and up axes, so it faces the viewer; `half` is half the
// edge length. Corners run in the order push_vfx_quad expects for its uv.
void push_facing_quad(VfxBuilder& b, const VfxVec3& p, float half, const VfxColour& colour, float style) {
  const VfxVec3 r = vfx_mul(b.right, half), u = vfx_mul(b.up, half);
  push_vfx_quad(b, vfx_sub(vfx_sub(p, r), u), vfx_sub(vfx_add(p, r), u), vfx_add(vfx_add(p, r), u),
                vfx_add(vfx_sub(p, r), u), colour, style);
}

// ---- solid marks ----

constexpr float kLightX = -0.5523804f, kLightZ = -0.8335921f;
// The light's (x, z) direction negated and scaled by 0.0042, so the shadow falls away from the lit
// side: 0.5523804 · 0.0042 = 0.00232. Change the light and this offset together.
constexpr float kShadowDx = 0.0023199976f, kShadowDz = 0.0035010867f;
// The shadow lies slightly above the board plane at y = 0 so the two do not share a depth, and the
// walls rise from shadow height to the top face.
constexpr float kShadowY = 0.0012f, kTopY = 0.004f;
constexpr VfxColour kShadowColour{0.05f, 0.03f, 0.02f, 0.38f};

using P2 = std::array<float, 2>;  // x, z

void solid_flat_triangle(VfxBuilder& b, P2 a, P2 c, P2 d, float y, const VfxColour& colour) {
  push_vfx_triangle(b, {a[0], y, a[1]}, {c[0], y, c[1]}, {d[0], y, d[1]}, colour);
}

void shadow_triangle(VfxBuilder& b, P2 a, P2 c, P2 d) {
  auto o = [](P2 p) { return P2{p[0] + kShadowDx, p[1] + kShadowDz}; };
  solid_flat_triangle(b, o(a), o(c), o(d), kShadowY, kShadowColour);
}

// A wall from a to c with the given outward normal (x, z).
void wall(VfxBuilder& b, P2 a, P2 c, P2 normal, const std::array<float, 3>& colour) {
  const float shade = std::max(normal[0] * kLightX + normal[1] * kLightZ, 0.0f) * 0.33f + 0.42f;
  const VfxColour col{colour[0] * shade, colour[1] * shade, colour[2] * shade, 1.0f};
  const VfxVec3 a0{a[0], kShadowY, a[1]}, a1{a[0], kTopY, a[1]}, c0{c[0], kShadowY, c[1]}, c1{c[0], kTopY, c[1]};
  push_vfx_triangle(b, a0, c0, c1, col);
  push_vfx_triangle(b, a0, c1, a1, col);
}

// Builds a seven-point outline on the board plane, then draws it three times: enlarged as a
// shadow, as walls along its edges and as the top face. Equal start and end squares draw nothing,
// which also protects the division by L.
void flat_arrow(VfxBuilder& b, const BoardVfxInput& scene, const world::FlatArrowMark& item) {
  const uint8_t fa = item.from.file, ra = item.from.rank, fb = item.to.file, rb = item.to.rank;
  const VfxVec3 A3 = square_centre(fa, ra, 0), B3 = square_centre(fb, rb, 0);
  const P2 A{A3[0], A3[2]}, B{B3[0], B3[2]};
  const float dx = B[0] - A[0], dz = B[1] - A[1];
  const float L = std::hypot(dx, dz);
  if (L < 1e-6f) return;
  const P2 dir{dx / L, dz / L}, perp{-dir[1], dir[0]};
  auto occupied = [&](uint8_t f, uint8_t r) {
    return std::any_of(scene.bodies.begin(), scene.bodies.end(),
                       [&](const VfxBody& x) { return body_on_square(x, f, r); });
  };
  // An occupied end pulls the arrow back from the piece, by at most 35 % of the length, so two
  // insets still leave 30 % to draw. One square apart with both ends occupied: L = 0.06, insets
  // 0.021, tip at 0.039, head 0.6 · 0.018 = 0.0108 long.
  const float inset_a = occupied(fa, ra) ? std::min(0.35f * L, 0.0264f) : 0.0f;
  const float inset_b = occupied(fb, rb) ? std::min(0.35f * L, 0.0264f) : 0.0f;
  const float T = L - inset_b;
  const float h = std::min(0.6f * (T - inset_a), 0.0252f);
  auto along = [&](float d, float side) {
    return P2{A[0] + dir[0] * d + perp[0] * side, A[1] + dir[1] * d + perp[1] * side};
  };
  // Outline order: tail, shaft and barb on the negative side, the tip, then back along the
  // positive side. The triangle indices and the wall normals below both depend on this order.
  const std::array<P2, 7> p{along(inset_a, -0.006f), along(T - h, -0.006f), along(T - h, -0.0162f), along(T, 0),
                            along(T - h, 0.0162f),   along(T - h, 0.006f),  along(inset_a, 0.006f)};
  const std::array<std::array<int, 3>, 3> tris{{{0, 1, 5}, {0, 5, 6}, {2, 3, 4}}};
  P2 centroid{0, 0};
  for (const P2& q : p) centroid = {centroid[0] + q[0] / 7, centroid[1] + q[1] / 7};
  std::array<P2, 7> grown;
  // Each corner moves 0.003 away from the mean of the seven points, so the shadow shows as a rim
  // around the arrow even before its offset is added.
  for (size_t i = 0; i < 7; ++i) {
    const float ox = p[i][0] - centroid[0], oz = p[i][1] - centroid[1];
    const float l = std::hypot(ox, oz);
    grown[i] = l > 0 ? P2{p[i][0] + ox / l * 0.003f, p[i][1] + oz / l * 0.003f} : p[i];
  }
  for (const auto& t : tris) shadow_triangle(b, grown[t[0]], grown[t[1]], grown[t[2]]);
  const auto colour = item.colour;
  for (size_t i = 0; i < 7; ++i) {
    const P2 a = p[i], c = p[(i + 1) % 7];
    const float ex = c[0] - a[0], ez = c[1] - a[1];
    const float el = std::hypot(ex, ez);
    // For this winding (ez, −ex) points out of the outline: an edge running along +x on the
    // negative z side gets (0, −1). Reversing the point order would light the wrong walls.
    const P2 n = el > 0 ? P2{ez / el, -ex / el} : P2{0, 0};
    wall(b, a, c, n, colour);
  }
  for (const auto& t : tris) solid_flat_triangle(b, p[t[0]], p[t[1]], p[t[2]], kTopY, rgba(colour, 1));
}

// A flat ring of 48 segments with outer and inner walls and a shadow 0.003 wider on both rims. It
// costs 384 triangles, 1152 solid vertices; unlike the glow list, the solid list has no limit
// here.
void raised_circle(VfxBuilder& b, const world::RaisedCircleMark& item) {
  const VfxVec3 c3 = square_centre(item.at.file, item.at.rank, 0);
  const P2 c{c3[0], c3[2]};
  const auto colour = item.colour;
  auto at = [&](float r, int k, float dx = 0, float dz = 0) {
    const float th = float(k) / 48.0f * kTwoPi;
    return P2{c[0] + r * std::cos(th) + dx, c[1] + r * std::sin(th) + dz};
  };
  auto annulus = [&](float r0, float r1, float y, const VfxColour& col, float dx, float dz) {
    for (int k = 0; k < 48; ++k) {
      const P2 i0 = at(r0, k, dx, dz), i1 = at(r0, k + 1, dx, dz), o0 = at(r1, k, dx, dz), o1 = at(r1, k + 1, dx, dz);
      solid_flat_triangle(b, i0, o0, o1, y, col);
      solid_flat_triangle(b, i0, o1, i1, y, col);
    }
  };
  annulus(0.0255f, 0.0405f, kShadowY, kShadowColour, kShadowDx, kShadowDz);
  for (int k = 0; k < 48; ++k) {
    const float mid = (float(k) + 0.5f) / 48.0f * kTwoPi;
    const P2 out{std::cos(mid), std::sin(mid)};
    wall(b, at(0.0375f, k), at(0.0375f, k + 1), out, colour);
    // The inner wall faces the centre, so both its end points and its normal are reversed against
    // the outer one.
    wall(b, at(0.0285f, k + 1), at(0.0285f, k), {-out[0], -out[1]}, colour);
  }
  annulus(0.0285f, 0.0375f, kTopY, rgba(colour, 1), 0, 0);
}

// ---- glow effects ----

const VfxBody* body_on(const BoardVfxInput& scene, uint8_t file, uint8_t rank) {
  for (const VfxBody& x : scene.bodies)
    if (body_on_square(x, file, rank)) return &x;
  return nullptr;
}

// On an occupied square the arc ends 0.017 up the piece's own axis, turned by its tilt about z,
// plus 0.0002 of clearance; an upright piece gives exactly y + 0.0172. On an empty square it ends
// just above the board.
VfxVec3 arc_end(const BoardVfxInput& scene, uint8_t file, uint8_t rank) {
  if (const VfxBody* x = body_on(scene, file, rank))
    return {x->x - std::sin(x->tilt) * 0.017f, x->y + std::cos(x->tilt) * 0.017f + 0.0002f, x->z};
  return square_centre(file, rank, 0.0012f);
}

// Draws a wide halo, a narrow core, an arrowhead, a ring at both ends and 18 drifting motes. One
// arc takes 1263 glow vertices, so six fit whole and a seventh is cut.
void move_arc(VfxBuilder& b, const BoardVfxInput& scene, const world::MoveArcMark& item) {
  const VfxVec3 A = arc_end(scene, item.from.file, item.from.rank);
  const VfxVec3 B = arc_end(scene, item.to.file, item.to.rank);
  const uint16_t seed = item.seed;
  const auto c = item.colour;
  // Sideways bow of 0.18, 0.215 or 0.25 squares, with odd seeds bowing to the other side, so
  // neighbouring arcs separate. Seed 5: 5 % 3 = 2 gives 0.25 · 0.06 = 0.015, negated to −0.015.
  float bend = (float(seed % 3) * 0.035f + 0.18f) * 0.06f;
  if (seed & 1) bend = -bend;
  const VfxVec3 dir = normalise_or_zero(vfx_sub(B, A), 1e-8f);
  const VfxVec3 side{-dir[2], 0, dir[0]};
  // A straight line plus a half sine of sideways offset. The sine vanishes at u = 0 and 1, so the
  // curve still starts on A and ends on B.
  auto path = [&](float u) {
    return vfx_add(vfx_add(A, vfx_mul(vfx_sub(B, A), u)), vfx_mul(side, std::sin(kPi * u) * bend));
  };
  std::vector<VfxVec3> pts(49);
  for (int k = 0; k <= 48; ++k) pts[k] = path(float(k) / 48.0f);
  size_t from = b.glow.size();
  push_vfx_ribbon(b, pts, rgba(c, 0.26f), false, 0.0108f);
  restyle(b, from, 8);
  from = b.glow.size();
  push_vfx_ribbon(b, pts, rgba(c, 0.95f), false, 0.0021f);
  restyle(b, from, 9);
  // The arrowhead bypasses the quad and ribbon writers, so it has to apply the list limit itself.
  if (b.glow.size() < kArrowheadBelow) {
    const VfxVec3 base = vfx_sub(B, vfx_mul(dir, 0.018f));
    const VfxColour col = rgba(c, 0.95f);
    b.glow.push_back({B, col, {0.5f, 1}, 0, b.time});
    b.glow.push_back({vfx_sub(base, vfx_mul(side, 0.0078f)), col, {0, 0}, 0, b.time});
    b.glow.push_back({vfx_add(base, vfx_mul(side, 0.0078f)), col, {1, 0}, 0, b.time});
  }
  push_vfx_ring_line(b, A, rgba(c, 0.82f), 0.0138f);
  push_vfx_ring_line(b, B, rgba(c, 0.82f), 0.024f);
  for (int j = 0; j < 18; ++j) {
    // Motes sit 1/18 apart and take 10 seconds to run the arc; the seed shifts their phase, so
    // arcs do not move in step.
    const float u = fractf(0.21f * seed + 0.1f * b.time + float(j) / 18.0f);
    VfxVec3 p = path(u);
    p[1] += std::sin(float(j) + 5 * b.time) * 0.0012f;
    push_facing_quad(b, p, 0.00135f, rgba(c, 0.95f), 6);
  }
}

// A glowing quad on the board, three circling tapered trails and 20 rising motes. Check uses red,
// a 1.2 times stronger pulse, 1.5 times faster trails and style 7, which keeps its time in the
// final pass.
void highlight(VfxBuilder& b, const VfxBody& body, bool in_check) {
  const std::array<float, 3> c = in_check ? std::array<float, 3>{1.0f, 0.06f, 0.015f}
                                          : std::array<float, 3>{1.0f, 0.58f, 0.09f};
  const float t = b.time;
  const float pulse = (in_check ? 1.2f : 1.0f) * (0.85f + 0.1f * std::sin(4 * t));
  const float x = body.x, y = body.y, z = body.z;
  push_vfx_quad(b, {x - 0.035f, 0.002f, z - 0.035f}, {x + 0.035f, 0.002f, z - 0.035f}, {x + 0.035f, 0.002f, z + 0.035f},
                {x - 0.035f, 0.002f, z + 0.035f}, rgba(c, 0.65f * pulse), in_check ? 7.0f : 2.0f);
  const float speed = 4.8f * t * (in_check ? 1.5f : 1.0f);
  std::vector<VfxVec3> pts(37);
  for (int k = 0; k < 3; ++k) {
    const float phi = float(k) * kTwoPi / 3 + (0.06f * k + 0.5f) * speed;
    for (int j = 0; j <= 36; ++j) {
      // Points run from the tail, 1.9 radians behind, to the head at phi. The tapering ribbon
      // starts at zero width, so this order puts the thin end at the tail, and pts.back() is the
      // head that carries the bright dot.
      const float th = phi - 1.9f * (1 - float(j) / 36);
      const float r = (std::sin(2 * th + k) * 0.055f + 1) * 0.029f;
      pts[j] = {x + std::cos(th) * r, y + 0.003f + (std::sin(th + k) * 0.5f + 0.5f) * 0.009f, z + std::sin(th) * r};
    }
    push_vfx_ribbon(b, pts, rgba(c, pulse), true, 0.00528f);
    push_facing_quad(b, pts.back(), 0.0045f, rgba(c, pulse), 6);
  }
  for (int i = 0; i < 20; ++i) {
    const double phase = double(t) / 1.25 + mote_hash(17.0 * i);
    // Each mote lives 1.25 seconds; the whole part of the phase enters the seed, so every new life
    // gets a new angle, radius and size. The jump is not seen because alpha follows sin(π f),
    // which is zero at birth and death.
    const double n = std::floor(phase) * 117 + 43.0 * i;
    const float angle = float(mote_hash(n) * 2 * std::numbers::pi);
    const float radius = float((mote_hash(n + 1) * 0.35 + 0.8) * 0.029);
    const float f = float(phase - std::floor(phase));
    const float half = float((mote_hash(n + 3) + 0.7) * 0.0013);
    const float alpha = pulse * std::sin(kPi * f) * 0.85f;
    push_facing_quad(b, {x + std::cos(angle) * radius, y + f * 0.02f, z + std::sin(angle) * radius}, half,
                     rgba(c, alpha), 6);
  }
}

void markers(VfxBuilder& b, const BoardVfxInput& scene) {
  bool dest_pair_done = false;
  const float pulse = std::sin(7 * b.time) * 0.25f + 0.75f;
  for (const world::BoardMark& item : scene.items) {
    if (const auto* m = std::get_if<world::DestinationMark>(&item)) {
      const VfxVec3 c = square_centre(m->at.file, m->at.rank, 0.003f);
      // Stricter than body_on_square: the piece must stand within 0.001 of the centre, so one
      // still sliding across the square does not turn the small amber dot into the red ring.
      const bool near = std::any_of(scene.bodies.begin(), scene.bodies.end(), [&](const VfxBody& x) {
        return !x.hidden && std::hypot(x.x - c[0], x.z - c[2]) <= 0.001f;
      });
      if (near)
        push_vfx_ring(b, c, {1.0f, 0.06f, 0.015f, 1.0f}, 0.025f, 0.0006f);
      else
        push_vfx_ring(b, c, {1.0f, 0.58f, 0.09f, 1.0f}, 0.004f, 0.0006f);
    } else if (const auto* m = std::get_if<world::GoldDotMark>(&item)) {
      push_vfx_ring(b, square_centre(m->at.file, m->at.rank, 0.003f), {0.95f, 0.8f, 0.35f, 0.55f}, 0.004f, 0.0006f);
    } else if (const auto* m = std::get_if<world::AmberRingMark>(&item)) {
      // Intensity is boosted by 1.4 but alpha stops at 1, and the radius floor keeps the ring from
      // collapsing, since its line width is a share of the radius.
      push_vfx_ring_line(b, {m->x, 0.003f, m->z}, {0.8f, 0.42f, 0.05f, std::min(m->intensity * 1.4f, 1.0f)},
                         std::max(m->radius, 0.004f));
    } else if (const auto* m = std::get_if<world::PulsingRingMark>(&item)) {
      push_vfx_ring(b, square_centre(m->at.file, m->at.rank, 0.003f),
                    m->good ? VfxColour{0.45f, 1.0f, 0.6f, pulse} : VfxColour{1.0f, 0.2f, 0.1f, pulse}, 0.0204f,
                    0.00084f);
    } else if (const auto* m = std::get_if<world::RedRingMark>(&item)) {
      // Only the first last-move mark in the list is drawn; the flag makes later ones fall
      // through.
      push_vfx_ring(b, square_centre(m->at.file, m->at.rank, 0.003f), {1.0f, 0.1f, 0.05f, pulse}, 0.0264f, 0.00096f);
    } else if (const auto* m = std::get_if<world::LastMoveMark>(&item); m && !dest_pair_done) {
      dest_pair_done = true;
      const VfxVec3 a = square_centre(m->from.file, m->from.rank, 0.0025f);
      size_t from = b.glow.size();
      push_vfx_ribbon(b, circle_points(a, 0.00225f, 0, 47), {1.0f, 1.0f, 0.97f, 0.9f}, false, 0.00225f);
      restyle(b, from, 9);
      from = b.glow.size();
      push_vfx_ribbon(b, circle_points(a, 0.0085f, 0, 47), {1.0f, 1.0f, 0.97f, 0.45f}, false, 0.0006f);
      restyle(b, from, 9);
      push_vfx_ring(b, square_centre(m->to.file, m->to.rank, 0.0146f), {1.0f, 0.98f, 0.9f, 0.5f}, 0.0295f, 0.0016f);
    }
  }
}

// Five (x, z) control points per curve, in multiples of the energy frame's x and z scales;
// energy_curve_point supplies the height.
constexpr std::array<std::array<P2, 5>, 8> kCurves{{
    {{{-1.55f, -0.8f}, {-0.5f, -0.56f}, {-0.18f, -0.22f}, {0.6f, 0.02f}, {1.32f, -0.65f}}},
    {{{1.5f, -0.65f}, {1.03f, -0.55f}, {0.82f, -0.15f}, {0.12f, 0.22f}, {-1.4f, 0.05f}}},
    {{{-1.45f, 0.7f}, {-0.7f, 0.34f}, {0.02f, 0.24f}, {0.68f, 0.48f}, {1.55f, 0.9f}}},
    {{{1.3f, 0.95f}, {0.74f, 0.65f}, {0.35f, 0.19f}, {-0.2f, -0.03f}, {-1.18f, -0.45f}}},
    {{{-0.92f, -1.2f}, {-0.58f, -0.68f}, {0.2f, -0.38f}, {0.85f, -0.09f}, {1.5f, 0.3f}}},
    {{{-1.6f, 0.25f}, {-0.68f, 0.28f}, {-0.92f, -0.08f}, {-0.25f, -0.29f}, {1.3f, -0.02f}}},
    {{{0.92f, -1.15f}, {0.8f, -0.52f}, {0.32f, -0.07f}, {-0.5f, 0.32f}, {-1.42f, 0.8f}}},
    {{{-1.12f, 1.2f}, {-0.64f, 0.78f}, {0.02f, 0.58f}, {0.83f, 0.63f}, {1.55f, 1.05f}}},
}};

// Draws eight comet-like trails along the curves and two layers of motes while the source is in
// state 1 and within its duration. A full burst takes 6396 glow vertices, more than half of what
// the list holds.
void energy(VfxBuilder& b, const EnergySource& src, float duration, const std::array<float, 3>& colour) {
  if (src.state != 1 || !(src.elapsed < duration)) return;
  const EnergyFrame& fr = b.energy_frame;
  // Each length is the sum of 200 chords, computed once and kept in the builder for both sources.
  // The lengths depend on energy_frame, so changing the frame requires clearing
  // curve_lengths_ready, or the old lengths stay in use.
  if (!b.curve_lengths_ready) {
    for (uint32_t i = 0; i < 8; ++i) {
      float len = 0;
      VfxVec3 prev = energy_curve_point(i, 0, fr);
      for (int k = 1; k <= 200; ++k) {
        const VfxVec3 p = energy_curve_point(i, float(k) * 0.005f, fr);
        len += vfx_length(vfx_sub(p, prev));
        prev = p;
      }
      b.curve_lengths[i] = len;
    }
    b.curve_lengths_ready = true;
  }
  const float e = src.elapsed;
  const float fade_in = smoothstep01(clamp01(e / 0.3f));
  // `out` runs from 0 to 1 over the last 0.65 seconds. For a duration of 2.6 it starts at 1.95,
  // the moment `travel` stops at 1.95 · 0.46 = 0.897 and the heads leave their curves.
  const float out = clamp01((e - duration + 0.65f) / 0.65f);
  const float so = smoothstep01(out);
  const float fade = fade_in * (1 - so);
  const float travel = std::min(e, duration - 0.65f) * 0.46f;
  std::vector<VfxVec3> trail(97);
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t g = i % 3;
    const float u = fractf((0.14f * g + 0.9f) * travel + 0.137f * i);
    // u wraps from 1 to 0, so the head fades in below 0.12 and out above 0.87 to hide the jump
    // back to the curve's start.
    const float head_in = clamp01(u / 0.12f), head_out = clamp01((u - 0.87f) / 0.13f);
    const float h = 0.88f * u + 0.12f;
    const VfxVec3 H = energy_curve_point(i, h, fr);
    // Central difference for the travel direction; at the curve's ends the clamps reduce it to a
    // one-sided difference.
    const VfxVec3 T = normalise_or_zero(vfx_sub(energy_curve_point(i, std::min(h + 0.0001f, 1.0f), fr),
                                                energy_curve_point(i, std::max(h - 0.0001f, 0.0f), fr)),
                                        0);
    const float hl = std::hypot(H[0], H[2]);
    const VfxVec3 horiz = hl <= 1e-8f ? VfxVec3{0, 0, 0} : VfxVec3{0.65f * H[0] / hl, 0, 0.65f * H[2] / hl};
    const float jitter = float((mote_hash(17.0 * i + 42) - 0.5) * 0.65);
    const VfxVec3 D = normalise_or_zero(vfx_add(vfx_add(horiz, vfx_mul(T, 0.35f)), vfx_mul(b.up, jitter)), 0);
    // Displacement after the release: an accelerating push along D plus a steady advance along T.
    // The 0.46 · 0.88 repeats the rate at which h moved along the curve, so the heads carry on at
    // about the same speed.
    const VfxVec3 O = vfx_add(vfx_mul(D, out * out * 1.5f),
                              vfx_mul(T, b.curve_lengths[i] * std::max(e - duration + 0.65f, 0.0f) * 0.46f * 0.88f));
    for (int c = 0; c < 96; ++c) {
      const float w = 1 - float(c) / 96;
      VfxVec3 P = energy_curve_point(i, std::max(h - 0.52f * w, 0.0f), fr);
      if (out > 0) P = vfx_add(vfx_add(vfx_mul(P, 1 - so), vfx_mul(vfx_sub(H, vfx_mul(T, 0.32f * w)), so)), O);
      trail[c] = P;
    }
    trail[96] = vfx_add(H, O);
    const float alpha = smoothstep01(head_in) * fade_in * (1 - smoothstep01(head_out)) *
                        (1 - smoothstep01(clamp01((out - 0.65f) / 0.35f)));
    push_vfx_ribbon(b, trail, rgba(colour, alpha), true, (0.18f * g + 0.8f) * 0.00065f * 22);
    push_facing_quad(b, trail[96], (0.16f * g + 0.8f) * 0.021f, rgba(colour, alpha), 6);
  }
  // Layer 0 is 70 motes around the centre with 2.2-second lives, layer 1 is 220 motes across the
  // frame with 1.6-second lives. The 19013 offset gives the second layer different seeds from the
  // first.
  for (int layer = 0; layer < 2; ++layer) {
    const bool second = layer == 1;
    const int count = second ? 220 : 70;
    for (int k = 0; k < count; ++k) {
      const double n = 42 + 97.0 * k + (second ? 19013 : 0);
      const double cycle = mote_hash(n + 7) + e / (second ? 1.6 : 2.2);
      const double n2 = n + std::floor(cycle) * 331;
      const float f = float(cycle - std::floor(cycle));
      float x, z;
      if (second) {
        x = float((mote_hash(n2) - 0.5) * 2 * fr.x_scale * 0.94);
        z = float((mote_hash(n2 + 1) - 0.5) * 2 * fr.z_scale * 0.94);
      } else {
        // The square root spreads motes evenly over the disc's area; a plain random radius would
        // crowd them at the centre.
        const double r = std::sqrt(mote_hash(n2 + 1)) * 0.22, a = mote_hash(n2) * 2 * std::numbers::pi;
        x = float(r * std::cos(a));
        z = float(r * std::sin(a));
      }
      x += f * float((mote_hash(n2 + 2) - 0.5) * 0.06);
      z += f * float((mote_hash(n2 + 3) - 0.5) * 0.06);
      const float y = float(mote_hash(n2 + 9) * 0.11 + 0.019 + f * 0.055 * (mote_hash(n2 + 4) + 0.5));
      const float half = float((second ? 0.00594 : 0.0033) * (mote_hash(n2 + 5) + 0.55));
      const float alpha = std::sin(kPi * f) * (second ? 0.95f : 0.8f) * fade;
      push_facing_quad(b, {x, y, z}, half, rgba(colour, alpha), second ? 4.0f : 6.0f);
    }
  }
}

}  // namespace

VfxBody vfx_body(const world::PieceInstance& p) { return {p.x, p.y, p.z, p.rz, p.hidden != 0, p.id}; }

// Repeatable pseudo-random fraction: the same n gives the same value on every frame, which lets
// motes be recomputed from time alone with no stored state.
double mote_hash(double n) {
  const double v = std::sin(n * 127.1 + 311.7) * 43758.5453;
  return v - std::floor(v);
}

// The origin lies on file 4, midway between ranks 4 and 5. File 6, rank 2 gives x = 0.12, z =
// −0.15.
VfxVec3 square_centre(uint8_t file, uint8_t rank, float y) {
  return {(float(file) - 4.0f) * 0.06f, y, (float(rank) - 4.5f) * 0.06f};
}

// Inverse of square_centre with rounding, so a piece counts for the square whose centre is
// nearest: x = 0.13 gives 6.17, hence file 6. Hidden bodies stand on no square.
bool body_on_square(const VfxBody& body, uint8_t file, uint8_t rank) {
  if (body.hidden) return false;
  return std::round(body.x / 0.06f + 4.0f) == float(file) && std::round(body.z / 0.06f + 4.5f) == float(rank);
}

void push_vfx_triangle(VfxBuilder& b, const VfxVec3& a, const VfxVec3& c1, const VfxVec3& c2, const VfxColour& colour) {
  for (const VfxVec3* p : {&a, &c1, &c2}) b.solid.push_back({*p, colour, {0.5f, 0.5f}, 0, b.time});
}

void push_vfx_quad(VfxBuilder& b, const VfxVec3& c0, const VfxVec3& c1, const VfxVec3& c2, const VfxVec3& c3,
                   const VfxColour& colour, float style) {
  // The size is read once, before either triangle. Glow grows in threes, so the last whole quad
  // starts at 8172 and a lone first triangle at 8175; both end at 8178, the most the list reaches.
  const size_t held = b.glow.size();
  auto v = [&](const VfxVec3& p, float u, float w) { b.glow.push_back({p, colour, {u, w}, style, b.time}); };
  if (held <= kFirstTriangleMax) v(c0, 0, 0), v(c1, 1, 0), v(c2, 1, 1);
  if (held < kSecondTriangleBelow) v(c0, 0, 0), v(c2, 1, 1), v(c3, 0, 1);
}

// Turns a polyline into a camera-facing strip. `w` is the half-width, since it is applied to both
// sides. With taper, width and alpha grow from zero at the first point: at t = 0.25, about 0.41 of
// the width and 0.16 of the alpha. Fewer than two points draw nothing.
void push_vfx_ribbon(VfxBuilder& b, std::span<const VfxVec3> p, const VfxColour& colour, bool taper, float w) {
  const size_t n = p.size();
  if (n < 2) return;
  // When the last point repeats the first, its tangent is taken towards p[1], the same as at the
  // start, so the two ends meet without a notch.
  const bool closed = vfx_length(vfx_sub(p.front(), p.back())) <= 1e-6f;
  struct Edge {
    VfxVec3 plus, minus;
    float t, alpha;
  };
  std::vector<Edge> edges(n);
  for (size_t i = 0; i < n; ++i) {
    VfxVec3 tangent;
    if (i + 1 < n)
      tangent = vfx_sub(p[i + 1], p[i]);
    else if (closed)
      tangent = vfx_sub(p[1], p[i]);
    else
      tangent = vfx_sub(p[i], p[i - 1]);
    // Perpendicular to both the path and the view normal. A repeated point, or a path running
    // straight at the viewer, gives a zero side and an invisible segment, though it still uses up
    // vertices.
    const VfxVec3 side = normalise_or_zero(vfx_cross(tangent, b.view_normal), 1e-8f);
    const float t = float(i) / float(n - 1);
    const float width = taper ? w * std::pow(t, 0.65f) : w;
    edges[i] = {vfx_add(p[i], vfx_mul(side, width)), vfx_sub(p[i], vfx_mul(side, width)), t,
                taper ? colour[3] * smoothstep01(clamp01(t)) : colour[3]};
  }
  auto v = [&](const VfxVec3& q, const Edge& e, float across) {
    b.glow.push_back({q, {colour[0], colour[1], colour[2], e.alpha}, {e.t, across}, 5, b.time});
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    const size_t held = b.glow.size();
    if (held > kFirstTriangleMax) break;
    const Edge &a = edges[i], &c = edges[i + 1];
    v(a.plus, a, 0), v(a.minus, a, 1), v(c.minus, c, 1);
    if (held < kSecondTriangleBelow) v(a.plus, a, 0), v(c.minus, c, 1), v(c.plus, c, 0);
  }
}

// Horizontal circle in steps of 1/48 turn, both ends included. Passing 0 to 48 repeats the first
// point, which push_vfx_ribbon recognises as closed; 0 to 47 stays an open line.
std::vector<VfxVec3> circle_points(const VfxVec3& centre, float radius, uint32_t first, uint32_t last) {
  std::vector<VfxVec3> out;
  for (uint32_t k = first; k <= last; ++k) {
    const float th = float(k) / 48.0f * kTwoPi;
    out.push_back({centre[0] + radius * std::cos(th), centre[1], centre[2] + radius * std::sin(th)});
  }
  return out;
}

// The ribbon's half-width is 22 times `thickness`, so 0.0006 becomes 0.0132. With a radius of
// 0.004 that reaches past the centre and the ring reads as a dot.
void push_vfx_ring(VfxBuilder& b, const VfxVec3& centre, const VfxColour& colour, float radius, float thickness) {
  push_vfx_ribbon(b, circle_points(centre, radius, 0, 48), colour, false, thickness * 22);
}

// Here the half-width follows the radius at 6.5 %: a radius of 0.024 gives 0.00156.
void push_vfx_ring_line(VfxBuilder& b, const VfxVec3& centre, const VfxColour& colour, float radius) {
  const size_t from = b.glow.size();
  push_vfx_ribbon(b, circle_points(centre, radius, 0, 48), colour, false, radius * 0.13f * 0.5f);
  restyle(b, from, 9);
}

// Point on a smooth curve through the five control points, with t clamped to 0..1. Each height is
// 0.058 to 0.135 above the frame's base, varied by a sine of curve and point index.
VfxVec3 energy_curve_point(uint32_t curve, float t, const EnergyFrame& fr) {
  const auto& table = kCurves[curve % 8];
  std::array<VfxVec3, 7> q;  // mirrored outer neighbours at 0 and 6
  for (int k = 0; k < 5; ++k) {
    const float s = std::sin(0.65f * curve + 0.85f * k);
    q[k + 1] = {table[k][0] * fr.x_scale, fr.base + 0.025f + (s * s * 0.7f + 0.3f) * 0.11f, table[k][1] * fr.z_scale};
  }
  q[0] = vfx_sub(vfx_mul(q[1], 2), q[2]);
  q[6] = vfx_sub(vfx_mul(q[5], 2), q[4]);
  const float s = clamp01(t) * 4;
  // Four spans share t: 0.6 gives s = 2.4, span 2, local 0.4. The cap at 3 makes t = 1 the end of
  // the last span instead of the start of a fifth, which would read beyond q.
  const int seg = std::min(int(std::floor(s)), 3);
  const float local = s - float(seg);
  const VfxVec3 &p0 = q[seg], &p1 = q[seg + 1], &p2 = q[seg + 2], &p3 = q[seg + 3];
  float d0 = std::sqrt(vfx_length(vfx_sub(p1, p0))), d1 = std::sqrt(vfx_length(vfx_sub(p2, p1))),
        d2 = std::sqrt(vfx_length(vfx_sub(p3, p2)));
  // Coinciding points would give a zero divisor. d1 is repaired first because d0 and d2 fall back
  // on it.
  if (d1 < 1e-4f) d1 = 1;
  if (d0 < 1e-4f) d0 = d1;
  if (d2 < 1e-4f) d2 = d1;
  // Non-uniform Catmull-Rom tangents, scaled to the middle span, then a cubic Hermite.
  VfxVec3 m1 = vfx_add(vfx_sub(vfx_mul(vfx_sub(p1, p0), 1 / d0), vfx_mul(vfx_sub(p2, p0), 1 / (d0 + d1))),
                       vfx_mul(vfx_sub(p2, p1), 1 / d1));
  VfxVec3 m2 = vfx_add(vfx_sub(vfx_mul(vfx_sub(p2, p1), 1 / d1), vfx_mul(vfx_sub(p3, p1), 1 / (d1 + d2))),
                       vfx_mul(vfx_sub(p3, p2), 1 / d2));
  m1 = vfx_mul(m1, d1), m2 = vfx_mul(m2, d1);
  const float u = local, u2 = u * u, u3 = u2 * u;
  return vfx_add(vfx_add(vfx_mul(p1, 2 * u3 - 3 * u2 + 1), vfx_mul(m1, u3 - 2 * u2 + u)),
                 vfx_add(vfx_mul(p2, -2 * u3 + 3 * u2), vfx_mul(m2, u3 - u2)));
}

// Entry point for a frame. Both lists are cleared and refilled, so earlier vertices do not survive
// the call, while the curve lengths in the builder do.
void build_board_vfx(VfxBuilder& b, const BoardVfxInput& scene, const VfxVec3& camera_right, const VfxVec3& camera_up) {
  b.glow.clear();
  b.solid.clear();
  // Marks carry the time held from the frame before: they do not animate.
  for (const world::BoardMark& item : scene.items) {
    if (const auto* m = std::get_if<world::FlatArrowMark>(&item)) flat_arrow(b, scene, *m);
    if (const auto* m = std::get_if<world::RaisedCircleMark>(&item)) raised_circle(b, *m);
  }
  // From here on glow is emitted, and its ribbons and quads read these four fields; moving a glow
  // call above them would use the previous frame's camera.
  b.time = scene.time;
  b.right = camera_right;
  b.up = camera_up;
  b.view_normal = normalise_or_zero(vfx_cross(camera_right, camera_up), 1e-12f);
  for (const world::BoardMark& item : scene.items)
    if (const auto* m = std::get_if<world::MoveArcMark>(&item)) move_arc(b, scene, *m);
  // Highlights wait until both sources are back in state 0, not merely past their duration.
  if (scene.energy_a.state == 0 && scene.energy_b.state == 0) {
    // Every selected mark counts: the review board selects the answer's piece beside the
    // user's own choice.
    auto selected = [&](uint8_t id) {
      return std::any_of(scene.items.begin(), scene.items.end(), [&](const world::BoardMark& item) {
        const auto* m = std::get_if<world::SelectedMark>(&item);
        return m && m->piece_id == id;
      });
    };
    for (const VfxBody& body : scene.bodies) {
      if (body.hidden) continue;
      const bool in_check = scene.check && body.id == scene.check_id;
      // One highlight per visible body; a piece that is both selected and in check gets the check
      // look.
      if (in_check || selected(body.id)) highlight(b, body, in_check);
    }
  }
  markers(b, scene);
  const auto [first, second] = scene.sides;
  // The second burst is red when the two sides differ in their lowest bit, with first below 2 and
  // second not 2; otherwise it is green. Sides (0, 1) give red, (0, 0) and (2, 1) green.
  const bool red_b = first < 2 && second != 2 && (second & 1) != (first & 1);
  energy(b, scene.energy_a, 2.6f, {1.0f, 0.58f, 0.09f});
  energy(b, scene.energy_b, 4.2f,
         red_b ? std::array<float, 3>{1.0f, 0.06f, 0.015f} : std::array<float, 3>{0.035f, 0.68f, 0.16f});
  // Only the swirling styles (3 and 7) read the time: the others carry none, so a glow that stays
  // lit gives the same vertices every frame and the still scene is kept instead of drawn again.
  const auto timeless = [](VfxVertex& v) {
    if (!(v.style > 2.5f && v.style <= 3.5f) && !(v.style > 6.5f && v.style <= 7.5f)) v.time = 0;
  };
  std::for_each(b.glow.begin(), b.glow.end(), timeless);
  std::for_each(b.solid.begin(), b.solid.end(), timeless);
}

}  // namespace velqa::scene
