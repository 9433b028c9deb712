/*
 * Tests that making and unmaking moves keeps the board's redundant state in step, and that its
 * query functions give the expected answers. The helpers rebuild keys and bitboards from the
 * mailbox, which serves as the reference, and random playouts compare the incrementally updated
 * state with them after every ply before unwinding to saved copies. Fixed positions then pin down
 * the counters, null moves and refused calls. The attack queries are checked by comparing two
 * implementations on random boards, with fixed seeds so that a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <random>

#include "ab-search/movegen.hpp"
#include "test_util.hpp"

using namespace absearch;

namespace {

// Keys recomputed from the mailbox alone.
struct Keys {
    uint64_t key = 0, pawn = 0, minor = 0, side[2] = {0, 0};
    friend bool operator==(const Keys&, const Keys&) = default;
};

// Every piece enters the full key. A soldier also enters the pawn key and any other piece its
// side's key, never both; horses and cannons enter the minor key as well. The side to move changes
// the full key alone, so the other keys are the same whoever is to move.
Keys keys_from_scratch(const BoardCore& b) {
    Keys k;
    for (unsigned sq = 0; sq < 90; ++sq) {
        const uint8_t c = b.mailbox[sq];
        if (c == NO_PIECE) continue;
        const uint64_t z = ZOBRIST[c][sq];
        k.key ^= z;
        if (code_kind(c) == Soldier)
            k.pawn ^= z;
        else
            k.side[code_side(c)] ^= z;
        if (code_kind(c) == Horse || code_kind(c) == Cannon) k.minor ^= z;
    }
    if (b.side_to_move == BLACK) k.key ^= ZOBRIST_SIDE;
    return k;
}

Keys keys_of(const BoardCore& b) { return {b.key, b.pawn_key, b.minor_key, {b.side_keys[0], b.side_keys[1]}}; }

// Compares each bit with the mailbox in both directions, so a stale bit left on a vacated square
// fails just as a missing one does. The union of the seven kinds must then equal the side's
// occupancy exactly.
bool bitboards_match_mailbox(const BoardCore& b) {
    for (unsigned side = 0; side < 2; ++side) {
        Bitboard all;
        for (unsigned kind = 0; kind < 7; ++kind) {
            for (unsigned sq = 0; sq < 90; ++sq)
                if (b.pieces[side][kind].test(sq) != (b.mailbox[sq] == piece_code(side, kind))) return false;
            all |= b.pieces[side][kind];
        }
        if (!(all == b.occupied[side])) return false;
    }
    return true;
}

// Of the undo stack only the length is compared; the histories are compared entry by entry, so an
// unmake that forgets to pop one of them shows up here.
void expect_same_board(const EngineBoard& a, const EngineBoard& b) {
    EXPECT_EQ(a.mailbox, b.mailbox);
    EXPECT_EQ(keys_of(a), keys_of(b));
    EXPECT_EQ(a.side_to_move, b.side_to_move);
    EXPECT_EQ(a.halfmove_clock, b.halfmove_clock);
    EXPECT_EQ(a.fullmove_number, b.fullmove_number);
    EXPECT_EQ(a.null_barrier, b.null_barrier);
    EXPECT_EQ(a.key_history, b.key_history);
    EXPECT_EQ(a.check_history, b.check_history);
    EXPECT_EQ(a.undo_stack.size(), b.undo_stack.size());
    for (unsigned s = 0; s < 2; ++s)
        for (unsigned k = 0; k < 7; ++k) EXPECT_TRUE(a.pieces[s][k] == b.pieces[s][k]);
}

}  // namespace

// Saves a full copy before each ply, plays up to 150 plies, then takes them back one at a time and
// compares with the copies in reverse order.
TEST(EngineBoardMake, RandomPlayoutsUnwindExactly) {
    std::mt19937 rng(42);
    for (int game = 0; game < 40; ++game) {
        EngineBoard b = start_board();
        std::vector<EngineBoard> before;
        for (int ply = 0; ply < 150; ++ply) {
            const auto moves = generate_legal_moves(b, false);
            if (moves.empty()) break;
            before.push_back(b);
            // Now and then a null move, as the search makes them.
            if (rng() % 9 == 0 && !b.check_history.back())
                engine_make_null(b);
            else
                engine_make_move(b, moves[rng() % moves.size()]);
            ASSERT_EQ(keys_of(b), keys_from_scratch(b)) << "game " << game << " ply " << ply;
            ASSERT_TRUE(bitboards_match_mailbox(b));
            ASSERT_EQ(b.key_history.back(), b.key);
            ASSERT_EQ(b.check_history.back() != 0, side_in_check(b, b.side_to_move));
            // The key history also holds the starting position, so it is one entry longer than the
            // undo stack: after three plies, four keys and three undo entries.
            ASSERT_EQ(b.undo_stack.size() + 1, b.key_history.size());
        }
        while (!before.empty()) {
            // The last undo entry tells which kind of ply it was, and each kind has its own unmake
            // function.
            if (b.undo_stack.back().move == NULL_MOVE)
                engine_unmake_null(b);
            else
                engine_unmake_move(b);
            expect_same_board(b, before.back());
            before.pop_back();
            // The comparisons above do not stop the test by themselves, and one wrong unmake would
            // spoil all the earlier plies too, so the first mismatch ends it.
            if (HasFailure()) return;
        }
    }
}

// The halfmove clock rises with each quiet move, while the move number rises only after Black's:
// from 7 and 3, Red's rook move gives 8 and 3, Black's general move 9 and 4. A soldier move sets
// the clock to 0, so unmake has to restore the 9 from saved state; it cannot count back.
TEST(EngineBoardMake, ClocksAndCounters) {
    EngineBoard b = *parse_engine_fen("3k5/9/9/9/9/9/4P4/9/9/4K3R w - - 7 3");
    engine_make_move(b, encode_move(89, 80));  // rook i0-i1
    EXPECT_EQ(b.halfmove_clock, 8u);
    EXPECT_EQ(b.fullmove_number, 3u);
    engine_make_move(b, encode_move(3, 4));  // general d9-e9
    EXPECT_EQ(b.halfmove_clock, 9u);
    EXPECT_EQ(b.fullmove_number, 4u);
    engine_make_move(b, encode_move(58, 49));  // soldier e3-e4
    EXPECT_EQ(b.halfmove_clock, 0u);
    engine_unmake_move(b);
    EXPECT_EQ(b.halfmove_clock, 9u);

    // Black is to move, so this one ply would raise both counters; at the 32-bit maximum they must
    // stay there and not wrap to 0.
    EngineBoard full = *parse_engine_fen("3k5/9/9/9/9/9/9/9/9/4K3R b - - 4294967295 4294967295");
    engine_make_move(full, encode_move(3, 4));
    EXPECT_EQ(full.halfmove_clock, UINT32_MAX);
    EXPECT_EQ(full.fullmove_number, UINT32_MAX);

    // A capture resets the clock as well, here from 30, and the taken rook is kept in the undo
    // entry.
    EngineBoard cap = *parse_engine_fen("3k5/9/9/9/9/9/9/9/8r/4K3R w - - 30 1");
    engine_make_move(cap, encode_move(89, 80));
    EXPECT_EQ(cap.halfmove_clock, 0u);
    EXPECT_EQ(cap.undo_stack.back().captured, piece_code(BLACK, Rook));
}

// After one cannon move and a null move the barrier reads 2 and the clock still 1, as the null
// move does not count. Unmaking the null puts the barrier back to 0 and leaves two keys, for the
// start and the cannon move.
TEST(EngineBoardMake, NullMoveSetsBarrierAndLeavesClocks) {
    EngineBoard b = start_board();
    engine_make_move(b, encode_move(64, 67));
    engine_make_null(b);
    EXPECT_EQ(b.null_barrier, 2u);
    EXPECT_EQ(b.side_to_move, RED);
    EXPECT_EQ(b.halfmove_clock, 1u);
    EXPECT_EQ(b.check_history.back(), 0);
    EXPECT_EQ(b.undo_stack.back().move, NULL_MOVE);
    engine_unmake_null(b);
    EXPECT_EQ(b.null_barrier, 0u);
    EXPECT_EQ(b.key_history.size(), 2u);
}

// Each statement runs in a child process, so the parent's board stays at the start with nothing to
// unmake. The last move starts from an empty square in the middle of the board and is refused with
// the same message as a number that is too large.
TEST(EngineBoardMakeDeathTest, UnmakeWithoutMakeStops) {
    EngineBoard b = start_board();
    EXPECT_DEATH(engine_unmake_move(b), "unmake without make");
    EXPECT_DEATH(engine_unmake_null(b), "unmake null without make");
    EXPECT_DEATH(engine_make_move(b, 8100), "out of range");
    EXPECT_DEATH(engine_make_move(b, encode_move(40, 41)), "out of range");
}

TEST(EngineBoardQueries, GamePlyEstimate) {
    EngineBoard b = start_board();
    EXPECT_EQ(game_ply_estimate(b), 0u);
    engine_make_move(b, encode_move(64, 67));
    engine_make_move(b, encode_move(19, 22));
    EXPECT_EQ(game_ply_estimate(b), 2u);
    // Black to move at move 5 means four full moves and one ply: 2 x 4 + 1 = 9. The two FENs below
    // that end at the side to move carry no move number, so their estimates have to come from the
    // pieces.
    EXPECT_EQ(
        game_ply_estimate(*parse_engine_fen("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b - - 0 5")),
        9u);
    EXPECT_EQ(game_ply_estimate(*parse_engine_fen("3k5/9/9/9/9/9/9/9/9/4K3R w")), 20u);
    // Both cannons moved to the centre: four squares differ from the start.
    EXPECT_EQ(game_ply_estimate(*parse_engine_fen("rnbakabnr/9/4c2c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w")),
              2u);
}

// Red has a horse and a soldier, Black just an advisor beside its general, which does not count as
// an attacking piece.
TEST(EngineBoardQueries, AttackingPieces) {
    const EngineBoard b = *parse_engine_fen("3k5/4a4/9/9/9/9/9/9/4P4/4K3N w");
    EXPECT_TRUE(has_attacking_pieces(b, RED));
    EXPECT_FALSE(has_attacking_pieces(b, BLACK));
}

TEST(EngineBoardQueries, AttackedByAgreesWithAttackersTo) {
    // attacked_by stops at the first attacker it finds; on random boards (any piece on any
    // square, with and without the general along files) it must say what attackers_to does.
    std::mt19937 rng(90);
    unsigned attacked = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        Bitboard pieces[2][7] = {};
        Bitboard occ;
        const int n = 2 + static_cast<int>(rng() % 40);
        for (int k = 0; k < n; ++k) {
            const unsigned sq = rng() % 90;
            // A square already filled is skipped, so no square holds two pieces and a board may
            // end up with fewer than n.
            if (occ.test(sq)) continue;
            pieces[rng() % 2][rng() % 7].set(sq);
            occ.set(sq);
        }
        // Pieces outside the occupancy must not count.
        if (trial % 3 == 0) occ.clear(rng() % 90);
        for (unsigned sq = 0; sq < 90; ++sq)
            for (unsigned side = 0; side < 2; ++side)
                for (bool general : {false, true}) {
                    const bool any = attackers_to(pieces, sq, side, occ, general).any();
                    ASSERT_EQ(attacked_by(pieces, sq, side, occ, general), any)
                        << "trial " << trial << " square " << sq << " side " << side << " general " << general;
                    attacked += any;
                }
    }
    // Guards against a test that passes because nearly every answer is false: of the 1,440,000
    // queries more than 100,000 must find an attacker.
    EXPECT_GT(attacked, 100000u);
}

TEST(EngineBoardQueries, SquareAttackedAgreesWithTheTestAfterAMove) {
    // is_square_attacked reads the piece sets; attacked_after_move without a move reads the
    // mailbox. Random boards, any piece on any square, every square and side.
    std::mt19937 rng(91);
    unsigned attacked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        BoardCore b;
        const int n = 2 + static_cast<int>(rng() % 40);
        for (int k = 0; k < n; ++k) place_piece(b, rng() % 90, static_cast<uint8_t>(rng() % 14));
        for (unsigned sq = 0; sq < 90; ++sq)
            for (unsigned side = 0; side < 2; ++side) {
                const bool expected =
                    attacked_after_move(b, sq, side, b.occupancy(), NO_SQUARE, NO_SQUARE, NO_PIECE);
                ASSERT_EQ(is_square_attacked(b, sq, side), expected)
                    << "trial " << trial << " square " << sq << " side " << side;
                attacked += expected;
            }
    }
    // The same guard for 540,000 queries.
    EXPECT_GT(attacked, 50000u);
}
