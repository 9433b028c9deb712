// Seeded mutations of the study and book files' readers: the registered book entry, the
// review cache, the drill deck and the profile. No input may crash a reader, and whatever
// one accepts writes back to text it reads again as the same value.
#include <gtest/gtest.h>

#include <random>

#include "velqa-app/books/book_sources.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/game_review.hpp"

namespace velqa::app {
namespace {

// Takes one valid text, damages copies of it, and feeds each copy to the reader. A copy that is
// refused is skipped; one that is accepted must survive write and read unchanged. The generator
// starts from a fixed seed, so a failing round comes back on the next run.
template <class Read, class Write>
void mutate(const std::string& seed, Read read, Write write, std::uint64_t rng_seed) {
    std::mt19937_64 rng(rng_seed);
    const char alphabet[] = "{}[]\",:0123456789-+.eEtrufalsn \\u00";
    std::size_t accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // An erase can empty the text, and the modulo by its size below would then divide by zero,
        // so the edits stop there.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 4) {
                case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
                // A count past the end is cut to what remains: erasing 8 at the second last byte
                // removes 2.
                case 1: text.erase(at, 1 + rng() % 8); break;
                case 2: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
                default: text.insert(at, text.substr(rng() % text.size(), rng() % 16)); break;
            }
        }
        auto value = read(text);
        if (!value) continue;
        ++accepted;
        // The comparison is between values, not texts, since a mutated input may differ in spacing
        // or order from what the writer produces.
        auto again = read(write(*value));
        ASSERT_TRUE(again) << text;
        EXPECT_EQ(*again, *value) << text;
    }
    // If every mutation were refused, the round trip above would never run and the test would pass
    // without checking anything.
    EXPECT_GT(accepted, 0u);
}

TEST(StudyFilesMutation, MutatedInputsNeverCrashAndRoundTrip) {
    BookEntry e;
    e.id = "Obk/ab";
    e.source = "ab";
    e.name = "sách";
    e.intella_flipped = false;
    e.diagnostics = {"row 1: x"};
    mutate(book_source_json_text(e), parse_book_source_json, book_source_json_text, 1);

    ReviewFile f;
    f.engine = "e";
    f.root_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
    f.moves = {"h2e2"};
    // The two entries leave opposite optionals empty, 12 with none and then none with -2, so
    // present and absent forms are both mutated.
    f.evals[0] = SavedEval{12, std::nullopt, "h2e2", {SavedLine{{"h2e2"}, 12, std::nullopt, 3}}};
    f.evals[1] = SavedEval{std::nullopt, -2, std::nullopt, {}};
    mutate(review_file_json(f), parse_review_file, review_file_json, 2);

    DrillDeck deck;
    DrillCard c;
    c.id = "mistake:0011223344556677:3";
    c.title = "t";
    c.root_fen = f.root_fen;
    c.path = {"h2e2"};
    c.accepted = {{"h9g7", "cây"}};
    c.before_milli = -5;
    c.video = Video{"v", 1, 2};
    deck.cards[c.id] = c;
    mutate(write_drill_deck_json(deck), read_drill_deck_json, write_drill_deck_json, 3);

    Profile p;
    p.games["0011223344556677"] = GameSummary{3, "o", "B05", true, 4, 1, -1, {GamePhase::Middle}};
    mutate(write_profile_json(p), read_profile_json, write_profile_json, 4);
}

}  // namespace
}  // namespace velqa::app
