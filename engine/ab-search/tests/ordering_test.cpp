/*
 * Checks how moves are sorted before the search tries them, along with the memories around it:
 * killers, history, correction history and the table. The sorting tests go through order(), which
 * generates the legal moves, keeps that list and sorts a copy, so both a move's rank and the order
 * of ties can be compared. Killers are written at ply 3 because that is the ply order() uses by
 * default. The remaining tests call the filter, update and clearing functions directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ab-search/ordering.hpp"
#include "search_util.hpp"
#include "test_util.hpp"

using namespace absearch;
using namespace absearch::test;

namespace {

// Red's only capture, c1xc4, loses the rook to the rook on c9.
constexpr const char* kLosingCapture = "2rk5/9/9/9/9/2p6/9/9/2R6/4K4 w";

struct Ordered {
    MoveList generated, ordered;
    // A move missing from the list gives ordered.size, one past the last position, so a comparison
    // with size - 1 also fails when a move was lost.
    unsigned position_of(Move m) const {
        return static_cast<unsigned>(std::find(ordered.begin(), ordered.end(), m) - ordered.begin());
    }
};

Ordered order(const Searcher& s, const EngineBoard& b, Move tt_move, unsigned ply = 3) {
    Ordered o;
    generate_legal_moves(b, false, o.generated);
    o.ordered = o.generated;
    order_moves(s, b, o.ordered, tt_move, ply);
    return o;
}

}  // namespace

TEST(EngineOrdering, TableMoveFirstEvenWhenLosing) {
    const EngineBoard b = board_of(kLosingCapture);
    const Searcher s = fresh_searcher();
    const Move capture = mv("c1c4");
    EXPECT_EQ(order(s, b, capture).ordered[0], capture);
    // Move 0 stands for no table move. The same capture then drops behind all the quiet moves.
    const Ordered plain = order(s, b, 0);
    EXPECT_EQ(plain.position_of(capture), plain.ordered.size - 1);
}

TEST(EngineOrdering, EqualScoresKeepGenerationOrder) {
    const EngineBoard b = start_board();
    const Searcher s = fresh_searcher();
    const Ordered o = order(s, b, 0);
    // No history: the quiet moves keep the generation order behind the two
    // cannon captures.
    std::vector<Move> quiet_generated, quiet_ordered;
    for (Move m : o.generated)
        if (!is_capture(b, m)) quiet_generated.push_back(m);
    // Starts at 2 because Red's two cannon captures fill the first places; the check below
    // confirms that.
    for (unsigned i = 2; i < o.ordered.size; ++i) quiet_ordered.push_back(o.ordered[i]);
    EXPECT_TRUE(is_capture(b, o.ordered[0]) && is_capture(b, o.ordered[1]));
    EXPECT_EQ(quiet_ordered, quiet_generated);
}

TEST(EngineOrdering, KillersAndHistoryThreshold) {
    const EngineBoard b = board_of(kLosingCapture);
    Searcher s = fresh_searcher();
    const Move capture = mv("c1c4");
    const Move q1 = mv("e0f0"), q2 = mv("c1d1"), q3 = mv("c1a1");
    s.killers[3] = {q1, q2};
    Ordered o = order(s, b, 0);
    EXPECT_EQ(o.ordered[0], q1);
    EXPECT_EQ(o.ordered[1], q2);
    // A killer that is a capture is scored as a capture.
    s.killers[3] = {capture, 0};
    o = order(s, b, 0);
    EXPECT_EQ(o.position_of(capture), o.ordered.size - 1);
    // History sum -13998 stays above the losing capture, -14000 falls below it.
    s.killers[3] = {0, 0};
    // The index is a block of 8100 entries per side plus the move. The entry counts twice in the
    // sum: -6999 gives -13998 and -7000 gives -14000.
    s.main_history[RED * 8100 + q3] = -6999;
    o = order(s, b, 0);
    EXPECT_LT(o.position_of(q3), o.position_of(capture));
    s.main_history[RED * 8100 + q3] = -7000;
    o = order(s, b, 0);
    EXPECT_EQ(o.position_of(q3), o.ordered.size - 1);
}

TEST(EngineOrdering, PickerHandsOutTheSortedOrder) {
    // Ties (no history), a table move, killers and a spread of history values;
    // every list is longer than the picks taken before the sort.
    struct Case {
        const char* fen;
        const char* tt_move;
        bool history;
    };
    const Case cases[] = {
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w", nullptr, false},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w", "h2e2", true},
        {kLosingCapture, "e0f0", true},
        {"r2akab2/9/2n1b1n2/p1p1p3p/6p2/2P6/P3P1P1P/2N1B1N2/4A4/2BAK3R b", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const EngineBoard b = board_of(c.fen);
        Searcher s = fresh_searcher();
        if (c.history) {
            // Few distinct values, so equal scores stay common.
            for (size_t i = 0; i < s.main_history.size(); ++i) s.main_history[i] = static_cast<int32_t>(i % 7) * 300;
            // A killer need not be legal in the position. Neither is in the start position, e0f0
            // is also the table move in the third case, and c6c5 is a legal soldier move only in
            // the last one, with Black to move.
            s.killers[3] = {mv("e0f0"), mv("c6c5")};
        }
        const Move tt = c.tt_move ? mv(c.tt_move) : 0;
        const Ordered o = order(s, b, tt);
        // The picker works on its own copy of the generated list, not on the sorted one, and gets
        // the same ply 3 that order() used, so both see the same killers.
        MoveList picked_from = o.generated;
        MovePicker picker(s, b, picked_from, tt, 3);
        std::vector<Move> picked;
        for (Move m = 0; picker.next(m);) picked.push_back(m);
        // Comparing whole sequences also catches a move handed out twice or left out.
        EXPECT_EQ(picked, std::vector<Move>(o.ordered.begin(), o.ordered.end()));
    }
}

TEST(EngineOrdering, RetainSearchMoves) {
    MoveList list;
    for (Move m : {5, 9, 2, 7}) list.push(static_cast<Move>(m));
    // The result keeps the order of the list, 5 before 7, not that of the filter, and 100 is not
    // added because the list never held it.
    retain_search_moves(list, {7, 5, 100});
    ASSERT_EQ(list.size, 2u);
    EXPECT_EQ(list[0], 5);
    EXPECT_EQ(list[1], 7);
}

TEST(EngineOrdering, GravityStaysWithinLimits) {
    struct Case {
        int32_t limit;
        int32_t bonus;
    };
    for (const Case c : {Case{HISTORY_LIMIT, 1600}, Case{HISTORY_LIMIT, -16384}, Case{CORRECTION_LIMIT, 256},
                         Case{CORRECTION_LIMIT, -1024}}) {
        int32_t v = 0;
        // Repeating one bonus 500 times drives the value toward its bound, where an overshoot
        // would show.
        for (int i = 0; i < 500; ++i) {
            gravity_update(v, c.bonus, c.limit);
            ASSERT_LE(std::abs(v), c.limit);
        }
        int32_t w = v;
        // From there a bonus of the opposite sign is the largest swing, since the bonus and the
        // decay term now pull the same way.
        gravity_update(w, -c.bonus, c.limit);
        EXPECT_LE(std::abs(w), c.limit);
    }
    int32_t v = 1000;
    gravity_update(v, 100, HISTORY_LIMIT);
    // The decay is 1000 * 100 / 16384 = 6 in integer division, so the value becomes 1094 rather
    // than 1100.
    EXPECT_EQ(v, 1000 + 100 - 1000 * 100 / 16384);
}

TEST(EngineOrdering, CorrectionOffWithTheSwitchButAlwaysLearns) {
    const EngineBoard b = board_of(kLosingCapture);
    SearchSwitches sw;
    sw.no_corr = true;
    Searcher off = fresh_searcher(sw);
    update_correction_history(off, b, 0, 200);
    EXPECT_EQ(correction_value(off, b, 0), 0);
    // The update wrote its entry although the switch made the value read back as 0. The slot is
    // the low 16 bits of the pawn key, doubled, plus the side to move.
    EXPECT_NE(off.correction_history[(b.pawn_key & 0xFFFF) * 2 + b.side_to_move], 0);
    Searcher on = fresh_searcher();
    EXPECT_EQ(correction_value(on, b, 0), 90287);  // no previous move
    update_correction_history(on, b, 0, 200);
    EXPECT_GT(correction_value(on, b, 0), 90287);
}

TEST(EngineOrdering, ClearSearchMemory) {
    Searcher s = fresh_searcher();
    const EngineBoard b = start_board();
    s.main_history[5] = 9;
    s.capture_history[5] = 9;
    s.killers[1] = {3, 4};
    s.root_policy_scores[5] = 9;
    tt_store(*s.table, b.key, 1, 1, 1, 1, BoundExact, false);
    clear_search_memory(s);
    EXPECT_EQ(s.main_history[5], 0);
    EXPECT_EQ(s.capture_history[5], 0);
    EXPECT_EQ(s.killers[1][0], 0);
    // The root policy scores are the one field here that has to survive the clearing.
    EXPECT_EQ(s.root_policy_scores[5], 9);
    EXPECT_FALSE(tt_probe(*s.table, b.key).hit);
}
