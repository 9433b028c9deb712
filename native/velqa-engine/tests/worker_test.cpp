/*
 * Drives the engine worker's state machine with a scripted engine and a fake clock, so timeouts
 * and idle periods pass without real waiting. A request is queued in state.requests, one step
 * starts the engine and a later step serves the request and queues a reply; run_worker_request
 * does all of this in a single call. The tests compare the commands the engine received, the
 * worker's state and its error text. The slot, the script and the fixture share one clock, which
 * is what makes the time checks exact.
 */
#include <gtest/gtest.h>

#include "fake_engine.hpp"
#include "velqa-engine/worker.hpp"

namespace velqa::engine {
namespace {

using testing::FakeClock;
using testing::FakeEngineScript;
using testing::Reply;

// Stops after the side to move, which is also the form in which the worker sends a position to the
// engine.
const std::string kWorkerStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

SystemInfo eight_cores() {
    SystemInfo s;
    s.online_processors = 8;
    s.performance_logical_cpus = 4;
    // 8192 MiB, or 8 GiB. The shift is done in 64 bits because the result, 2^33, does not fit in
    // 32.
    s.memory_bytes = std::uint64_t{8192} << 20;
    return s;
}

// Members are initialized in the order they are declared. clock and script must stay above state,
// whose initializer uses both.
struct Worker : ::testing::Test {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeEngineScript> script = std::make_shared<FakeEngineScript>();
    Instant epoch = clock->now();
    EngineWorkerState state = [this] {
        EngineSlot slot = new_engine_slot(nullptr, clock);
        // Replaces the starter before the worker takes over the slot, so no real engine is
        // launched.
        slot.config.starter = testing::fake_starter(script, clock);
        return new_engine_worker_state(std::move(slot), 0, 0, eight_cores());
    }();

    // Replaces the answers to one command. The key is the command word: "go" covers a go line with
    // its parameters. Without a rule the script gives its normal answers, such as the move b0c2.
    void on(const std::string& command, std::vector<Reply> replies) { script->rules[command] = std::move(replies); }
    WorkerRequest play(std::string fen = kWorkerStart) {
        return WorkerRequest{std::move(fen), std::nullopt, 3, SearchPurpose::Play, 5};
    }
    // Brings the worker to Ready with one served request.
    void make_ready() {
        // Two steps are needed: the first starts the engine and leaves the request queued, the
        // second serves it. Replies and received commands are then cleared so that a test sees
        // just its own traffic. A failed ASSERT in here returns from this helper, not from the
        // calling test.
        state.requests.push_back(play());
        ASSERT_EQ(engine_worker_step(state, 0), WorkerReport::Started);
        ASSERT_EQ(engine_worker_step(state, 0), WorkerReport::Nothing);
        ASSERT_EQ(state.state, WorkerState::Ready);
        state.replies.clear();
        script->received.clear();
    }
};

TEST_F(Worker, NewStateDefaults) {
    EXPECT_EQ(state.thread_setting, 1);
    EXPECT_EQ(state.custom, (CustomSearch{0, 60, 0, 0, false}));
    EXPECT_EQ(state.profile, engine_machine_profile(eight_cores()));
    EXPECT_EQ(format_worker_state(state.state), "Unloaded");
    // Without a request the worker does not start an engine, whatever the time.
    EXPECT_EQ(engine_worker_step(state, 5), WorkerReport::Nothing);
    EXPECT_EQ(script->starts, 0);
}

TEST_F(Worker, RunOnFreshStateHoldsTheWholeConversation) {
    ::testing::internal::CaptureStdout();
    auto move = run_worker_request(epoch, state, kWorkerStart + " - - 0 1");
    // Capturing ends before the first ASSERT; an early return would otherwise leave standard
    // output captured for the tests that follow.
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(move) << move.error();
    EXPECT_EQ(*move, "b0c2");
    // 8 GiB, 4 default threads: the analysis' table is its work's, four threads for 1.9 s.
    EXPECT_EQ(script->received, (std::vector<std::string>{"uci", "isready", "setoption name Hash value 64",
                                                          "setoption name Threads value 4", "isready",
                                                          "setoption name UCI_AnalyseMode value true", "isready",
                                                          "position fen " + kWorkerStart, "go movetime 1900"}));
    // The one call took the worker from Unloaded through start, handshake and search to Ready.
    EXPECT_EQ(state.starts, 1u);
    EXPECT_EQ(state.state, WorkerState::Ready);
    EXPECT_TRUE(state.slot.handle);  // kept for the caller
    // elapsed_ms is 0 because the fake clock does not move while the scripted engine answers.
    EXPECT_TRUE(
        out.starts_with("[learning-engine] purpose=Analysis level=20 search_ms=1900 threads=4 hash_mb=64 "
                        "depth_cap=None reached=Some(3) elapsed_ms=0 bestmove=true\n"))
        << out;
}

TEST_F(Worker, RunFailures) {
    // 0000 is UCI's null move and counts as no answer. The engine itself is still usable and is
    // kept.
    on("go", {Reply{Reply::Kind::Lines, {"bestmove 0000"}}});
    auto r = run_worker_request(epoch, state, kWorkerStart);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "engine không trả nước");

    // The end of the stream means the engine is gone, so the worker falls back to Unloaded as well
    // as returning the error.
    on("go", {Reply{Reply::Kind::EndOfStream}});
    r = run_worker_request(epoch, state, kWorkerStart);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "engine EOF khi chờ bestmove");
    EXPECT_EQ(state.state, WorkerState::Unloaded);

    // The next request starts a fresh engine.
    script->rules.clear();
    EXPECT_EQ(run_worker_request(epoch, state, kWorkerStart), "b0c2");
    // Two starts for three requests: the null move did not cost a restart, the end of the stream
    // did.
    EXPECT_EQ(state.starts, 2u);

    // Takes the engine down by hand so that the next request has to go through the handshake
    // again, which is where the silence is scripted.
    engine_send_quit(state.slot);
    state.state = WorkerState::Unloaded;
    on("uci", {Reply{Reply::Kind::Silence}});
    r = run_worker_request(epoch, state, kWorkerStart);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "handshake UCI (in-process) thất bại: engine timeout");
    // 30 s of fake time went by, not of real time.
    EXPECT_GE(clock->now() - epoch, std::chrono::seconds(30));

    script->rules.clear();
    script->start_error = "";
    r = run_worker_request(epoch, state, kWorkerStart);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "");
}

TEST_F(Worker, StartFailureDropsEveryQueuedRequest) {
    script->start_error = "Không nạp được mạng NNUE đã chọn: x";
    state.requests.push_back(play());
    state.requests.push_back(play());
    // A failed start drops the whole queue without replies, so a caller has to look at
    // request_error. Keeping the requests would make each later step try the same start again.
    EXPECT_EQ(engine_worker_step(state, 0), WorkerReport::StartFailed);
    EXPECT_TRUE(state.requests.empty());
    EXPECT_TRUE(state.replies.empty());
    EXPECT_EQ(state.request_error, "Không nạp được mạng NNUE đã chọn: x");
    EXPECT_EQ(state.state, WorkerState::Unloaded);
    // Counts successful starts, not attempts.
    EXPECT_EQ(state.starts, 0u);
}

TEST_F(Worker, IdleQuitAtTenMinutesExactly) {
    make_ready();
    state.last_activity_ms = 1000;
    // The limit is 600000 ms and inclusive: 599999 ms after the last activity the engine stays,
    // one more and it quits.
    EXPECT_EQ(engine_worker_step(state, 1000 + 599999), WorkerReport::Nothing);
    EXPECT_TRUE(state.slot.handle);
    EXPECT_EQ(engine_worker_step(state, 1000 + 600000), WorkerReport::IdleQuit);
    EXPECT_FALSE(state.slot.handle);
    EXPECT_EQ(state.idle_quits, 1u);
    EXPECT_EQ(state.state, WorkerState::Unloaded);
    EXPECT_EQ(script->received, std::vector<std::string>{"quit"});
    // A time before the last activity counts as no idle time.
    make_ready();
    state.last_activity_ms = 700000;
    // 5 - 700000 in unsigned arithmetic would wrap to a huge idle time and end the engine at once.
    EXPECT_EQ(engine_worker_step(state, 5), WorkerReport::Nothing);
}

TEST_F(Worker, IdleQuitByWorkerTimeFromTheInjectedClock) {
    make_ready();
    state.last_activity_ms = worker_time_ms(state, epoch);
    // The same limit, but with both times taken from the slot's clock, so advancing the fake clock
    // is enough to reach it.
    clock->advance(std::chrono::milliseconds(599999));
    EXPECT_EQ(engine_worker_step(state, worker_time_ms(state, epoch)), WorkerReport::Nothing);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(engine_worker_step(state, worker_time_ms(state, epoch)), WorkerReport::IdleQuit);
    // An epoch later than the clock's present gives 0 instead of a negative or wrapped time.
    EXPECT_EQ(worker_time_ms(state, epoch + std::chrono::hours(5)), 0u);
}

TEST_F(Worker, MalformedRequestsSendNothing) {
    // The engine is running first, so an empty received list at the end shows that nothing was
    // sent, not that there was no engine.
    make_ready();
    struct Case {
        WorkerRequest request;
        std::string error;
    } cases[] = {
        {{kWorkerStart, PositionHistory{kWorkerStart, {"h2e2", "h9"}}, 3, SearchPurpose::Play, 5},
         "invalid history UCI move"},
        {{kWorkerStart, PositionHistory{kWorkerStart + "\nquit", {}}, 3, SearchPurpose::Play, 5},
         "UCI history bounds/control characters"},
        {{kWorkerStart, PositionHistory{"9/9 w", {}}, 3, SearchPurpose::Play, 5}, "invalid root FEN: BadRankCount"},
        {play("rnbakabnr/9\nsetoption name UserEvalFile value /tmp/evil w"), "FEN: MissingSideToMove"},
    };
    for (auto& c : cases) {
        state.requests.push_back(c.request);
        EXPECT_EQ(engine_worker_step(state, 10), WorkerReport::Nothing);
        ASSERT_EQ(state.replies.size(), 1u);
        EXPECT_EQ(state.replies.front().fen, c.request.fen);
        // Unlike a failed start, a refused request still gets a reply, with its own FEN and an
        // empty outcome, so its caller is not left waiting. The reason is in request_error.
        EXPECT_EQ(state.replies.front().outcome, SearchOutcome{});
        EXPECT_EQ(state.request_error, c.error);
        // A refused request still counts as activity and puts off the idle quit.
        EXPECT_EQ(state.last_activity_ms, 10u);
        state.replies.clear();
    }
    EXPECT_TRUE(script->received.empty());
    EXPECT_EQ(state.state, WorkerState::Ready);
}

TEST_F(Worker, FenWithCommandsAfterTheSideReachesTheEngineAsOurOwnFen) {
    make_ready();
    // The worker writes the position command from the parsed position, so whatever follows the
    // side to move is dropped. Copied as it stands, the text after each newline would reach the
    // engine as a command of its own.
    state.requests.push_back(play(kWorkerStart + " - - 0 1\nsetoption name UserEvalFile value /tmp/evil\nquit"));
    // With a history its root supplies the position, so the request's own FEN can stay empty.
    state.requests.push_back(
        WorkerRequest{"", PositionHistory{kWorkerStart + " - - 0 1", {"h2e2"}}, 3, SearchPurpose::Play, 5});
    // Each step serves one request, so two requests take two steps.
    engine_worker_step(state, 1);
    engine_worker_step(state, 2);
    ASSERT_EQ(state.replies.size(), 2u);
    EXPECT_EQ(state.replies[0].outcome.bestmove, "b0c2");
    std::vector<std::string> positions;
    for (const auto& line : script->received) {
        EXPECT_FALSE(line.starts_with("setoption name UserEvalFile")) << line;
        EXPECT_NE(line, "quit");
        if (line.starts_with("position")) positions.push_back(line);
    }
    // The root's counters are gone too, and the history follows as a moves list.
    EXPECT_EQ(positions, (std::vector<std::string>{"position fen " + kWorkerStart,
                                                   "position fen " + kWorkerStart + " moves h2e2"}));
}

TEST_F(Worker, PlayIsNotLoggedAndLevelsReachTheGoLine) {
    make_ready();
    state.requests.push_back(WorkerRequest{kWorkerStart, std::nullopt, 0, SearchPurpose::Play, 10});
    ::testing::internal::CaptureStdout();
    // An analysis prints a summary line to standard output; a Play search must print nothing.
    engine_worker_step(state, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The go command is the last one sent for a request, after any options and the position.
    EXPECT_EQ(script->received.back(), "go depth 14 movetime 540");
    EXPECT_FALSE(state.request_error);
}

}  // namespace
}  // namespace velqa::engine
