// The per-frame tick of the set-up board and the tray sweep it runs.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "velqa-world/setup_board.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {

namespace {

// Seconds of simulated time per physics step. With kMaxSteps a frame advances the sweep by at most
// 12/180, about 0.067 s.
constexpr float kStep = 1.0f / 180.0f;
constexpr int kMaxSteps = 12;
constexpr float kSweepLimit = 6.0f;
// After this many kicks body_step leaves a faulty body in the tray as it lies, and tray_quiet
// stops waiting for it. Throws off the board count towards it but are not stopped by it.
constexpr std::uint32_t kMaxKicks = 8;

// For an impact, a is the strength from 0 to 1; for a landing, a, b and c are the position. A
// default-built event is the end marker.
struct SweepEvent {
    std::uint8_t kind = 2;  // 0 impact, 1 landing, 2 end of list
    bool piece_contact = false;
    float a = 0.0f, b = 0.0f, c = 0.0f;
};

float sweep_length(Vec3f v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Tests height and x but not z, so a body beyond the board's end in z still counts as on it until
// it drops to -0.003.
bool on_board_area(const SetupBoard& board, Vec3f p) {
    const float half = board.tray_layout.mode == 1 ? board.tray_layout.half_width : 0.322f;
    return p.y > -0.003f && std::fabs(p.x) < half;
}

// Bullet reports only whether a collider touches anything; another piece is
// told apart by distance: within the two bodies' bounding spheres (radius
// 0.0255) plus a contact margin.
bool touches_piece(const SweepWorld& s, std::size_t i) {
    // Rules out bodies without contact before the loop over the other bodies.
    if (!s.world.has_contact(s.bodies[i].collider)) return false;
    const Vec3f c = s.world.pose(s.bodies[i].body).translation;
    for (std::size_t k = 0; k < s.bodies.size(); ++k) {
        if (k == i) continue;
        const Vec3f o = s.world.pose(s.bodies[k].body).translation;
        if (sweep_length({o.x - c.x, o.y - c.y, o.z - c.z}) < 0.0515f) return true;
    }
    return false;
}

struct Flight {
    float v, t;
};
// Launch speed and flight time under gravity 9.81 (19.62 is twice that). The peak lies h above the
// start, or above -0.0125 if the start is lower, and the flight ends on the way down at y =
// -0.0125. From py = 0 with h = 0.1, v is about 1.40 and t about 0.294. The floor of 0.001 keeps
// the callers' divisions by t finite.
Flight flight(float py, float h) {
    const float v = std::sqrt(19.62f * (h + std::max(py, -0.0125f) - py));
    const float t = std::max((v + std::sqrt(std::max(v * v + 19.62f * (py + 0.0125f), 0.0f))) / 9.81f, 0.001f);
    return {v, t};
}

// Throws a body off the board to a free tray spot near its target. It searches for a velocity that
// allows for the slide after landing and raises the arc until the body clears the board's edge.
void toss(SweepWorld& s, std::size_t i) {
    SweepBody& b = s.bodies[i];
    float r[7];
    for (float& x : r) x = xorshift_draw(s.rng);
    const SweepPoint target{b.target.x + 0.012f * (r[0] - 0.5f), b.target.z + 0.012f * (r[1] - 0.5f)};
    const SweepPoint aim = find_free_tray_spot(s, i, target);
    const Vec3f p = s.world.pose(b.body).translation;
    // Far throws fly higher: 0.3 of the distance takes over once it exceeds the random base
    // height, so a spot 0.4 away gives at least 0.12.
    float h = std::max(0.06f + 0.05f * r[2], 0.3f * std::hypot(p.x - aim.x, p.z - aim.z));
    // The x of the edge to be cleared, on the negative side for black bodies.
    const float edge = (s.layout.single_row ? s.layout.board_half_width + 0.01f : 0.337f) * (b.black ? -1.0f : 1.0f);
    float lx = aim.x, lz = aim.z;
    float ux = 0.0f, uz = 0.0f, v = 0.0f;
    // lx and lz carry over between passes, so a higher arc starts from the previous landing
    // estimate. If the twelfth pass still does not clear the edge, its velocity is used anyway.
    for (int pass = 0; pass < 12; ++pass) {
        const Flight f = flight(p.y, h);
        v = f.v;
        // 0.52 of the downward speed at landing; refine takes this off the horizontal speed before
        // it works out the slide.
        const float c = 0.52f * std::max(9.81f * f.t - v, 0.0f);
        const auto refine = [&] {
            const float rx = (lx - p.x) / f.t, rz = (lz - p.z) / f.t;
            const float u = std::sqrt(rx * rx + rz * rz);
            // Stopping distance for a deceleration of 3.924. With v = 1.40 and t = 0.294, c is
            // about 0.77, so a horizontal speed of 1.0 slides about 0.0066. The landing point is
            // pulled back from aim by that much.
            const float slide = std::pow(std::max(u - c, 0.0f), 2.0f) / 7.848f;
            lx = aim.x - rx / std::max(u, 0.000001f) * slide;
            lz = aim.z - rz / std::max(u, 0.000001f) * slide;
        };
        // The slide depends on the speed, and the speed on the landing point, so the answer is
        // approached by repetition.
        for (int k = 0; k < 3; ++k) refine();
        ux = (lx - p.x) / f.t;
        uz = (lz - p.z) / f.t;
        // The velocity is already fixed here; this last refinement feeds the crossing test and the
        // next pass.
        refine();
        const bool crosses = (p.x - edge) * (lx - edge) < 0.0f;
        // A path that stays on one side of the edge needs no clearance, and a tiny ux would make
        // the division below blow up.
        if (!crosses || std::fabs(ux) <= 0.0001f) break;
        const float t = (edge - p.x) / ux;
        // Height of the body at the moment it passes the edge; below 0.0517 the next pass tries a
        // peak 0.015 higher.
        if (p.y + t * v - 4.905f * t * t >= 0.0517f) break;
        h += 0.015f;
    }
    const float spin = (1.0f + 3.0f * r[3]) * (r[4] < 0.5f ? -1.0f : 1.0f);
    s.world.set_linvel(b.body, {ux, v, uz}, true);
    s.world.set_angvel(b.body, {0.0f, spin, 0.0f}, true);
    s.world.wake_up(b.body);
    b.aim = aim;
    // Restarts the waiting times in body_step, which measures k from here.
    b.last_kick = s.sweep_time;
    b.kicks += 1;
    b.kick_due = false;
}

// Hops a badly resting body towards a free tray spot and gives it the spin that should bring it
// upright by the time it lands.
void fault_kick(SweepWorld& s, std::size_t i) {
    SweepBody& b = s.bodies[i];
    const Vec3f p = s.world.pose(b.body).translation;
    const bool in_tray = body_in_tray(s, i);
    // With fewer than two kicks so far, a body in its tray is corrected near where it lies; after
    // that, or outside the tray, it is sent to its own target.
    const SweepPoint wanted = in_tray && b.kicks < 2 ? SweepPoint{p.x, p.z} : b.target;
    const SweepPoint aim = find_free_tray_spot(s, i, wanted);
    const Vec3f up = body_up_vector(s, i);
    // Tilt from upright, 0 to pi. The clamp matters because rounding can push up.y just past 1,
    // where acos gives NaN.
    const float theta = std::acos(std::clamp(up.y, -1.0f, 1.0f));
    const float r1 = xorshift_draw(s.rng);
    const float r2 = xorshift_draw(s.rng);
    float h, turn;
    // A body tipped past a right angle needs more air time, so it hops higher, and it is turned
    // 0.3 short of the full tilt.
    if (theta > std::numbers::pi_v<float> / 2.0f) {
        h = 0.07f + 0.02f * r1;
        turn = theta - 0.3f;
    } else {
        h = 0.035f + 0.02f * r1;
        turn = theta;
    }
    // Outside the tray the peak must reach at least y = 0.06; from p.y = 0.01 that means h of at
    // least 0.05.
    if (!in_tray) h = std::max(h, 0.06f - std::max(p.y, -0.0125f));
    const Flight f = flight(p.y, h);
    const float vx = (aim.x - p.x) / f.t, vz = (aim.z - p.z) / f.t;
    float ax, az;
    const float n = std::hypot(up.x, up.z);
    const float hv = std::hypot(vx, vz);
    // The horizontal axis about which a turn by theta brings the body's up vector to vertical.
    // When the body is level, either way up, that axis is undefined, so it comes from the flight
    // direction, or from a random angle if the hop goes almost straight up.
    if (n >= 0.001f) {
        ax = -up.z / n, az = up.x / n;
    } else if (hv > 0.001f) {
        ax = -vz / hv, az = vx / hv;
    } else {
        const float phi = 2.0f * std::numbers::pi_v<float> * xorshift_draw(s.rng);
        ax = std::cos(phi), az = std::sin(phi);
    }
    // Solves for the starting spin when spin fades at a rate of 1.2 per second, so that the turn
    // over the flight adds up to turn. For a turn of 1.0 in 0.3 s this gives about 3.97, against
    // 3.33 without fading.
    const float w = turn * 1.2f / std::max(1.0f - std::exp(-1.2f * f.t), 0.0001f);
    s.world.set_linvel(b.body, {vx, f.v, vz}, true);
    s.world.set_angvel(b.body, {w * ax, 2.0f * (r2 - 0.5f), w * az}, true);
    s.world.wake_up(b.body);
    b.aim = aim;
    b.last_kick = s.sweep_time;
    b.kick_due = false;
    b.kicks += 1;
}

// Decides before each physics step whether a body is thrown or hopped. Bodies wait for their
// start_time; then those over the board go to toss and those beyond it to fault_kick.
void body_step(const SetupBoard& board, SweepWorld& s, std::size_t i) {
    SweepBody& b = s.bodies[i];
    if (!b.active) {
        if (b.start_time > s.sweep_time) return;
        b.active = true;
    }
    const Vec3f p = s.world.pose(b.body).translation;
    const float speed = sweep_length(s.world.linvel(b.body));
    const float k = s.sweep_time - b.last_kick;
    if (on_board_area(board, p)) {
        // After a 0.2 s grace period a body is thrown if it has nearly stopped, leans more than
        // about 46 degrees, or has spent 0.8 s since its last kick.
        const bool needs = k > 0.2f && (speed < 0.05f || body_up_vector(s, i).y < 0.7f || k > 0.8f);
        if (!needs) {
            b.kick_due = false;
        } else if (!b.kick_due) {
            b.kick_due = true;
            b.due_since = s.sweep_time;
        } else if (s.sweep_time - b.due_since > 0.12f) {
            toss(s, i);
        }
        return;
    }
    const bool in_tray = body_in_tray(s, i);
    if (in_tray) b.aim.reset();
    if (!body_rest_fault(s, i)) {
        b.kick_due = false;
        return;
    }
    if (b.kicks >= kMaxKicks) return;
    const float limit = in_tray ? 0.9f : 0.8f;
    // At rest means no move of over 2 mm recorded for 0.3 s, or both speed and spin low. The first
    // test also catches a body that jitters on the spot.
    const bool at_rest = s.sweep_time - b.last_moved > 0.3f || (speed < 0.08f && sweep_length(s.world.angvel(b.body)) < 7.0f);
    const bool due = k > limit || (p.y < 0.0175f && k > 0.35f && at_rest);
    if (!due) {
        b.kick_due = false;
        return;
    }
    if (!b.kick_due) {
        b.kick_due = true;
        b.due_since = s.sweep_time;
    }
    // Past the limit the hop comes at once, even if kick_due was set in this same step; before it,
    // the fault must last 0.15 s.
    if (k > limit || s.sweep_time - b.due_since > 0.15f) fault_kick(s, i);
}

void queue_impact(SetupBoard& board, const SweepEvent& e) {
    // Piece contacts and other impacts have separate 45 ms limits, so one kind does not silence
    // the other. An impact inside its limit is dropped, not delayed.
    double& last = board.impact_sound_times[e.piece_contact ? 0 : 1];
    if (board.clock - last < 0.045) return;
    last = board.clock;
    // Sound and dust draw from board.rng, while the throws draw from s.rng.
    const float r = xorshift_draw(board.rng);
    const float g = std::clamp(e.a, 0.0f, 1.0f);
    SoundRecipe rec;
    if (e.piece_contact) {
        const float f = 190.0f + 70.0f * std::min(r, 1.0f);
        rec.layers = {SoundSampleLayer{1, 0.75f * g, 0.9f}};
        rec.partials = {SoundPartial{f, 0.11f, 0.34f * g, 0.0f, 0}, SoundPartial{2.7f * f, 0.05f, 0.09f * g, 0.0f, 0}};
        rec.noise_bands = {SoundNoiseBand{0.035f, 0.16f * g, 1900.0f, 9.0f, 0.0f}};
    } else {
        const float f = 1100.0f + 500.0f * std::min(r, 1.0f);
        rec.layers = {SoundSampleLayer{3, g, 0.9f + 0.2f * r}};
        rec.partials = {SoundPartial{f, 0.045f, 0.07f * g, 0.0f, 0},
                        SoundPartial{1.53f * f, 0.03f, 0.035f * g, 0.0f, 1}};
        rec.noise_bands = {SoundNoiseBand{0.025f, 0.06f * g, 5200.0f, 10.0f, 0.0f}};
    }
    board.sound_queue.push_back(std::move(rec));
}

// Runs one fixed step: kicks first, then the simulation, then a scan for impacts and landings, and
// last their sounds, dust and shake.
void physics_step(SetupBoard& board) {
    SweepWorld& s = *board.tray_physics;
    for (std::size_t i = 0; i < s.bodies.size(); ++i) body_step(board, s, i);
    std::vector<float> before(s.bodies.size());
    // Taken after the kicks and before the step, so the loss measured below comes from the step
    // and not from a new launch velocity.
    for (std::size_t i = 0; i < s.bodies.size(); ++i) before[i] = sweep_length(s.world.linvel(s.bodies[i].body));
    s.world.step();
    std::vector<SweepEvent> events;
    for (std::size_t i = 0; i < s.bodies.size(); ++i) {
        SweepBody& b = s.bodies[i];
        const bool contact = s.world.has_contact(b.collider);
        const bool piece = contact && touches_piece(s, i);
        const float after = sweep_length(s.world.linvel(b.body));
        // Contact is required because gravity of 9.81 alone takes about 0.054 per step off a body
        // flying straight up, more than the 0.05 threshold.
        if (contact && before[i] > 0.32f && before[i] - after > 0.05f && s.sweep_time - b.last_impact > 0.12f) {
            // Strength is full from a speed of 2.0; a hit at 0.5 gives 0.25.
            events.push_back({0, piece, std::min(before[i] / 2.0f, 1.0f)});
            b.last_impact = s.sweep_time;
        }
        const Vec3f p = s.world.pose(b.body).translation;
        // Compared with the last recorded position, not the last step, so slow creep adds up and
        // still counts as movement.
        if (sweep_length({p.x - b.last_position.x, p.y - b.last_position.y, p.z - b.last_position.z}) > 0.002f) {
            b.last_position = p;
            b.last_moved = s.sweep_time;
        }
        // The landed flag limits a body to one puff, at its first contact with another piece
        // inside the tray.
        if (piece && !b.landed && body_in_tray(s, i)) {
            b.landed = true;
            events.push_back({1, true, p.x, p.y, p.z});
        }
    }
    events.push_back({});
    for (const SweepEvent& e : events) {
        if (e.kind == 2) break;
        if (e.kind == 0) {
            queue_impact(board, e);
        } else {
            // A puff adds 32 particles, so starting one at 58 or fewer keeps the total at 90 or
            // below here.
            if (board.dust.size() < 59) {
                board.puff_counter += 1;
                setup_dust_puff(board, e.a, e.b, e.c);
            }
            board.shake = std::max(board.shake, 0.00035f);
        }
    }
}

// True when no body is waiting, over the board, moving noticeably or still due a correction. A
// body out of kicks no longer holds up the end by resting badly.
bool tray_quiet(const SetupBoard& board) {
    const SweepWorld& s = *board.tray_physics;
    for (std::size_t i = 0; i < s.bodies.size(); ++i) {
        const SweepBody& b = s.bodies[i];
        if (!b.active) return false;
        if (on_board_area(board, s.world.pose(b.body).translation)) return false;
        if (sweep_length(s.world.linvel(b.body)) >= 0.02f || sweep_length(s.world.angvel(b.body)) >= 0.6f) return false;
        if (b.kicks < kMaxKicks && body_rest_fault(s, i)) return false;
    }
    return true;
}

// Turns frame time into fixed steps, keeping the remainder in accumulator, and sets finished at
// the time limit or after a lasting calm.
void run_sweep(SetupBoard& board, float dt) {
    SweepWorld& s = *board.tray_physics;
    s.accumulator += dt;
    int steps = 0;
    while (s.accumulator >= kStep) {
        s.sweep_time += kStep;
        physics_step(board);
        s.accumulator -= kStep;
        if (++steps == kMaxSteps) {
            // Drops the backlog, so a long frame slows the sweep instead of costing ever more
            // steps. A frame of 0.2 s owes about 36 steps but runs 12.
            s.accumulator = 0.0f;
            break;
        }
    }
    if (s.sweep_time >= kSweepLimit) {
        s.finished = true;
        return;
    }
    if (!tray_quiet(board)) {
        s.quiet = false;
        return;
    }
    // The calm must last more than 0.15 s of sweep time; one restless frame starts the count
    // again.
    if (!s.quiet) {
        s.quiet = true;
        s.quiet_since = s.sweep_time;
    } else if (s.sweep_time - s.quiet_since > 0.15f) {
        s.finished = true;
    }
}

SoundRecipe click_recipe(float g, float r) {
    SoundRecipe rec;
    rec.layers = {SoundSampleLayer{3, g, 1.0f}};
    rec.partials = {SoundPartial{650.0f + 1100.0f * std::min(r, 1.0f), 0.075f, 0.04f * g, 0.0f, 1}};
    rec.noise_bands = {SoundNoiseBand{0.045f, 0.025f * g, 4800.0f, 7.0f, 0.0f}};
    return rec;
}

void sound_cues(SetupBoard& board) {
    for (SetupAnimation& a : board.animations) {
        // Cue times count from the animation's start. The loop handles several cues that fall due
        // in one long frame, and next_cue moves on even if the cue ends up silent.
        while (a.next_cue < a.cues.size() && a.start + a.cues[a.next_cue].time <= board.clock) {
            const SoundCue cue = a.cues[a.next_cue++];
            const SetupPose at = setup_animation_pose(a, board.clock).pose;
            const float r = xorshift_draw(board.rng);
            // A placement's full-gain landing gets the impact sound; softer bounces, or a landing
            // within 0.06 s of the last such sound, fall through to a click.
            if (cue.flag && cue.gain >= 0.99 && a.place && board.clock - board.last_place_sound >= 0.06) {
                board.sound_queue.push_back(impact_sound_recipe());
                board.last_place_sound = board.clock;
            } else if (!(board.last_click >= 0.0f && float(board.clock) - board.last_click < 0.045f)) {
                board.last_click = float(board.clock);
                // Flagged cues are kept audible: a third bounce with gain 0.34 squared, about
                // 0.12, plays at 0.35.
                const float g = cue.flag ? std::max(float(cue.gain), 0.35f) : float(cue.gain);
                board.sound_queue.push_back(click_recipe(g, r));
            }
            if (!a.cue_sounded) {
                a.cue_sounded = true;
                board.puff_counter += 1;
                setup_dust_puff(board, at.x, at.y, at.z);
                board.shake = std::max(board.shake, 0.0007f);
            }
        }
    }
}

}  // namespace

// Sends 32 particles outwards in random directions. They are tagged with puff_counter, which the
// callers here raise first so that a puff gets its own number.
void setup_dust_puff(SetupBoard& board, double x, double y, double z) {
    for (int n = 0; n < 32; ++n) {
        const float r1 = xorshift_draw(board.rng), r2 = xorshift_draw(board.rng), r3 = xorshift_draw(board.rng);
        const float theta = 2.0f * std::numbers::pi_v<float> * r1;
        const float s = 0.03f + 0.1f * r2;
        board.dust.push_back({0.0f, float(x), float(y + 0.006), float(z), s * std::cos(theta), 0.02f + 0.08f * r3,
                              s * std::sin(theta), board.puff_counter});
    }
}

// Advances the set-up board by one frame. The clock moves first because the cues, animations and
// marks below are timed against it.
void setup_sweep_board(SetupBoard& board, float dt) {
    board.clock += double(dt);
    if (board.tray_physics) {
        if (dt > 0.0f && !board.tray_physics->finished) run_sweep(board, dt);
        // Checked after run_sweep, so the trays are arranged in the same frame in which the sweep
        // ends.
        if (board.tray_physics->finished) setup_arrange_trays(board);
    }
    if (setup_dragging(board)) {
        // Exponential follow that does not depend on the frame rate: at 1/60 s the piece covers
        // about 37% of the gap to the pointer.
        const float k = 1.0f - std::exp(-28.0f * dt);
        board.drag_x += (board.pointer_x - board.drag_x) * k;
        board.drag_z += (board.pointer_z - board.drag_z) * k;
    }
    // Must run before finished animations are erased, or cues due in their last frame would be
    // lost.
    sound_cues(board);
    std::erase_if(board.animations, [&](const SetupAnimation& a) { return board.clock - a.start >= a.end; });
    for (SetupDust& d : board.dust) d.age += dt;
    std::erase_if(board.dust, [](const SetupDust& d) { return d.age >= 0.9f; });
    std::erase_if(board.ripples, [&](const SetupRipple& r) { return board.clock - r.time > 0.55; });
    std::erase_if(board.reject_marks, [&](const SetupRejectMark& m) { return board.clock - m.time > 0.45; });
    board.shake *= std::exp(-16.0f * dt);
    // Decay alone would take very long to reach zero, so a tiny remainder is cut off.
    if (board.shake < 0.00001f) board.shake = 0.0f;
}

// Ends the sweep: takes the physics world off the board and saves a tray pose for every body whose
// slot is not placed. In mode 1 the pieces also glide into ordered spots; otherwise they stay
// where they came to rest.
void setup_arrange_trays(SetupBoard& board) {
    if (!board.tray_physics) return;
    SweepWorld sweep = std::move(*board.tray_physics);
    board.tray_physics.reset();
    const std::vector<SweepBodyPose> poses = read_body_poses(sweep);
    if (board.tray_layout.mode == 1) {
        for (int side = 0; side < 2; ++side) {
            std::vector<SweepBodyPose> mine;
            for (const SweepBodyPose& p : poses)
                if (setup_slot_black(p.slot) == (side == 0) && !board.slots[p.slot].placed) mine.push_back(p);
            // Ordering by z keeps neighbours in sequence as they glide. strong_order is a total
            // order even for NaN, which the sort needs, and equal values keep their order.
            std::stable_sort(mine.begin(), mine.end(), [](const SweepBodyPose& a, const SweepBodyPose& b) {
                return std::strong_order(float(a.z), float(b.z)) < 0;
            });
            for (std::size_t k = 0; k < mine.size(); ++k) {
                // Black fills spots from 0 and red from 16, so red's third piece goes to spot 18.
                const SetupPose spot = setup_tray_spot(board.tray_layout, std::size_t(side == 0 ? k : 16 + k));
                const SweepBodyPose& p = mine[k];
                // The final spot is stored at once; the glide from the resting pose is only shown
                // on top of it.
                board.saved_poses[p.slot] = spot;
                SetupAnimation a;
                a.kind = SetupAnimationKind::Glide;
                a.from = {p.x, p.y, p.z, {p.ex, p.ey, p.ez}};
                a.to = spot;
                a.start = board.clock;
                a.end = 0.36;
                a.slot = p.slot;
                board.animations.push_back(std::move(a));
            }
        }
    } else {
        for (const SweepBodyPose& p : poses)
            if (!board.slots[p.slot].placed) board.saved_poses[p.slot] = SetupPose{p.x, p.y, p.z, {p.ex, p.ey, p.ez}};
    }
}

}  // namespace velqa::world
