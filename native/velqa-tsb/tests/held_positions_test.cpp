// Position postings, query index and identity entries held across the commits of a bulk
// write: the library comes out the same as one written game by game, and a crash at any write
// of a held run reopens at its last commit with every game committed before it, indexed and
// found by position once the queue is worked off.
#include "velqa-tsb/fault_storage.hpp"
#include "velqa-tsb/pos.hpp"

#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"

#include "library_fixtures.hpp"

#include <map>
#include <random>
#include <set>

namespace velqa::tsb {
namespace {

using namespace testing;

constexpr std::string_view kHeldStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

// Distinct legal games of 6 to 30 plies, every fourth move with a side line.
std::vector<record::CanonicalRecord> games(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<record::CanonicalRecord> out;
    for (std::size_t g = 0; g < count; ++g) {
        record::CanonicalRecord r;
        r.meta.title = fmt::format("Ván {}", g);
        r.meta.red = fmt::format("Đỏ {}", g % 7);
        r.meta.black = fmt::format("Đen {}", g % 5);
        r.start_fen = std::string(kHeldStartFen);
        r.root = node(0, "");
        auto pieces = core::initial_position_pieces();
        core::Side side = core::Side::Red;
        std::uint64_t id = 1;
        record::RecordNode* at = &r.root;
        const std::size_t plies = 6 + rng() % 25;
        for (std::size_t p = 0; p < plies; ++p) {
            const auto moves = core::legal_moves(pieces, side);
            if (moves.size() < 2) break;
            const std::size_t pick = rng() % moves.size();
            at->children.push_back(node(id++, core::format_move_uci(pieces, moves[pick])));
            if (p % 4 == 1)
                at->children.push_back(node(id++, core::format_move_uci(pieces, moves[(pick + 1) % moves.size()])));
            core::apply_move_in_place(pieces, moves[pick]);
            side = core::opponent(side);
            at = &at->children.front();
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::map<Key, Bytes> tree_entries(TsbLibrary& lib, std::string_view tree) {
    std::map<Key, Bytes> out;
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_named(lib.container, tree, {}, after, 1000);
        EXPECT_TRUE(page);
        if (!page || page->empty()) return out;
        after = page->back().first;
        for (auto& [k, v] : *page) out.emplace(std::move(k), std::move(v));
    }
}

// Every record with its moves, the file places of its node tree left out (they differ with
// the order in which the pages were written).
std::map<std::string, std::pair<StoredRecord, record::CanonicalRecord>> records_of(TsbLibrary& lib) {
    std::map<std::string, std::pair<StoredRecord, record::CanonicalRecord>> out;
    for (const auto& [key, value] : tree_entries(lib, "records")) {
        Uuid id{};
        std::copy(key.begin(), key.end(), id.begin());
        auto stored = resolve_stored_record(lib, uuid_to_text(id));
        auto tree = load_record_tree(lib, uuid_to_text(id));
        EXPECT_TRUE(stored && *stored && tree);
        if (!stored || !*stored || !tree) continue;
        (*stored)->tsb_page.reset();
        out.emplace(uuid_to_text(id), std::pair(std::move(**stored), std::move(*tree)));
    }
    return out;
}

std::set<Uuid> games_from_start(TsbLibrary& lib) {
    std::set<Uuid> ids;
    auto found = search_games_by_position(lib, kHeldStartFen, {});
    EXPECT_TRUE(found);
    if (found)
        for (const auto& group : *found)
            for (const auto& g : group.games) ids.insert(g.game_id);
    return ids;
}

// Adds the games, committing after every `every`; held or game by game. Returns the number
// of games the last successful commit holds and, when a commit failed, the number it held.
struct Written {
    std::uint64_t committed = 0;
    std::optional<std::uint64_t> failed_at;
};
enum class Hold : std::uint8_t { None, Positions, Records };
Written write_games(TsbLibrary& lib, const std::vector<record::CanonicalRecord>& list, std::size_t every, Hold hold) {
    Written w;
    const bool held = hold != Hold::None;
    if (held) {
        EXPECT_TRUE(begin_position_hold(lib, true, hold == Hold::Records));
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Adds write node trees straight away: a fault there leaves the last commit standing.
        if (!add_game_record(lib, list[i], AddOptions{})) {
            w.failed_at = w.committed;
            return w;
        }
        const bool last = i + 1 == list.size();
        if (held && last) {
            EXPECT_TRUE(release_held_positions(lib));
        }
        if ((i + 1) % every == 0 || last) {
            if (!commit_tsb_library(lib)) {
                w.failed_at = i + 1;
                return w;
            }
            w.committed = i + 1;
        }
    }
    return w;
}

TsbLibrary library_on(const FaultStorage& store) {
    auto lib = library_init_new(make_container(store, false), library_info_new("thư viện thử"));
    EXPECT_TRUE(lib) << to_text(lib.error());
    return std::move(*lib);
}

// Every tree but the records' own, and the records, as in the reference.
void expect_trees_as_in(TsbLibrary& lib, TsbLibrary& ref) {
    for (const auto& [name, root] : ref.container.roots) {
        SCOPED_TRACE(name);
        if (name != "records") {
            EXPECT_EQ(tree_entries(lib, name), tree_entries(ref, name));
        }
    }
    EXPECT_EQ(records_of(lib), records_of(ref));
}

TEST(HeldPositions, TheLibraryComesOutAsWrittenGameByGame) {
    const auto list = games(60, 5);
    MemoryStorage plain_store, held_store;
    TsbLibrary plain = new_library(plain_store), held = new_library(held_store);
    EXPECT_EQ(write_games(plain, list, 8, Hold::None).committed, 60u);
    EXPECT_EQ(write_games(held, list, 8, Hold::Positions).committed, 60u);
    EXPECT_FALSE(held.hold_positions);
    EXPECT_EQ(has_pending_index(held), 0u);
    ASSERT_EQ(plain.container.roots.size() + 1, held.container.roots.size());  // and "pending_index"
    expect_trees_as_in(held, plain);
    for (const auto& [key, value] : tree_entries(held, kPendingIndexTree)) EXPECT_EQ(value, Bytes{'0'});
    EXPECT_EQ(games_from_start(held).size(), 60u);

    // Reopened from its file, the held library answers the same.
    auto reopened = reopen_library(held_store.snapshot());
    ASSERT_TRUE(reopened) << to_text(reopened.error());
    EXPECT_EQ(tree_entries(*reopened, kPositionsTree), tree_entries(plain, kPositionsTree));
}

// Enough games that the pass at the end writes the new position, sort and name trees as
// pages in key order; a cut inside that pass leaves the last commit, whose queue the next
// commit works off.
TEST(HeldPositions, TreesBuiltAsPagesAtTheEndMatchAndSurviveACutInTheirPass) {
    const auto list = games(240, 17);
    MemoryStorage plain_store, held_store;
    TsbLibrary plain = new_library(plain_store), held = new_library(held_store);
    EXPECT_EQ(write_games(plain, list, 80, Hold::None).committed, 240u);
    EXPECT_EQ(write_games(held, list, 80, Hold::Positions).committed, 240u);
    ASSERT_GE(tree_entries(held, kPositionsTree).size(), kBulkBuildPairs);
    ASSERT_GE(tree_entries(held, "sort_asc").size(), kBulkBuildPairs);
    expect_trees_as_in(held, plain);
    auto reopened = reopen_library(held_store.snapshot());
    ASSERT_TRUE(reopened) << to_text(reopened.error());
    EXPECT_EQ(games_from_start(*reopened).size(), 240u);

    const std::vector<record::CanonicalRecord> first(list.begin(), list.begin() + 160);
    MemoryStorage ref_store;
    TsbLibrary ref = new_library(ref_store);
    write_games(ref, first, 80, Hold::None);
    for (const std::uint64_t n : {1, 4, 12, 40}) {
        SCOPED_TRACE(fmt::format("cut at write {} of the pass", n));
        FaultStorage store;
        TsbLibrary lib = library_on(store);
        ASSERT_TRUE(begin_position_hold(lib));
        for (std::size_t i = 0; i < list.size(); ++i) {
            ASSERT_TRUE(add_game_record(lib, list[i], AddOptions{}));
            if (i + 1 < list.size() && (i + 1) % 80 == 0) {
                ASSERT_TRUE(commit_tsb_library(lib));
            }
        }
        store.arm(FaultPlan{std::nullopt, n, FaultAction::PowerCut, 0});
        const bool released = release_held_positions(lib).has_value();
        const bool committed = released && commit_tsb_library(lib).has_value();
        ASSERT_FALSE(committed);
        auto r = reopen_library(store.after_crash(), false, OpenMode::Write);
        ASSERT_TRUE(r) << to_text(r.error());
        ASSERT_EQ(r->container.manifest.live_records, 160u);
        ASSERT_TRUE(commit_tsb_library(*r));
        EXPECT_EQ(has_pending_index(*r), 0u);
        EXPECT_EQ(games_from_start(*r).size(), 160u);
        expect_trees_as_in(*r, ref);
    }
}

TEST(HeldPositions, IdentityEntriesHeldInMemoryAreReadOverTheStoredOnes) {
    MemoryStorage store;
    TsbLibrary lib = new_library(store);
    auto put = [&](std::string_view key, std::string_view value) {
        const Bytes k(key.begin(), key.end()), v(value.begin(), value.end());
        EXPECT_TRUE(identity_tree_put(lib, kContentHashTree, k, v));
    };
    put("a1", "s"), put("a3", "s"), put("a5", "s"), put("b1", "s");
    ASSERT_TRUE(commit_tsb_library(lib));
    ASSERT_TRUE(begin_position_hold(lib));
    put("a2", "h"), put("a3", "h"), put("a6", "h"), put("b0", "h");
    // Held over stored under the same key; in key order; the prefix and the limit kept.
    const struct {
        std::string_view prefix;
        std::size_t limit;
        std::string_view want;
    } cases[] = {
        {"a", 100, "a1=s a2=h a3=h a5=s a6=h"}, {"a", 3, "a1=s a2=h a3=h"}, {"a", 1, "a1=s"},
        {"b", 100, "b0=h b1=s"},                {"a3", 100, "a3=h"},         {"c", 100, ""},
    };
    auto text = [](const std::vector<std::pair<Key, Bytes>>& entries) {
        std::string out;
        for (const auto& [k, v] : entries)
            out += (out.empty() ? "" : " ") + std::string(k.begin(), k.end()) + "=" + std::string(v.begin(), v.end());
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.prefix, c.limit));
        const Bytes prefix(c.prefix.begin(), c.prefix.end());
        auto found = identity_tree_scan(lib, kContentHashTree, prefix, c.limit);
        ASSERT_TRUE(found);
        EXPECT_EQ(text(*found), c.want);
    }
    // Nothing held reached the stored tree before the hold ends; then all of it has.
    auto stored = paged_tree_scan(lib.container, lib.container.roots.at(std::string(kContentHashTree)), {},
                                  std::nullopt, 100);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 4u);
    ASSERT_TRUE(release_held_positions(lib));
    EXPECT_TRUE(lib.container.held_trees.empty());
    auto all = identity_tree_scan(lib, kContentHashTree, {}, 100);
    ASSERT_TRUE(all);
    EXPECT_EQ(text(*all), "a1=s a2=h a3=h a5=s a6=h b0=h b1=s");
}

TEST(HeldPositions, ACutAtAnyWriteReopensAtTheLastCommitWithNothingEarlierLost) {
    const auto list = games(14, 9);
    constexpr std::size_t kEvery = 4;
    std::uint64_t calls = 0;
    {
        FaultStorage store;
        TsbLibrary lib = library_on(store);
        store.arm(FaultPlan{std::nullopt, UINT64_MAX});
        EXPECT_EQ(write_games(lib, list, kEvery, Hold::Positions).committed, 14u);
        calls = store.calls();
    }
    ASSERT_GT(calls, 20u);
    struct Action {
        const char* name;
        FaultAction action;
        std::uint64_t keep;
    };
    const Action actions[] = {{"power cut", FaultAction::PowerCut, 0}, {"torn at 9", FaultAction::Tear, 9}};
    for (std::uint64_t n = 1; n <= calls; ++n) {
        for (const Action& a : actions) {
            SCOPED_TRACE(fmt::format("{} at write {}", a.name, n));
            FaultStorage store;
            TsbLibrary lib = library_on(store);
            store.arm(FaultPlan{std::nullopt, n, a.action, a.keep});
            const Written w = write_games(lib, list, kEvery, Hold::Positions);
            ASSERT_TRUE(w.failed_at);
            auto r = reopen_library(store.after_crash(), false, OpenMode::Write);
            ASSERT_TRUE(r) << to_text(r.error());
            // The failed commit itself may have reached the file whole (a fault after its last byte).
            const std::uint64_t live = r->container.manifest.live_records;
            ASSERT_TRUE(live == w.committed || live == *w.failed_at) << live;

            // The queue left by the held commits is worked off by the next commit, and the
            // library then matches one written game by game up to the same game.
            ASSERT_TRUE(commit_tsb_library(*r));
            EXPECT_EQ(has_pending_index(*r), 0u);
            EXPECT_EQ(games_from_start(*r).size(), live);
            MemoryStorage ref_store;
            TsbLibrary ref = new_library(ref_store);
            const std::vector<record::CanonicalRecord> first(list.begin(), list.begin() + static_cast<long>(live));
            write_games(ref, first, kEvery, Hold::None);
            for (const auto& [name, root] : ref.container.roots) {
                SCOPED_TRACE(name);
                if (name != "records") {
                    EXPECT_EQ(tree_entries(*r, name), tree_entries(ref, name));
                }
            }
            EXPECT_EQ(records_of(*r), records_of(ref));
        }
    }
}

// The records held too: the commits of the hold keep none of its games and count none, the
// library comes out the same as one written game by game, and a cut at any write reopens it
// with the games it had before the hold or, once the last commit is whole, all of them.
TEST(HeldPositions, HeldRecordsReachTheFileOnlyWithTheirPassAndACutLosesNoEarlierGame) {
    const auto list = games(18, 23);
    const std::vector<record::CanonicalRecord> before(list.begin(), list.begin() + 5),
        during(list.begin() + 5, list.end());
    constexpr std::size_t kEvery = 4;
    MemoryStorage plain_store;
    TsbLibrary plain = new_library(plain_store);
    write_games(plain, list, kEvery, Hold::None);

    MemoryStorage held_store;
    TsbLibrary held = new_library(held_store);
    ASSERT_EQ(write_games(held, before, kEvery, Hold::None).committed, 5u);
    ASSERT_TRUE(begin_position_hold(held, true, true));
    for (std::size_t i = 0; i < 6; ++i) ASSERT_TRUE(add_game_record(held, during[i], AddOptions{}));
    // Read back while held: the record, and the same game again as its duplicate.
    auto again = add_game_record(held, during[2], AddOptions{});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, AddOutcome::Kind::Merged);
    auto found = resolve_stored_record(held, again->game_id);
    ASSERT_TRUE(found && *found);
    ASSERT_TRUE(commit_tsb_library(held));
    {
        auto mid = reopen_library(held_store.snapshot());
        ASSERT_TRUE(mid) << to_text(mid.error());
        EXPECT_EQ(mid->container.manifest.live_records, 5u);
        EXPECT_EQ(mid->container.manifest.next_game_ord, held.held_base_next_ord);
        EXPECT_FALSE(*resolve_stored_record(*mid, again->game_id));
        EXPECT_EQ(games_from_start(*mid).size(), 5u);
        EXPECT_EQ(has_pending_index(*mid), 0u);
    }
    for (std::size_t i = 6; i < during.size(); ++i) ASSERT_TRUE(add_game_record(held, during[i], AddOptions{}));
    ASSERT_TRUE(release_held_positions(held));
    EXPECT_TRUE(held.container.held_trees.empty());
    ASSERT_TRUE(commit_tsb_library(held));
    auto whole = reopen_library(held_store.snapshot());
    ASSERT_TRUE(whole) << to_text(whole.error());
    EXPECT_EQ(whole->container.manifest.live_records, 18u);
    expect_trees_as_in(*whole, plain);
    EXPECT_EQ(games_from_start(*whole).size(), 18u);

    // A cut at every write of a held run.
    std::uint64_t calls = 0;
    {
        FaultStorage store;
        TsbLibrary lib = library_on(store);
        write_games(lib, before, kEvery, Hold::None);
        store.arm(FaultPlan{std::nullopt, UINT64_MAX});
        EXPECT_EQ(write_games(lib, during, kEvery, Hold::Records).committed, during.size());
        calls = store.calls();
    }
    ASSERT_GT(calls, 10u);
    for (std::uint64_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE(fmt::format("power cut at write {}", n));
        FaultStorage store;
        TsbLibrary lib = library_on(store);
        write_games(lib, before, kEvery, Hold::None);
        store.arm(FaultPlan{std::nullopt, n, FaultAction::PowerCut, 0});
        ASSERT_TRUE(write_games(lib, during, kEvery, Hold::Records).failed_at);
        auto r = reopen_library(store.after_crash(), false, OpenMode::Write);
        ASSERT_TRUE(r) << to_text(r.error());
        const std::uint64_t live = r->container.manifest.live_records;
        ASSERT_TRUE(live == 5u || live == 18u) << live;
        EXPECT_EQ(has_pending_index(*r), 0u);
        EXPECT_EQ(games_from_start(*r).size(), live);
        MemoryStorage ref_store;
        TsbLibrary ref = new_library(ref_store);
        write_games(ref, std::vector<record::CanonicalRecord>(list.begin(), list.begin() + static_cast<long>(live)),
                    kEvery, Hold::None);
        EXPECT_EQ(records_of(*r), records_of(ref));
        ASSERT_TRUE(commit_tsb_library(*r));
    }
}

}  // namespace
}  // namespace velqa::tsb
