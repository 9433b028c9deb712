// The driver against the built-in engine itself, on the real clock.
#include <gtest/gtest.h>

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-engine/worker.hpp"

namespace velqa::engine {
namespace {

const std::string kRealStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

bool legal_in(const std::string& fen, const std::string& move) {
    auto pos = core::parse_fen_position(fen);
    return pos && core::parse_uci_move(pos->pieces, pos->side_to_move, move).has_value();
}

SystemInfo small_machine() {
    SystemInfo s;
    s.online_processors = 3;
    s.memory_bytes = std::uint64_t{1024} << 20;  // 128 MB of hash at most
    return s;
}

TEST(RealEngineSlow, ShallowSearchesThroughTheSlot) {
    EngineSlot slot = new_engine_slot(nullptr);
    SearchLimits limits;
    limits.hash_mb = 16;
    limits.threads = 2;
    ASSERT_TRUE(uci_handshake_in_process(slot, limits)) << slot.last_error.value_or("");
    limits.depth = 4;
    limits.multipv = 3;
    SearchOutcome out = uci_search_request(slot, *engine_position_fen(kRealStart), limits);
    ASSERT_FALSE(slot.last_error) << *slot.last_error;
    ASSERT_TRUE(out.bestmove);
    EXPECT_TRUE(legal_in(kRealStart, *out.bestmove)) << *out.bestmove;
    EXPECT_GE(out.lines.size(), 3u);  // one per first move reported
    EXPECT_TRUE(out.depth);

    // A history: after h2e2 h9g7 it is Red's move again.
    auto position = validate_uci_history({kRealStart, {"h2e2", "h9g7"}});
    ASSERT_TRUE(position);
    out = uci_search_request(slot, *position, limits);
    ASSERT_TRUE(out.bestmove);
    auto pos = core::parse_fen_position(kRealStart);
    for (const std::string m : {"h2e2", "h9g7"}) {
        auto mv = core::parse_uci_move(pos->pieces, pos->side_to_move, m);
        ASSERT_TRUE(mv);
        pos->pieces = core::apply_move_to_copy(pos->pieces, mv->piece_id, mv->to_file, mv->to_rank);
        pos->side_to_move = core::opponent(pos->side_to_move);
    }
    EXPECT_TRUE(core::parse_uci_move(pos->pieces, pos->side_to_move, *out.bestmove)) << *out.bestmove;
    engine_send_quit(slot);
    EXPECT_FALSE(slot.handle);
}

TEST(RealEngineSlow, RunWorkerRequestAnswersALegalMoveAndFindsMateInOne) {
    const Instant epoch = std::chrono::steady_clock::now();
    EngineWorkerState state = new_engine_worker_state(new_engine_slot(nullptr), 0, 2, small_machine());
    auto move = run_worker_request(epoch, state, kRealStart);
    ASSERT_TRUE(move) << move.error();
    EXPECT_TRUE(legal_in(kRealStart, *move)) << *move;

    auto mate = run_worker_request(epoch, state, "4k4/1R7/9/9/9/9/9/9/9/R2K5 w - - 0 1");
    ASSERT_TRUE(mate) << mate.error();
    // The engine must end the game at once: a0a9 mates and b8f8 leaves Black
    // without a move, a loss as well; the search rates both mate in one and
    // may answer either (the network self-test accepts both).
    auto pos = core::parse_fen_position("4k4/1R7/9/9/9/9/9/9/9/R2K5 w");
    auto mv = core::parse_uci_move(pos->pieces, pos->side_to_move, *mate);
    ASSERT_TRUE(mv) << *mate;
    auto after = core::apply_move_to_copy(pos->pieces, mv->piece_id, mv->to_file, mv->to_rank);
    EXPECT_TRUE(core::legal_moves(after, core::Side::Black).empty()) << *mate;
    EXPECT_EQ(state.starts, 1u);  // one engine served both
}

}  // namespace
}  // namespace velqa::engine
