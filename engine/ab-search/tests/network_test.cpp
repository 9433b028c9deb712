/*
 * Tests the search's evaluation with a neural network loaded, using a seeded random network
 * instead of a trained one, since only agreement and bookkeeping are checked. The full computation
 * from the board is the reference: the value the searcher reports must equal it after clamping,
 * both at the start and when a search has returned to the root. A board the network cannot take
 * has to end the search with a message instead of a made-up score.
 */
#include <gtest/gtest.h>

#include "ab-search/evaluate.hpp"
#include "model-runtime/accumulator.hpp"
#include "model-runtime/evaluate.hpp"
#include "model-runtime/model_bundle.hpp"
#include "model-runtime/nnue_writer.hpp"
#include "search_util.hpp"
#include "test_util.hpp"

using namespace absearch;
using namespace absearch::test;

namespace {

// One seeded random network for the whole binary: building it is the slow part.
std::shared_ptr<const modelrt::ModelBundle> test_bundle() {
    // A local static is built on the first call and then shared, so the tests hold the same
    // read-only bundle.
    static const std::shared_ptr<const modelrt::ModelBundle> bundle = [] {
        modelrt::NnueWriterOptions options;
        options.seed = 7;
        auto net = modelrt::load_nnue_network(modelrt::write_random_nnue(options));
        // ADD_FAILURE is used because the ASSERT macros need a function returning void. It does
        // not stop the lambda, hence the second check of net below.
        if (!net) ADD_FAILURE() << net.error();
        // The deleter hands the pointer to drop_nnue_network, the counterpart of
        // alloc_nnue_network, where a default shared_ptr would call plain delete.
        std::shared_ptr<modelrt::ModelBundle> b(modelrt::alloc_nnue_network().release(), [](modelrt::ModelBundle* p) {
            modelrt::drop_nnue_network(std::unique_ptr<modelrt::ModelBundle>(p));
        });
        if (net) b->nnue = std::move(*net);
        return b;
    }();
    return bundle;
}

constexpr const char* kMiddlegame = "r2akab2/9/2n1b1n2/p1p1c1p1p/9/2P3P2/P3P3P/2N1C1N2/4A4/R1BAK1B1R w - - 2 6";

}  // namespace

TEST(EngineNetwork, EvaluationPicksTheNetworkAndClamps) {
    const EngineBoard b = board_of(kMiddlegame);
    Searcher s = fresh_searcher();
    s.builtin_model = test_bundle();
    const auto full = modelrt::evaluate_board_full(test_bundle()->nnue, b.mailbox, b.side_to_move);
    ASSERT_TRUE(full) << full.error();
    // Evaluated once before reset_evaluation and once after it; both ways must give the same
    // clamped value.
    EXPECT_EQ(evaluate_position(s, b), std::clamp(*full, -28999, 28999));
    ASSERT_EQ(reset_evaluation(s, b), true);
    EXPECT_EQ(evaluate_position(s, b), std::clamp(*full, -28999, 28999));
    // Without any network the state is dropped and the material evaluation used.
    Searcher none = fresh_searcher();
    // The result has three outcomes: true with a network, false without one, and an error when the
    // network refuses the board.
    EXPECT_EQ(reset_evaluation(none, b), false);
    EXPECT_EQ(none.evaluation, nullptr);
}

TEST(EngineNetwork, SearchKeepsTheAccumulatorsInStep) {
    EngineBoard b = board_of(kMiddlegame);
    // Two searches from fresh searchers must visit the same number of nodes, so nothing may leak
    // from one run into the next.
    uint64_t nodes[2];
    for (uint64_t& n : nodes) {
        Searcher s = fresh_searcher();
        s.builtin_model = test_bundle();
        ASSERT_EQ(reset_evaluation(s, b), true);
        const FixedDepthResult r = search_fixed_depth(s, b, 7);
        EXPECT_FALSE(s.model_error) << *s.model_error;
        // Each push during the search has been matched by a pop, so the accumulator stack is back
        // at its root entry.
        EXPECT_EQ(s.evaluation->top, 0u);
        EXPECT_NE(r.best, 0);
        // Back at the root the incremental evaluation equals the full one.
        EXPECT_EQ(
            evaluate_position(s, b),
            std::clamp(*modelrt::evaluate_board_full(test_bundle()->nnue, b.mailbox, b.side_to_move), -28999, 28999));
        n = r.nodes;
    }
    EXPECT_EQ(nodes[0], nodes[1]);
}

TEST(EngineNetwork, EvaluationFailureStopsTheSearch) {
    // A general outside its palace cannot be fed to the network.
    EngineBoard b = board_of("9/9/9/4k4/9/9/9/9/9/4K4 w");
    Searcher s = fresh_searcher();
    s.builtin_model = test_bundle();
    EXPECT_FALSE(reset_evaluation(s, b).has_value());
    // The 0 is a placeholder score; the stop flag and model_error are what tell the caller that it
    // has no meaning.
    EXPECT_EQ(evaluate_position(s, b), 0);
    EXPECT_TRUE(s.stop);
    ASSERT_TRUE(s.model_error);
    EXPECT_FALSE(s.model_error->empty());
}
