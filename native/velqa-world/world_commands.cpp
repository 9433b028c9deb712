/*
 * Turns one command into a change of the world. Select, pause, resume and reset take effect at
 * once, while a move is checked against the rules and then stored as `motion`, leaving `pieces`
 * and `side_to_move` as they are. The selection is toggled by the same command that sets it. A
 * refused command returns before it has changed anything. The collider rebuild is shared with the
 * update, which runs it again once the move has been applied.
 */
#include "velqa-world/world_commands.hpp"

#include <algorithm>

#include "velqa-world/clips.hpp"

namespace velqa::world {
namespace {

const core::Piece* find_piece(const BoardWorld& w, std::uint8_t id) {
    for (const core::Piece& p : w.pieces)
        if (p.id == id) return &p;
    return nullptr;
}

// Pause is left out on purpose of this test: a paused world still accepts a selection, and
// start_move checks `paused` itself.
bool busy(const BoardWorld& w) {
    return w.motion.has_value() || w.result != BoardResult::Ongoing || w.new_game_drop.has_value();
}

void select(BoardWorld& w, std::uint8_t id) {
    if (busy(w)) return;
    const core::Piece* p = find_piece(w, id);
    if (p == nullptr || p->side != w.side_to_move) return;
    if (w.selected == id) {
        w.selected.reset();
    } else {
        w.selected = id;
    }
}

void start_move(BoardWorld& w, const core::Move& mv) {
    if (w.paused || busy(w)) return;
    const core::Piece* found = find_piece(w, mv.piece_id);
    if (found == nullptr || found->side != w.side_to_move) return;
    const core::Piece mover = *found;
    const auto dests = core::legal_destinations(w.pieces, mover);
    if (std::find(dests.begin(), dests.end(), core::Square{mv.to_file, mv.to_rank}) == dests.end()) return;

    // The captured piece is copied because it stays in `pieces` until the animation ends; the
    // update needs its kind, side and square at the impact.
    std::optional<core::Piece> captured;
    if (const core::Piece* c = core::piece_on(w.pieces, mv.to_file, mv.to_rank); c != nullptr && c->id != mover.id)
        captured = *c;

    // Must be read before remove_lift deletes the record. A lift of 0.0065 world units or less
    // counts as still standing on the board, so choose_motion is told `lifted` is false.
    const bool lifted = std::any_of(w.lifts.begin(), w.lifts.end(),
                                    [&](const PieceLift& l) { return l.id == mover.id && l.lift > 0.0065f; });
    remove_lift(w, mover.id);
    const bool gives_check = side_in_check(core::with_move_applied(w.pieces, mv), core::opponent(w.side_to_move));

    PieceMotion mo = choose_motion(mover.kind, int(mv.to_file) - int(mover.file), int(mv.to_rank) - int(mover.rank),
                                   captured.has_value(), lifted, gives_check);
    // The mover and its victim get no cylinder while the clip runs; complete_move rebuilds without
    // exclusions.
    rebuild_resting_colliders(w, mover.id, captured ? std::optional<std::uint8_t>(captured->id) : std::nullopt);
    w.selected.reset();
    w.events.push_back(WorldEvent{WorldEventKind::MoveStart});
    push_sound_cue(w, move_sound_recipe());
    mo.elapsed = 0.0f;
    mo.fired = false;
    mo.captured = captured;
    mo.mv = mv;
    w.motion = std::move(mo);
}

void reset(BoardWorld& w, bool vs_engine) {
    const core::Side human = w.human_side;
    const std::uint32_t rng = w.rng;
    // Taken out before the assignment below replaces the whole world, and put back afterwards. The
    // generator state is carried over too, so a new game continues the random sequence instead of
    // repeating it.
    std::vector<ShardSpec> specs = std::move(w.physics.shard_specs);
    w = board_world_new(core::initial_position_pieces(), core::Side::Red, vs_engine);
    w.from_start = true;
    w.human_side = human;
    w.rng = rng;
    w.physics.shard_specs = std::move(specs);
    w.new_game_flash = 0.0f;
    board_world_new_game_drop(w);
}

}  // namespace

SoundRecipe move_sound_recipe() {
    SoundRecipe r = sample_sound_recipe(0, 1.0f, 1.0f);
    r.noise_bands = {{0.13f, 0.05f, 1500.0f, 7.0f, 0.0f}};
    return r;
}

void board_world_apply(BoardWorld& world, const WorldCommand& command) {
    switch (command.tag) {
        case WorldCommandTag::Select: select(world, command.piece_id); return;
        case WorldCommandTag::Move: start_move(world, command.mv); return;
        case WorldCommandTag::Pause: world.paused = true; return;
        case WorldCommandTag::Resume: world.paused = false; return;
        default: reset(world, command.vs_engine); return;
    }
}

void rebuild_resting_colliders(BoardWorld& world, std::optional<std::uint8_t> excluded_a,
                               std::optional<std::uint8_t> excluded_b) {
    TrayPhysics& tray = world.physics;
    for (const BodyHandle& h : tray.resting_bodies) tray.world.remove_body(h);
    tray.resting_bodies.clear();
    for (const core::Piece& p : world.pieces) {
        // An id never equals an empty optional, so the default arguments exclude nothing.
        if (p.id == excluded_a || p.id == excluded_b) continue;
        BodyDesc b;
        b.kind = BodyKind::Fixed;
        // The body's position is the cylinder's centre, hence the half height above the board: the
        // base then rests exactly on `board_top`.
        b.position = {square_x(p.file), tray.board_top + kPieceHalfHeight, square_z(p.rank)};
        ColliderDesc c{ShapeDesc::cylinder(kPieceHalfHeight, kPieceRadius), kStandingPieceMaterial.density,
                       kStandingPieceMaterial.friction, kStandingPieceMaterial.restitution};
        // A cylinder of fixed, valid size cannot fail.
        if (auto added = tray.world.add_body_with_collider(b, c)) tray.resting_bodies.push_back(added->first);
    }
}

void remove_lift(BoardWorld& world, std::uint8_t id) {
    std::erase_if(world.lifts, [id](const PieceLift& l) { return l.id == id; });
}

}  // namespace velqa::world
