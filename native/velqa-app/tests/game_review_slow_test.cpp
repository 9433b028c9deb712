// A six-ply game reviewed with the built-in engine itself: every needed position is scored by
// a real search and the chain completes with a review of every move.
#include <gtest/gtest.h>

#include "book_fixtures.hpp"
#include "velqa-app/study/game_review.hpp"
#include "velqa-app/study/review_view.hpp"
#include "velqa-engine/driver_uci.hpp"
#include "velqa-engine/level.hpp"

namespace velqa::app {
namespace {

using namespace testing;

// The loop plays the shell's part: it asks the chain for its next step, searches the position
// named there and hands the score back, until the chain reports that it is done.
TEST(GameReviewSlow, SixPliesWithTheRealEngine) {
    FileLibrary lib;
    record::Session game;
    game.record.start_fen = kStartFen;
    game.record.root.id = record::node_id_from_number(0);
    // `at` is the last node added. A new node goes into the still empty children of `at`, and the
    // list that holds `at` itself does not grow again, so the pointer stays valid.
    record::RecordNode* at = &game.record.root;
    std::uint64_t n = 1;
    for (const char* m : {"h2e2", "h9g7", "h0g2", "i9h9", "i0h0", "b9c7"}) {
        record::RecordNode c;
        c.id = record::node_id_from_number(n++);
        c.move_uci = m;
        at->children.push_back(std::move(c));
        at = &at->children.back();
    }
    game.current = at->id;

    ReviewState state;
    start_game_review(state, lib.dir / "data", game, {}, *lib);
    ASSERT_TRUE(state.run) << state.status.value_or("");

    engine::EngineSlot slot = engine::new_engine_slot(nullptr);
    engine::SearchLimits limits;
    limits.hash_mb = 16;
    limits.threads = 2;
    ASSERT_TRUE(engine::uci_handshake_in_process(slot, limits)) << slot.last_error.value_or("");
    limits.depth = 4;  // shallow: the test checks the road, not the strength
    limits.multipv = 4;

    const auto trees = review_tree_positions(state.tree_index);
    const auto books = review_book_context({&*lib, *review_book_sources(*lib), {}});
    std::optional<ChainDone> done;
    // Six moves give seven positions, so 20 rounds leave room to spare. A chain that kept asking
    // would end the loop with `done` empty and fail below instead of hanging.
    for (int guard = 0; guard < 20 && !done; ++guard) {
        auto step = review_request_next_eval(*state.run, trees, books);
        if (auto* need = std::get_if<NeedEval>(&step)) {
            auto position = engine::validate_uci_history({need->root_fen, need->moves});
            ASSERT_TRUE(position) << position.error();
            const auto out = engine::uci_search_request(slot, *position, limits);
            ASSERT_FALSE(slot.last_error) << *slot.last_error;
            // The ply must be set before the reply is handed over: the reply carries no ply of its
            // own, and one that nobody awaits is ignored.
            state.awaited_ply = need->ply;
            review_on_engine_eval(state, EngineReply{out.bestmove, out.lines});
            ASSERT_FALSE(state.status_is_error) << state.status.value_or("");
        } else if (auto* d = std::get_if<ChainDone>(&step)) {
            done = std::move(*d);
        } else {
            FAIL() << std::get<ChainFailed>(step).message;
        }
    }
    engine::engine_send_quit(slot);
    ASSERT_TRUE(done);
    const auto chain = map_review_chain(done->result, state.run->answers);
    auto analysis = review_move_explanations(chain, state.root_fen, state.moves, std::nullopt);
    complete_review_analysis(analysis, state.run->answers, state.root_fen, state.moves, std::nullopt, false);
    EXPECT_EQ(analysis.moves.size(), 6u);
    // The curve has a point for each position, the start included: 6 moves + 1 = 7.
    EXPECT_EQ(analysis.curve.size(), 7u);
    EXPECT_TRUE(read_review_file(state.run->cache_path));
}

}  // namespace
}  // namespace velqa::app
