/*
 * Builds the physics scene in which swept pieces fall into trays beside the board, and answers
 * geometric questions about the bodies in it. Building places the slab, a ground plane, the tray
 * boxes and the pieces, then gives each board piece a start time and a tray slot while slots last.
 * The judgements read live poses from the physics world and leave the sweep unchanged. Black uses
 * the tray at negative x and Red the one at positive x, so several tests mirror x to share one set
 * of limits. Saved poses refer to the centre of a piece's base, while physics bodies are placed by
 * their centre, and both directions of that conversion live here.
 */
#include "velqa-world/sweep_world.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "velqa-world/tray_physics.hpp"

namespace velqa::world {

namespace {

// Smallest distance allowed between the centres of two pieces when a free tray spot is searched.
constexpr float kSpotGap = 0.054f;
// Distance from the centre of a piece's base to its body centre, measured along the piece's own up
// axis.
constexpr float kBaseOffset = 0.0085f;

ColliderHandle add_fixed_box(PhysicsWorld& w, Vec3f at, Vec3f half, const BodyMaterial& m) {
    BodyDesc b;
    b.kind = BodyKind::Fixed;
    b.position = at;
    // Fixed boxes of valid sizes cannot fail.
    return w.add_body_with_collider(b, ColliderDesc{ShapeDesc::box(half), m.density, m.friction, m.restitution})
        .value()
        .second;
}

SweepBody add_piece(PhysicsWorld& w, Vec3f at, Quatf rot, std::uint8_t slot) {
    BodyDesc b;
    b.kind = BodyKind::Dynamic;
    b.position = at;
    b.rotation = rot;
    b.angular_damping = kSweepPieceMaterial.angular_damping;
    b.linear_damping = kSweepPieceMaterial.linear_damping;
    // Sleeping is switched off for these bodies, and continuous collision detection keeps a fast
    // piece from passing through the thin tray walls between steps.
    b.can_sleep = false;
    b.ccd = true;
    ColliderDesc c{ShapeDesc::round_cylinder(kSweepCoreHalfHeight, kSweepCoreRadius, kSweepRounding),
                   kSweepPieceMaterial.density, kSweepPieceMaterial.friction, kSweepPieceMaterial.restitution};
    const auto hc = w.add_body_with_collider(b, c).value();
    SweepBody body;
    body.body = hc.first;
    body.collider = hc.second;
    body.slot = slot;
    body.black = slot < 16;
    body.last_position = at;
    return body;
}

// Hamilton product: the result applies b first and then a, so the order of the arguments matters.
Quatf quat_mul(const Quatf& a, const Quatf& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Valid for unit quaternions only; the formula does not divide by the length.
Vec3f rotate(const Quatf& q, Vec3f v) {
    // v + 2w (u x v) + 2 u x (u x v)
    const Vec3f u{q.x, q.y, q.z};
    const Vec3f t{2 * (u.y * v.z - u.z * v.y), 2 * (u.z * v.x - u.x * v.z), 2 * (u.x * v.y - u.y * v.x)};
    return {v.x + q.w * t.x + (u.y * t.z - u.z * t.y), v.y + q.w * t.y + (u.z * t.x - u.x * t.z),
            v.z + q.w * t.z + (u.x * t.y - u.y * t.x)};
}

Quatf euler_xyz(double ex, double ey, double ez) {
    const auto axis = [](double a, int k) {
        Quatf q{0, 0, 0, static_cast<float>(std::cos(a / 2))};
        const float s = static_cast<float>(std::sin(a / 2));
        (k == 0 ? q.x : k == 1 ? q.y : q.z) = s;
        return q;
    };
    // Gives Rx Ry Rz, the convention that read_body_pose takes apart again. Changing the order in
    // one place would make rebuilt pieces lie differently from the saved ones.
    return quat_mul(quat_mul(axis(ex, 0), axis(ey, 1)), axis(ez, 2));
}

// An xorshift generator with a final multiply, advancing the caller's state. The state must not be
// zero, since zero maps to itself. The top 24 bits divided by 2^24 fit a float exactly, so the
// result lies in [0, 1) and never rounds up to 1.
float draw(std::uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<float>((s * 0x2545F4914F6CDD1Dull) >> 40) / 16777216.0f;
}

}  // namespace

TrayGeometry tray_geometry(const SweepLayout& l) {
    // The spot limits are the tray's half sizes less 0.03 on each side, which keeps piece centres
    // away from the walls. A single-row tray therefore leaves only 0.001 of play across its width.
    if (l.single_row) return {l.board_half_width + 0.041f, 0.031f, 0.448f, 0.031f - 0.03f, 0.418f};
    return {0.432f, 0.095f, 0.36f, 0.065f, 0.33f};
}

SweepPoint tray_slot_point(const SweepLayout& l, int j) {
    const float sigma = j < 16 ? -1.0f : 1.0f;
    if (l.single_row) return {sigma * (l.board_half_width + 0.041f), 0.055f * (float(j % 16) - 7.5f)};
    // Even and odd slots form two columns 0.062 apart, with eight rows 0.06 apart. Slot 0 lies at
    // (-0.463, -0.21) and slot 1 at (-0.401, -0.21). The column offset is not mirrored, so even
    // slots are the outer column for Black but the inner one for Red.
    return {sigma * 0.432f + (float(j % 2) - 0.5f) * 0.062f, 0.06f * (float((j / 2) % 8) - 3.5f)};
}

SweepWorld build_sweep_world(std::span<const SweepBoardPiece> board_pieces, std::span<const SweepBodyPose> posed_pieces,
                             const SweepLayout& layout) {
    SweepWorld s{PhysicsWorld(sweep_world_settings())};
    s.layout = layout;
    PhysicsWorld& w = s.world;
    const Vec3f slab = layout.single_row ? Vec3f{layout.board_half_width, 0.026f, layout.board_half_depth}
                                         : Vec3f{0.322f, 0.026f, 0.354f};
    add_fixed_box(w, {0.0f, -0.025f, 0.0f}, slab, kSlabMaterial);
    {
        BodyDesc b;
        b.kind = BodyKind::Fixed;
        b.position = {0.0f, -0.062f, 0.0f};
        (void)w.add_body_with_collider(
            b, ColliderDesc{ShapeDesc::half_space({0, 1, 0}), 1.0f, kSlabMaterial.friction, kSlabMaterial.restitution});
    }
    const TrayGeometry g = tray_geometry(layout);
    const float W = g.half_width, L = g.half_length;
    for (int side = 0; side < 2; ++side) {
        const float x0 = side == 0 ? -g.centre_x : g.centre_x;
        // Each tray is a floor followed by the walls at -x, -z, +x and +z, and both arrays must
        // keep that same order. The floor's top is at -0.027 + 0.006 = -0.021, exactly where the
        // walls begin (0.0015 - 0.0225). Wall centres sit half a thickness outside the tray, so
        // the inner faces enclose precisely half_width and half_length.
        const Vec3f halves[5] = {{W + 0.005f, 0.006f, L + 0.005f},
                                 {0.003f, 0.0225f, L + 0.006f},
                                 {W + 0.006f, 0.0225f, 0.003f},
                                 {0.003f, 0.0225f, L + 0.006f},
                                 {W + 0.006f, 0.0225f, 0.003f}};
        const Vec3f centres[5] = {{x0, -0.027f, 0.0f},
                                  {x0 - (W + 0.003f), 0.0015f, 0.0f},
                                  {x0, 0.0015f, -(L + 0.003f)},
                                  {x0 + (W + 0.003f), 0.0015f, 0.0f},
                                  {x0, 0.0015f, L + 0.003f}};
        for (int k = 0; k < 5; ++k)
            s.tray_walls[side * 5 + k] = add_fixed_box(w, centres[k], halves[k], kTrayWallMaterial);
    }
    // With the body centre at 0.0095 the base is at 0.001, level with the slab's top (-0.025 +
    // 0.026). Board pieces must be added before posed ones, because the scheduling below uses the
    // same index for board_pieces and bodies.
    for (const SweepBoardPiece& p : board_pieces) s.bodies.push_back(add_piece(w, {p.x, 0.0095f, p.z}, {}, p.slot));
    for (const SweepBodyPose& p : posed_pieces) {
        const Quatf q = euler_xyz(p.ex, p.ey, p.ez);
        // A saved pose names the base centre, so the body centre is found by moving along the
        // rotated up axis; a tilted piece is shifted sideways as well.
        const Vec3f off = rotate(q, {0.0f, kBaseOffset, 0.0f});
        SweepBody b = add_piece(w, {float(p.x) + off.x, float(p.y) + off.y, float(p.z) + off.z}, q, p.slot);
        b.active = true;
        b.landed = true;
        b.target = {float(p.x), float(p.z)};
        s.bodies.push_back(b);
    }
    if (board_pieces.empty()) return s;

    const float B = layout.single_row ? layout.board_half_width : 0.322f;
    std::vector<std::size_t> order(board_pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Distance to the board edge next to the piece's own tray. The nearest pieces leave first and
    // so choose their slots first; equal distances keep the input order.
    const auto key = [&](std::size_t i) {
        const float e = board_pieces[i].slot < 16 ? -B : B;
        return std::fabs(e - board_pieces[i].x);
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::array<std::vector<int>, 2> free;
    for (int j = 0; j < 32; ++j) free[j < 16 ? 0 : 1].push_back(j);
    for (std::size_t n = 0; n < order.size(); ++n) {
        SweepBody& b = s.bodies[order[n]];
        // The random part can exceed the 0.03 step, so neighbours in the order may occasionally
        // start swapped. Drawing before the empty-list check uses one random number for each board
        // piece.
        b.start_time = 0.03f * float(n) + 0.035f * draw(s.rng);
        auto& list = free[b.black ? 0 : 1];
        if (list.empty()) continue;
        const float pz = board_pieces[order[n]].z;
        std::size_t best = 0;
        float best_cost = 0.0f;
        for (std::size_t k = 0; k < list.size(); ++k) {
            const SweepPoint sp = tray_slot_point(layout, list[k]);
            // Closeness in z decides, with a small bonus for slots farther out. For a black piece
            // at z = -0.21, slot 0 costs about -0.000926 and slot 1 about -0.000802, so the outer
            // one fills first.
            const float cost = (sp.z - pz) * (sp.z - pz) - 0.002f * std::fabs(sp.x);
            if (k == 0 || cost < best_cost) best = k, best_cost = cost;
        }
        b.target = tray_slot_point(layout, list[best]);
        list.erase(list.begin() + std::ptrdiff_t(best));
    }
    return s;
}

bool body_in_tray(const SweepWorld& s, std::size_t i) {
    const SweepBody& b = s.bodies[i];
    const Vec3f c = s.world.pose(b.body).translation;
    const TrayGeometry g = tray_geometry(s.layout);
    // Mirroring x for Black lets both sides be tested against the positive tray centre. A piece in
    // the opponent's tray therefore does not count as being in its tray.
    const float xm = b.black ? -c.x : c.x;
    return c.y < 0.001f && std::fabs(c.z) <= g.half_length && std::fabs(xm - g.centre_x) <= g.half_width;
}

Vec3f body_up_vector(const SweepWorld& s, std::size_t i) {
    return rotate(s.world.pose(s.bodies[i].body).rotation, {0.0f, 1.0f, 0.0f});
}

std::optional<const char*> body_rest_fault(const SweepWorld& s, std::size_t i) {
    if (!body_in_tray(s, i)) return "ngoài khay";
    // Rounding can push the component slightly past 1, where acos would return NaN and every angle
    // test below would pass unnoticed.
    const float upy = std::clamp(body_up_vector(s, i).y, -1.0f, 1.0f);
    const double theta = std::acos(double(upy)) * 180.0 / std::numbers::pi;
    if (theta > 165.0) return "lật úp";
    if (theta > 12.0) return "nghiêng";
    // A piece flat on the tray floor has its centre at -0.021 + 0.0085 = -0.0125. More than 0.003
    // above that means it rests on something.
    if (s.world.pose(s.bodies[i].body).translation.y + 0.0125f > 0.003f) return "chồng";
    return std::nullopt;
}

// Pushes the wanted spot away from same-side neighbours for up to six passes, and falls back to a
// grid search if it does not settle. If the grid has no free spot either, the last pushed position
// is returned, which may still be too close to another piece.
SweepPoint find_free_tray_spot(const SweepWorld& s, std::size_t i, SweepPoint wanted) {
    const SweepBody& me = s.bodies[i];
    const float sigma = me.black ? -1.0f : 1.0f;
    const TrayGeometry g = tray_geometry(s.layout);
    const float X = g.centre_x, Wx = g.spot_half_width, Lz = g.spot_half_length;
    std::vector<SweepPoint> others;
    for (std::size_t k = 0; k < s.bodies.size(); ++k) {
        const SweepBody& o = s.bodies[k];
        if (k == i || o.black != me.black) continue;
        // A piece already in the tray occupies its present place; one still outside reserves the
        // spot it was last sent to, so two pieces are not aimed at the same place.
        if (body_in_tray(s, k)) {
            const Vec3f c = s.world.pose(o.body).translation;
            others.push_back({c.x, c.z});
        } else if (o.aim) {
            others.push_back(*o.aim);
        }
    }
    const auto clamp_q = [&](SweepPoint p) {
        return SweepPoint{sigma * std::clamp(sigma * p.x, X - Wx, X + Wx), std::clamp(p.z, -Lz, Lz)};
    };
    SweepPoint q = clamp_q(wanted);
    bool moved = false;
    for (int pass = 0; pass < 6; ++pass) {
        moved = false;
        for (const SweepPoint& p : others) {
            const float dx = q.x - p.x, dz = q.z - p.z;
            const float d = std::hypot(dx, dz);
            if (d >= kSpotGap) continue;
            // Moves the spot straight away from the neighbour to exactly the gap: 0.01 beyond it
            // in z becomes 0.054 beyond. Nearly coincident points have no usable direction, so +z
            // is taken.
            q = d <= 0.0001f ? SweepPoint{p.x, p.z + kSpotGap}
                             : SweepPoint{p.x + kSpotGap * dx / d, p.z + kSpotGap * dz / d};
            q = clamp_q(q);
            moved = true;
        }
        // Clamping or a later neighbour can undo an earlier push, so only a pass without any push
        // proves that the spot keeps its distance from all of them.
        if (!moved) return q;
    }
    std::optional<SweepPoint> best;
    float best_d = 0.0f;
    for (int a = 0; a <= 24; ++a) {
        for (int b = 0; b <= 72; ++b) {
            const SweepPoint c{sigma * (X - Wx + 2.0f * Wx * float(a) / 24.0f), 2.0f * Lz * float(b) / 72.0f - Lz};
            bool free = true;
            for (const SweepPoint& p : others)
                if (std::hypot(c.x - p.x, c.z - p.z) < kSpotGap) {
                    free = false;
                    break;
                }
            if (!free) continue;
            const float d = std::hypot(c.x - wanted.x, c.z - wanted.z);
            if (!best || d < best_d) best = c, best_d = d;
        }
    }
    return best ? *best : q;
}

std::vector<SweepBodyPose> read_body_poses(const SweepWorld& s) {
    std::vector<SweepBodyPose> out;
    out.reserve(s.bodies.size());
    for (std::size_t n = 0; n < s.bodies.size(); ++n) out.push_back(read_body_pose(s, n));
    return out;
}

SweepBodyPose read_body_pose(const SweepWorld& s, std::size_t n) {
    {
        const BodyPose p = s.world.pose(s.bodies[n].body);
        const Vec3f up = rotate(p.rotation, {0.0f, 1.0f, 0.0f});
        const double i = p.rotation.x, j = p.rotation.y, k = p.rotation.z, w = p.rotation.w;
        SweepBodyPose r;
        r.slot = s.bodies[n].slot;
        r.x = double(p.translation.x) - kBaseOffset * double(up.x);
        r.y = double(p.translation.y) - kBaseOffset * double(up.y);
        r.z = double(p.translation.z) - kBaseOffset * double(up.z);
        // For an upright piece the whole turn is read as yaw. The general branch limits ey to 90
        // degrees either way and would report a 120 degree yaw as ex 180, ey 60, ez 180.
        if (std::fabs(i) < 0.001 && std::fabs(k) < 0.001) {
            r.ey = 2.0 * std::atan2(j, w);
        } else {
            const double sn = 2.0 * (i * k + j * w);
            r.ey = std::asin(std::clamp(sn, -1.0, 1.0));
            // Near ey = ±90 degrees the x and z turns act about the same axis and cannot be told
            // apart. All of it goes to ex, and ez stays 0.
            if (std::fabs(sn) >= 0.99999999) {
                r.ex = std::atan2(2.0 * (j * k + i * w), 1.0 - 2.0 * (i * i + k * k));
            } else {
                r.ex = std::atan2(2.0 * (i * w - j * k), 1.0 - 2.0 * (i * i + j * j));
                r.ez = std::atan2(2.0 * (k * w - i * j), 1.0 - 2.0 * (j * j + k * k));
            }
        }
        return r;
    }
}

}  // namespace velqa::world
