/*
 * Builds a board world and keeps its position history. position_key turns a position into text,
 * and record_position counts that text and appends it to the history, so repetitions can be found;
 * the start position goes in first. Other functions hand over shard specs, start the new-game drop
 * and tell when the engine is to move.
 */
#include "velqa-world/world.hpp"

#include <algorithm>

#include "velqa-core/fen.hpp"

namespace velqa::world {
namespace {

constexpr char kKindLetters[] = "kaehrcp";

}  // namespace

std::string position_key(std::span<const core::Piece> pieces, core::Side side_to_move) {
    std::vector<std::string> items;
    items.reserve(pieces.size());
    for (const core::Piece& p : pieces) {
        std::string item(7, '0');
        item[0] = p.side == core::Side::Red ? 'r' : 'b';
        item[1] = kKindLetters[static_cast<int>(p.kind) % core::kPieceKinds];
        item[2] = ':';
        // Two digits each for file and rank keep an item at 7 characters: file 8, rank 9 gives
        // 0809.
        item[3] = static_cast<char>('0' + p.file / 10 % 10);
        item[4] = static_cast<char>('0' + p.file % 10);
        item[5] = static_cast<char>('0' + p.rank / 10 % 10);
        item[6] = static_cast<char>('0' + p.rank % 10);
        items.push_back(std::move(item));
    }
    // Sorted because the order of the pieces must not matter; ids are left out too, so two like
    // pieces that swap squares give the same key.
    std::sort(items.begin(), items.end());
    std::string key;
    key.reserve(2 + items.size() * 8);
    key += side_to_move == core::Side::Red ? 'r' : 'b';
    key += '|';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) key += ',';
        key += items[i];
    }
    return key;
}

bool side_in_check(std::span<const core::Piece> pieces, core::Side side) { return !core::general_safe(pieces, side); }

void record_position(BoardWorld& world, bool in_check, bool chase) {
    std::string key = position_key(world.pieces, world.side_to_move);
    // Counted before the key is moved into the history; after that the string can no longer be
    // relied on.
    ++world.position_counts[key];
    world.history.push_back(HistoryEntry{std::move(key), in_check, chase});
}

BoardWorld board_world_new(std::vector<core::Piece> pieces, core::Side side_to_move, bool vs_engine) {
    BoardWorld w;
    // Must come before the next line, which moves the pieces out of the parameter.
    w.start_fen = core::write_fen(pieces, side_to_move);
    w.pieces = std::move(pieces);
    w.side_to_move = side_to_move;
    w.rng = kHashRngInitial;
    w.vs_engine = vs_engine;
    const bool in_check = side_in_check(w.pieces, w.side_to_move);
    record_position(w, in_check, false);
    return w;
}

void board_world_set_shard_specs(BoardWorld& world, std::vector<ShardSpec> specs) {
    world.physics.shard_specs = std::move(specs);
}

BoardWorld board_world_inherit_shard_specs(BoardWorld world, const BoardWorld& tmpl) {
    if (world.physics.shard_specs.empty()) world.physics.shard_specs = tmpl.physics.shard_specs;
    return world;
}

bool board_world_engine_to_move(const BoardWorld& w) {
    return !w.paused && !w.replay && w.vs_engine && w.side_to_move != w.human_side &&
           w.result == BoardResult::Ongoing && !w.motion && !w.new_game_drop;
}

void board_world_new_game_drop(BoardWorld& world) {
    push_sound_cue(world, sample_sound_recipe(8, 1.0f, 1.0f));
    world.new_game_drop = 0.0f;
    world.drop_phase.fill(0);
    // Minus infinity lets the first knock pass a minimum gap at whatever time it comes.
    world.last_knock = -std::numeric_limits<float>::infinity();
    world.drop_done = false;
}

void push_sound_cue(BoardWorld& world, SoundRecipe recipe) { world.sound_cues.push_back(std::move(recipe)); }

}  // namespace velqa::world
