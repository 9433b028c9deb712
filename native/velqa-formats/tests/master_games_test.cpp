// A real master-game collection through the import entry: every game reads, and every
// main line is legal under the game model's rules.
#include "velqa-core/move_text.hpp"
#include "velqa-formats/artifact.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

using namespace velqa;

// An open failure gives an empty string. A read error ends the loop like the end of the file and
// leaves the text short, so the caller must check the size.
std::string gunzip_file(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return {};
    std::string out;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    gzclose(f);
    return out;
}

TEST(MasterGamesSlow, EveryGameReadsAndEveryMainLineIsLegal) {
    const std::string pgn = gunzip_file(std::string(VELQA_TEST_DATA) + "/liu_dahua_1125_games.pgn.gz");
    ASSERT_GT(pgn.size(), 700'000u);
    const auto a = formats::import_artifact("Liu_Dahua_1125_UCI_games.pgn", pgn, {});
    ASSERT_EQ(a.records.size(), 1125u);
    EXPECT_TRUE(a.diagnostics.empty());
    // Counted over the whole collection and not per game; the check at the end needs the total.
    std::size_t plies = 0;
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        ASSERT_TRUE(a.records[i].has_value()) << i << ": " << a.records[i].error();
        const auto& r = *a.records[i];
        std::string fen = r.start_fen;
        // Follows first children from the root, so variations are left out.
        for (auto at = r.nodes.at(0).first_child; at; at = r.nodes.at(*at).first_child) {
            const auto& move = r.nodes.at(*at).value.move_uci;
            auto step = core::resolve_move_text(fen, move);
            ASSERT_TRUE(step.has_value()) << "game " << i << " ply " << plies << " " << move << ": " << step.error();
            EXPECT_EQ(step->uci, move);
            // The next move is judged in the position this one leaves, so a wrong position would
            // spoil the rest of the game.
            fen = step->fen_after;
            ++plies;
        }
    }
    EXPECT_GT(plies, 50'000u);
}

}  // namespace
