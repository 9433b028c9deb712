/*
 * Turns the board world into a snapshot for drawing, deriving poses, shards, dust and marks from
 * the world's current values without writing to it. build_piece_scene fetches the moving clip's
 * pose once and runs piece_pose on the pieces in list order; there, later steps overwrite or add
 * to what earlier ones left, so their order matters. The new-game drop is a closed formula of
 * time: arcs follow from the fall, impacts from the arcs and the pose from both, so no bounce
 * state is kept between frames. The at-rest variant builds the same scene and then strips its
 * motion and effects.
 */
#include "velqa-world/piece_scene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "velqa-world/clips.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDropHeight = 0.16;
constexpr double kDropFall = 0.42;
// Picked so that h reaches 0 at t = 0.42: 0.16 / 0.1764 is about 0.907. It multiplies t squared,
// so it is half the acceleration, and the landing speed is 2 * 0.907 * 0.42, about 0.762.
constexpr double kDropGravity = kDropHeight / (kDropFall * kDropFall);  // h = 0.16 - g't^2
constexpr double kDropLandingSpeed = 2.0 * kDropHeight / kDropFall;
constexpr double kReboundFactor = 0.32;

double piece_fract(double x) { return x - std::floor(x); }

// Step 4 of the pose: the launch fly-in.
void launch_pose(const LaunchCinematic& cine, PieceInstance& inst) {
    const LaunchFlight* f = nullptr;
    for (const LaunchFlight& fl : cine.flights)
        if (fl.id == inst.id) {
            f = &fl;
            break;
        }
    if (f == nullptr) return;
    double c = cine.clock;
    // The local clock stands at 2.2 for 0.12 s and then runs 0.12 behind: 2.25 becomes 2.2, and
    // 2.5 becomes 2.38.
    if (c > 2.2) c -= std::min(c - 2.2, 0.12);
    const double t0 = f->takeoff, t1 = f->land;
    if (c < t0) {
        inst.x = float(f->land_x), inst.y = float(f->land_y), inst.z = float(f->land_z);
        inst.rx = inst.rz = 0.0f;
        inst.hidden = 1;
    } else if (c < t1) {
        const double u = (c - t0) / (t1 - t0);
        // The exponent gives a slow start and a fast arrival: at half the flight time the piece
        // has covered about 0.31 of the path.
        const double p = std::pow(std::clamp(u, 0.0, 1.0), 1.7);
        const double dx = f->land_x - f->start_x, dy = f->land_y - f->start_y, dz = f->land_z - f->start_z;
        inst.x = float(f->start_x + p * dx);
        inst.y = float(f->start_y + p * dy);
        inst.z = float(f->start_z + p * dz);
        // The rate of change of p. It scales both arguments of atan2 below and so cancels out,
        // leaving one tilt for the whole flight; the lower clamp keeps it above zero, so the tilt
        // is already there at u = 0.
        const double k = 1.7 * std::pow(std::clamp(u, 0.0001, 1.0), 0.7) / (t1 - t0);
        inst.rx = float(0.6 * std::atan2(k * dz, std::fabs(k * dy)));
        inst.rz = float(-0.6 * std::atan2(k * dx, std::fabs(k * dy)));
        inst.hidden = 0;
    } else {
        const double d = c - t1;
        const double bump = d < 0.16 ? std::sin(d * kPi / 0.16) * (f->general ? 0.012 : 0.007) : 0.0;
        double wobble = std::exp(-d / 0.12) * 0.18 * std::sin(38.0 * d);
        const double r = std::hypot(f->land_x, f->land_z);
        // Seconds since a wave that leaves the board centre at 2.2 on the held clock, moving 2.2
        // units per second, reached this piece. At r = 0.22 it arrives 0.1 s later, with strength
        // e of about 0.37.
        const double s = c - 2.2 - r / 2.2;
        double lift = 0.0;
        if (s >= 0.0 && s < 0.3) {
            const double w = std::sin(s * kPi / 0.3);
            const double e = std::exp(-r / 0.22);
            wobble += e * w * 0.35;
            lift = e * 0.035 * w;
        }
        // A hash of the id picks the wobble's direction, so it differs between pieces yet stays
        // the same from frame to frame.
        const double angle = piece_fract(std::sin((inst.id * 5.3 + 2.0) * 12.9898) * 43758.5453) * 2.0 * kPi;
        inst.x = float(f->land_x);
        inst.y = float(f->land_y + bump + lift);
        inst.z = float(f->land_z);
        inst.rx = float(std::cos(angle) * wobble);
        inst.rz = float(std::sin(angle) * wobble);
        inst.hidden = 0;
    }
}

// Step 5 of the pose: the result cinematic's blast.
void result_pose(const ResultCinematic& cine, PieceInstance& inst) {
    const KickRecord* k = nullptr;
    for (const KickRecord& kr : cine.kicks)
        if (kr.id == inst.id) {
            k = &kr;
            break;
        }
    if (k == nullptr) return;
    // Time since the hit; 0.84 equals kResultHitAt, so nothing moves before that stage.
    const double T = std::max(cine.clock - 0.84, 0.0);
    if (!(T > 0.0)) return;
    const double R = cine.reach, q = k->distance;
    // Blast strength: 1 at the centre, falling to 0 at three quarters of the reach. The floor at 0
    // also keeps the pow of 1.5 below from getting a negative base.
    const double kk = std::max(1.0 - q / (0.75 * R), 0.0);
    // Progress of this piece's hop. The blast starts 0.35 s later per unit of distance, and
    // stronger kicks take longer: 0.55 s at the centre, 0.3 s where kk is 0.
    const double s = std::max(T - 0.35 * q, 0.0) / (0.25 * kk + 0.3);
    double w = 0.0;
    if (s < 1.0) {
        w = std::sin(s * kPi);
    } else if (s < 1.4) {
        // A second, lower hop. Both sines are 0 at s = 1, so the two join without a jump.
        w = 0.18 * std::sin((s - 1.0) * kPi / 0.4);
    }
    // Unlike w, which returns to 0, a and e hold their final values, so the piece stays pushed
    // outwards and clear of the banner after it lands.
    const double a = 0.025 * R * kk * std::min(s, 1.0);
    const double e = 1.0 - std::pow(1.0 - std::min(1.6 * s, 1.0), 3.0);
    const double spin = (2.2 * kk + 0.4) * w;
    // Added to the pose so far, not assigned, so the blast starts from wherever the earlier steps
    // put the piece.
    inst.x += float(a * k->dir_x + e * k->offset_x);
    inst.y += float(R * (0.11 * std::pow(kk, 1.5) + 0.012) * w);
    inst.z += float(a * k->dir_z + e * k->offset_z);
    inst.rx += float(spin * k->axis_x);
    inst.ry += float(spin * k->axis_y);
    inst.rz += float(spin * k->axis_z);
}

PieceInstance piece_pose(const BoardWorld& w, const core::Piece& p, const std::optional<PiecePose>& moving) {
    PieceInstance inst;
    inst.mesh = piece_mesh_letter(p.kind);
    inst.side = static_cast<std::uint8_t>(p.side);
    inst.id = p.id;

    // 1-2: base square or the moving clip, then the hover lift.
    if (w.motion && w.motion->mv.piece_id == p.id && moving) {
        inst.x = moving->x, inst.y = moving->y, inst.z = moving->z;
        inst.rx = moving->rx, inst.ry = moving->ry, inst.rz = moving->rz;
        inst.scale = moving->size;
    } else {
        inst.x = square_x(p.file), inst.y = kBoardTop, inst.z = square_z(p.rank);
        for (const PieceLift& l : w.lifts)
            if (l.id == p.id) {
                inst.y += l.lift;
                inst.rx = -l.tilt * std::numbers::pi_v<float> / 180.0f;
                inst.scale = l.scale;
                break;
            }
    }

    // 3: the new-game drop.
    if (w.new_game_drop) {
        const double t = double(*w.new_game_drop) - drop_delay(p.kind);
        const DropPose d = drop_bounce_pose(t, p.id);
        // Replaces the height set above, hover lift included, while the tilts are added to it.
        inst.y = float(d.height + 0.001);
        inst.rx += float(d.tilt_x);
        inst.rz += float(d.tilt_z);
        inst.hidden = t < 0.0 ? 1 : 0;
    }

    // The launch overwrites position, rx, rz and hidden for pieces that have a flight, so it has
    // to run before the blast, which adds to them.
    if (w.launch_cine) launch_pose(*w.launch_cine, inst);
    if (w.result_cine) result_pose(*w.result_cine, inst);

    // 6: the shards stand in for a piece that has been hit.
    if (w.motion && w.motion->fired && w.motion->captured && w.motion->captured->id == p.id) inst.hidden = 1;
    return inst;
}

}  // namespace

double drop_delay(core::PieceKind kind) {
    switch (kind) {
        case core::PieceKind::General: return 0.0;
        case core::PieceKind::Advisor: return 0.1;
        case core::PieceKind::Elephant: return 0.2;
        case core::PieceKind::Horse: return 0.3;
        case core::PieceKind::Rook: return 0.4;
        case core::PieceKind::Cannon: return 0.3;
        case core::PieceKind::Soldier: return 0.5;
    }
    return 0.0;
}

std::array<DropArc, 2> drop_bounce_arcs() {
    std::array<DropArc, 2> arcs{};
    double start = kDropFall, speed = kDropLandingSpeed;
    for (DropArc& a : arcs) {
        // A rebound leaves with 0.32 of the previous speed and is back at height 0 after speed /
        // kDropGravity. The arcs are about 0.269 s and 0.086 s long, starting at 0.42 and 0.689.
        speed *= kReboundFactor;
        a = {start, speed, speed / kDropGravity};
        start += a.length;
    }
    return arcs;
}

std::array<DropImpact, 3> drop_impact_list() {
    const auto arcs = drop_bounce_arcs();
    // An arc comes down as fast as it went up, so its end carries its own starting speed. The
    // impacts fall at about 0.42, 0.689 and 0.775 s.
    return {DropImpact{kDropFall, kDropLandingSpeed}, DropImpact{arcs[1].start, arcs[0].speed},
            DropImpact{arcs[1].start + arcs[1].length, arcs[1].speed}};
}

// The 0.5 covers the longest start delay, the soldiers', and the 0.4 lets their last wobble die
// down: about 1.675 s in total.
double drop_duration() { return drop_impact_list()[2].time + 0.5 + 0.4; }

DropPose drop_bounce_pose(double t, std::uint8_t id) {
    DropPose pose;
    if (t <= 0.0) {
        pose.height = kDropHeight;
        return pose;
    }
    double h = 0.0;
    if (t <= kDropFall) {
        h = kDropHeight - kDropGravity * t * t;
    } else {
        // After the last arc none matches and h stays 0, the resting height.
        for (const DropArc& a : drop_bounce_arcs())
            if (a.start <= t && t <= a.start + a.length) {
                const double tau = t - a.start;
                h = a.speed * tau - kDropGravity * tau * tau;
                break;
            }
    }
    pose.height = std::max(h, 0.0);

    const auto impacts = drop_impact_list();
    const DropImpact* last = nullptr;
    for (const DropImpact& im : impacts)
        if (im.time <= t) {
            ++pose.impacts;
            last = &im;
        }
    if (last != nullptr) {
        const double d = t - last->time;
        // The wobble restarts at the latest impact, scaled by its speed against the landing's:
        // 0.05, 0.016 and about 0.005 rad before the decay.
        const double amp = (last->speed / kDropLandingSpeed) * 0.05 * std::sin(d * 2.0 * kPi / 0.18) *
                           std::exp(-6.0 * d);
        const double angle = piece_fract(std::sin(id * 12.9898) * 43758.5453) * 2.0 * kPi;
        pose.tilt_x = std::cos(angle) * amp;
        pose.tilt_z = std::sin(angle) * amp;
    }
    return pose;
}

PieceScene build_piece_scene(const BoardWorld& world) {
    PieceScene scene;
    const std::optional<PiecePose> moving = moving_piece_pose(world);
    scene.pieces.reserve(world.pieces.size());
    for (const core::Piece& p : world.pieces) scene.pieces.push_back(piece_pose(world, p, moving));

    const TrayPhysics& tray = world.physics;
    scene.shards.reserve(tray.shards.size());
    for (const ShardBody& s : tray.shards) {
        const BodyPose bp = tray.world.pose(s.body);
        scene.shards.push_back({bp.rotation, bp.translation, s.spec_index, s.serial, s.age, s.opacity, s.mesh, s.side});
    }

    scene.dust.reserve(world.puffs.size());
    for (const DustPuff& d : world.puffs) {
        const float a = d.age;
        // Distance factor under drag, the integral of exp(-2a). It tends to 0.5, so a puff drifts
        // at most half its starting velocity; at age 0.5 it is about 0.32.
        const float f = (1.0f - std::exp(-2.0f * a)) / 2.0f;
        DustInstance di;
        di.tag = d.tag;
        di.x = d.x + d.vx * f;
        di.y = std::max(d.y + d.vy * f - 0.075f * a * a, 0.001f);
        di.z = d.z + d.vz * f;
        di.age = a;
        // Fades in a straight line from 0.6 to 0 at age 0.9, for example 0.3 at 0.45.
        di.opacity = std::max((1.0f - a / 0.9f) * 0.6f, 0.0f);
        scene.dust.push_back(di);
    }

    if (world.selected) {
        scene.marks.push_back(SelectedMark{*world.selected});
        for (const core::Piece& p : world.pieces)
            if (p.id == *world.selected) {
                for (const core::Square& sq : core::legal_destinations(world.pieces, p))
                    scene.marks.push_back(DestinationMark{{sq.file, sq.rank}});
                break;
            }
    }
    // Held back while a move is still playing, so the mark appears once the piece has arrived.
    if (world.last_move && !world.motion) {
        const LastMove& m = *world.last_move;
        scene.marks.push_back(LastMoveMark{{m.from_file, m.from_rank}, {m.to_file, m.to_rank}});
    }

    scene.result = world.result_cine;
    scene.launch = world.launch_cine;
    scene.new_game_flash = world.new_game_flash;
    scene.check_flash = world.check_flash;
    if (world.impact_flash) {
        const ImpactFlash& f = *world.impact_flash;
        scene.impact_flash = SceneImpactFlash{f.x, f.y, f.z, f.age};
    }
    scene.world_clock = world.world_clock;
    scene.check_lift = world.check_lift;
    // The world keeps no view side of its own: the human's side is at the bottom.
    scene.view_side = static_cast<std::uint8_t>(world.human_side);
    scene.shake = world.shake;
    scene.side_to_move = static_cast<std::uint8_t>(world.side_to_move);
    scene.game_result = world.result;
    return scene;
}

PieceScene build_piece_scene_at_rest(const BoardWorld& world) {
    PieceScene scene = build_piece_scene(world);
    scene.new_game_flash.reset();
    scene.check_flash.reset();
    scene.impact_flash.reset();
    scene.check_lift.reset();
    scene.world_clock = 0.0f;
    scene.view_side = 2;
    scene.shake = 0.0f;
    scene.result.reset();
    scene.launch.reset();
    scene.shards.clear();
    scene.dust.clear();
    for (std::size_t i = 0; i < scene.pieces.size(); ++i) {
        // Index i pairs the two lists because build_piece_scene pushes one instance per world
        // piece, in the same order.
        const core::Piece& p = world.pieces[i];
        PieceInstance& inst = scene.pieces[i];
        inst.x = square_x(p.file), inst.y = kBoardTop, inst.z = square_z(p.rank);
        inst.rx = inst.ry = inst.rz = 0.0f;
        inst.hidden = 0;
    }
    return scene;
}

}  // namespace velqa::world
