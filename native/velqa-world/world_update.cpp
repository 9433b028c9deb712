/*
 * Advances a world by one frame. Selection lifts, the opening drop and the current move run only
 * while the world is not paused; physics, dust, shake and cinematics run regardless. A move passes
 * through two moments, the impact, which breaks a captured piece, and the end, which changes the
 * position, records it and judges the game. Sounds and events are appended to the world's queues
 * along the way. While a result cinematic exists, `time_scale` stretches or shortens the time that
 * everything but the cinematics sees.
 */
#include "velqa-world/world_update.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "velqa-core/repetition.hpp"
#include "velqa-world/clips.hpp"
#include "velqa-world/fracture.hpp"
#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/result_cinematic.hpp"
#include "velqa-world/world_commands.hpp"

namespace velqa::world {
namespace {

constexpr float kNewGameFlashEnd = 2.6f;
constexpr float kCheckFlashEnd = 1.8f;
constexpr float kImpactFlashEnd = 0.8f;
constexpr float kPlainLandingShake = 0.0007f;
constexpr float kCaptureShake = 0.004f;

// Ranks for the chase test, compared with a strict less-than. Advisor and elephant share a rank,
// as do horse and cannon, so neither of a pair outranks the other.
int threat_value(core::PieceKind k) {
    switch (k) {
        case core::PieceKind::General: return 4;
        case core::PieceKind::Advisor:
        case core::PieceKind::Elephant: return 1;
        case core::PieceKind::Horse:
        case core::PieceKind::Cannon: return 2;
        case core::PieceKind::Rook: return 3;
        case core::PieceKind::Soldier: return 0;
    }
    return 0;
}

const core::Piece* find_id(std::span<const core::Piece> pieces, std::uint8_t id) {
    for (const core::Piece& p : pieces)
        if (p.id == id) return &p;
    return nullptr;
}

bool can_move_to(std::span<const core::Piece> pieces, core::Side side, int file, int rank) {
    for (const core::Piece& p : pieces)
        if (p.side == side && core::is_legal_move(pieces, p, file, rank)) return true;
    return false;
}

// Timers start at 0 and vanish in the frame that reaches `end`, so a present value is below `end`
// after this call.
void age_timer(std::optional<float>& t, float dt, float end) {
    if (!t) return;
    *t += dt;
    if (*t >= end) t.reset();
}

void update_lifts(BoardWorld& w, float dt) {
    std::vector<std::uint8_t> wanted;
    if (w.selected) wanted.push_back(*w.selected);
    if (w.check_lift) wanted.push_back(*w.check_lift);
    // The moving piece may still be the checked general in `check_lift`. Without this line its
    // lift, removed by start_move, would come back during the clip.
    if (w.motion) std::erase(wanted, w.motion->mv.piece_id);
    auto is_wanted = [&](std::uint8_t id) { return std::find(wanted.begin(), wanted.end(), id) != wanted.end(); };

    for (std::uint8_t id : wanted)
        if (std::none_of(w.lifts.begin(), w.lifts.end(), [id](const PieceLift& l) { return l.id == id; }))
            w.lifts.push_back(PieceLift{0.0f, 0.0f, 0.0f, 1.0f, id});

    // The exponential makes the sinking independent of the frame rate: two steps of dt/2 leave the
    // same height as one of dt. At 1/60 s, k is about 0.23.
    const float k = 1.0f - std::exp(-16.0f * dt);
    for (PieceLift& l : w.lifts) {
        if (is_wanted(l.id)) {
            l.age += dt;
            const HoverPose h = hover_pose(l.age);
            l.lift = h.lift, l.tilt = h.tilt, l.scale = h.size;
            if (w.selected == l.id) {
                // The flourish of a piece held up for a while.
                const float u = (l.age - 1.5f) / 0.8f;
                // Runs from age 1.5 s to 2.3 s. Halfway, at u = 0.5, it adds 0.028 of lift and 180
                // degrees and brings the scale to 1.5. It ends on a full 360 degree turn, so
                // dropping the term afterwards causes no jump.
                if (u > 0.0f && u < 1.0f) {
                    l.lift += 0.112f * u * (1.0f - u);
                    l.tilt += 360.0f * u * u * (3.0f - 2.0f * u);
                    l.scale += std::sin(std::numbers::pi_v<float> * u) * (1.5f - l.scale);
                }
            }
        } else {
            l.age = 0.0f;
            l.lift -= l.lift * k;
            l.tilt -= l.tilt * k;
            l.scale += k * (1.0f - l.scale);
            // Exponential decay never reaches zero by itself; the snap gives the erase below an
            // exact zero to test.
            if (l.lift < 1e-6f) l.lift = 0.0f, l.tilt = 0.0f, l.scale = 1.0f;
        }
    }
    std::erase_if(w.lifts, [&](const PieceLift& l) { return !is_wanted(l.id) && !(l.lift > 0.0f); });
}

// `drop_phase` holds the impacts already handled per piece id. A long frame that skips from 1 to 3
// impacts is handled as one knock, and the pose itself is computed from the clock, not
// accumulated.
void update_drop(BoardWorld& w, float dt) {
    const float clock = *w.new_game_drop + dt;
    for (const core::Piece& p : w.pieces) {
        const double t = double(clock) - drop_delay(p.kind);
        const std::uint32_t n = drop_bounce_pose(t, p.id).impacts;
        if (n <= w.drop_phase[p.id]) continue;
        const bool first = w.drop_phase[p.id] == 0;
        w.drop_phase[p.id] = static_cast<std::uint8_t>(n);
        const float x = square_x(p.file), z = square_z(p.rank);
        // One limit for all pieces: when several land within 0.06 s, the first in `pieces` order
        // gets the sound and the event. The others still shake the board and raise dust.
        // `last_knock` is measured on the drop's clock and starts at minus infinity, so the first
        // knock always passes.
        if (clock - w.last_knock >= 0.06f) {
            w.last_knock = clock;
            push_sound_cue(w, impact_sound_recipe());
            w.events.push_back(WorldEvent{WorldEventKind::Landing, BoardResult::Ongoing, x, kBoardTop, z});
        }
        w.shake = std::max(w.shake, kPlainLandingShake);
        if (first) spawn_dust(w, x, z);
    }
    if (double(clock) >= drop_duration()) {
        w.new_game_drop.reset();
        w.drop_done = true;
    } else {
        w.new_game_drop = clock;
    }
}

// A replay stores the result but raises neither event nor banner.
void announce(BoardWorld& w, BoardResult result) {
    w.result = result;
    if (w.replay) return;
    w.events.push_back(WorldEvent{WorldEventKind::GameEnd, result});
    result_banner(w, result);
}

void decide_game_end(BoardWorld& w) {
    // The side to move has already been switched here, so `mover` means a win for the player who
    // just moved and `to_move` a win for the one about to move.
    const BoardResult mover = win_for(core::opponent(w.side_to_move));
    const BoardResult to_move = win_for(w.side_to_move);
    // Mate and stalemate alike: the side unable to move loses.
    if (core::legal_moves(w.pieces, w.side_to_move).empty()) {
        announce(w, mover);
        return;
    }
    std::vector<core::RepetitionEntry> entries;
    entries.reserve(w.history.size());
    for (const HistoryEntry& h : w.history) entries.push_back({h.key, h.in_check, h.chase});
    const std::size_t n = entries.size();
    const std::size_t i = n - 1;

    // A repetition completed by the other side's previous move: its offender
    // was given one more move, and has now checked or chased again.
    if (n >= 2 && (entries[i].gave_check || entries[i].chased)) {
        // At entry i - 1 the last mover was the side now to move, so `opponent_loses` points at
        // the player who has just moved. That is why the win goes to `to_move`.
        const auto before = core::adjudicate_repetition(entries, i - 1);
        if (before && before->opponent_loses) {
            announce(w, to_move);
            return;
        }
    }
    // The quiet-ply draw is considered only without a repetition verdict. When the offender is the
    // side to move, the game goes on until the position has been counted four times.
    const auto verdict = core::adjudicate_repetition(entries, i);
    if (!verdict) {
        if (w.quiet_plies >= kQuietPlyLimit) announce(w, BoardResult::QuietDraw);
    } else if (verdict->last_mover_loses) {
        announce(w, to_move);
    } else if (verdict->opponent_loses) {
        // The side to move is the offender; it loses once it repeats again.
        if (w.position_counts[w.history[i].key] >= 4) set_result(w, mover);
    } else {
        announce(w, BoardResult::RepetitionDraw);
    }
}

void complete_move(BoardWorld& w) {
    // The motion is moved out before the reset, which would otherwise destroy the move still being
    // read. With `motion` empty, the world can accept commands again.
    const PieceMotion mo = std::move(*w.motion);
    w.motion.reset();
    const core::Move& mv = mo.mv;
    const core::Piece* mover = find_id(w.pieces, mv.piece_id);
    if (mover == nullptr) return;  // the mover left the board: nothing to apply

    // File 7, rank 7 to file 4, rank 7 becomes "h2e2". The text and `last_move` are built before
    // the move is applied, because `mover` points into `pieces`, which that call changes.
    std::string text(4, ' ');
    text[0] = static_cast<char>('a' + mover->file);
    text[1] = static_cast<char>('0' + (9 - mover->rank));
    text[2] = static_cast<char>('a' + mv.to_file);
    text[3] = static_cast<char>('0' + (9 - mv.to_rank));
    w.moves_played.push_back(std::move(text));

    const bool soldier_moved = mover->kind == core::PieceKind::Soldier;
    // The chase test needs the position before the move, to tell a new threat from one that
    // already stood.
    const std::vector<core::Piece> before = w.pieces;
    w.last_move = LastMove{mover->file, mover->rank, mv.to_file, mv.to_rank};
    const std::size_t count_before = w.pieces.size();
    core::apply_move_in_place(w.pieces, mv);
    const bool captured_now = w.pieces.size() < count_before;
    rebuild_resting_colliders(w);

    // A capture has had its event, sound and stronger shake at the impact, in
    // start_capture_fracture.
    if (!captured_now) {
        w.events.push_back(WorldEvent{WorldEventKind::Landing, BoardResult::Ongoing, square_x(mv.to_file), kBoardTop,
                                      square_z(mv.to_rank)});
        push_sound_cue(w, impact_sound_recipe());
        w.shake = kPlainLandingShake;
    }
    w.quiet_plies = soldier_moved || captured_now ? 0 : w.quiet_plies + 1;
    w.plies += 1;
    w.side_to_move = core::opponent(w.side_to_move);

    const bool in_check = side_in_check(w.pieces, w.side_to_move);
    bool chase = false;
    // A check is recorded as a check and not also as a chase, and a capturing move is never a
    // chase.
    if (!in_check && !captured_now) {
        for (const core::Piece& t : w.pieces) {
            if (t.side != w.side_to_move || t.kind == core::PieceKind::General) continue;
            const core::Piece* t_before = find_id(before, t.id);
            if (t_before == nullptr) continue;
            for (const core::Piece& a : w.pieces) {
                if (a.side == w.side_to_move || !is_real_threat(w.pieces, a, t)) continue;
                const core::Piece* a_before = find_id(before, a.id);
                // A threat counts if this attacker did not already threaten this target before the
                // move. The attacker need not be the piece that moved, so an uncovered line of
                // attack counts as well.
                if (a_before == nullptr || !is_real_threat(before, *a_before, *t_before)) {
                    chase = true;
                    break;
                }
            }
            if (chase) break;
        }
    }
    // Comes before the verdict: decide_game_end reads the position just reached as the last
    // history entry.
    record_position(w, in_check, chase);

    // A result set while the clip was running stands; it is not judged again.
    if (w.result == BoardResult::Ongoing) decide_game_end(w);

    if (w.check_alert && w.result == BoardResult::Ongoing && !w.pieces.empty()) {
        const core::Piece* general = nullptr;
        for (const core::Piece& p : w.pieces)
            if (p.side == w.side_to_move && p.kind == core::PieceKind::General) {
                general = &p;
                break;
            }
        if (general != nullptr && !core::general_safe(w.pieces, w.side_to_move)) {
            w.check_lift = general->id;
            w.check_flash = 0.0f;
            push_sound_cue(w, check_sound_recipe());
            return;
        }
    }
    w.check_lift.reset();
    w.check_flash.reset();
}

}  // namespace

SoundRecipe check_sound_recipe() { return sample_sound_recipe(5, 1.0f, 1.0f); }

// A horse (2) attacking a rook (3) is a threat even if the rook is defended. A rook attacking a
// horse is one only if the horse can neither take it back nor be avenged. Two rooks facing each
// other are none, since each can strike.
bool is_real_threat(std::span<const core::Piece> pieces, const core::Piece& a, const core::Piece& t) {
    if (a.side == t.side || t.kind == core::PieceKind::General) return false;
    if (!core::is_legal_move(pieces, a, t.file, t.rank)) return false;
    if (threat_value(a.kind) < threat_value(t.kind)) return true;
    if (core::is_legal_move(pieces, t, a.file, a.rank)) return false;
    // Defence is tested on the board after the capture. There the attacker stands on the target's
    // square, so a piece of the target's side that can move there is a defender.
    const std::vector<core::Piece> after = core::with_move_applied(pieces, core::Move{t.file, t.rank, a.id});
    return !can_move_to(after, t.side, t.file, t.rank);
}

void spawn_dust(BoardWorld& world, float x, float z) {
    for (std::size_t n = 0; n < kDustPerPuff; ++n) {
        // The three draws per puff happen in a fixed order; reordering them changes the look for a
        // given generator state. Speed lies in 0.04 to 0.21 and the upward part in 0.02 to 0.18.
        const float angle = 2.0f * std::numbers::pi_v<float> * xorshift_draw(world.puff_rng);
        const float speed = 0.04f + 0.17f * xorshift_draw(world.puff_rng);
        const float vy = 0.02f + 0.16f * xorshift_draw(world.puff_rng);
        world.puffs.push_back(DustPuff{0.0f, x, 0.01f, z, std::cos(angle) * speed, vy, std::sin(angle) * speed,
                                       world.physics.fracture_serial});
    }
}

void start_capture_fracture(BoardWorld& world, const core::Piece& captured) {
    const Vec3f p{square_x(captured.file), kBoardTop, square_z(captured.rank)};
    world.impact_flash = ImpactFlash{p.x, p.y, p.z, 0.0f};
    spawn_capture_shards(world.physics, p, piece_mesh_letter(captured.kind), static_cast<std::uint8_t>(captured.side));
    spawn_dust(world, p.x, p.z);
    world.shake = kCaptureShake;
    world.events.push_back(WorldEvent{WorldEventKind::Fracture, BoardResult::Ongoing, p.x, p.y, p.z});
    push_sound_cue(world, clink_sound_recipe());
}

std::optional<SoundRecipe> clink_cue(float gain, float now, float u, float& last_clink) {
    // A negative `last_clink` means no clink yet. A refused cue leaves it unchanged, so steady
    // rattling still sounds once the gap has passed.
    if (last_clink >= 0.0f && now - last_clink < 0.045f) return std::nullopt;
    last_clink = now;
    SoundRecipe r = sample_sound_recipe(3, gain, 1.0f);
    r.partials = {{650.0f + 1100.0f * std::clamp(u, 0.0f, 1.0f), 0.075f, 0.04f * gain, 0.0f, 1}};
    r.noise_bands = {{0.045f, 0.025f * gain, 4800.0f, 7.0f, 0.0f}};
    return r;
}

void set_result(BoardWorld& world, BoardResult result) { announce(world, result); }

void board_world_update(BoardWorld& world, float dt) {
    BoardWorld& w = world;
    // The scale applies only while a result cinematic exists; a leftover `time_scale` has no
    // effect otherwise.
    const float dt_eff = w.result_cine ? dt * w.time_scale : dt;

    if (!w.paused) {
        const float dt0 = std::isfinite(dt_eff) && dt_eff > 0.0f ? dt_eff : 0.0f;
        w.world_clock += dt0;
        age_timer(w.new_game_flash, dt0, kNewGameFlashEnd);
        age_timer(w.check_flash, dt0, kCheckFlashEnd);
        if (w.impact_flash) {
            w.impact_flash->age += dt0;
            if (w.impact_flash->age >= kImpactFlashEnd) w.impact_flash.reset();
        }

        update_lifts(w, dt_eff);
        if (w.new_game_drop) update_drop(w, dt_eff);

        if (w.motion) {
            PieceMotion& mo = *w.motion;
            mo.elapsed += dt_eff;
            // A clip without an impact time fires at its end. `fired` keeps the fracture from
            // repeating in later frames.
            const float trigger = mo.impact ? *mo.impact : mo.end_time;
            // If one long frame passes both moments, the fracture runs first and the move after
            // it. `mo` refers into `w.motion`, so it must not be used once complete_move has run.
            bool complete = mo.elapsed >= mo.end_time;
            if (!mo.fired && mo.elapsed >= trigger) {
                mo.fired = true;
                if (mo.captured) start_capture_fracture(w, *mo.captured);
            }
            if (complete) complete_move(w);
        }
    }

    w.physics_clock += dt_eff;
    if (dt_eff > 0.0f) {
        for (float gain : step_tray(w.physics, dt_eff)) {
            // Drawn for each reported impact, even when the clink is then refused, so the sequence
            // does not depend on the 0.045 s limit.
            const float u = xorshift_draw(w.puff_rng);
            if (auto cue = clink_cue(gain, w.physics_clock, u, w.last_clink)) push_sound_cue(w, std::move(*cue));
        }
    }

    for (DustPuff& d : w.puffs) d.age += dt_eff;
    std::erase_if(w.puffs, [](const DustPuff& d) { return d.age > kDustLife; });

    // A capture's shake of 0.004 falls below the cut-off in about 0.37 s, whatever the frame rate.
    w.shake *= std::exp(-16.0f * dt_eff);
    if (w.shake < 1e-5f) w.shake = 0.0f;

    // Both cinematics get the plain `dt`, so slow motion does not slow the cinematic that goes
    // with it.
    result_cinematic_step(w, static_cast<double>(dt));
    if (w.launch_cine) launch_cinematic_step(w, dt);
}

}  // namespace velqa::world
