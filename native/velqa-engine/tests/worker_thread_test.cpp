/*
 * Drives the engine worker's command handler on the test's own thread, against a scripted engine
 * and a clock that the tests move themselves. Commands go in through the fixture, and three things
 * are checked afterwards: the replies on the channel, the lines the script received and the
 * worker's built-in and outside states. A shared generation counter ties these together: a request
 * takes its number from it, and moving the counter on makes that request stale. Replies and
 * received lines pile up until drained or cleared, so the order of those calls matters. One test
 * near the end runs the real thread instead, and the last one checks the machine defaults alone.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>

#include "fake_engine.hpp"
#include "velqa-engine/worker_thread.hpp"

namespace velqa::engine {
namespace {

using testing::FakeClock;
using testing::FakeEngineScript;
using testing::Reply;

const std::string kThreadStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
const std::string kNet = "/nets/user.nnue";

// With no processor limit given, this works out to min(8 - 1, 4) = 4 default threads, tier 1 and a
// hash of 8192 / 8 = 1024 MB.
SystemInfo eight_core_system() {
    SystemInfo s;
    s.online_processors = 8;
    s.performance_logical_cpus = 4;
    // The shift is done in 64 bits because 8192 << 20 is 2^33, too large for 32.
    s.memory_bytes = std::uint64_t{8192} << 20;
    return s;
}

// Matches whole lines exactly, over everything received since the last clear. A test that wants
// lines caused by one command must clear the script before it.
bool has_line(const FakeEngineScript& s, const std::string& line) {
    return std::find(s.received.begin(), s.received.end(), line) != s.received.end();
}

// Member order matters: the worker's initialiser calls config(), which reads the script and the
// clock, and it also takes the generation counter. Those members must stay declared above it.
struct WorkerThread : ::testing::Test {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeEngineScript> script = std::make_shared<FakeEngineScript>();
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<ReplyChannel> channel = std::make_shared<ReplyChannel>();
    ReplyContext ctx{channel, std::nullopt, std::make_shared<WakerCell>()};
    EngineWorker worker = new_engine_worker(config(), generation);

    EngineWorkerConfig config() {
        return EngineWorkerConfig{testing::fake_starter(script, clock), clock, eight_core_system()};
    }

    // Each call moves the shared counter on, so building a request makes an earlier one stale.
    // Build it right before it is run.
    EngineRequest request(SearchPurpose purpose = SearchPurpose::Play) {
        EngineRequest r;
        r.fen = kThreadStart;
        r.search_settings = CustomSearch{};
        r.cancel = new_cancel_token();
        // fetch_add returns the old value, so adding 1 gives what the counter now holds: the first
        // request gets 1.
        r.generation = generation->fetch_add(1) + 1;
        r.purpose = purpose;
        r.level = 5;
        return r;
    }
    // Expects the handler to return true, meaning the worker carries on. Shutdown returns false
    // and so has to be passed to the handler directly.
    void run(EngineCommand c) { ASSERT_TRUE(engine_worker_handle(worker, ctx, std::move(c))); }
    // Empties the channel without waiting, so a second call sees only newer replies. Some tests
    // call it just to discard what a setup step produced.
    std::vector<EngineReply> replies() {
        std::vector<EngineReply> out;
        while (auto r = channel->try_receive()) out.push_back(std::move(*r));
        return out;
    }
    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. On a
    // mismatch the caller gets a default reply, so std::get does not throw and the caller's own
    // checks still run.
    ReplyFinished one_finished() {
        auto all = replies();
        EXPECT_EQ(all.size(), 1u);
        if (all.size() != 1 || !std::holds_alternative<ReplyFinished>(all[0])) return {};
        return std::get<ReplyFinished>(all[0]);
    }
};

TEST_F(WorkerThread, SearchAnswersWithMoveStatusAndGeneration) {
    run(CmdSearch{request()});
    const ReplyFinished f = one_finished();
    EXPECT_EQ(f.bestmove, "b0c2");
    EXPECT_EQ(f.status, "Ready · launches 1");
    EXPECT_EQ(f.error, std::nullopt);
    EXPECT_EQ(f.generation, 1u);
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_EQ(f.lines[0].cp, 12);
    ASSERT_TRUE(worker.builtin);
    {
        // The ticket is read under its own mutex, and it is still in place after the search has
        // been answered.
        std::lock_guard lock(worker.search_ticket->mutex);
        EXPECT_NE(worker.search_ticket->ticket, nullptr);
    }
}

TEST_F(WorkerThread, StaleSearchTouchesNothing) {
    EngineRequest r = request();
    // The request holds 1 and the counter now says 2, so the worker must drop it before it even
    // creates the built-in state.
    generation->fetch_add(1);
    run(CmdSearch{std::move(r)});
    EXPECT_TRUE(replies().empty());
    EXPECT_EQ(script->starts, 0);
    EXPECT_FALSE(worker.builtin);
}

TEST_F(WorkerThread, CancelDuringSearchGivesNoReplyAndStopsTheEngine) {
    // The generation moves while the handshake waits for its late "uciok".
    script->rules["uci"] = {Reply{Reply::Kind::Late, {"id name Fake", "uciok"}, std::chrono::milliseconds(10)}};
    // Five milliseconds falls before the ten at which "uciok" arrives, so the request is current
    // when taken up and stale before its search can finish.
    clock->at(clock->now() + std::chrono::milliseconds(5), [g = generation] { g->fetch_add(1); });
    run(CmdSearch{request()});
    EXPECT_TRUE(replies().empty());
    EXPECT_TRUE(has_line(*script, "stop"));
    // The cancelled request must not stay queued, or the next search would run it first.
    EXPECT_TRUE(worker.builtin->requests.empty());
}

// Setting a network starts nothing by itself. A review goes to the built-in engine, and the first
// search with one of the other purposes creates the outside one.
TEST_F(WorkerThread, ReviewUsesBuiltinWhileOutsideNetworkIsInForce) {
    run(CmdSetUserNetwork{kNet});
    run(CmdSearch{request(SearchPurpose::Review)});
    EXPECT_EQ(one_finished().bestmove, "b0c2");
    EXPECT_TRUE(worker.builtin);
    EXPECT_FALSE(worker.outside);
    // The starter hands the same script to both engines, so this covers every line sent so far.
    EXPECT_FALSE(has_line(*script, "setoption name UserEvalFile value " + kNet));
    for (SearchPurpose p : {SearchPurpose::Play, SearchPurpose::Practice, SearchPurpose::Candidates}) {
        run(CmdSearch{request(p)});
        EXPECT_EQ(one_finished().bestmove, "b0c2");
    }
    ASSERT_TRUE(worker.outside);
    EXPECT_EQ(worker.outside->slot.user_eval_file, kNet);
    // Three searches share one launch: the outside engine is kept between them.
    EXPECT_EQ(worker.outside->starts, 1u);
    EXPECT_TRUE(has_line(*script, "setoption name UserEvalFile value " + kNet));
}

TEST_F(WorkerThread, ClearingTheNetworkQuitsTheOutsideEngine) {
    run(CmdSetUserNetwork{kNet});
    run(CmdSearch{request()});
    (void)replies();
    // Cleared so that the "stop" and "quit" found below come from removing the network and not
    // from the search.
    script->received.clear();
    run(CmdSetUserNetwork{std::nullopt});
    EXPECT_FALSE(worker.outside);
    EXPECT_TRUE(has_line(*script, "stop"));
    EXPECT_TRUE(has_line(*script, "quit"));
    run(CmdSearch{request()});
    EXPECT_EQ(one_finished().bestmove, "b0c2");
    EXPECT_TRUE(worker.builtin);
    EXPECT_FALSE(worker.outside);
}

TEST_F(WorkerThread, OutsideStartFailureIsReportedAndRetriedAfresh) {
    // The engine answers the option itself with an error line, and the text after "error" ends up
    // behind the status in the reply's error.
    script->rules["setoption name UserEvalFile value " + kNet] = {
        Reply{Reply::Kind::Lines, {"info string error bad network"}}};
    run(CmdSetUserNetwork{kNet});
    run(CmdSearch{request()});
    ReplyFinished f = one_finished();
    EXPECT_EQ(f.status, "Không nạp được mạng NNUE đã chọn");
    EXPECT_EQ(f.bestmove, std::nullopt);
    EXPECT_EQ(f.error, "Không nạp được mạng NNUE đã chọn: bad network");
    EXPECT_FALSE(worker.outside);
    run(CmdSearch{request()});
    EXPECT_EQ(one_finished().status, "Không nạp được mạng NNUE đã chọn");
    // The failed outside state was dropped, so the second search launches a new engine: two starts
    // for two searches.
    EXPECT_EQ(script->starts, 2);
}

TEST_F(WorkerThread, BuiltinStartFailureTextAndDrop) {
    script->start_error = "no engine";
    run(CmdSearch{request()});
    const ReplyFinished f = one_finished();
    EXPECT_EQ(f.status, "Không nạp được Tarsu B");
    EXPECT_EQ(f.error, "no engine");
    EXPECT_FALSE(worker.builtin);
}

// The worker step itself checks a position only once the engine is up. No starts and no lines here
// show that a bad history is refused earlier, before anything is launched.
TEST_F(WorkerThread, BadHistoryAnswersWithoutTheEngine) {
    struct Case {
        const char* name;
        PositionHistory history;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"too long", {kThreadStart, std::vector<std::string>(4097, "b0c2")}, "UCI history bounds/control characters"},
        {"bad move", {kThreadStart, {"b0c2", "zz"}}, "invalid history UCI move"},
    };
    for (const Case& c : cases) {
        EngineRequest r = request();
        r.history = c.history;
        run(CmdSearch{std::move(r)});
        const ReplyFinished f = one_finished();
        EXPECT_EQ(f.status, "Invalid history") << c.name;
        EXPECT_EQ(f.error, c.error) << c.name;
    }
    EXPECT_EQ(script->starts, 0);
    EXPECT_TRUE(script->received.empty());
}

TEST_F(WorkerThread, SilentEngineStillGetsAnAnswer) {
    script->rules["go"] = {Reply{Reply::Kind::Silence, {}}};
    run(CmdSearch{request()});
    const ReplyFinished f = one_finished();
    // The search's own deadline ends the engine first; the reply still comes.
    EXPECT_EQ(f.bestmove, std::nullopt);
    // With no move to give, the reply has to carry an error.
    EXPECT_TRUE(f.error.has_value());
}

TEST_F(WorkerThread, ThreadSettingIsClampedForOldAndNewStates) {
    run(CmdSetLevel{1, 3});
    run(CmdSetThreads{0});
    // The setting is held within 1..64, so 0 becomes 1 here and does not mean automatic.
    EXPECT_EQ(worker.builtin->thread_setting, 1);
    run(CmdSetUserNetwork{kNet});
    run(CmdSearch{request()});
    // The outside state did not exist when the setting was sent, so the clamped value must be
    // remembered for states created later.
    EXPECT_EQ(worker.outside->thread_setting, 1);
    run(CmdSetThreads{200});
    EXPECT_EQ(worker.builtin->thread_setting, 64);
}

TEST_F(WorkerThread, SetLevelWarmsUpOnceAndThenOnlyReports) {
    run(CmdSetLevel{1, 5});
    auto all = replies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<ReplyStatus>(all[0]), (ReplyStatus{"Tarsu sẵn sàng", std::nullopt}));
    EXPECT_EQ(worker.builtin->state, WorkerState::Ready);
    EXPECT_EQ(worker.builtin->starts, 1u);
    // Loaded with a small table, not the level's: the first search sets its own.
    const auto& got = script->received;
    EXPECT_NE(std::find(got.begin(), got.end(), "setoption name Hash value 16"), got.end());
    script->received.clear();
    // Forgetting the last status lets the same text be reported again.
    ctx.last_status.reset();
    run(CmdSetLevel{1, 7});
    all = replies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<ReplyStatus>(all[0]).text, "Tarsu sẵn sàng");
    // The engine is already loaded, so a new level sends it nothing.
    EXPECT_TRUE(script->received.empty());
}

TEST_F(WorkerThread, SetLevelFailureReportsTheError) {
    script->start_error = "no engine";
    run(CmdSetLevel{1, 5});
    auto all = replies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<ReplyStatus>(all[0]), (ReplyStatus{"Không nạp được Tarsu", "no engine"}));
}

TEST_F(WorkerThread, IdleStatusIsSentOnlyWhenItChanges) {
    engine_worker_idle(worker, ctx);
    EXPECT_TRUE(replies().empty());  // no built-in state yet
    run(CmdSetLevel{1, 5});
    (void)replies();
    int wakes = 0;
    ctx.waker->wake = std::make_shared<const std::function<void()>>([&] { ++wakes; });
    // Only the first pass changes the status, from the warm-up text to "Ready". The other two find
    // it unchanged and send nothing.
    for (int i = 0; i < 3; ++i) engine_worker_idle(worker, ctx);
    auto all = replies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<ReplyStatus>(all[0]), (ReplyStatus{"Ready", std::nullopt}));
    // The waker runs for the status that was sent, not for each idle pass.
    EXPECT_EQ(wakes, 1);
    // Ten idle minutes later the engine is sent away.
    clock->advance(std::chrono::minutes(11));
    engine_worker_idle(worker, ctx);
    all = replies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<ReplyStatus>(all[0]).text, "Unloaded");
    EXPECT_EQ(worker.builtin->idle_quits, 1u);
    EXPECT_TRUE(has_line(*script, "quit"));
}

// The last table size the engine was told, or 0.
int last_hash(const FakeEngineScript& s) {
    // Later matches overwrite earlier ones, so the last line wins. After a clear, 0 means that no
    // new size was sent.
    int mb = 0;
    const std::string prefix = "setoption name Hash value ";
    for (const auto& line : s.received)
        if (line.starts_with(prefix)) mb = std::stoi(line.substr(prefix.size()));
    return mb;
}

TEST_F(WorkerThread, ReleaseUnloadsAndTheNextSearchLoadsAgain) {
    run(CmdSearch{request()});
    ASSERT_TRUE(one_finished().bestmove);
    run(CmdRelease{});
    EXPECT_EQ(worker.builtin->state, WorkerState::Unloaded);
    // Only the engine goes. The state object and its counters stay, which is why the next search
    // makes the start count 2.
    EXPECT_FALSE(worker.builtin->slot.handle);
    EXPECT_TRUE(has_line(*script, "quit"));
    run(CmdRelease{});  // nothing loaded: nothing to do
    script->received.clear();
    run(CmdSearch{request()});
    EXPECT_TRUE(one_finished().bestmove);
    EXPECT_TRUE(has_line(*script, "uci"));
    EXPECT_EQ(worker.builtin->starts, 2u);
}

TEST_F(WorkerThread, AHintsTableIsGivenBackOnceNoSearchFollowsAndAMovesIsKept) {
    run(CmdSearch{request(SearchPurpose::Assist)});
    ASSERT_TRUE(one_finished().bestmove);
    // Without a table larger than the warm-up size, the shrink checked below could not be seen.
    ASSERT_GT(last_hash(*script), int(kWarmUpHashMb));
    // An idle pass with an empty queue gives the table back but keeps the engine loaded.
    engine_worker_idle(worker, ctx);
    EXPECT_EQ(last_hash(*script), int(kWarmUpHashMb));
    EXPECT_EQ(worker.builtin->state, WorkerState::Ready);
    (void)replies();  // the idle status
    // The next search sizes the table again; a move's table stays between moves.
    script->received.clear();
    run(CmdSearch{request()});
    ASSERT_TRUE(one_finished().bestmove);
    const int play = last_hash(*script);
    ASSERT_GT(play, int(kWarmUpHashMb));
    script->received.clear();
    engine_worker_idle(worker, ctx);
    // A Play search leaves no table to give back, so the idle pass sends no Hash line.
    EXPECT_EQ(last_hash(*script), 0);
}

TEST_F(WorkerThread, ShutdownQuitsEveryEngine) {
    run(CmdSearch{request()});
    script->received.clear();
    // False is the handler's sign that the worker is to end.
    EXPECT_FALSE(engine_worker_handle(worker, ctx, CmdShutdown{}));
    EXPECT_FALSE(worker.builtin);
    EXPECT_TRUE(has_line(*script, "quit"));
}

TEST_F(WorkerThread, RunningThreadServesAndEndsOnClose) {
    auto started = start_engine_worker(config());
    ASSERT_TRUE(started) << started.error();
    EngineWorkerHandle h = std::move(*started);
    // The thread compares requests with its own counter. request() must number from that one, or
    // the search would look stale and never be answered.
    generation = h.generation;
    EngineRequest r = request();
    ASSERT_TRUE(h.commands->send(CmdSearch{std::move(r)}));
    EngineReply reply;
    // Idle statuses may come first; the finished search follows.
    for (;;) {
        // The wait is bounded, so a worker that never replies fails the test instead of hanging
        // it.
        ASSERT_EQ(h.replies->receive_for(std::chrono::minutes(1), reply), base::ReceiveStatus::Item);
        if (std::holds_alternative<ReplyFinished>(reply)) break;
    }
    EXPECT_EQ(std::get<ReplyFinished>(reply).bestmove, "b0c2");
    EXPECT_EQ(std::get<ReplyFinished>(reply).generation, 1u);
    // Named before its first reply, so the name is set by now.
    char name[32] = {};
    ASSERT_EQ(pthread_getname_np(h.thread.native_handle(), name, sizeof name), 0);
    EXPECT_STREQ(name, "tarsu-engine");
    ASSERT_TRUE(h.commands->send(CmdShutdown{}));
    // Joining first means the thread has stopped writing to the script before it is read.
    h.thread.join();
    EXPECT_TRUE(has_line(*script, "quit"));
}

TEST(EngineDefaults, ProcessorsThreadsAndHash) {
    const SystemInfo info = eight_core_system();
    const EngineDefaults d = engine_defaults_for(info);
    EXPECT_EQ(d.processors, 8u);
    EXPECT_EQ(d.threads, engine_default_threads(info));
    EXPECT_EQ(d.hash_mb, engine_machine_profile(info).hash_mb);
    // With nothing known about the machine, the count falls back to 1.
    EXPECT_EQ(engine_defaults_for(SystemInfo{}).processors, 1u);
    EXPECT_EQ(engine_defaults(), engine_defaults());
    EXPECT_EQ(engine_defaults(), engine_defaults_for(read_system_info()));
}

}  // namespace
}  // namespace velqa::engine
