// A seeded mutation loop over the fixture library: one stored value of the kept sources, the
// book rows or the repair report and candidates is damaged at a time, and every inspection,
// report and candidate command runs on it. Each answers a document or a message, never a
// crash (run it under ASan/UBSan); both kinds must be seen.
#include "library_fixture.hpp"

#include "velqa-app/books/book_sources.hpp"
#include "velqa-app/repair/repair_candidates.hpp"
#include "velqa-app/repair/repair_report.hpp"
#include "velqa-app/repair/source_evidence.hpp"
#include "velqa-tsb/paged.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velqa::screens::testing {
namespace {

using Cmd = LibraryCommand;

// Owns copies of one stored value and of where it lives, so the undamaged bytes remain at hand to
// be written back.
struct Stored {
    std::string tree;
    tsb::Bytes key, value;
};

// Reads each tree in pages of up to 256 entries, resuming after the last key of the page before,
// until a page is empty. A tree the library does not have is skipped; a scan that fails ends that
// tree without an error, and what was read so far is kept.
std::vector<Stored> stored_values(tsb::TsbLibrary& lib, std::initializer_list<std::string_view> trees) {
    std::vector<Stored> out;
    for (std::string_view tree : trees) {
        if (!lib.container.roots.contains(std::string(tree))) continue;
        std::optional<tsb::Key> after;
        for (;;) {
            auto page = tsb::paged_tree_scan_named(lib.container, tree, {}, after, 256);
            if (!page || page->empty()) break;
            for (auto& [k, v] : *page) out.push_back({std::string(tree), k, v});
            after = page->back().first;
        }
    }
    return out;
}

// Flipped bytes, a cut, a doubled run, or noise of another length.
tsb::Bytes damaged(const tsb::Bytes& value, std::mt19937_64& rng) {
    tsb::Bytes out = value;
    // Gives 0 to n - 1, and 0 for n = 0, where the modulo would divide by zero.
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
    switch (rng() % 4) {
        case 0:
            // One to four single-bit flips. Two can hit the same bit and cancel out, so the result
            // may equal the input.
            for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n && !out.empty(); ++i)
                out[pick(out.size())] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        // The new length runs from 0 to the full size, so the value may be emptied or left whole.
        case 1: out.resize(pick(out.size() + 1)); break;
        case 2: {
            const std::size_t at = pick(out.size() + 1);
            const std::size_t n = std::min<std::size_t>(out.size() - at, 1 + pick(16));
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at),
                       out.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        default:
            out.assign(pick(64), 0);
            for (auto& b : out) b = static_cast<std::uint8_t>(rng());
            break;
    }
    return out;
}

TEST(LibraryMutation, DamagedSourcesBooksAndReportsGiveADocumentOrAMessage) {
    FixtureLibrary fx;
    // Run before the values are collected, since it is what fills the report and candidate trees.
    ASSERT_TRUE(fx.run(Cmd::StartRepair{std::nullopt})) << "the report and candidates to damage";
    tsb::TsbLibrary& lib = fx.state.active;
    const std::vector<Stored> values =
        stored_values(lib, {app::kSourceEvidenceTree, app::kSourceReportsTree, app::kSourceExpansionsTree,
                            app::kBooksTree, app::kBookRowsTree, app::kBookinfoTree, app::kRepairReportsTree,
                            app::kRepairCandidatesTree});
    // Also keeps the modulo by values.size() in the loop from dividing by zero.
    ASSERT_GT(values.size(), 10u);
    std::vector<std::string> games, books = {fx.dat_book, fx.bookinfo_book}, candidates = {"", "không"};
    for (const auto& [label, key] : fx.game) games.push_back(key);
    for (const Stored& s : values)
        if (s.tree == app::kRepairCandidatesTree)
            candidates.emplace_back(reinterpret_cast<const char*>(s.key.data()), s.key.size());

    std::size_t documents = 0, messages = 0;
    auto count = [&](const LibraryResult& r) {
        if (r) {
            // A command can succeed without leaving a document open, and then counts as neither
            // kind. The reset below keeps a document from being counted again for the next
            // command.
            documents += fx.view.inspector.has_value() ? 1 : 0;
        } else {
            EXPECT_FALSE(r.error().empty());
            messages += 1;
        }
        fx.view.inspector.reset();
    };
    // The fixed seed repeats the same sequence of numbers on each run; adding or removing a draw
    // shifts the ones after it.
    std::mt19937_64 rng(20261217);
    for (int round = 0; round < 300; ++round) {
        const Stored& target = values[rng() % values.size()];
        const tsb::Bytes bad = damaged(target.value, rng);
        ASSERT_TRUE(tsb::paged_tree_put(lib.container, target.tree, target.key, bad));
        count(fx.run(Cmd::InspectGameSource{games[rng() % games.size()], rng() % 3 == 0 ? rng() % 100 : 0}));
        count(fx.run(Cmd::InspectSourceBytes{games[rng() % games.size()], std::to_string(rng() % 4096)}));
        std::optional<std::vector<std::uint8_t>> cursor;
        if (rng() % 2) cursor = std::vector<std::uint8_t>(rng() % 12, static_cast<std::uint8_t>(rng()));
        count(fx.run(Cmd::InspectBook{books[rng() % books.size()], cursor}));
        // The list holds three games, so of the indexes 0 to 4 the last two are past its end.
        count(fx.run(Cmd::ImportBookinfoGame{fx.bookinfo_book, kFixtureStart, rng() % 5}));
        count(fx.run(Cmd::ShowRepairReport{}));
        count(fx.run(Cmd::ShowRepairCandidates{candidates[rng() % candidates.size()], rng() % 3}));
        // Puts the original back, so damage does not pile up from round to round and a failure
        // points to one bad value.
        ASSERT_TRUE(tsb::paged_tree_put(lib.container, target.tree, target.key, target.value));
    }
    EXPECT_GT(documents, 0u);
    EXPECT_GT(messages, 0u);
    std::printf("[library] mutation loop: %zu documents, %zu messages\n", documents, messages);
}

}  // namespace
}  // namespace velqa::screens::testing
