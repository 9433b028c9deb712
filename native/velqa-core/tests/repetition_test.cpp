#include "velqa-core/repetition.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqa::core {
namespace {

// Entry i is the position after move i; even entries follow Red's moves.
// Keys repeat with period 4, so entry i repeats entries i - 4, i - 8, ...
// `red` and `black` give each side's per-move flags: "c" check, "x" chase, "-" neither,
// cycled over that side's moves.
std::vector<RepetitionEntry> cycle(std::size_t count, const std::string& red, const std::string& black,
                                   std::size_t offset = 0) {
    std::vector<RepetitionEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& flags = i % 2 == 0 ? red : black;
        char f = flags[(i / 2) % flags.size()];
        out.push_back({"P" + std::to_string((i + offset) % 4), f == 'c', f == 'x'});
    }
    return out;
}

constexpr RepetitionVerdict kLastMoverLoses{true, false};
constexpr RepetitionVerdict kOpponentLoses{false, true};
constexpr RepetitionVerdict kDraw{false, false};

TEST(Repetition, Verdicts) {
    struct Case {
        const char* name;
        std::size_t count;  // the last entry is judged
        std::string red, black;
        std::optional<RepetitionVerdict> verdict;
    } cases[] = {
        {"red checks throughout, red moved last", 9, "c", "-", kLastMoverLoses},
        {"red checks throughout, black moved last", 10, "c", "-", kOpponentLoses},
        {"black checks throughout, black moved last", 10, "-", "c", kLastMoverLoses},
        {"both check throughout", 9, "c", "c", kDraw},
        {"black chases, black moved last", 10, "-", "x", kLastMoverLoses},
        {"black chases, red moved last", 9, "-", "x", kOpponentLoses},
        {"nobody presses", 9, "-", "-", kDraw},
        {"both chase", 9, "x", "x", kDraw},
        // Check outranks chase: the checker loses even against a chaser.
        {"red checks, black chases", 9, "c", "x", kLastMoverLoses},
        // Checks on all moves but one, a chase on that one: the pressure rule decides.
        {"red checks but once and chases then", 9, "ccxc", "-", kLastMoverLoses},
        {"mixed pressure against a chaser", 9, "ccxc", "x", kDraw},
        {"a quiet move breaks the pressure", 9, "cc-c", "x", kOpponentLoses},
        {"third occurrence not reached", 8, "c", "-", std::nullopt},
        {"only twice", 5, "c", "-", std::nullopt},
    };
    for (const auto& c : cases) {
        auto h = cycle(c.count, c.red, c.black);
        EXPECT_EQ(adjudicate_repetition(h, h.size() - 1), c.verdict) << c.name;
    }
}

TEST(Repetition, OnlySameSideToMoveCounts) {
    // Entries 0 and 1 hold the current key too, but only entry 1 has the same side to move.
    std::vector<RepetitionEntry> h = {{"A", true}, {"A", true}, {"X", true}, {"A", true}};
    EXPECT_EQ(adjudicate_repetition(h, 3), std::nullopt);
}

TEST(Repetition, WindowStartsAtTheThirdOccurrenceBack) {
    // Five occurrences; only the moves since the nearest two earlier ones are judged.
    auto h = cycle(17, "-", "-");
    for (std::size_t i = 9; i < h.size(); i += 2) h[i].gave_check = true;  // Black checks from move 9 on
    EXPECT_EQ(adjudicate_repetition(h, 16), kOpponentLoses);
    // Red checks from move 10 on; entry 8, the first occurrence, is not looked at.
    for (std::size_t i = 10; i < h.size(); i += 2) h[i].gave_check = true;
    EXPECT_EQ(adjudicate_repetition(h, 16), kDraw);
}

TEST(Repetition, CurrentNeedNotBeLast) {
    auto h = cycle(12, "c", "-");
    EXPECT_EQ(adjudicate_repetition(h, 8), kLastMoverLoses);
    EXPECT_EQ(adjudicate_repetition(h, 9), kOpponentLoses);
    EXPECT_EQ(adjudicate_repetition(h, 12), std::nullopt);
    EXPECT_EQ(adjudicate_repetition({}, 0), std::nullopt);
}

}  // namespace
}  // namespace velqa::core
