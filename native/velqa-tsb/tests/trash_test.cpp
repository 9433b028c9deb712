// The trash: moving records in and out, purging them to tombstones, clearing the suspect
// mark, with the live and trashed counters in step.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

#include <random>

namespace velqa::tsb {
namespace {

using namespace testing;

// Each test starts with a fresh in-memory library of six live records, and ids holds their ids in
// the order they were written.
class Trash : public ::testing::Test {
public:
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    std::vector<Uuid> ids;

    void SetUp() override {
        for (std::uint64_t i = 0; i < 6; ++i) {
            auto w = write_record_v3(lib.container, long_flat(2, i), std::nullopt, i);
            ASSERT_TRUE(w);
            // The record store and the query index are written separately, so without this call
            // the queries below would not know the record.
            ASSERT_TRUE(update_record_query_index(lib, w->entry));
            ids.push_back(*uuid_from_text(w->entry.game_id));
        }
    }
    // The first dereference takes the value out of the result and the second takes the record out
    // of that, so the id must name a stored record.
    StoredRecord get(const Uuid& id) { return **resolve_stored_record(lib, uuid_to_text(id)); }
    TsbStatus apply(std::vector<Uuid> list, TrashOp op) { return change_trash_state(lib, list, op); }
    std::pair<std::uint64_t, std::uint64_t> counters() const {
        return {lib.container.manifest.live_records, lib.container.manifest.trashed_records};
    }
    // Counted from the records themselves.
    static std::pair<std::uint64_t, std::uint64_t> counted(TsbLibrary& l) {
        // A purged record keeps its trashed flag, so both tests also look at purged; a tombstone
        // counts as neither live nor trashed. The page limit of 100 covers the six records.
        std::uint64_t live = 0, trashed = 0;
        auto page = list_records_in_order(l.container, std::nullopt, 100);
        EXPECT_TRUE(page);
        for (const auto& r : *page) {
            if (!r.trashed && !r.purged) ++live;
            if (r.trashed && !r.purged) ++trashed;
        }
        return {live, trashed};
    }
};

using Counts = std::pair<std::uint64_t, std::uint64_t>;

TEST_F(Trash, TransitionsAndCounters) {
    EXPECT_EQ(counters(), (Counts{6, 0}));
    ASSERT_TRUE(apply({}, TrashOp::Trash));
    EXPECT_TRUE(lib.changed);
    ASSERT_TRUE(apply({ids[0]}, TrashOp::Trash));
    EXPECT_EQ(counters(), (Counts{5, 1}));
    // Trashing a trashed record succeeds but must not count it twice, so 5 and 1 stand. Restoring
    // a live record below likewise moves nothing.
    ASSERT_TRUE(apply({ids[0]}, TrashOp::Trash));
    EXPECT_EQ(counters(), (Counts{5, 1}));
    ASSERT_TRUE(apply({ids[1]}, TrashOp::Restore));
    EXPECT_EQ(counters(), (Counts{5, 1}));

    // ids[0] is in the trash and ids[2] is not. The call reports the error for the second, yet the
    // first stays purged: a failed list is not rolled back, and the counters go from 5 and 1 to 5
    // and 0.
    EXPECT_EQ(apply({ids[0], ids[2]}, TrashOp::Purge).error(), TsbError::bad_schema("purge requires trash"));
    const StoredRecord purged = get(ids[0]);
    EXPECT_TRUE(purged.purged && purged.trashed);
    EXPECT_FALSE(purged.tsb_page);
    EXPECT_EQ(counters(), (Counts{5, 0}));
    ASSERT_TRUE(apply({ids[0]}, TrashOp::Restore));  // skipped, no error
    EXPECT_TRUE(get(ids[0]).purged);
    EXPECT_EQ(counters(), (Counts{5, 0}));

    // An alias changes the record it names.
    Uuid alias{};
    alias.fill(0x42);
    // The alias tree maps the made-up id to ids[3], so the change must land on the record behind
    // it.
    ASSERT_TRUE(paged_tree_put(lib.container, kAliasesTree, alias, ids[3]));
    ASSERT_TRUE(apply({alias}, TrashOp::Trash));
    EXPECT_TRUE(get(ids[3]).trashed);
    Uuid nobody{};
    nobody.fill(0x43);
    EXPECT_EQ(apply({nobody}, TrashOp::Trash).error(), TsbError::of(TsbErrorKind::NotFound));

    StoredRecord marked = get(ids[4]);
    marked.extra["tsb.suspect"] = velqa::base::Json(true);
    // The mark goes into both the record and the index, since get reads the one and the query
    // reads the other.
    ASSERT_TRUE(put_stored_record(lib.container, marked));
    ASSERT_TRUE(update_record_query_index(lib, marked));
    Query suspects;
    suspects.suspect_dup_only = true;
    EXPECT_EQ(query_record_ids(lib, suspects).size(), 1u);
    // ids[5] has no mark, and clearing it is no error.
    ASSERT_TRUE(apply({ids[4], ids[5]}, TrashOp::ClearSuspect));
    EXPECT_FALSE(get(ids[4]).extra.contains("tsb.suspect"));
    EXPECT_TRUE(query_record_ids(lib, suspects).empty());

    // Read-only is refused even for an empty list, which succeeds on a writable library.
    lib.container.read_only = true;
    EXPECT_EQ(apply({}, TrashOp::Restore).error(), TsbError::of(TsbErrorKind::ReadOnly));
}

TEST_F(Trash, PurgedRecordsLeaveCollectionsTrashedOnesStay) {
    auto f = create_library_folder(lib, 0, "tập");
    ASSERT_TRUE(f);
    for (const Uuid& id : {ids[0], ids[1]}) {
        StoredRecord r = get(id);
        // The folder is set on the records themselves, and the collection made from it then holds
        // both.
        r.folders = {*f};
        ASSERT_TRUE(put_stored_record(lib.container, r));
    }
    ASSERT_TRUE(make_collection_from_folder(lib, *f));
    ASSERT_TRUE(apply({ids[0], ids[1]}, TrashOp::Trash));
    EXPECT_EQ(lib.folders->folders.at(*f).collection->items.size(), 2u);
    ASSERT_TRUE(apply({ids[0]}, TrashOp::Purge));
    // Purging takes the id out of the collection's items, while the trashed ids[1] keeps its
    // place.
    EXPECT_EQ(lib.folders->folders.at(*f).collection->items, std::vector<Uuid>{ids[1]});
}

TEST_F(Trash, RandomListsKeepTheCountersTrueAcrossCommitAndReopen) {
    std::mt19937_64 rng(132);
    for (int i = 0; i < 200; ++i) {
        std::vector<Uuid> list;
        // A list has zero to three ids, and the same id may come up twice in it.
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) list.push_back(ids[rng() % ids.size()]);
        const auto op = static_cast<TrashOp>(rng() % 4);
        auto s = change_trash_state(lib, list, op);
        if (!s) {
            // Purging a live record is the one failure allowed. The counters are compared after
            // failures too, because part of the list may already have been applied.
            ASSERT_EQ(s.error(), TsbError::bad_schema("purge requires trash"));
        }
        ASSERT_EQ(counters(), counted(lib)) << i;
    }
    ASSERT_TRUE(commit_tsb_library(lib));
    // Reopening from the snapshot compares the counters as stored, not those still in memory.
    auto again = reopen_library(storage.snapshot());
    ASSERT_TRUE(again);
    const Counts stored{again->container.manifest.live_records, again->container.manifest.trashed_records};
    EXPECT_EQ(stored, counted(*again));
}

}  // namespace
}  // namespace velqa::tsb
