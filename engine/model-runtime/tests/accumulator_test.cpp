/*
 * Checks that accumulators kept up to date move by move equal those computed from scratch. The
 * walks keep a mailbox board beside one or more NnueState objects. A state learns of moves through
 * pushes and pops alone, so each one has to be matched on the board and in the side to move before
 * the two are compared. expect_matches_full makes that comparison for long random walks and for
 * short hand-built positions. Further tests cover resets and their errors, skipped lanes and
 * relation rows, clamping, threads and the limits of the stack.
 */
#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model-runtime/accumulator.hpp"
#include "model-runtime/evaluate.hpp"
#include "model-runtime/features.hpp"
#include "model-runtime/nnue.hpp"
#include "model-runtime/nnue_writer.hpp"
#include "test_support.hpp"

namespace modelrt {
namespace {

using testing::kStartFen;
using testing::Mailbox;
using testing::mailbox_from_fen;
using testing::test_network;

// The incremental accumulators of the current node against the full computation.
void expect_matches_full(NnueState& st, const Mailbox& board, int side, const char* where) {
    // The board and side must be those at the top of the state's stack. The weights come from the
    // state's own network, so a value left over from an earlier network shows up as a difference.
    auto full = extract_features(*st.network, board, side);
    ASSERT_TRUE(full) << where << ": " << full.error();
    // Lanes are compared as well as scores, because clipping can hide a wrong lane: 300 and 1000
    // both count as 255 in the feature transform.
    auto inc = nnue_update(st);
    ASSERT_TRUE(inc) << where << ": " << inc.error();
    const AccumulatorEntry& e = **inc;
    for (const PerspectiveFeatures* pf : {&full->us, &full->them}) {
        // The features come ordered by side to move, while the entry is indexed by colour, so the
        // colour stored with the features picks the slot.
        const int c = pf->colour;
        ASSERT_EQ(e.bucket_base[c], pf->bucket.base) << where << " colour " << c;
        ASSERT_EQ(e.mirror[c] != 0, pf->bucket.mirror) << where << " colour " << c;
        ASSERT_EQ(0, std::memcmp(e.acc[c].data(), pf->acc.data(), sizeof pf->acc)) << where << " colour " << c;
        ASSERT_EQ(e.psqt[c], pf->psqt) << where << " colour " << c;
    }
    auto full_score = evaluate_board_full(*st.network, board, side);
    auto inc_score = nnue_evaluate(st);
    ASSERT_TRUE(full_score && inc_score);
    ASSERT_EQ(*inc_score, *full_score) << where;
}

// side is the colour to move in fen, 0 for Red and 1 for Black. The seed fixes the random draws,
// so the walk and step in a failure message lead back to the same position.
struct Walk {
    std::uint64_t seed;
    const char* fen;
    int side;
};

// Random walks of pushes and pops (null moves among them) over pseudo-legal moves, checked
// after every step on a plain and a vector state at once.
TEST(NnueIncremental, RandomWalksEqualFullRefreshes) {
    const Walk walks[] = {
        {1, kStartFen.data(), 0},
        {2, "2bakab2/9/2n1c1n2/p1p1p1p1p/4r4/2R6/P1P1P1P1P/1CN1C1N2/9/2BAKAB2", 0},
        {3, "3k5/4a4/4b4/9/2p6/9/4P4/4B4/4A4/3K1R3", 1},
        {4, "r1bakab1r/9/1cn4cn/p1p1p1p1p/9/9/P1P1P1P1P/NC4NC1/9/R1BAKAB1R", 1},
    };
    std::uint64_t null_moves = 0, refreshes = 0, routes = 0, captures = 0, general_moves = 0;
    for (const Walk& w : walks) {
        std::mt19937_64 rng(w.seed);
        std::vector<std::unique_ptr<NnueState>> states;
        states.push_back(std::make_unique<NnueState>(SimdPath::Scalar));
        for (SimdPath v : {SimdPath::Avx2, SimdPath::AvxVnni})
            if (simd_supported(v)) states.push_back(std::make_unique<NnueState>(v));
        Mailbox board = mailbox_from_fen(w.fen);
        int side = w.side;
        for (auto& st : states) ASSERT_TRUE(nnue_reset_state(*st, test_network(), board, side));
        struct Step {
            bool null;
            testing::Played played;
        };
        // Mirrors the states' stacks above the root, one Step for each push, so the last Step
        // tells how to take back the top entry.
        std::vector<Step> line;
        for (int step = 0; step < 900; ++step) {
            // An empty line forces a push and 60 steps force a pop; in between, a pop has a chance
            // of 40 in 100. Walks therefore tend to grow deep, yet stay well below the 135 pushes
            // a stack can hold.
            const bool pop = !line.empty() && (line.size() >= 60 || rng() % 100 < 40);
            if (pop) {
                const Step s = line.back();
                line.pop_back();
                // A null step changed no square and its played member is just a placeholder, so
                // the board is left alone while the side still flips.
                if (!s.null) testing::unplay(board, s.played);
                side ^= 1;
                for (auto& st : states) nnue_pop_move(*st);
            } else {
                auto moves = testing::pseudo_moves(board, side);
                // Having no moves forces a null move, which also keeps the modulo below from
                // dividing by zero.
                const bool null = moves.empty() || rng() % 100 < 8;
                Step s{null, {}};
                if (null) {
                    ++null_moves;
                    for (auto& st : states) nnue_push_null(*st);
                } else {
                    const auto m = moves[rng() % moves.size()];
                    // Both counts have to be taken before play changes the board. 0xFF marks an
                    // empty square, and the generals are the codes divisible by 7.
                    captures += board[m.to] != 0xFF;
                    general_moves += board[m.from] % 7 == 0;
                    s.played = testing::play(board, m);
                    // Only the two squares are passed: the state follows the position by itself
                    // from the board given at reset.
                    for (auto& st : states) nnue_push_move(*st, m.from, m.to);
                }
                side ^= 1;
                line.push_back(s);
            }
            // Nodes are not all evaluated in a search; skip some so chains of several entries get computed at once.
            if (rng() % 3 == 0) continue;
            for (auto& st : states) {
                // A fatal ASSERT inside a helper returns from the helper alone; this wrapper stops
                // the test as well, instead of letting the walk go on with a broken state.
                ASSERT_NO_FATAL_FAILURE(
                    expect_matches_full(*st, board, side, st->simd == SimdPath::Scalar ? "plain" : "vector"))
                    << "walk " << w.seed << " step " << step;
            }
        }
        // The plain state comes first in the list and exists on any machine, so the totals do not
        // depend on which vector paths are there.
        refreshes += states[0]->stats.refreshes;
        routes += states[0]->stats.ancestor_routes;
    }
    // The walks did reach the cases that matter.
    EXPECT_GT(null_moves, 50u);
    // Lower bounds, not exact counts: they fail if changed positions or draws leave the walks with
    // too few of these cases to prove much.
    EXPECT_GT(captures, 100u);
    EXPECT_GT(general_moves, 50u);
    EXPECT_GT(refreshes, 20u);
    EXPECT_GT(routes, 20u);
}

TEST(NnueIncremental, NullMoveIsNeverComputed) {
    NnueState st;
    Mailbox board = mailbox_from_fen(kStartFen);
    ASSERT_TRUE(nnue_reset_state(st, test_network(), board, 0));
    nnue_push_null(st);
    // The null entry refers to entry 0, which has the same pieces, instead of getting an
    // accumulator of its own.
    EXPECT_EQ(st.stack[1].base, 0);
    // Black's horse b9-c7, after Red passed.
    nnue_push_move(st, 1, 20);
    // The parent is the root and not the null entry just below, so the update starts from an
    // accumulator that really exists.
    EXPECT_EQ(st.stack[2].parent, 0);
    testing::play(board, {1, 20});
    ASSERT_NO_FATAL_FAILURE(expect_matches_full(st, board, 0, "after null and move"));
    // Still not computed after the node above it was updated and scored, which shows that the
    // update went round it.
    EXPECT_EQ(st.stack[1].computed, 0);
    nnue_pop_move(st);
    nnue_pop_move(st);
    EXPECT_EQ(st.top, 0u);
    // Builds by hand the record that play would return: the move from 1 to 20, and 0xFF because
    // nothing was captured.
    testing::unplay(board, {{1, 20}, 0xFF});
    ASSERT_NO_FATAL_FAILURE(expect_matches_full(st, board, 0, "back at the root"));
}

// refresh is indexed by perspective, 0 for Red and 1 for Black, and is read straight after the
// push, so the push alone decides it. A needless refresh would still give the right score, so
// comparing with the full computation could not reveal it.
TEST(NnueIncremental, OnlyColoursWhoseBucketOrMirrorChangedAreRefreshed) {
    NnueState st;
    // Black's general on e-file; Red's general steps from e0 to d0: Red's bucket changes, and
    // Black's mirror (its general on file 4) now follows Red's general.
    Mailbox board = mailbox_from_fen("4k4/9/9/9/9/9/9/9/9/4K4");
    ASSERT_TRUE(nnue_reset_state(st, test_network(), board, 0));
    // Squares count nine to a row from Black's back rank: 85 is 9 * 9 + 4, the general on file 4,
    // and 84 is file 3.
    nnue_push_move(st, 85, 84);
    EXPECT_EQ(st.stack[1].refresh[0], 1);
    EXPECT_EQ(st.stack[1].refresh[1], 0);  // enemy general on file 3: no mirror, as before on file 4 with balance 0
    testing::play(board, {85, 84});
    ASSERT_NO_FATAL_FAILURE(expect_matches_full(st, board, 1, "general move"));
    // Taking the move back on both sides lets the next push be judged against the same root, not
    // against a general on file 3.
    nnue_pop_move(st);
    testing::unplay(board, {{85, 84}, 0xFF});
    nnue_push_move(st, 85, 86);  // to file 5: Black's perspective mirrors now
    EXPECT_EQ(st.stack[1].refresh[0], 1);
    EXPECT_EQ(st.stack[1].refresh[1], 1);
    nnue_pop_move(st);

    // Capturing Black's last rook changes Black's bucket only.
    board = mailbox_from_fen("4k4/9/9/9/r8/R8/9/9/9/4K4");
    ASSERT_TRUE(nnue_reset_state(st, test_network(), board, 0));
    // Red's rook on row 5 (5 * 9 + 0 = 45) takes the one on row 4 (4 * 9 + 0 = 36).
    nnue_push_move(st, 45, 36);
    EXPECT_EQ(st.stack[1].refresh[1], 1);
    EXPECT_EQ(st.stack[1].refresh[0], 0);
    testing::play(board, {45, 36});
    ASSERT_NO_FATAL_FAILURE(expect_matches_full(st, board, 1, "capture of the last rook"));
}

TEST(NnueIncremental, CapturedGeneralMakesTheNodeUnavailable) {
    NnueState st;
    Mailbox board = mailbox_from_fen("4k4/9/9/9/9/9/9/9/9/3KR4");
    ASSERT_TRUE(nnue_reset_state(st, test_network(), board, 0));
    // The rook on 85 takes Black's general on 4. The push itself reports nothing; the error
    // appears when the node is evaluated.
    nnue_push_move(st, 85, 4);
    EXPECT_EQ(nnue_evaluate(st).error(), "NNUE accumulator unavailable (king missing or invalid board)");
    // A null move has the same pieces as the node below it, so it is unavailable too.
    nnue_push_null(st);
    EXPECT_FALSE(nnue_update(st));
    nnue_pop_move(st);
    nnue_pop_move(st);
    // The root kept its value throughout: popping the two entries makes it usable again without a
    // reset.
    EXPECT_TRUE(nnue_evaluate(st));
}

TEST(NnueIncremental, ResetErrorsAndNoNetwork) {
    std::unique_ptr<NnueState> st;
    const Mailbox start = mailbox_from_fen(kStartFen);
    auto r = nnue_reset_root(st, nullptr, nullptr, start, 0);
    ASSERT_TRUE(r);
    // Having no network is an outcome and not an error, and no state is created for it.
    EXPECT_EQ(*r, ResetOutcome::NoNetwork);
    EXPECT_EQ(st, nullptr);
    r = nnue_reset_root(st, nullptr, test_network(), start, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, ResetOutcome::Ready);
    ASSERT_NE(st, nullptr);
    // Three red rooks are one more than a side can have. The failed reset keeps the state object,
    // which the next check still dereferences.
    EXPECT_EQ(nnue_reset_root(st, nullptr, test_network(), mailbox_from_fen("4k4/9/9/9/9/9/9/9/9/RRR1K4"), 0).error(),
              "invalid NNUE piece counts");
    EXPECT_FALSE(nnue_evaluate(*st));  // nothing usable is left behind
    Mailbox bad = start;
    // 77 is neither a piece code nor the empty mark 0xFF.
    bad[40] = 77;
    EXPECT_EQ(nnue_reset_root(st, nullptr, test_network(), bad, 0).error(), "invalid board encoding");
    // Red's general is on row 6, one step in front of its palace on rows 7 to 9.
    EXPECT_EQ(nnue_reset_root(st, nullptr, test_network(), mailbox_from_fen("4k4/9/9/9/9/9/4K4/9/9/9"), 0).error(),
              "king outside palace");
    // Red's advisor is on file 0, which no advisor can ever reach.
    EXPECT_EQ(nnue_reset_root(st, nullptr, test_network(), mailbox_from_fen("4k4/9/9/9/9/9/9/9/9/A3K4"), 0).error(),
              "piece outside NNUE feature domain");
    // A good reset works after the failures and leaves a live state, so the null pointer below
    // shows that a reset without any network drops it.
    ASSERT_TRUE(nnue_reset_root(st, nullptr, test_network(), start, 0));
    r = nnue_reset_root(st, nullptr, nullptr, start, 0);
    EXPECT_EQ(*r, ResetOutcome::NoNetwork);
    EXPECT_EQ(st, nullptr);
}

TEST(NnueIncremental, ChangingTheNetworkEmptiesTheCache) {
    NnueWriterOptions o;
    o.seed = 11;
    auto other = load_nnue_network(write_random_nnue(o));
    ASSERT_TRUE(other);
    auto second = std::make_shared<const NnueNetwork>(std::move(*other));
    std::unique_ptr<NnueState> st;
    const Mailbox start = mailbox_from_fen(kStartFen);
    ASSERT_TRUE(nnue_reset_root(st, nullptr, test_network(), start, 0));
    // A user network takes precedence over the built-in one.
    ASSERT_TRUE(nnue_reset_root(st, second, test_network(), start, 0));
    EXPECT_EQ(st->network, second);
    // The board is the same for all three resets, so only the weights differ, and anything still
    // cached from the previous network would fail here.
    ASSERT_NO_FATAL_FAILURE(expect_matches_full(*st, start, 0, "user network"));
    ASSERT_TRUE(nnue_reset_root(st, nullptr, test_network(), start, 0));
    ASSERT_NO_FATAL_FAILURE(expect_matches_full(*st, start, 0, "built-in again"));
}

// A network that leaves most lane pairs at zero is updated and evaluated on its used pairs
// only; accumulators and scores equal those of the same network taken as fully used, also
// on a state that ran a fully used network before.
TEST(NnueIncremental, UnusedLanePairsAreSkippedWithTheSameResults) {
    EXPECT_EQ(test_network()->active_pairs, 512u);
    NnueWriterOptions o;
    o.seed = 13;
    NnueFileContents c = random_nnue_contents(o);
    // Pairs 0..39 in use; pair 45 only through its second lane.
    auto used = [](std::size_t lane) { return lane % 512 < 40 || lane == 512 + 45; };
    for (std::size_t lane = 0; lane < kHalfDims; ++lane) {
        if (used(lane)) continue;
        // A lane is its bias plus the weights of the active features, so it is sure to stay at
        // zero only when the bias and its column in both weight tables are zero.
        c.biases[lane] = 0;
        for (std::size_t r = 0; r < kRelationFeatures; ++r) c.relation_weights[r * kHalfDims + lane] = 0;
        for (std::size_t r = 0; r < kPositionFeatures; ++r) c.position_weights[r * kHalfDims + lane] = 0;
    }
    const std::vector<std::uint8_t> bytes = encode_nnue(c);
    auto sparse = load_nnue_network(bytes);
    auto whole = load_nnue_network(bytes);
    ASSERT_TRUE(sparse && whole);
    // The highest pair in use is 45, so 46 pairs are needed, rounded up to a multiple of 32: 64.
    EXPECT_EQ(sparse->active_pairs, 64u);
    // Both networks come from the same bytes, which leaves the pair count as their one difference.
    // It has to be set before the network moves into a pointer to const.
    whole->active_pairs = 512;
    auto fast = std::make_shared<const NnueNetwork>(std::move(*sparse));
    auto full = std::make_shared<const NnueNetwork>(std::move(*whole));

    for (SimdPath path : {SimdPath::Scalar, SimdPath::Avx2, SimdPath::AvxVnni}) {
        if (!simd_supported(path)) continue;
        NnueState a(path), b(path);
        // Seeded afresh for each path, so all paths play the same moves.
        std::mt19937_64 rng(5);
        Mailbox board = mailbox_from_fen(kStartFen);
        int side = 0;
        // State a first fills its lanes from a fully used network.
        ASSERT_TRUE(nnue_reset_state(a, test_network(), board, side));
        for (int i = 0; i < 6; ++i) {
            const auto moves = testing::pseudo_moves(board, side);
            const auto m = moves[rng() % moves.size()];
            testing::play(board, m);
            nnue_push_move(a, m.from, m.to);
            side ^= 1;
            ASSERT_TRUE(nnue_evaluate(a));
        }
        // From here on the lanes of pairs 64 to 511 have to read as zero in a, although the moves
        // before filled them under the other network. The memcmp below covers all 1,024 lanes and
        // would find any leftover.
        ASSERT_TRUE(nnue_reset_state(a, fast, board, side));
        ASSERT_TRUE(nnue_reset_state(b, full, board, side));
        std::vector<testing::Played> line;
        for (int step = 0; step < 200; ++step) {
            if (!line.empty() && (line.size() >= 30 || rng() % 100 < 40)) {
                testing::unplay(board, line.back());
                line.pop_back();
                nnue_pop_move(a);
                nnue_pop_move(b);
            } else {
                const auto moves = testing::pseudo_moves(board, side);
                const auto m = moves[rng() % moves.size()];
                line.push_back(testing::play(board, m));
                nnue_push_move(a, m.from, m.to);
                nnue_push_move(b, m.from, m.to);
            }
            side ^= 1;
            auto ea = nnue_update(a);
            auto eb = nnue_update(b);
            ASSERT_TRUE(ea && eb);
            for (int p = 0; p < 2; ++p)
                ASSERT_EQ(0, std::memcmp((*ea)->acc[p].data(), (*eb)->acc[p].data(), sizeof(*ea)->acc[p]))
                    << "step " << step;
            const auto sa = nnue_evaluate(a), sb = nnue_evaluate(b);
            // Four results have to agree: the two incremental scores and the full computation on
            // each of the two networks.
            const auto sf = evaluate_board_full(*full, board, side);
            ASSERT_TRUE(sa && sb && sf);
            ASSERT_EQ(*sa, *sb) << "step " << step;
            ASSERT_EQ(*sa, *sf) << "step " << step;
            ASSERT_EQ(*sa, *evaluate_board_full(*fast, board, side)) << "step " << step;
        }
    }
}

// Networks whose relation weight rows are zero, with and without a relation PSQT, skip
// the work that cannot change anything and still give the full computation's scores,
// refreshes and captures included.
TEST(NnueIncremental, NetworksWithoutRelationRowsSkipThemWithTheSameResults) {
    // The contrast to the networks built below: both flags are set here, so false values there
    // come from the zeroed weights.
    EXPECT_TRUE(test_network()->uses_relations);
    EXPECT_TRUE(test_network()->relation_rows_used);
    for (const bool keep_psqt : {false, true}) {
        SCOPED_TRACE(keep_psqt ? "relation PSQT kept" : "no relation weights at all");
        NnueWriterOptions o;
        o.seed = 17;
        NnueFileContents c = random_nnue_contents(o);
        std::fill(c.relation_weights.begin(), c.relation_weights.end(), 0);
        if (!keep_psqt) {
            std::fill(c.relation_psqt.begin(), c.relation_psqt.end(), 0);
            // A single non-zero value in the relation PSQT has to be enough to keep relations in
            // use. It goes back to 0 before the network for the walks is built.
            c.relation_psqt[12345] = 1;
            EXPECT_TRUE(load_nnue_network(encode_nnue(c))->uses_relations);
            c.relation_psqt[12345] = 0;
        }
        auto loaded = load_nnue_network(encode_nnue(c));
        ASSERT_TRUE(loaded);
        // uses_relations covers weight rows and PSQT together, relation_rows_used the rows alone,
        // so keeping the PSQT sets the first and not the second.
        EXPECT_EQ(loaded->uses_relations, keep_psqt);
        EXPECT_FALSE(loaded->relation_rows_used);
        auto net = std::make_shared<const NnueNetwork>(std::move(*loaded));

        for (SimdPath path : {SimdPath::Scalar, SimdPath::Avx2, SimdPath::AvxVnni}) {
            if (!simd_supported(path)) continue;
            NnueState st(path);
            std::mt19937_64 rng(9);
            Mailbox board = mailbox_from_fen("r1bakab1r/9/1cn4cn/p1p1p1p1p/9/9/P1P1P1P1P/NC4NC1/9/R1BAKAB1R");
            int side = 0;
            ASSERT_TRUE(nnue_reset_state(st, net, board, side));
            std::vector<testing::Played> line;
            for (int step = 0; step < 400; ++step) {
                if (!line.empty() && (line.size() >= 40 || rng() % 100 < 40)) {
                    testing::unplay(board, line.back());
                    line.pop_back();
                    nnue_pop_move(st);
                } else {
                    const auto moves = testing::pseudo_moves(board, side);
                    const auto m = moves[rng() % moves.size()];
                    line.push_back(testing::play(board, m));
                    nnue_push_move(st, m.from, m.to);
                }
                side ^= 1;
                ASSERT_NO_FATAL_FAILURE(expect_matches_full(st, board, side, "zero relation rows")) << "step " << step;
            }
            EXPECT_GT(st.stats.refreshes, 0u);
            // With the PSQT kept, relation changes still move its sums and have to be tracked;
            // without it the counter has to stay at 0.
            EXPECT_EQ(st.stats.relation_updates > 0, keep_psqt);
        }
    }
}

TEST(NnueIncremental, StaticEvaluationSourcesAndClamp) {
    const Mailbox start = mailbox_from_fen(kStartFen);
    EXPECT_EQ(*nnue_static_evaluation(nullptr, nullptr, start, 0), 3);
    const NnueNetwork& net = *test_network();
    NnueState st;
    ASSERT_TRUE(nnue_reset_state(st, test_network(), start, 0));
    EXPECT_EQ(*nnue_static_evaluation(&net, &st, start, 0), *evaluate_board_full(net, start, 0));
    EXPECT_EQ(*nnue_static_evaluation(&net, nullptr, start, 0), *evaluate_board_full(net, start, 0));
    EXPECT_EQ(nnue_static_evaluation(&net, nullptr, mailbox_from_fen("9/9/9/9/9/9/9/9/9/4K4"), 0).error(),
              "invalid NNUE piece counts");

    NnueWriterOptions o;
    o.seed = 12;
    NnueFileContents c = random_nnue_contents(o);
    // Set in each stack, so it counts whichever one the position picks. The value still fits below
    // the 32-bit limit of 2,147,483,647.
    for (auto& stack : c.stacks) stack.fc2_biases[0] = 2'000'000'000;
    auto huge = load_nnue_network(encode_nnue(c));
    ASSERT_TRUE(huge);
    auto shared = std::make_shared<const NnueNetwork>(std::move(*huge));
    const std::int32_t raw = *evaluate_board_full(*shared, start, 0);
    // The full evaluation returns the score unclamped. If it were within the limit already, the
    // two checks below would prove nothing about the clamp.
    EXPECT_GT(raw, kNnueScoreLimit);
    ASSERT_TRUE(nnue_reset_state(st, shared, start, 0));
    EXPECT_EQ(*nnue_static_evaluation(shared.get(), &st, start, 0), kNnueScoreLimit);
    EXPECT_EQ(*nnue_static_evaluation(shared.get(), nullptr, start, 0), kNnueScoreLimit);
}

// Threads share one network read-only and own their states; each gets the scores it
// would get alone (run under ThreadSanitizer too).
TEST(NnueIncremental, ThreadsShareOneNetwork) {
    auto walk = [](std::uint64_t seed) {
        NnueState st;
        Mailbox board = mailbox_from_fen(kStartFen);
        int side = 0;
        std::mt19937_64 rng(seed);
        std::uint64_t sum = 0;
        // A GoogleTest ASSERT needs a function returning void, so a failed reset is reported as a
        // value with all bits set.
        if (!nnue_reset_state(st, test_network(), board, side)) return ~std::uint64_t(0);
        for (int i = 0; i < 60; ++i) {
            const auto moves = testing::pseudo_moves(board, side);
            if (moves.empty()) break;
            const auto m = moves[rng() % moves.size()];
            testing::play(board, m);
            nnue_push_move(st, m.from, m.to);
            side ^= 1;
            auto v = nnue_evaluate(st);
            // Multiplying by 31 makes the order count: scores 3 and then -2 give 3 * 31 - 2 = 91.
            // The unsigned sum may wrap, and a failed evaluation counts as 0.
            sum = sum * 31 + std::uint64_t(std::int64_t(v ? *v : 0));
        }
        return sum;
    };
    test_network();  // built before the threads start
    std::uint64_t alone[4], together[4];
    for (int t = 0; t < 4; ++t) alone[t] = walk(100 + t);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for all four and
        // together is complete before it is read.
        std::vector<std::jthread> threads;
        // Each thread writes its own element, so no lock is needed. t is captured by value because
        // the loop changes it while threads are running.
        for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { together[t] = walk(100 + t); });
    }
    for (int t = 0; t < 4; ++t) EXPECT_EQ(together[t], alone[t]);
}

TEST(NnueIncremental, AffectedSquares) {
    CatBoard b;
    b.fill(kCatEmpty);
    // Squares here are file + 9 * row with the own general on row 0, and the codes differ from the
    // mailbox, where the generals are the multiples of 7.
    b[4] = 6;          // own general
    b[4 + 9 * 6] = 0;  // rook four rows up the file
    b[4 + 9 * 8] = 0;
    b[4 + 9 * 9] = 13;
    // Two 64-bit words hold a bit for each of the 90 squares: square 4 + 9 * 8 = 76 is bit 12 of
    // word 1.
    std::array<std::uint64_t, 2> mask{0, 0};
    mark_affected_squares(b, 4 + 9 * 2, mask);
    auto marked = [&](int s) { return (mask[s >> 6] >> (s & 63)) & 1; };
    EXPECT_TRUE(marked(4 + 9 * 2));
    EXPECT_TRUE(marked(0 + 9 * 0 + 2));  // two rows down, two files left
    // Three rows up and three files left of the change: outside its neighbourhood and on no line
    // through it.
    EXPECT_FALSE(marked(1 + 9 * 5));
    EXPECT_TRUE(marked(4 + 9 * 6));
    // The second piece on the ray counts too, since a cannon captures over exactly one piece in
    // between.
    EXPECT_TRUE(marked(4 + 9 * 8));
    EXPECT_FALSE(marked(4 + 9 * 9));  // third piece on the ray
    EXPECT_FALSE(marked(4 + 9 * 5));  // empty squares along the ray are not marked
}

TEST(NnueIncrementalDeathTest, StackBoundsAreFatal) {
    NnueState st;
    const Mailbox start = mailbox_from_fen(kStartFen);
    ASSERT_TRUE(nnue_reset_state(st, test_network(), start, 0));
    // EXPECT_DEATH runs its statement in a child process, so neither this pop nor the 136 pushes
    // below move the st used here.
    EXPECT_DEATH(nnue_pop_move(st), "accumulator stack underflow");
    EXPECT_DEATH(
        {
            for (int i = 0; i < 136; ++i) nnue_push_null(st);
        },
        "accumulator stack overflow");
    // With the root, 135 pushes make 136 entries; one more is fatal.
    for (int i = 0; i < 135; ++i) nnue_push_null(st);  // 135 moves deep is allowed
    EXPECT_EQ(st.top, 135u);
}

}  // namespace
}  // namespace modelrt
