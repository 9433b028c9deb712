/*
 * Checks the position bookkeeping of a board world and the starting state of its generators. Most
 * tests build a world from a piece list and a side, which records the first history entry at once,
 * then read the history, the repeat counts and the key text straight from the world. Position keys
 * tie these together: the same string is stored in the history and indexes the repeat counts, so
 * equal boards with the same side to move must give equal keys. The generator tests pin exact
 * sequences, because a changed draw order would alter every later effect that uses them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "velqa-core/fen.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {
namespace {

// Takes plain ints so that the tables stay readable; the casts are needed because brace
// initialisation refuses a narrowing conversion from a non-constant int.
core::Piece record_piece(core::Side s, core::PieceKind k, int id, int file, int rank) {
    return core::Piece{s, k, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(file),
                       static_cast<std::uint8_t>(rank)};
}

TEST(WorldRecord, StartPositionWorld) {
    const BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, true);
    ASSERT_EQ(w.history.size(), 1u);
    // Searching backwards from index 0 can only match at the very start, so this is a starts-with
    // test.
    EXPECT_EQ(w.history[0].key.rfind("r|", 0), 0u);
    EXPECT_FALSE(w.history[0].in_check);
    EXPECT_FALSE(w.history[0].chase);
    ASSERT_EQ(w.position_counts.size(), 1u);
    EXPECT_EQ(w.position_counts.at(w.history[0].key), 1u);
    EXPECT_EQ(w.result, BoardResult::Ongoing);
    EXPECT_EQ(w.start_fen, core::write_fen(core::initial_position_pieces(), core::Side::Red));
    // The FEN text marks Red to move with w, while the position key marks it with r; the two
    // notations must not be mixed.
    EXPECT_EQ(w.start_fen.substr(w.start_fen.size() - 2), " w");
    EXPECT_TRUE(w.vs_engine);
    // Defaults of construction.
    EXPECT_TRUE(w.check_alert);
    EXPECT_FALSE(w.motion || w.selected || w.check_lift || w.new_game_drop || w.launch_cine || w.result_cine);
    // Minus infinity compares equal to itself, so an exact check works; any finite clock value
    // lies later than it.
    EXPECT_EQ(w.last_knock, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(w.last_clink, -1.0f);
    EXPECT_EQ(w.time_scale, 1.0f);
    EXPECT_EQ(w.puff_rng, 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(w.rng, 0x6f332062u);
    EXPECT_TRUE(w.physics.shard_specs.empty());
    EXPECT_TRUE(w.events.empty() && w.sound_cues.empty() && w.moves_played.empty());
}

TEST(WorldRecord, PositionKeys) {
    struct Row {
        const char* name;
        std::vector<core::Piece> pieces;
        core::Side side;
        const char* key;
    };
    // A key is the side to move, a bar, then one entry per piece joined by commas: side letter,
    // kind letter, colon, two digits of file and two of rank. A red general on file 4, rank 9
    // gives rk:0409. The entries are sorted as text, so bh comes before re and rp whatever the
    // list order, and an empty board leaves only the side and the bar.
    const Row rows[] = {
        {"red general alone",
         {record_piece(core::Side::Red, core::PieceKind::General, 0, 4, 9)},
         core::Side::Red,
         "r|rk:0409"},
        {"sorted by text, not list order",
         {record_piece(core::Side::Red, core::PieceKind::Soldier, 3, 8, 6),
          record_piece(core::Side::Black, core::PieceKind::Horse, 9, 1, 0),
          record_piece(core::Side::Red, core::PieceKind::Elephant, 1, 2, 9)},
         core::Side::Black,
         "b|bh:0100,re:0209,rp:0806"},
        {"advisor, rook, cannon letters",
         {record_piece(core::Side::Black, core::PieceKind::Cannon, 5, 7, 2),
          record_piece(core::Side::Black, core::PieceKind::Advisor, 4, 3, 0),
          record_piece(core::Side::Red, core::PieceKind::Rook, 30, 0, 9)},
         core::Side::Red,
         "r|ba:0300,bc:0702,rr:0009"},
        {"empty board", {}, core::Side::Black, "b|"},
    };
    for (const auto& r : rows) EXPECT_EQ(position_key(r.pieces, r.side), r.key) << r.name;
}

TEST(WorldRecord, KeyIgnoresIdsAndOrder) {
    std::vector<core::Piece> a = core::initial_position_pieces();
    std::vector<core::Piece> b = a;
    std::reverse(b.begin(), b.end());
    // Replacing each id by 31 minus itself keeps the ids unique within 0 to 31 and changes every
    // one of them, since no whole number equals 31 minus itself. Together with the reversed list
    // this leaves only the squares, kinds and sides in common.
    for (std::size_t i = 0; i < b.size(); ++i) b[i].id = static_cast<std::uint8_t>(31 - b[i].id);
    const BoardWorld wa = board_world_new(a, core::Side::Black, false);
    const BoardWorld wb = board_world_new(b, core::Side::Black, false);
    EXPECT_EQ(wa.history[0].key, wb.history[0].key);
    // The same pieces with the other side to move are a different position, so repeats are counted
    // per side.
    EXPECT_NE(wa.history[0].key, board_world_new(a, core::Side::Red, false).history[0].key);
}

TEST(WorldRecord, CheckAtConstruction) {
    struct Row {
        const char* name;
        std::vector<core::Piece> pieces;
        core::Side side;
        bool in_check;
    };
    // The red general stands on file 3 in the rook rows, away from the black general on file 4, so
    // only the rook can give check. It attacks from rank 5 down to rank 0; the advisor on rank 1
    // blocks that line in the last row. A side whose general is absent from the list is reported
    // as in check.
    const Row rows[] = {
        {"no general counts as check",
         {record_piece(core::Side::Black, core::PieceKind::General, 0, 4, 0)},
         core::Side::Red,
         true},
        {"rook on the open file",
         {record_piece(core::Side::Red, core::PieceKind::General, 0, 3, 9),
          record_piece(core::Side::Black, core::PieceKind::General, 1, 4, 0),
          record_piece(core::Side::Red, core::PieceKind::Rook, 2, 4, 5)},
         core::Side::Black,
         true},
        {"rook screened",
         {record_piece(core::Side::Red, core::PieceKind::General, 0, 3, 9),
          record_piece(core::Side::Black, core::PieceKind::General, 1, 4, 0),
          record_piece(core::Side::Black, core::PieceKind::Advisor, 3, 4, 1),
          record_piece(core::Side::Red, core::PieceKind::Rook, 2, 4, 5)},
         core::Side::Black,
         false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(side_in_check(r.pieces, r.side), r.in_check) << r.name;
        // The constructor fills the first history entry itself, so its flag has to agree with the
        // free function on the same pieces.
        EXPECT_EQ(board_world_new(r.pieces, r.side, false).history[0].in_check, r.in_check) << r.name;
    }
}

TEST(WorldRecord, RecordPositionCountsRepeats) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    // The side must be switched before recording, because the key is made from the world's current
    // state. No piece moves here: the entries are red, black, red, so the third key equals the
    // first and its count reaches 2, while black's stays at 1.
    w.side_to_move = core::Side::Black;
    record_position(w, true, false);
    w.side_to_move = core::Side::Red;
    record_position(w, false, true);
    ASSERT_EQ(w.history.size(), 3u);
    EXPECT_EQ(w.history[2].key, w.history[0].key);
    EXPECT_EQ(w.position_counts.at(w.history[0].key), 2u);
    EXPECT_EQ(w.position_counts.at(w.history[1].key), 1u);
    EXPECT_TRUE(w.history[1].in_check);
    EXPECT_TRUE(w.history[2].chase);
}

TEST(WorldRecord, ShardSpecsAreInheritedOnlyWhenMissing) {
    ShardSpec a;
    a.volume = 1.0f;
    ShardSpec b;
    b.volume = 2.0f;
    BoardWorld tmpl = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    board_world_set_shard_specs(tmpl, {a, a});
    BoardWorld has = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    board_world_set_shard_specs(has, {b});
    // The world is moved in and handed back, so the result has to be assigned. Its own single spec
    // of volume 2 must survive rather than be replaced by the template's two.
    has = board_world_inherit_shard_specs(std::move(has), tmpl);
    ASSERT_EQ(has.physics.shard_specs.size(), 1u);
    EXPECT_EQ(has.physics.shard_specs[0].volume, 2.0f);

    BoardWorld empty = board_world_inherit_shard_specs(board_world_new({}, core::Side::Red, false), tmpl);
    ASSERT_EQ(empty.physics.shard_specs.size(), 2u);
    empty.physics.shard_specs[0].volume = 9.0f;  // a copy, not shared
    EXPECT_EQ(tmpl.physics.shard_specs[0].volume, 1.0f);
}

TEST(WorldRecord, NewGameDropStarts) {
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    // These fields are set to values a fresh world does not have, so the checks below prove that
    // starting the drop resets them.
    w.drop_phase[5] = 3;
    w.last_knock = 2.0f;
    w.drop_done = true;
    board_world_new_game_drop(w);
    ASSERT_EQ(w.sound_cues.size(), 1u);
    EXPECT_EQ(w.sound_cues[0], sample_sound_recipe(8, 1.0f, 1.0f));
    EXPECT_TRUE(w.sound_cues[0].partials.empty() && w.sound_cues[0].noise_bands.empty());
    EXPECT_EQ(w.new_game_drop, 0.0f);
    EXPECT_EQ(w.drop_phase[5], 0);
    EXPECT_EQ(w.last_knock, -std::numeric_limits<float>::infinity());
    EXPECT_FALSE(w.drop_done);
}

TEST(WorldRecord, HashGeneratorSequence) {
    std::uint32_t s = kHashRngSeed;
    const std::uint32_t first[] = {0x0ab79316u, 0xd552a1f2u, 0x88f456bcu};
    for (std::uint32_t v : first) EXPECT_EQ(hash_rng_next(s), v);
    EXPECT_EQ(kHashRngInitial, 0x6f332062u);
    // Every new world starts with the same draws, and a copy continues them.
    BoardWorld w = board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    const double draws[] = {0.9971508409362286, 0.4646495752967894, 0.17433811794035137};
    EXPECT_DOUBLE_EQ(hash_rng_draw(w.rng), draws[0]);
    // The copy is taken after one draw. Both worlds must then give draws two and three, which
    // fails if they share one generator state.
    BoardWorld copy = w;
    for (BoardWorld* x : {&w, &copy}) {
        EXPECT_DOUBLE_EQ(hash_rng_draw(x->rng), draws[1]);
        EXPECT_DOUBLE_EQ(hash_rng_draw(x->rng), draws[2]);
    }
}

TEST(WorldRecord, XorshiftGeneratorSequence) {
    // This seed is the value a new world holds in puff_rng, so the rows are also the first draws
    // of such a world.
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    struct Row {
        std::uint64_t state;
        float draw;
    };
    // Each draw is a whole number below 2 to the power 24 divided by 16777216, which a float holds
    // exactly; that is why the test can compare without a tolerance.
    const Row rows[] = {
        {0xdc1b77ae0bf34dadull, 7603153.0f / 16777216.0f},
        {0x64f0eeb9026e6076ull, 14512371.0f / 16777216.0f},
        {0x7b07ce91e5906136ull, 8230728.0f / 16777216.0f},
    };
    for (const auto& r : rows) {
        // The draw advances the state through the reference, so it has to come before the state
        // check.
        EXPECT_EQ(xorshift_draw(s), r.draw);
        EXPECT_EQ(s, r.state);
    }
}

}  // namespace
}  // namespace velqa::world
