// The generated games: the same for the same seed and index, legal, of the promised lengths,
// with side lines, and the openings skewed towards the first lines.
#include "library_gen.hpp"

#include "velqa-tsb/record_identity.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velqa::librarygen {
namespace {

// Follows the first child of each node down from the root and counts the steps, so a lone root
// gives 0 and side lines are ignored.
std::size_t main_line(const record::RecordNode& root) {
    std::size_t n = 0;
    for (const record::RecordNode* at = &root; !at->children.empty(); at = &at->children.front()) ++n;
    return n;
}

TEST(LibraryGen, GamesAreDeterministicLegalAndOfTheirLengths) {
    const LibraryGenerator a(7), b(7);
    EXPECT_EQ(a.players().size(), kPlayers);
    EXPECT_EQ(std::set<std::string>(a.players().begin(), a.players().end()).size(), kPlayers);
    EXPECT_EQ(a.folder_names().size(), kFolders);
    std::size_t with_side_lines = 0;
    for (std::uint64_t i = 0; i < 40; ++i) {
        const record::CanonicalRecord g = a.game(i);
        EXPECT_EQ(g, b.game(i)) << i;
        EXPECT_NE(g.meta.red, g.meta.black);
        const std::size_t plies = main_line(g.root);
        EXPECT_LE(plies, 160u) << i;
        EXPECT_GE(plies, a.opening_line(a.game_opening(i)).size()) << i;
        std::size_t nodes = record::count_subtree_nodes(g.root);
        // A game without side lines has plies + 1 nodes, the root included: 60 plies give 61
        // nodes, and a 62nd must belong to a side line.
        if (nodes > plies + 1) ++with_side_lines;
        EXPECT_TRUE(tsb::record_identity_hashes(g)) << i;
        auto id = tsb::uuid_from_text(*g.game_id);
        ASSERT_TRUE(id);
        // The high four bits of byte 6 hold a UUID's version, so this expects version 7.
        EXPECT_EQ((*id)[6] >> 4, 7);
    }
    EXPECT_GT(with_side_lines, 20u);
    EXPECT_NE(a.game(0), LibraryGenerator(8).game(0));
}

TEST(LibraryGen, OpeningsAreSkewed) {
    const LibraryGenerator g(1);
    std::vector<std::size_t> uses(kOpeningLines);
    for (std::uint64_t i = 0; i < 20'000; ++i) ++uses[g.game_opening(i)];
    EXPECT_GT(uses[0], 2'500u);
    EXPECT_GT(uses[15], 120u);
    EXPECT_LT(uses[15], 300u);
    EXPECT_GT(uses[299], 0u);
}

}  // namespace
}  // namespace velqa::librarygen
