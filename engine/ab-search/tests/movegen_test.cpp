#include <gtest/gtest.h>

#include "ab-search/fen.hpp"
#include "ab-search/movegen.hpp"

using namespace absearch;

namespace {

EngineBoard board_of(std::string_view fen) {
    auto b = parse_engine_fen(fen);
    EXPECT_TRUE(b.has_value()) << fen << ": " << (b ? "" : b.error());
    return b ? std::move(*b) : start_board();
}

} // namespace

TEST(EnginePerft, StartPositionPublishedCounts) {
    EngineBoard b = start_board();
    const uint64_t expected[] = {1, 44, 1920, 79666, 3290240};
    for (unsigned d = 0; d < 5; ++d) EXPECT_EQ(perft(b, d), expected[d]) << "depth " << d;
}
