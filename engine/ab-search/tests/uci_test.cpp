/*
 * Sends UCI text to a real engine session and checks both the lines it prints and the state it
 * leaves behind. A command is handled on the test's thread, a go searches on a thread of its own,
 * and the output of both gathers in one locked list that the test empties between steps.
 * Table-driven tests that need a session build a new one for each case, so no setting carries
 * over. The UciInput tests enter one layer lower, with raw bytes that must first be joined into
 * lines, and a few tests call the parsers with no session at all.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "ab-search/fen.hpp"
#include "ab-search/movegen.hpp"
#include "test_util.hpp"
#include "uci_util.hpp"
#include "velqa-base/zero_pages.hpp"

namespace absearch::test {
namespace {

using Strings = std::vector<std::string>;

// For the tests that start the engine through start_builtin_engine instead of the fixture; the 1
// MB table keeps each start cheap.
BuiltinEngineConfig small_config() {
    BuiltinEngineConfig c;
    c.hash_mb = 1;
    return c;
}

TEST(Uci, UciRepliesInOrderAndReadyok) {
    SessionFixture f;
    // The whole vector is compared, so the order of the options, their ranges and the closing
    // uciok are all fixed by this list.
    EXPECT_EQ(f.run("uci"),
              (Strings{"id name Tarsu B", "id author Velqa_3D", "option name MultiPV type spin default 1 min 1 max 128",
                       "option name Hash type spin default 64 min 1 max 1024",
                       "option name Threads type spin default 1 min 1 max 64",
                       "option name OwnPolicy type check default true",
                       "option name UCI_AnalyseMode type check default false",
                       "option name UserEvalFile type string default <empty>", "uciok"}));
    EXPECT_EQ(f.run("isready"), Strings{"readyok"});
    // Unknown commands, wrong case and empty lines are ignored without a reply.
    for (const char* line : {"", "   ", "UCI", "bench", "foo bar", "Isready"}) EXPECT_TRUE(f.run(line).empty()) << line;
    // Any Unicode white space separates tokens.
    EXPECT_EQ(f.run("\xE3\x80\x80isready\xC2\xA0"), Strings{"readyok"});
}

TEST(Uci, PositionCommandsAndTheirErrors) {
    struct Case {
        const char* line;
        const char* error;  // nullptr: success
        const char* fen;    // board after the command (before: the start position)
    };
    const std::string start(START_FEN);
    // A position command is all or nothing: in "h2e2 h2e2x" the first move is good, yet the board
    // stays at the start. A token other than "moves" after startpos is no error; it and what
    // follows are ignored.
    const Case cases[] = {
        {"position startpos moves", nullptr, START_FEN.data()},
        {"position startpos", nullptr, START_FEN.data()},
        {"position startpos moves h2e2 h9g7", nullptr,
         "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w - - 2 2"},
        {"position startpos moves h2e3", "illegal move h2e3", START_FEN.data()},
        {"position startpos moves e2", "bad move e2", START_FEN.data()},
        {"position startpos moves h2e2 h2e2x", "bad move h2e2x", START_FEN.data()},
        {"position startpos foo h2e2", nullptr, START_FEN.data()},
        {"position fen", "empty fen", START_FEN.data()},
        {"position fen moves h2e2", "empty fen", START_FEN.data()},
        {"position", "position startpos|fen", START_FEN.data()},
        {"position start", "position startpos|fen", START_FEN.data()},
        {"position fen 3k5/9/9/9/9/9/9/9/9/4K4 w moves e0f0", nullptr, "3k5/9/9/9/9/9/9/9/9/5K3 b - - 1 1"},
        {"position fen 3k5/9/9/9/9/9/9/9/9/4K4 x", "side to move must be w or b", START_FEN.data()},
    };
    for (const Case& c : cases) {
        SessionFixture f;
        const Strings lines = f.run(c.line);
        if (c.error) {
            EXPECT_EQ(lines, Strings{std::string("info string error ") + c.error}) << c.line;
            ASSERT_TRUE(f.session->position_error) << c.line;
            // The session keeps the bare reason without the "info string error " prefix, because a
            // later go prints it again behind "invalid position: ".
            EXPECT_EQ(*f.session->position_error, c.error);
        } else {
            EXPECT_TRUE(lines.empty()) << c.line;
            EXPECT_FALSE(f.session->position_error) << c.line;
        }
        // Only the pieces and the side to move are compared, so the move counters in the expected
        // FEN strings are not checked here.
        const EngineBoard want = board_of(c.fen);
        EXPECT_EQ(f.session->board.mailbox, want.mailbox) << c.line;
        EXPECT_EQ(f.session->board.side_to_move, want.side_to_move) << c.line;
    }
}

TEST(Uci, FailedPositionBlocksGoUntilAPositionSucceeds) {
    SessionFixture f;
    // One good move first, so that the undo stack has a size (1) that tells the kept board from a
    // fresh one.
    f.run("position startpos moves h2e2");
    f.run("position fen");
    EXPECT_EQ(f.run("go depth 1"), (Strings{"info string error invalid position: empty fen", "bestmove 0000"}));
    // The same go again: reporting the error does not clear it, only a position command that
    // succeeds does. Each refused go still ends with a bestmove line, so a caller waiting for one
    // is not left hanging.
    EXPECT_EQ(f.run("go depth 1"), (Strings{"info string error invalid position: empty fen", "bestmove 0000"}));
    // The board of the last good command stays.
    EXPECT_EQ(f.session->board.undo_stack.size(), 1u);
    f.run("position startpos");
    const Strings lines = f.run("go depth 1");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(is_move_line(lines.back())) << lines.back();
}

TEST(Uci, OptionValues) {
    // The state expected after the line, with every option listed, so a command that also changes
    // a neighbouring option fails its case.
    struct Case {
        const char* line;
        unsigned multipv;
        uint64_t threads;
        bool analyse;
        bool policy;
    };
    // Each line runs on a session with MultiPV 5, Threads 3, analyse mode on and OwnPolicy on.
    const Case cases[] = {
        {"setoption name MultiPV value 0", 1, 3, true, true},
        {"setoption name MultiPV value 500", 128, 3, true, true},
        {"setoption name MultiPV value abc", 1, 3, true, true},
        {"setoption name MultiPV value +7", 7, 3, true, true},
        {"setoption name MultiPV value -7", 1, 3, true, true},
        {"setoption name MultiPV", 1, 3, true, true},
        {"setoption name Threads value 4", 5, 4, true, true},
        {"setoption name Threads value 0", 5, 1, true, true},
        {"setoption name Threads value 65", 5, 64, true, true},
        {"setoption name Threads value 18446744073709551616", 5, 3, true, true},
        {"setoption name Threads value x", 5, 3, true, true},
        {"setoption name Threads value +", 5, 3, true, true},
        {"setoption name Threads", 5, 3, true, true},
        {"setoption name UCI_AnalyseMode value True", 5, 3, false, true},
        {"setoption name UCI_AnalyseMode value true", 5, 3, true, true},
        {"setoption name UCI_AnalyseMode", 5, 3, false, true},
        {"setoption name OwnPolicy value false", 5, 3, true, false},
        {"setoption name OwnPolicy value TRUE", 5, 3, true, false},
        {"setoption name OwnPolicy", 5, 3, true, false},
        {"setoption name OwnPolicy value true", 5, 3, true, true},
        {"setoption name multipv value 9", 5, 3, true, true},
        {"setoption name Unknown value 9", 5, 3, true, true},
        {"setoption x MultiPV value 9", 9, 3, true, true},  // the second token is not looked at
    };
    for (const Case& c : cases) {
        SessionFixture f;
        // These starting values differ from the defaults, which separates "reset to default" from
        // "left alone". A bad MultiPV such as "abc" falls back to 1, while a bad Threads such as
        // "x" keeps the 3. Numbers that parse but lie out of range are clamped for both: 500
        // becomes 128 and 65 becomes 64.
        f.run("setoption name MultiPV value 5");
        f.run("setoption name Threads value 3");
        f.run("setoption name UCI_AnalyseMode value true");
        EXPECT_TRUE(f.run(c.line).empty()) << c.line;
        EXPECT_EQ(f.session->multipv, c.multipv) << c.line;
        EXPECT_EQ(f.main().threads, c.threads) << c.line;
        EXPECT_EQ(f.session->analyse_mode, c.analyse) << c.line;
        EXPECT_EQ(f.main().own_policy, c.policy) << c.line;
        // The policy switch is held twice, in the searcher and in the session, and the two must
        // agree after every setoption.
        EXPECT_EQ(f.session->own_policy, c.policy) << c.line;
    }
}

TEST(Uci, HashBuildsANewSearcherKeepingThreadsAndPolicy) {
    struct Case {
        const char* value;
        uint64_t buckets;  // 0: the old table stays
    };
    // A bucket takes 32 bytes and the count is a power of two, rounded down: 3 MB would hold
    // 98,304 buckets and gets 65,536. Zero is a valid number and is clamped to 1 MB, whereas text
    // that does not parse leaves the table alone.
    const Case cases[] = {{"0", 32768}, {"1", 32768}, {"2", 65536}, {"+3", 65536}, {"x", 0}, {"", 0}, {"-1", 0}};
    for (const Case& c : cases) {
        SessionFixture f;
        // Both values are non-default, so a new searcher that started from defaults instead of
        // taking them over would be caught below.
        f.run("setoption name Threads value 3");
        f.run("setoption name OwnPolicy value false");
        f.run("position startpos");
        f.run("go depth 2");  // leaves the table used
        const auto old_table = f.main().table;
        // The empty value drops the "value" keyword too, which tests the bare "setoption name
        // Hash".
        const std::string line = std::string("setoption name Hash") + (*c.value ? " value " : "") + c.value;
        EXPECT_TRUE(f.run(line).empty()) << line;
        if (c.buckets == 0) {
            EXPECT_EQ(f.main().table, old_table) << line;
        } else {
            EXPECT_NE(f.main().table, old_table) << line;
            EXPECT_EQ(f.main().table->bucket_count(), c.buckets) << line;
            // Helpers search on the main searcher's table, so those of the old searcher cannot be
            // carried over; the next parallel search makes new ones.
            EXPECT_TRUE(f.main().helpers.empty()) << line;
        }
        EXPECT_EQ(f.main().threads, 3u) << line;
        EXPECT_FALSE(f.main().own_policy) << line;
    }
    // Values beyond the range are clamped before the table is built.
    EXPECT_EQ(clamp_hash_mb(0), 1u);
    EXPECT_EQ(clamp_hash_mb(4096), 1024u);
    EXPECT_EQ(clamp_hash_mb(1024), 1024u);
}

// Reads /proc/self/status word by word up to the VmSize label, whose number is in units of 1024
// bytes: 2048 gives 2,097,152. Returns 0 if the file, the label or the number cannot be read, and
// the caller treats that as a failed setup.
std::uint64_t address_space_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t kib = 0;
    while (status >> key)
        if (key == "VmSize:") return (status >> kib) ? kib << 10 : 0;
    return 0;
}

// 256 MB, then 512 MB under an address-space limit with room for the new table but not for
// both; exits 0 when the 512 MB table was made.
[[noreturn]] void resize_hash_under_a_limit() {
    SessionFixture f;
    f.run("setoption name Hash value 256");
    const std::uint64_t used = address_space_bytes();
    // The 256 MB table is already part of the used space. If it is released first, 256 + 384 = 640
    // MB are free and 512 MB fit; if it were still held, only 384 MB would be free and the
    // allocation would fail.
    const std::uint64_t limit = used + (384ull << 20);
    const rlimit lim{limit, limit};
    // Code 2 means the limit could not be measured or set, which keeps a broken setup apart from
    // code 1, a table that was not resized.
    if (used == 0 || setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(2);
    f.run("setoption name Hash value 512");
    // _Exit ends the process on the spot, without running destructors or exit handlers under the
    // tight limit.
    std::_Exit(f.main().table->bucket_count() == (512ull << 20) / 32 ? 0 : 1);
}

// A new hash size never holds the old table beside the new one.
TEST(Uci, HashResizeNeedsRoomForTheNewTableOnly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve the address space";
#endif
    // EXPECT_EXIT runs the function in a child process, so the lowered limit, which also lowers
    // the hard limit, does not reach the other tests.
    EXPECT_EXIT(resize_hash_under_a_limit(), ::testing::ExitedWithCode(0), "");
}

TEST(Uci, NumbersAreUnsignedDecimalWithOptionalPlus) {
    struct Case {
        const char* text;
        std::optional<uint64_t> value;
    };
    // The largest 64-bit value parses and the next one gives no value: overflow neither wraps nor
    // saturates. White space is not skipped either, since the tokens have been split before this
    // parser sees them.
    const Case cases[] = {{"0", 0},
                          {"+12", 12},
                          {"007", 7},
                          {"18446744073709551615", UINT64_MAX},
                          {"18446744073709551616", std::nullopt},
                          {"", std::nullopt},
                          {"+", std::nullopt},
                          {"-", std::nullopt},
                          {"-3", std::nullopt},
                          {"1e3", std::nullopt},
                          {"++1", std::nullopt},
                          {" 1", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(parse_uci_number(c.text), c.value) << c.text;
}

TEST(Uci, GoLimitsFromTokens) {
    struct Case {
        const char* line;
        uint8_t side;
        std::optional<int32_t> depth;
        std::optional<uint64_t> movetime, soft, nodes;
        std::vector<Move> searchmoves;
        bool infinite;
    };
    // Red reads wtime and Black btime; without its own clock a side gets no time limit. The clock
    // rows without increment fit (clock - 20) / 5 for movetime and (clock - 20) / 20 for soft
    // time: 59,980 gives 11,996 and 2,999, and 980 gives 196 and 49. An explicit depth or movetime
    // takes the place of both clock values. A depth above 127 is cut to 127.
    const Case cases[] = {
        {"go depth 300", RED, 127, {}, {}, {}, {}, false},
        {"go movetime abc", RED, {}, {}, {}, {}, {}, false},
        {"go movetime 250 nodes 9", RED, {}, 250, {}, 9, {}, false},
        {"go searchmoves h2e2 b0c2 depth 5", RED, 5, {}, {}, {}, {mv("h2e2"), mv("b0c2")}, false},
        // A token of another form ends the list and is read as a keyword, which here swallows "depth".
        {"go searchmoves h2e2 j0c2 depth 5", RED, {}, {}, {}, {}, {mv("h2e2")}, false},
        {"go foo 10 depth 3", RED, 3, {}, {}, {}, {}, false},
        {"go infinite depth 4", RED, 4, {}, {}, {}, {}, true},
        {"go depth", RED, {}, {}, {}, {}, {}, false},
        {"go wtime 60000 btime 60000", RED, {}, 11996, 2999, {}, {}, false},
        {"go wtime 60000 btime 1000", BLACK, {}, 196, 49, {}, {}, false},
        {"go wtime 60000 winc abc btime 60000", RED, {}, 11996, 2999, {}, {}, false},
        {"go btime 60000", RED, {}, {}, {}, {}, {}, false},
        {"go wtime 60000 depth 6", RED, 6, {}, {}, {}, {}, false},
        {"go wtime 60000 movetime 100", RED, {}, 100, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        // The side is passed in, so Black's clock can be tested without setting up a board.
        const GoLimits g = parse_go_limits(split_uci_tokens(c.line), c.side);
        EXPECT_EQ(g.depth, c.depth) << c.line;
        EXPECT_EQ(g.movetime, c.movetime) << c.line;
        EXPECT_EQ(g.soft_time, c.soft) << c.line;
        EXPECT_EQ(g.nodes, c.nodes) << c.line;
        EXPECT_EQ(g.searchmoves, c.searchmoves) << c.line;
        EXPECT_EQ(g.infinite, c.infinite) << c.line;
    }
}

TEST(Uci, ClockBaseIsTheLargestClockOfTheGame) {
    const auto tokens = split_uci_tokens("go wtime 450 btime 450 winc 12 binc 12");
    // With the 750 ms base the rule keeps 93 ms in hand, with none seen before the 450 ms itself counts as the base.
    EXPECT_EQ(parse_go_limits(tokens, RED, 0, 750).soft_time, 37u);
    EXPECT_EQ(parse_go_limits(tokens, RED, 0, 0).soft_time, 45u);
    EXPECT_EQ(parse_go_limits(tokens, RED, 0, 0).clock_ms, 450u);

    SessionFixture f;
    f.run("go wtime 60 btime 750 winc 12 binc 12");  // Red's clock
    f.run("go wtime 750 btime 60 winc 12 binc 12");
    f.run("go wtime 300 btime 300 winc 12 binc 12");
    // Red is to move in the start position, so the clocks seen are 60, 750 and 300. The base is
    // their maximum: it rises with the second go and does not fall with the third.
    EXPECT_EQ(f.session->clock_base_ms, 750u);
    f.run("ucinewgame");
    // The base belongs to one game, so ucinewgame has to drop it; otherwise a fast game after a
    // slow one would be timed against the wrong clock.
    EXPECT_EQ(f.session->clock_base_ms, 0u);
    f.run("go depth 1");  // no clock
    EXPECT_EQ(f.session->clock_base_ms, 0u);
}

// Red's general in check from the rook with d0e0 its one way out.
constexpr std::string_view ONLY_MOVE_FEN = "5k3/9/9/9/3r5/9/9/9/9/3K5 w - - 0 1";

TEST(Uci, OnlyMoveOnAClockIsPlayedAtOnce) {
    const std::pair<const char*, int> cases[] = {
        {"go wtime 60000 btime 60000 winc 1000 binc 1000", 1},
        {"go depth 4", 4},  // a fixed depth is searched to the end
    };
    for (const auto& [go, depth] : cases) {
        SessionFixture f;
        f.run(std::string("position fen ") + std::string(ONLY_MOVE_FEN));
        const Strings lines = f.run(go);
        // Guards the index of the line before bestmove, used below.
        ASSERT_GE(lines.size(), 2u) << go;
        EXPECT_EQ(lines.back(), "bestmove d0e0") << go;
        // The last info line tells how deep the search went: depth 1 on a clock, because a single
        // legal move leaves nothing to decide.
        EXPECT_TRUE(lines[lines.size() - 2].starts_with(fmt::format("info depth {} ", depth)))
            << go << ": " << lines[lines.size() - 2];
    }
}

TEST(Uci, FirstSearchOnAClockIsNoOverheadSample) {
    SessionFixture f;
    f.run("position startpos");
    // The first search touches the tables and the network for the first time: a cost paid once.
    f.run("go wtime 3000 btime 3000 winc 50 binc 50");
    EXPECT_EQ(f.session->shared_searcher->overhead_us.load(), 0u);
    // Shows that a search really ran, so the zero above is a skipped sample and not a go that
    // never started.
    EXPECT_TRUE(f.session->shared_searcher->searched);
}

// A session built with a slot may search only with a ticket found there, and each ticket serves
// one search. The ticket is the stop flag itself, so whoever holds it can end that search and no
// other.
TEST(Uci, TicketSlotGivesEachSearchItsStopFlag) {
    auto slot = std::make_shared<SearchTicketSlot>();
    SessionFixture f(slot);
    // Twice, since a refused go must leave the session able to refuse the next one in the same
    // way.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(f.run("go depth 1"), (Strings{"info string error missing scoped search ticket", "bestmove 0000"}));

    auto ticket = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(slot->mutex);
        slot->ticket = ticket;
    }
    f.send("go infinite");
    // The go takes the ticket before send returns, so no wait is needed before looking.
    EXPECT_FALSE(slot->ticket);  // taken out
    EXPECT_EQ(f.session->stop_flag, ticket);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ticket->store(true);  // stops the search without a stop command
    // Only joins and sends no stop. An infinite search has no limit of its own, so this would hang
    // if the search did not watch the ticket.
    f.finish();
    const Strings lines = f.out.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(is_move_line(lines.back())) << lines.back();
    // The spent ticket is not used again: the slot is empty and the next go is refused.
    EXPECT_EQ(f.run("go depth 1"), (Strings{"info string error missing scoped search ticket", "bestmove 0000"}));
}

TEST(Uci, StopAndSecondGoEachEndWithOneBestmove) {
    SessionFixture f;
    f.send("go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Drops what the search has printed so far; the search may go on adding info lines, which is
    // why the next check counts a prefix instead of comparing the whole output.
    f.out.take();
    f.send("isready");  // answered at once while the search runs
    EXPECT_EQ(f.out.count_prefix("readyok"), 1u);
    f.send("go depth 2");  // stops and joins the first search
    f.finish();
    Strings lines = f.out.take();
    std::vector<size_t> bestmoves;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with("bestmove")) bestmoves.push_back(i);
    ASSERT_EQ(bestmoves.size(), 2u);
    EXPECT_EQ(bestmoves[1], lines.size() - 1);
    // The first line after the first bestmove already belongs to the second search, so the first
    // one had finished printing before the second began.
    EXPECT_TRUE(lines[bestmoves[0] + 1].starts_with("info depth 1 ")) << lines[bestmoves[0] + 1];

    f.send("go infinite");
    f.send("stop");
    // The stop command joins the thread before it returns, so the output is complete here without
    // a call to finish.
    EXPECT_FALSE(f.session->search_thread.joinable());
    lines = f.out.take();
    ASSERT_FALSE(lines.empty());
    // The list was emptied just above, so a second bestmove arriving late would show up here.
    EXPECT_EQ(f.out.count_prefix("bestmove"), 0u);
    EXPECT_TRUE(is_move_line(lines.back())) << lines.back();
    EXPECT_TRUE(f.run("stop").empty());  // nothing to stop, nothing said
    EXPECT_TRUE(f.run("quit").empty());
}

TEST(Uci, OwnModelInfoAnswersWhileASearchHoldsTheSearcher) {
    SessionFixture f;
    f.send("go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    f.send("ownmodelinfo");  // would wait for the search's lock forever if it took it
    EXPECT_EQ(f.out.count_prefix("info string own models false policy true"), 1u);
    f.send("setoption name OwnPolicy value false");
    f.out.take();
    f.send("ownmodelinfo");
    // An exact comparison, unlike the prefix count above: it holds only if no line of the infinite
    // search arrives after the take.
    EXPECT_EQ(f.out.take(), Strings{"info string own models false policy false"});
}

TEST(Uci, AShortSearchHoldsOnlyThePagesItTouched) {
    // A play level's short search in a large table keeps the table's small pages, so what is
    // resident is what it touched (2 MB pages, which long searches ask for, would hold it all).
    for (const char* go : {"go movetime 200 depth 3", "go nodes 1000"}) {
        SessionFixture f;
        f.run("setoption name Hash value 64");
        f.run(go);
        const TranspositionTable& t = *f.main().table;
        // The table has 2,097,152 buckets of 32 bytes, 64 MB in all, and the bound allows an
        // eighth of that to be resident.
        EXPECT_LT(velqa::base::resident_bytes(t.buckets.data(), t.bucket_count() * sizeof(TtBucket)),
                  std::size_t{8} << 20)
            << go;
    }
}

TEST(Uci, UcinewgameClearsTablesButKeepsTheBoard) {
    SessionFixture f;
    f.run("position startpos moves h2e2");
    f.run("go depth 4");
    const auto& cont = f.main().continuation_history;
    // Makes sure the search wrote something into the history, for otherwise the zero check after
    // ucinewgame would pass without proving anything.
    ASSERT_NE(std::count(cont.data(), cont.data() + cont.size(), 0), std::ptrdiff_t(cont.size()));
    f.run("ucinewgame");
    // The move h2e2 is still on the stack: ucinewgame resets what was learned, and the board
    // changes only with a position command.
    EXPECT_EQ(f.session->board.undo_stack.size(), 1u);
    const TranspositionTable& t = *f.main().table;
    for (uint64_t i = 0; i < t.bucket_count(); ++i) ASSERT_EQ(t.buckets[i].entries[0].load(), 0u) << i;
    EXPECT_EQ(f.main().main_history, std::vector<int32_t>(f.main().main_history.size(), 0));
    // The two large histories are cleared by giving their pages back: they read zero all through.
    for (const auto* h : {&f.main().continuation_history, &f.main().correction_history})
        EXPECT_EQ(std::count(h->data(), h->data() + h->size(), 0), std::ptrdiff_t(h->size()));
}

// A write may end anywhere in a line. Complete lines are handled inside the call, so their replies
// can be taken at once, and the rest waits in the buffer for the next write.
TEST(UciInput, LinesGatherAcrossWritesAndAreTrimmed) {
    Lines out;
    auto engine = start_builtin_engine(small_config(), out.sink());
    ASSERT_TRUE(engine) << engine.error();
    EngineInput in{{}, *engine};
    EXPECT_EQ(engine_input_write(in, "is"), 2u);
    EXPECT_TRUE(out.take().empty());
    // The result counts every byte taken in, the buffered tail included: 7 for "ready\r\n", 12 for
    // the padded second line and 3 for "isr". The first line completes the "is" of the write
    // before.
    EXPECT_EQ(engine_input_write(in, "ready\r\n  isready \t\nisr"), 22u);
    EXPECT_EQ(out.take(), (Strings{"readyok", "readyok"}));
    EXPECT_EQ(in.buffer, "isr");
    EXPECT_EQ(engine_input_write(in, "eady\n"), 5u);
    EXPECT_EQ(out.take(), Strings{"readyok"});
    // Invalid UTF-8 is replaced, so the token is not "isready".
    EXPECT_EQ(engine_input_write(in, "isready\xFF\n"), 9u);
    EXPECT_TRUE(out.take().empty());
}

TEST(UciInput, LineLimit) {
    Lines out;
    auto engine = start_builtin_engine(small_config(), out.sink());
    ASSERT_TRUE(engine);
    EngineInput in{{}, *engine};
    // 20,864 bytes fit: a padded isready is still answered.
    std::string full = "isready" + std::string(ENGINE_LINE_LIMIT - 7, ' ');
    EXPECT_EQ(engine_input_write(in, full), full.size());
    // The newline does not count towards the limit, so a buffer that is exactly full can still be
    // ended.
    EXPECT_EQ(engine_input_write(in, "\n"), 1u);
    EXPECT_EQ(out.take(), Strings{"readyok"});
    // One byte more fails, empties the buffer, and the next line works again.
    auto r = engine_input_write(in, full + "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "UCI line too long");
    EXPECT_TRUE(in.buffer.empty());
    // The buffer has to be empty after the failure, or this command would be glued to the end of
    // the rejected line.
    EXPECT_EQ(engine_input_write(in, "isready\n"), 8u);
    EXPECT_EQ(out.take(), Strings{"readyok"});
}

TEST(UciInput, LossyDecoding) {
    struct Case {
        std::string_view in, out;
    };
    // The literals around \xFF are split because a hex escape takes in every hex digit that
    // follows, and "b" is one. A sequence that is merely cut short becomes one replacement
    // character, while in the surrogate the second byte is already invalid after \xED, so each of
    // the three bytes is replaced by itself.
    const Case cases[] = {{"abc", "abc"},
                          {"\xC3\xA1", "\xC3\xA1"},
                          {"a\xFF"
                           "b",
                           "a\xEF\xBF\xBD"
                           "b"},
                          {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut off: one replacement
                          {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
                          {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}};
    for (const Case& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
}

}  // namespace
}  // namespace absearch::test
