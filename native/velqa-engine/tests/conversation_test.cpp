/*
 * Drives the UCI handshake and search against a scripted engine and checks the exact lines sent,
 * the outcome parsed from the replies and the error texts. The fake engine answers inside the call
 * that hands it a command, or later through a timer on the fake clock, so everything except
 * waiting takes no fake time. Most search tests begin with a handshake, because a search on a slot
 * with no engine gives an empty outcome. The tested failures after a start clear the slot's
 * handle, so the next handshake starts a new engine. The last tests check the history and FEN text
 * without any engine.
 */
#include <gtest/gtest.h>

#include "fake_engine.hpp"
#include "velqa-engine/driver_uci.hpp"

namespace velqa::engine {
namespace {

using testing::FakeClock;
using testing::FakeEngineScript;
using testing::Reply;

// Ends right after the side to move, which is the form the driver writes itself. That lets tests
// compare against "position fen " + kStart directly.
const std::string kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

struct Conversation : ::testing::Test {
    // The slot, the starter and the fake engine share this one clock, so the delay of a late reply
    // and the driver's deadline are measured on the same time.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeEngineScript> script = std::make_shared<FakeEngineScript>();
    EngineSlot slot = new_engine_slot(nullptr, clock);

    void SetUp() override { slot.config.starter = testing::fake_starter(script, clock); }

    // An unset movetime and a movetime of 0 are different requests, hence the optional. Hash and
    // threads are fixed so that a search after ready() finds both already set and sends neither
    // again.
    SearchLimits limits(std::optional<std::uint64_t> movetime = 500, std::optional<std::uint32_t> depth = {}) {
        SearchLimits l;
        l.movetime = movetime;
        l.depth = depth;
        l.hash_mb = 64;
        l.threads = 2;
        return l;
    }
    // Clears the record after the handshake so that a test sees only the lines of its own search.
    // A failed ASSERT here leaves just this helper, and the calling test goes on.
    void ready() {
        ASSERT_TRUE(uci_handshake_in_process(slot, limits()));
        script->received.clear();
    }
    // Replaces all replies for the key. They are used up in order and the last one stays, so a
    // single reply answers every later command of that kind.
    void on(const std::string& command, std::vector<Reply> replies) { script->rules[command] = std::move(replies); }
    // The lines need a bestmove among them. Without one the search waits until its deadline and
    // fails.
    SearchOutcome search_with(std::vector<std::string> lines, const SearchLimits& l) {
        on("go", {Reply{Reply::Kind::Lines, std::move(lines)}});
        return uci_search_request(slot, kStart, l);
    }
};

TEST_F(Conversation, HandshakeSendsOptionsAndFillsTheCache) {
    ASSERT_TRUE(uci_handshake_in_process(slot, limits()));
    // Hash and Threads share one closing isready here, while a search that changes options
    // confirms them one at a time.
    EXPECT_EQ(script->received, (std::vector<std::string>{"uci", "isready", "setoption name Hash value 64",
                                                          "setoption name Threads value 2", "isready"}));
    ASSERT_TRUE(slot.handle);
    EXPECT_TRUE(slot.handle->options.ready);
    EXPECT_EQ(slot.handle->options.hash_threads, std::make_pair(std::uint16_t{64}, std::uint8_t{2}));
    // A second handshake on a running engine sends nothing.
    ASSERT_TRUE(uci_handshake_in_process(slot, limits()));
    EXPECT_EQ(script->starts, 1);
}

TEST_F(Conversation, HandshakeFailuresEndTheEngine) {
    struct Case {
        std::string command;
        Reply reply;
        std::string error;
    } cases[] = {
        {"uci", {Reply::Kind::Silence}, "handshake UCI (in-process) thất bại: engine timeout"},
        {"uci", {Reply::Kind::EndOfStream}, "handshake UCI (in-process) thất bại: engine EOF trước khi gặp `uciok`"},
        {"isready",
         {Reply::Kind::EndOfStream},
         "handshake UCI (in-process) thất bại: engine EOF trước khi gặp `readyok`"},
        {"uci",
         {Reply::Kind::Lines, std::vector<std::string>(4096, "info string chatter")},
         "handshake UCI (in-process) thất bại: quá 4096 dòng vẫn không gặp `uciok`"},
        // An answer after the 30 s of the handshake is too late.
        {"uci",
         {Reply::Kind::Late, {"uciok"}, std::chrono::milliseconds(30500)},
         "handshake UCI (in-process) thất bại: engine timeout"},
    };
    // Each failure leaves the slot without a handle, so the next round starts a fresh engine and
    // the script sees "uci" again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        script->rules.clear();
        script->received.clear();
        on(c.command, {c.reply});
        auto r = uci_handshake_in_process(slot, limits());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_FALSE(slot.handle);
        // The fake records a line before it looks at its sink, so "quit" shows up even after an
        // end of stream.
        EXPECT_EQ(script->received.back(), "quit");
    }
    // A late answer within the deadline is still taken.
    script->rules.clear();
    on("uci", {Reply{Reply::Kind::Late, {"uciok"}, std::chrono::milliseconds(29000)}});
    EXPECT_TRUE(uci_handshake_in_process(slot, limits()));
}

// An engine that never started gives the starter's own text, without the handshake prefix the
// other failures carry.
TEST_F(Conversation, StartFailureIsReturnedUnchanged) {
    script->start_error = "model cache unavailable";
    auto r = uci_handshake_in_process(slot, limits());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "model cache unavailable");
}

TEST_F(Conversation, UserNetworkLoading) {
    slot.user_eval_file = "/data/net.nnue";
    on("setoption", {Reply{}, Reply{}, Reply{}});  // Hash, Threads, then UserEvalFile: silent
    // One reply for each isready of the handshake: after uciok, after Hash and Threads, and after
    // UserEvalFile. Only the third carries errors, and the later of its two error lines is the one
    // reported.
    on("isready", {Reply{Reply::Kind::Lines, {"readyok"}}, Reply{Reply::Kind::Lines, {"readyok"}},
                   Reply{Reply::Kind::Lines, {"info string error first", "info string error bad magic", "readyok"}}});
    auto r = uci_handshake_in_process(slot, limits());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Không nạp được mạng NNUE đã chọn: bad magic");
    EXPECT_FALSE(slot.handle);

    script->rules.clear();
    script->received.clear();
    // Written as it stands, this path would reach the engine as two commands. It is refused for
    // its control character, and the loop below checks that no UserEvalFile line went out.
    slot.user_eval_file = "/data/net.nnue\nsetoption name Hash value 1";
    r = uci_handshake_in_process(slot, limits());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Không nạp được mạng NNUE đã chọn: đường dẫn tệp mạng chứa ký tự điều khiển");
    for (const auto& line : script->received) EXPECT_FALSE(line.starts_with("setoption name UserEvalFile"));

    script->rules.clear();
    slot.user_eval_file = "/data/net.nnue";
    ASSERT_TRUE(uci_handshake_in_process(slot, limits()));
    // The last line is the isready that confirms the load, so the option is the one before it.
    EXPECT_EQ(script->received[script->received.size() - 2], "setoption name UserEvalFile value /data/net.nnue");

    // The engine gives up while loading, or never confirms.
    struct Case {
        Reply reply;
        std::string error;
    } cases[] = {
        {{Reply::Kind::EndOfStream}, "engine EOF khi nạp mạng"},
        {{Reply::Kind::Lines, std::vector<std::string>(4096, "info string loading")},
         "engine không xác nhận đã nạp mạng"},
    };
    for (const auto& c : cases) {
        // The successful handshake above left an engine running, and a handshake on a running
        // engine sends nothing. Ending it first makes the new rules take effect.
        engine_send_quit(slot);
        script->rules.clear();
        on("setoption", {Reply{}, Reply{}, c.reply});
        auto e = uci_handshake_in_process(slot, limits());
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), "Không nạp được mạng NNUE đã chọn: " + c.error);
    }
}

TEST_F(Conversation, OptionsAreSentOnlyWhenTheyChange) {
    // The handshake has already sent Hash 64 and Threads 2, so the first search has only MultiPV
    // and the analyse mode to send.
    ready();
    SearchLimits l = limits(1500);
    l.multipv = 4;
    l.analyse = true;
    auto out = uci_search_request(slot, kStart, l);
    EXPECT_EQ(out.bestmove, "b0c2");
    EXPECT_EQ(script->received, (std::vector<std::string>{"setoption name MultiPV value 4", "isready",
                                                          "setoption name UCI_AnalyseMode value true", "isready",
                                                          "position fen " + kStart, "go movetime 1500"}));
    script->received.clear();
    uci_search_request(slot, kStart, l);
    EXPECT_EQ(script->received, (std::vector<std::string>{"position fen " + kStart, "go movetime 1500"}));
    script->received.clear();
    // Only the hash differs from what the engine has, so Threads is not repeated, and the analyse
    // mode, still true, is left out too.
    l.hash_mb = 128;
    l.multipv = 0;  // sent as 1
    uci_search_request(slot, kStart, l);
    EXPECT_EQ(script->received,
              (std::vector<std::string>{"setoption name Hash value 128", "isready", "setoption name MultiPV value 1",
                                        "isready", "position fen " + kStart, "go movetime 1500"}));
}

TEST_F(Conversation, GoCommandAndDeadline) {
    // With a movetime above 0 the deadline is that time plus 2000 ms, so 300 gives 2300. Without
    // one it is 17000 ms. A movetime of 0 means an infinite search, and its deadline of 0 stands
    // for none. With neither limit the search falls back to depth 1.
    struct Case {
        std::optional<std::uint64_t> movetime;
        std::optional<std::uint32_t> depth;
        std::string go;
        std::uint64_t deadline;
    } cases[] = {
        {{}, 7, "go depth 7", 17000},  {0, 20, "go infinite depth 20", 0}, {300, 4, "go depth 4 movetime 300", 2300},
        {{}, {}, "go depth 1", 17000}, {0, {}, "go infinite", 0},          {1500, {}, "go movetime 1500", 3500},
    };
    for (const auto& c : cases) {
        SearchLimits l = limits(c.movetime, c.depth);
        EXPECT_EQ(uci_go_command(l), c.go);
        EXPECT_EQ(uci_search_deadline_ms(l), c.deadline);
    }
    ready();
    uci_search_request(slot, kStart, limits(1500));
    {
        std::lock_guard lock(slot.config.deadline->mutex);
        // The fake answered at once, so the clock still shows the moment of "go" and the deadline
        // is exactly 1500 + 2000 ms ahead. The enclosing block gives the lock back before the next
        // search changes the deadline.
        EXPECT_EQ(slot.config.deadline->deadline, clock->now() + std::chrono::milliseconds(3500));
    }
    uci_search_request(slot, kStart, limits(0, 20));
    std::lock_guard lock(slot.config.deadline->mutex);
    // An infinite search has to clear the 3500 ms deadline left by the search before it.
    EXPECT_FALSE(slot.config.deadline->deadline);
}

// The first three forms mean that the engine has no move. That is a valid answer: bestmove stays
// empty, no error is recorded and the engine is kept, so one ready() serves all cases.
TEST_F(Conversation, BestmoveForms) {
    ready();
    struct Case {
        std::string line;
        std::optional<std::string> best;
    } cases[] = {
        {"bestmove 0000", {}},         {"bestmove (none)", {}}, {"bestmove", {}}, {"bestmove h2e2 ponder h9g7", "h2e2"},
        {"  bestmove b2e2  ", "b2e2"},
    };
    for (const auto& c : cases) {
        auto out = search_with({c.line}, limits());
        EXPECT_EQ(out.bestmove, c.best) << c.line;
        EXPECT_FALSE(slot.last_error) << c.line;
        EXPECT_TRUE(slot.handle) << c.line;
    }
}

TEST_F(Conversation, InfoLinesFillPrimaryFiguresAndTheLineTable) {
    ready();
    auto out = search_with({"info depth 12 multipv 2 score cp 35 pv h2e2 h9g7", "bestmove b0c2"}, limits());
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0], (PvLine{"h2e2", {"h2e2", "h9g7"}, 35, {}, 12}));
    // A line for multipv 2 goes into the table only. The overall cp and depth are taken from lines
    // with multipv 1 or with no multipv, as the loop below shows.
    EXPECT_FALSE(out.cp);
    EXPECT_FALSE(out.depth);

    for (std::string line : {"info depth 12 multipv 1 score cp 35 pv h2e2 h9g7", "info depth 12 score cp 35 pv h2e2"}) {
        out = search_with({line, "bestmove h2e2"}, limits());
        EXPECT_EQ(out.cp, 35) << line;
        EXPECT_EQ(out.depth, 12u) << line;
    }

    // No move after "pv", or a malformed first move: primary figures only.
    out = search_with(
        {"info depth 5 score cp 10 pv", "info depth 6 multipv 3 score cp 20 pv z9a1 a0a1", "bestmove a0a1"}, limits());
    EXPECT_TRUE(out.lines.empty());
    // The second line says multipv 3, yet without a usable first move it makes no table row and
    // its 20 and 6 replace the 10 and 5 of the line before.
    EXPECT_EQ(out.cp, 20);
    EXPECT_EQ(out.depth, 6u);

    // Later figures replace earlier ones; missing ones stay; mate clears cp.
    out = search_with(
        {"info depth 3 score cp 50", "info depth 4 score mate 3", "info nodes 100", "info", "bestmove a0a1"}, limits());
    EXPECT_EQ(out.mate, 3);
    EXPECT_FALSE(out.cp);
    EXPECT_EQ(out.depth, 4u);

    // Values that are not numbers are passed over and the search still ends normally.
    out = search_with({"info depth x score cp y", "bestmove a0a1"}, limits());
    EXPECT_FALSE(out.cp);
    EXPECT_FALSE(out.depth);
}

TEST_F(Conversation, LinesAreSortedByScoreThenFirstMove) {
    ready();
    auto out = search_with(
        {
            "info depth 8 multipv 1 score cp 5 pv c3c4",
            "info depth 8 multipv 2 score cp 20 pv b0c2",
            "info depth 8 multipv 3 score cp 20 pv a0a1",
            "info depth 8 multipv 4 score mate -2 pv h0g2",
            "info depth 8 multipv 5 pv e3e4",
            "info depth 8 multipv 6 score mate 2 pv h2e2",
            "info depth 9 multipv 1 score cp 7 pv c3c4 c6c5",  // replaces the first c3c4 line
            "info depth 9 multipv 7 score cp -50000 pv g3g4",
            "bestmove h2e2",
        },
        limits());
    std::vector<std::string> order;
    for (const auto& l : out.lines) order.push_back(l.first_move);
    // A mate for the side to move comes first, then cp from high to low, with equal scores ordered
    // by first move: a0a1 before b0c2 at 20. A line without a score ranks below even cp -50000,
    // and being mated ranks last.
    EXPECT_EQ(order, (std::vector<std::string>{"h2e2", "a0a1", "b0c2", "c3c4", "g3g4", "e3e4", "h0g2"}));
    // Two moves show that the row holds the depth 9 line, as the depth 8 line for c3c4 had one.
    EXPECT_EQ(out.lines[3].pv.size(), 2u);
}

TEST_F(Conversation, SearchFailuresEndTheEngine) {
    struct Case {
        Reply reply;
        std::string error;
    } cases[] = {
        {{Reply::Kind::Silence}, "engine timeout"},
        {{Reply::Kind::EndOfStream}, "engine EOF khi chờ bestmove"},
        {{Reply::Kind::Lines, {"info depth 1 score cp 3"}}, "engine timeout"},
        // bestmove after movetime + 2 s has passed
        {{Reply::Kind::Late, {"bestmove a0a1"}, std::chrono::milliseconds(2600)}, "engine timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        script->rules.clear();
        ready();
        // Cleared so that the check below sees the error of this case and not one from the round
        // before.
        slot.last_error.reset();
        on("go", {c.reply});
        auto out = uci_search_request(slot, kStart, limits(500));
        // Figures read before the failure are thrown away: the cp 3 of the third case does not
        // reach the caller.
        EXPECT_EQ(out, SearchOutcome{});
        EXPECT_EQ(slot.last_error, c.error);
        EXPECT_FALSE(slot.handle);
        EXPECT_EQ(script->received.back(), "quit");
    }
    // A late answer inside the deadline is a normal answer.
    script->rules.clear();
    ready();
    slot.last_error.reset();
    // With movetime 500 the deadline is 2500 ms, so 2400 is in time where the 2600 above was not.
    on("go", {Reply{Reply::Kind::Late, {"bestmove a0a1"}, std::chrono::milliseconds(2400)}});
    EXPECT_EQ(uci_search_request(slot, kStart, limits(500)).bestmove, "a0a1");
    EXPECT_FALSE(slot.last_error);
    // A failed ready check while syncing options.
    SearchLimits l = limits();
    l.multipv = 3;
    // Set only after ready(), since the handshake itself waits for readyok. The changed MultiPV
    // makes the search ask for it again, and that wait runs out.
    on("isready", {Reply{Reply::Kind::Silence}});
    uci_search_request(slot, kStart, l);
    EXPECT_EQ(slot.last_error, "engine timeout");
    EXPECT_FALSE(slot.handle);
}

// A new hash size is set up before the search (a large table takes seconds on a loaded
// machine); the search's own time plus its margin starts at "go", not before the set-up.
TEST_F(Conversation, ASlowHashSetUpDoesNotShortenTheSearchsDeadline) {
    // Movetime 500 allows 2500 ms from "go". In the first case a set-up of 3000 ms is already
    // longer than that, yet the answer 2400 ms after "go" counts. In the last case the answer
    // comes 2600 ms after "go" and is too late.
    struct Case {
        std::chrono::milliseconds setup, answer;
        bool answered;
    } cases[] = {
        {std::chrono::milliseconds(3000), std::chrono::milliseconds(2400), true},
        {std::chrono::milliseconds(20000), std::chrono::milliseconds(500), true},
        {std::chrono::milliseconds(3000), std::chrono::milliseconds(2600), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup.count());
        script->rules.clear();
        ready();
        slot.last_error.reset();
        SearchLimits l = limits(500);
        l.hash_mb = 1024;
        // Placed after ready() so that the delay cannot hit the isready lines of the handshake.
        on("isready", {Reply{Reply::Kind::Late, {"readyok"}, c.setup}});
        on("go", {Reply{Reply::Kind::Late, {"bestmove a0a1"}, c.answer}});
        const SearchOutcome out = uci_search_request(slot, kStart, l);
        EXPECT_EQ(out.bestmove.has_value(), c.answered) << slot.last_error.value_or("");
        EXPECT_EQ(slot.last_error.has_value(), !c.answered);
    }
}

// No handshake has run, so the slot has no handle. The search returns an empty outcome and leaves
// last_error unset, unlike a search that fails on a running engine.
TEST_F(Conversation, SearchWithoutEngineRecordsNothing) {
    EXPECT_EQ(uci_search_request(slot, kStart, limits()), SearchOutcome{});
    EXPECT_FALSE(slot.last_error);
}

TEST_F(Conversation, PositionWithLineBreakIsNeverSent) {
    ready();
    auto out = uci_search_request(slot, kStart + "\nquit", limits());
    EXPECT_EQ(out, SearchOutcome{});
    // This "quit" is the driver ending the engine, not the text behind the line break: a position
    // that had been sent would stand before it.
    EXPECT_EQ(script->received, std::vector<std::string>{"quit"});
    EXPECT_EQ(slot.last_error, "UCI history bounds/control characters");
    EXPECT_FALSE(slot.handle);
}

// On success the function returns the text that follows "position fen ", with the FEN rewritten
// and the moves appended. The limits are inclusive: 4096 moves and 256 bytes of FEN pass, one more
// of either fails.
TEST(UciHistory, BoundsFormAndWrittenFen) {
    std::vector<std::string> moves(4096, "h2e2");
    auto ok = validate_uci_history({kStart, moves});
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->starts_with(kStart + " moves h2e2 h2e2"));
    moves.push_back("h2e2");
    EXPECT_EQ(validate_uci_history({kStart, moves}).error(), "UCI history bounds/control characters");

    // The added " - - 0 1" is 8 characters long, hence the 8 taken off before filling up with
    // blanks to 256.
    const std::string padded = kStart + " - - 0 1" + std::string(256 - kStart.size() - 8, ' ');
    ASSERT_EQ(padded.size(), 256u);
    EXPECT_EQ(validate_uci_history({padded, {}}), kStart);  // the FEN we write ourselves
    // The extra blank would vanish in the rewritten FEN, so the length must be that of the text as
    // given.
    EXPECT_EQ(validate_uci_history({padded + " ", {}}).error(), "UCI history bounds/control characters");

    // The NUL is added as a string of length 1, because a literal holding it would end there and
    // the byte would be lost.
    for (std::string bad : {kStart + "\nquit", kStart + "\r", kStart + std::string(1, '\0')})
        EXPECT_EQ(validate_uci_history({bad, {}}).error(), "UCI history bounds/control characters");

    EXPECT_EQ(validate_uci_history({"rnbakabnr/9 w", {}}).error(), "invalid root FEN: BadRankCount");
    // Too short, file past i, trailing blank, no digit for the rank, capital file. The bad move
    // comes second, which shows that the check goes on past a good first move.
    for (std::string bad : {"h2e", "j2e2", "h2e2 ", "h2eX", "H2e2"})
        EXPECT_EQ(validate_uci_history({kStart, {"a0a1", bad}}).error(), "invalid history UCI move") << bad;
    // Only the form is checked: this corner to corner move fits no piece, but it lies within files
    // a to i and ranks 0 to 9.
    EXPECT_EQ(validate_uci_history({kStart, {"i9a0"}}), kStart + " moves i9a0");
}

TEST(UciHistory, BareFenIsReadAndWrittenAgain) {
    EXPECT_EQ(engine_position_fen(kStart + " - - 0 1"), kStart);
    // Text after the side is dropped, so nothing rides along into the engine.
    EXPECT_EQ(engine_position_fen(kStart + " \nsetoption name UserEvalFile value /tmp/x"), kStart);
    // Here the line break sits in the dropped tail and does no harm, whereas validate_uci_history
    // refuses the whole text for it.
    EXPECT_EQ(engine_position_fen(kStart + " - - 0 1\nquit"), kStart);
    EXPECT_EQ(engine_position_fen("rnbakabnr w").error(), "FEN: BadRankCount");
    // The side to move is required. A board followed directly by a line break and other text is an
    // error, not a FEN with a default side.
    auto no_side = engine_position_fen("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR\nquit");
    EXPECT_FALSE(no_side);
}

}  // namespace
}  // namespace velqa::engine
