/*
 * Checks how the engine client sends requests and accepts replies, mostly without a worker: the
 * fixture owns both channels and the generation counter, reads the commands the client sends and
 * queues replies by hand. A typical test requests, takes the request out with only_search, answers
 * with finish under a chosen generation, and lets the client handle the reply. Small overloads
 * turn a BoardWorld into the position the client expects and play the returned move on it. The
 * last test runs a real worker thread through a whole game.
 */
#include <gtest/gtest.h>

#include <random>
#include <semaphore>

#include "velqa-core/fen.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-world/world_commands.hpp"
#include "velqa-world/world_update.hpp"

namespace velqa::engine {
namespace {

// The client's view of the board world, and the engine's move played on it.
EnginePosition at(const world::BoardWorld& w) {
    // Built anew for each call, so a test that edits the world between two calls shows the client
    // the changed position.
    return EnginePosition{w.pieces, w.side_to_move, PositionHistory{w.start_fen, w.moves_played},
                          world::board_world_engine_to_move(w)};
}
// These overloads share the client's function names; the inner call passes an EnginePosition, so
// it reaches the client's function and does not recurse.
void engine_move_now(EngineClient& c, const world::BoardWorld& w) { engine_move_now(c, at(w)); }
void engine_request_ai_move(EngineClient& c, const world::BoardWorld& w, bool practice) {
    engine_request_ai_move(c, at(w), practice);
}
void engine_request_hint(EngineClient& c, const world::BoardWorld& w, std::optional<PositionHistory> history) {
    engine_request_hint(c, at(w), std::move(history));
}
void engine_collect_hints(EngineClient& c, const world::BoardWorld& w) { engine_collect_hints(c, at(w)); }
void engine_handle_reply(EngineClient& c, world::BoardWorld& w, std::vector<std::string>& notices) {
    if (auto move = engine_handle_reply(c, at(w), notices))
        world::board_world_apply(w, world::WorldCommand::move(*move));
}

// The test plays the worker: it reads the client's commands and answers on
// the reply channel itself.
struct Client : ::testing::Test {
    // The channels and the counter must be declared before the client, whose initialiser uses
    // them.
    std::shared_ptr<CommandChannel> commands = std::make_shared<CommandChannel>();
    std::shared_ptr<ReplyChannel> replies = std::make_shared<ReplyChannel>();
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Optional so that a test can destroy the client early; `c` refers into it and must not be
    // used after that.
    std::optional<EngineClient> client{new_engine_client(commands, replies, generation, std::make_shared<WakerCell>())};
    EngineClient& c = *client;
    world::BoardWorld world = [] {
        world::BoardWorld w = world::board_world_new(core::initial_position_pieces(), core::Side::Red, true);
        w.human_side = core::Side::Black;  // the engine plays Red
        return w;
    }();
    std::vector<std::string> notices;

    // Empties the channel, so a later call sees only commands sent since this one.
    std::vector<EngineCommand> sent() {
        std::vector<EngineCommand> out;
        while (auto cmd = commands->try_receive()) out.push_back(std::move(*cmd));
        return out;
    }
    // Expects exactly one waiting command, a search. It uses EXPECT because ASSERT needs a void
    // function, and on a mismatch returns a default request so the test goes on.
    EngineRequest only_search() {
        auto all = sent();
        EXPECT_EQ(all.size(), 1u);
        if (all.size() != 1 || !std::holds_alternative<CmdSearch>(all[0])) return {};
        return std::get<CmdSearch>(all[0]).request;
    }
    // Only queues the reply; the client sees it when the test next handles or collects replies.
    // The generation decides whether it counts as current.
    void finish(std::uint64_t gen, std::optional<std::string> best, std::vector<PvLine> lines = {},
                std::optional<std::string> error = std::nullopt) {
        replies->send(ReplyFinished{std::move(lines), "Ready · launches 1", std::move(best), std::move(error), gen});
    }
    static PvLine line(std::string move, int cp) { return PvLine{move, {move}, cp, std::nullopt, 7}; }
};

TEST_F(Client, OneRequestInFlight) {
    engine_request_ai_move(c, world, false);
    const EngineRequest r = only_search();
    // The counter starts at 0 and the first request raises it to 1.
    EXPECT_EQ(r.generation, 1u);
    EXPECT_EQ(r.purpose, SearchPurpose::Play);
    EXPECT_EQ(r.tier, 1);
    ASSERT_TRUE(r.history);
    EXPECT_EQ(r.history->root_fen, world.start_fen);
    EXPECT_TRUE(c.busy);
    EXPECT_EQ(c.status_text, "engine đang nghĩ…");
    EXPECT_EQ(c.pending_kind, 0);
    // A request made while another is in flight is dropped: no command goes out, the generation
    // stays and the first request keeps its cancel token.
    engine_send_request(c, "other", std::nullopt, SearchPurpose::Review);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(generation->load(), 1u);
    EXPECT_EQ(c.cancel, r.cancel);
}

TEST_F(Client, StaleRepliesAreDroppedAndTheCurrentOneIsPlayed) {
    engine_request_ai_move(c, world, false);
    const EngineRequest r = only_search();
    // Tagged one generation too low, so its move must be passed over although it arrives first.
    // One handling call takes in the three queued replies.
    finish(r.generation - 1, "h0g2");
    replies->send(ReplyStatus{"Ready", std::nullopt});
    finish(r.generation, "b0c2");
    engine_handle_reply(c, world, notices);
    EXPECT_EQ(notices, std::vector<std::string>{"Ready · launches 1"});  // the played reply's output line
    EXPECT_FALSE(c.busy);
    EXPECT_EQ(c.pending_kind, PENDING_NONE);
    EXPECT_TRUE(world.motion.has_value());  // the move was accepted and is animating
    EXPECT_EQ(c.status_text, "Ready · launches 1");
}

// The generation still matches here, so only a comparison of positions can reject the move. The
// client must also cancel the request and raise the generation.
TEST_F(Client, ReplyForAChangedPositionIsNotPlayed) {
    engine_request_ai_move(c, world, false);
    const EngineRequest r = only_search();
    world.pieces.erase(world.pieces.begin());  // the position changed under the request
    finish(r.generation, "b0c2");
    engine_handle_reply(c, world, notices);
    EXPECT_FALSE(c.busy);
    EXPECT_TRUE(r.cancel->load());
    EXPECT_GT(generation->load(), r.generation);
    EXPECT_FALSE(world.motion.has_value());
}

// Unlike a second request during play, a second hint request replaces the first: the old token is
// set and a new search goes out.
TEST_F(Client, TwoHintRequestsUseOnlyTheSecondAnswer) {
    engine_request_hint(c, world, std::nullopt);
    const EngineRequest first = only_search();
    engine_request_hint(c, world, std::nullopt);
    const EngineRequest second = only_search();
    EXPECT_TRUE(first.cancel->load());
    EXPECT_FALSE(second.cancel->load());
    EXPECT_EQ(second.purpose, SearchPurpose::Candidates);
    // The outdated answer is queued first, to show that arrival order does not matter.
    finish(first.generation, "h0g2", {line("h0g2", 5)});
    finish(second.generation, "b0c2", {line("b0c2", 12), line("h2e2", 10), line("c3c4", 8), line("b2e2", 1)});
    engine_handle_reply(c, world, notices);
    ASSERT_TRUE(c.hints);
    ASSERT_EQ(c.hints->size(), 4u);
    EXPECT_EQ((*c.hints)[0], (HintLine{"b0c2", 12, std::nullopt, 7}));
    EXPECT_EQ((*c.hints)[3].move_text, "b2e2");
    ASSERT_TRUE(c.hint_move);
    // The target c2 is file 2 and rank 7, since ranks count down from Black's side: 9 - 2 = 7.
    EXPECT_EQ(c.hint_move->to_file, 2);
    EXPECT_EQ(c.hint_move->to_rank, 7);
    // Candidate lines go to the hints and leave the client's own lines empty.
    EXPECT_TRUE(c.lines.empty());
}

// The hinted move and the listed lines are separate: the move comes from the best move if it is
// legal, the list from the reply's lines, and only without lines does a legal best move make the
// single entry.
TEST_F(Client, HintBestMoveRules) {
    struct Case {
        const char* best;
        std::vector<PvLine> lines;
        bool has_move;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"e5e4", {}, false, {}},       // empty origin square
        {"b0c2", {}, true, {"b0c2"}},  // no lines: one line from the move
        {"b0b1", {}, false, {}},       // not legal for the horse
        {"b0c2x", {}, false, {}},      // not four bytes
        {"b0c2", {line("h2e2", 3)}, true, {"h2e2"}},
    };
    for (const Case& k : cases) {
        engine_request_hint(c, world, std::nullopt);
        finish(only_search().generation, std::string(k.best), k.lines);
        engine_collect_hints(c, world);
        EXPECT_EQ(c.hint_move.has_value(), k.has_move) << k.best;
        // Hints are present even when the best move was refused; the list is then empty, not
        // absent.
        ASSERT_TRUE(c.hints) << k.best;
        std::vector<std::string> texts;
        for (const HintLine& h : *c.hints) texts.push_back(h.move_text);
        EXPECT_EQ(texts, k.texts) << k.best;
    }
}

TEST_F(Client, FailedHintShowsTheWorkersError) {
    engine_request_hint(c, world, std::nullopt);
    finish(only_search().generation, std::nullopt, {}, "engine timeout");
    engine_handle_reply(c, world, notices);
    EXPECT_EQ(notices, std::vector<std::string>{"Lỗi gợi ý Tarsu: engine timeout"});
    // A failed hint leaves an empty list; an absent one would not compare equal.
    EXPECT_EQ(c.hints, std::vector<HintLine>{});
}

TEST_F(Client, LevelIsClampedAndSentOnChangeOnly) {
    engine_set_level(c, 0);
    EXPECT_TRUE(sent().empty());  // 0 is 1, the level at creation
    // Clamped to 20, so the repeat is compared with 20, finds no change and sends nothing.
    engine_set_level(c, 25);
    engine_set_level(c, 25);
    auto all = sent();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<CmdSetLevel>(all[0]).level, 20);
    EXPECT_EQ(c.level, 20);
    engine_set_threads(c, 4);
    engine_set_threads(c, 4);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Client, MoveNowSetsTheTokenOnceAndTheAnswerIsPlayed) {
    engine_request_ai_move(c, world, false);
    const EngineRequest r = only_search();
    engine_move_now(c, world);
    EXPECT_TRUE(r.cancel->load());
    // Cleared by hand so that a second setting of the token would show.
    r.cancel->store(false);
    engine_move_now(c, world);
    EXPECT_FALSE(r.cancel->load());  // the second call does nothing
    // The generation must not rise, or the answer the player is waiting for would be dropped as
    // stale.
    EXPECT_EQ(generation->load(), r.generation);
    finish(r.generation, "b0c2");
    engine_handle_reply(c, world, notices);
    EXPECT_TRUE(world.motion.has_value());
    EXPECT_FALSE(c.stop_requested->load());
}

TEST_F(Client, MoveNowOnlyWhenTheEngineIsToMove) {
    engine_request_ai_move(c, world, false);
    const EngineRequest r = only_search();
    // A paused game counts as the engine not being to move, so the running search is left alone.
    world.paused = true;
    engine_move_now(c, world);
    EXPECT_FALSE(r.cancel->load());
}

// Two empty replies for one position are the limit; a third request is held back until the
// position changes.
TEST_F(Client, EmptyReplyIsRecordedRetriedOnceAndClearedByANewPosition) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        engine_request_ai_move(c, world, false);
        finish(only_search().generation, std::nullopt);
        engine_handle_reply(c, world, notices);
    }
    EXPECT_EQ(notices, (std::vector<std::string>{"Tarsu không trả nước hợp lệ", "Tarsu không trả nước hợp lệ"}));
    EXPECT_EQ(c.last_error, "Tarsu không trả nước hợp lệ");
    engine_request_ai_move(c, world, false);
    EXPECT_TRUE(sent().empty());               // not asked again every frame
    world.pieces.erase(world.pieces.begin());  // another position
    engine_request_ai_move(c, world, false);
    // The two attempts used generations 1 and 2; the refused request used none. The new position
    // also clears the stored error.
    EXPECT_EQ(only_search().generation, 3u);
    EXPECT_FALSE(c.last_error);
}

// The client must test the move against its own position, since each of these texts fails there in
// a different way.
TEST_F(Client, UnplayableBestMovesAreNeverPlayed) {
    // Blocked chariot, the opponent's horse, an empty square, not a move.
    for (const char* best : {"a0a5", "b9c7", "e5e4", "zz"}) {
        notices.clear();
        // No move is played, so the position repeats; without this reset, failures from earlier
        // rounds would block the next request.
        c.error_fen.reset();
        engine_request_ai_move(c, world, false);
        finish(only_search().generation, std::string(best));
        engine_handle_reply(c, world, notices);
        EXPECT_EQ(notices, std::vector<std::string>{"Tarsu không trả nước hợp lệ"}) << best;
        EXPECT_FALSE(world.motion.has_value()) << best;
    }
}

TEST_F(Client, NothingIsRequestedWhenTheEngineIsNotToMove) {
    world.human_side = core::Side::Red;
    engine_request_ai_move(c, world, false);
    // The side is put back so that only the finished game can hold back the second request.
    world.human_side = core::Side::Black;
    world.result = world::BoardResult::RedWins;
    engine_request_ai_move(c, world, false);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Client, DroppingTheClientStopsTheSearchAndShutsDown) {
    engine_request_ai_move(c, world, false);
    const EngineRequest r = only_search();
    // From here on `c` dangles, so the checks use the request, the counter and the channel, which
    // the test holds itself.
    client.reset();
    EXPECT_TRUE(r.cancel->load());
    EXPECT_GT(generation->load(), r.generation);
    auto all = sent();
    // The search was already taken out by only_search, so the shutdown is the only command left.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CmdShutdown>(all[0]));
}

// The built-in engine on its own thread, through the client, against a
// seeded random mover; the loop waits only on the worker's waker.
TEST(ClientSlow, EnginePlaysARandomMoverToTheEnd) {
    auto worker = start_engine_worker(EngineWorkerConfig{});
    ASSERT_TRUE(worker) << worker.error();
    // Counts wakes, so one that comes while a reply is being handled is not lost. The callback
    // holds the semaphore by shared pointer, which keeps it alive for the worker's thread.
    auto woken = std::make_shared<std::counting_semaphore<1 << 20>>(0);
    worker->waker->wake = std::make_shared<const std::function<void()>>([woken] { woken->release(); });
    EngineClient c = new_engine_client(*worker);
    engine_set_level(c, 3);
    world::BoardWorld world = world::board_world_new(core::initial_position_pieces(), core::Side::Red, true);
    world.human_side = core::Side::Black;
    std::mt19937 random(20261215);
    std::vector<std::string> notices;
    int engine_moves = 0;
    // The frame limit ends a game that makes no progress; the check after the loop then reports
    // it.
    for (int frame = 0; frame < 200000 && world.result == world::BoardResult::Ongoing; ++frame) {
        // A move counts only once its animation is over, so the world is stepped until it rests
        // before either side moves again.
        if (world.motion || world.new_game_drop) {
            world::board_world_update(world, 0.25f);
            continue;
        }
        if (world.side_to_move == world.human_side) {
            auto moves = core::legal_moves(world.pieces, world.side_to_move);
            ASSERT_FALSE(moves.empty());
            world::board_world_apply(world, world::WorldCommand::move(moves[random() % moves.size()]));
            continue;
        }
        engine_request_ai_move(c, world, false);
        ASSERT_TRUE(c.busy) << c.last_error.value_or("");
        while (!world.motion) {
            // Fails after two minutes without a wake instead of hanging the test run.
            ASSERT_TRUE(woken->try_acquire_for(std::chrono::minutes(2)));
            engine_handle_reply(c, world, notices);
            // Only the played replies' output lines, no error.
            for (const std::string& line : notices) ASSERT_EQ(line, c.status_text);
            notices.clear();
            // The request ended without a move, so no further wake need come; leaving the loop
            // lets the next assertion report the status text.
            if (!c.busy && !world.motion) break;
        }
        ASSERT_TRUE(world.motion) << c.status_text;
        ++engine_moves;
    }
    EXPECT_NE(world.result, world::BoardResult::Ongoing);
    // Guards against a game that ended without the engine having played.
    EXPECT_GT(engine_moves, 0);
}

}  // namespace
}  // namespace velqa::engine
