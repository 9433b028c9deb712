// The engine with networks: the built-in pair of the start, and user network files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ab-search/movegen.hpp"
#include "model-runtime/model_bundle.hpp"
#include "model-runtime/nnue_writer.hpp"
#include "uci_util.hpp"

namespace absearch::test {
namespace {

using Strings = std::vector<std::string>;

// Writing the network is done once and the bytes are kept; each engine configuration below takes
// its own copy.
const std::vector<uint8_t>& nnue_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        modelrt::NnueWriterOptions o;
        o.seed = 11;
        return modelrt::write_random_nnue(o);
    }();
    return bytes;
}

std::vector<uint8_t> policy_bytes() { return modelrt::encode_policy(modelrt::random_policy_params(3, 0.1f)); }

// Members are destroyed in reverse order, so the session is released before the lines that its
// output goes to.
struct Engine {
    Lines out;
    std::shared_ptr<LockedSession> locked;
    EngineSession& s() { return locked->session; }
    Strings run(std::string_view line) {
        uci_handle_line(s(), line);
        // A "go" leaves a search thread running, and joining it makes the output complete before
        // it is taken. Other commands may start no thread, and joining a thread that is not
        // joinable would throw.
        if (s().search_thread.joinable()) s().search_thread.join();
        return out.take();
    }
};

class UciNetworkSlow : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before each test of the fixture, so every test gets its own engine with both
        // networks and a small hash table.
        BuiltinEngineConfig c;
        c.hash_mb = 1;
        c.nnue_bytes = nnue_bytes();
        c.policy_bytes = policy_bytes();
        auto started = start_builtin_engine(std::move(c), e.out.sink());
        // A fatal failure in SetUp keeps the test body from running on an engine that was not
        // started.
        ASSERT_TRUE(started) << started.error();
        e.locked = *started;
    }
    Engine e;
};

TEST(UciNetwork, WithoutNetworksTheMaterialEvaluationAnswers) {
    Engine e;
    BuiltinEngineConfig c;
    c.hash_mb = 1;
    e.locked = *start_builtin_engine(std::move(c), e.out.sink());
    // The first flag follows the missing network. The policy flag reads true here as well as in
    // the test with both networks.
    EXPECT_EQ(e.run("ownmodelinfo"), Strings{"info string own models false policy true"});
    const Strings lines = e.run("go depth 3");
    EXPECT_TRUE(is_move_line(lines.back())) << lines.back();
}

TEST(UciNetwork, BadNetworkBytesFailTheStart) {
    Lines out;
    BuiltinEngineConfig c;
    c.nnue_bytes = {1, 2, 3};
    c.policy_bytes = {4, 5, 6};
    // Start-up has to hand back an error for unreadable bytes, not an engine that falls back to
    // the material evaluation.
    EXPECT_FALSE(start_builtin_engine(std::move(c), out.sink()));
}

// The nodes of the last line that reports them.
uint64_t last_nodes(const Strings& lines) {
    // Scans from the end and reads the number after the key, which is 7 characters long with its
    // blanks: " nodes 812 " gives 812, as stoull stops at the first non-digit. When no line
    // matches, the result is 0, which is why the caller also checks for more than 0.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (const size_t at = it->find(" nodes "); at != std::string::npos) return std::stoull(it->substr(at + 7));
    return 0;
}

TEST_F(UciNetworkSlow, IsReadyPreparesTheFirstSearchAndChangesNoResult) {
    // No evaluation state exists after the start; "isready" below is what builds it.
    EXPECT_FALSE(e.s().shared_searcher->main.evaluation);
    // Analysis mode: a fixed depth is a playing level, which varies its move.
    e.run("setoption name UCI_AnalyseMode value true");
    e.run("position startpos moves h2e2 h9g7");
    EXPECT_EQ(e.run("isready"), Strings{"readyok"});
    EXPECT_TRUE(e.s().shared_searcher->main.evaluation);  // before any clock runs
    const Strings prepared = e.run("go depth 3");

    // A second engine with the same settings and position but without "isready". The same last
    // line and node count show that preparing early moves work forward and has no influence on the
    // result.
    Engine cold;
    BuiltinEngineConfig c;
    c.hash_mb = 1;
    c.nnue_bytes = nnue_bytes();
    c.policy_bytes = policy_bytes();
    cold.locked = *start_builtin_engine(std::move(c), cold.out.sink());
    cold.run("setoption name UCI_AnalyseMode value true");
    cold.run("position startpos moves h2e2 h9g7");
    const Strings unprepared = cold.run("go depth 3");
    ASSERT_FALSE(prepared.empty());
    EXPECT_EQ(prepared.back(), unprepared.back());
    EXPECT_EQ(last_nodes(prepared), last_nodes(unprepared));
    EXPECT_GT(last_nodes(prepared), 0u);
}

TEST_F(UciNetworkSlow, BuiltinModelsAreReportedAndSearchWithPolicyOrdering) {
    const Strings info = e.run("ownmodelinfo");
    // Fatal on purpose, because both entries are indexed below.
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], "info string own models true policy true");
    EXPECT_TRUE(info[1].starts_with("info string own nnue cp ")) << info[1];
    e.run("position startpos moves h2e2");
    const Strings lines = e.run("go depth 4");
    ASSERT_TRUE(is_move_line(lines.back())) << lines.back();
    MoveList legal;
    // The session's board still holds the position that was searched, so the legal moves can be
    // generated from it.
    generate_legal_moves(e.s().board, false, legal);
    // Nine characters is the length of "bestmove " with its blank; what follows is the move text.
    EXPECT_TRUE(legal.contains(*parse_move_text(std::string_view(lines.back()).substr(9))));
    // The policy pass ranked the root: n, n - 1, ... down to 1.
    const auto& scores = e.s().shared_searcher->main.root_policy_scores;
    // With n legal moves the best-ranked one gets n, so the highest score has to equal the size of
    // the list.
    EXPECT_EQ(*std::max_element(scores.begin(), scores.end()), static_cast<int32_t>(legal.size));
}

// On a nearly spent clock the policy pass would cost more than the search may take.
TEST_F(UciNetworkSlow, ShortClockSkipsThePolicyPass) {
    // A reference into the searcher, so the loop reads the scores left by the search that has just
    // ended.
    const auto& scores = e.s().shared_searcher->main.root_policy_scores;
    // The flag says whether the policy pass is expected. 60 ms on the clock is too little, 3000 ms
    // is enough, and a fixed 10 ms per move is still ranked although it is the shortest time of
    // the three.
    const std::pair<const char*, bool> cases[] = {
        {"go wtime 60 btime 60 winc 20 binc 20", false},
        {"go wtime 3000 btime 3000 winc 50 binc 50", true},
        {"go movetime 10", true},  // a playing level, not a clock
    };
    for (const auto& [go, ranked] : cases) {
        const Strings lines = e.run(go);
        ASSERT_TRUE(is_move_line(lines.back())) << go << ": " << lines.back();
        // A score above 0 can only be expected if the pass has ranked the root, so the maximum
        // tells the two cases apart.
        EXPECT_EQ(*std::max_element(scores.begin(), scores.end()) > 0, ranked) << go;
    }
}

TEST_F(UciNetworkSlow, UserEvalFileTakesTheRawPath) {
    // The process id in the name keeps test processes running side by side out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("velqa-uci-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Two blanks in a row and a tab: a path put together again from split words would lose them,
    // so the option value has to be taken from the raw line.
    const std::string path = (dir / "my  net\tfile.nnue").string();
    {
        // The enclosing block closes the stream, so all bytes are on file before the engine opens
        // it.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(nnue_bytes().data()), static_cast<std::streamsize>(nnue_bytes().size()));
    }
    EXPECT_EQ(e.run("setoption name UserEvalFile value " + path), Strings{"info string user network active"});
    EXPECT_TRUE(e.s().shared_searcher->main.user_network);
    const Strings lines = e.run("go depth 3");
    EXPECT_TRUE(is_move_line(lines.back()));

    // The value "<empty>" and, further down, an option with no value both remove the network, and
    // neither prints a line.
    EXPECT_TRUE(e.run("setoption name UserEvalFile value <empty>").empty());
    EXPECT_FALSE(e.s().shared_searcher->main.user_network);

    // Loaded again so that the next command has a network to remove.
    e.run("setoption name UserEvalFile value " + path);
    EXPECT_TRUE(e.run("setoption name UserEvalFile").empty());
    EXPECT_FALSE(e.s().shared_searcher->main.user_network);

    // A failed load removes an earlier user network.
    e.run("setoption name UserEvalFile value " + path);
    const Strings failed = e.run("setoption name UserEvalFile value " + (dir / "missing.nnue").string());
    ASSERT_EQ(failed.size(), 1u);
    // Only the beginning is compared, since the rest of the message depends on the path or the
    // system.
    EXPECT_TRUE(failed[0].starts_with("info string error user network: không mở được tệp mạng: ")) << failed[0];
    EXPECT_FALSE(e.s().shared_searcher->main.user_network);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace absearch::test
