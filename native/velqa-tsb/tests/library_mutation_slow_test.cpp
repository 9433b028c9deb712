// A small committed library, damaged a few bytes at a time: every reader of the library
// database must answer with an error or a value, never crash or hang. Run it under the
// address and undefined-behaviour sanitizers as well.
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/folders.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

#include <random>

namespace velqa::tsb {
namespace {

using namespace testing;

// Builds the one good image that both tests damage. It holds nested folders, a collection with
// items, records with a shared source, an alias and the query and position indexes, so that the
// readers have real data to follow. Seed 5 and fixed contents keep the damage repeatable.
Bytes small_library() {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage, 5);
    Folder top;
    top.id = 1;
    top.name = "Khai cuộc";
    Folder coll;
    coll.id = 2;
    coll.parent = 1;
    coll.name = "Tập";
    coll.collection = Collection{"tác giả", {"a"}, 1, {{"một", 0}}, {}};
    for (const Folder& f : {top, coll}) EXPECT_TRUE(write_folder_record(lib, f));
    EXPECT_TRUE(paged_tree_put(lib.container, kSettingsTree, bytes_view("folder_state"), *encode_folder_state(3, 2)));
    for (std::uint64_t i = 0; i < 3; ++i) {
        auto written = write_record_v3(lib.container, long_flat(20 + 10 * i, i), std::nullopt, i);
        EXPECT_TRUE(written);
        // Byte 3 holds 2, the id of the collection folder, and the last byte holds i, so the three
        // keys differ only at the end and sort in the order they are written. The value is the
        // game's 16-byte id.
        Bytes item_key(12, 0);
        item_key[3] = 2;
        item_key[11] = static_cast<std::uint8_t>(i);
        const Uuid id = *uuid_from_text(written->entry.game_id);
        EXPECT_TRUE(paged_tree_put(lib.container, kFolderItemsTree, item_key, id));
    }
    // The stored count is above the whole-load limit although only 121 nodes exist, so this record
    // sends the readers down the paged path.
    store_flat_record(lib, test_game_id(1), wide_nodes(120), "100002");
    // An alias from game 2 to game 1. read_everything asks for game 2 by name, since a scan of the
    // records would not turn it up.
    EXPECT_TRUE(paged_tree_put(lib.container, kAliasesTree, *uuid_from_text(test_game_id(2)),
                               *uuid_from_text(test_game_id(1))));
    const Bytes source(3000, 0x5a);
    const std::string source_key = store_kept_source(lib, "ván.xqf", "xqf", source)->sha256;
    // Runs after all four records are in place, so each of them gets a record hash, the shared
    // source and its index entries.
    auto all = paged_tree_scan_named(lib.container, kRecordsTree, {}, std::nullopt, 100);
    EXPECT_TRUE(all);
    for (const auto& [k, v] : *all) {
        StoredRecord e = *decode_stored_record(v);
        e.extra["tsb.record_hash"] = velqa::base::Json(std::string(32, 'b'));
        e.sources = {source_key};
        // The entry is stored first, and both index updates then work from the same changed entry,
        // so record and indexes agree in the undamaged image.
        EXPECT_TRUE(put_stored_record(lib.container, e));
        EXPECT_TRUE(update_record_query_index(lib, e));
        EXPECT_TRUE(index_record_positions_paged(lib, e));
    }
    EXPECT_TRUE(commit_tsb_library(lib));
    return storage.snapshot();
}

// Every reader over one (possibly damaged) library.
void read_everything(TsbLibrary& l) {
    TsbLibrary* lib = &l;
    (void)load_all_folders(lib->container);
    // Starts with the alias, then collects the id of each record the scan finds, for the calls by
    // id further down.
    std::vector<std::string> ids{test_game_id(2)};
    std::optional<Key> after;
    // The cap of 20 pages, at most 2000 entries, ends the scan even if damage makes the tree lead
    // back to keys already seen.
    for (int pages = 0; pages < 20; ++pages) {
        auto page = paged_tree_scan_named(lib->container, kRecordsTree, {}, after, 100);
        if (!page || page->empty()) break;
        for (const auto& [k, v] : *page) {
            // A damaged key can have any length. Only 16 bytes fit a Uuid, and copying a longer
            // key would write past its end.
            if (k.size() != 16) continue;
            Uuid id{};
            std::copy(k.begin(), k.end(), id.begin());
            ids.push_back(uuid_to_text(id));
        }
        after = page->back().first;
    }
    (void)list_records_in_order(lib->container, std::nullopt, 100);
    // Folders 1 and 2 are the ones small_library writes; 0 and 3 have no record of their own
    // there.
    for (std::uint32_t f : {0u, 1u, 2u, 3u}) {
        (void)list_child_folders(*lib, f);
        (void)folder_path_names(*lib, f);
        (void)find_child_folder(*lib, f, "Tập");
        (void)read_library_folder(*lib, f);
        (void)list_folder_items(*lib, f);
    }
    (void)has_query_index(*lib);
    for (const char* json : {"{}", R"({"player":"A","folder":{"scope":"folder","id":2,"recursive":true}})",
                             R"({"text":"ván","folder":{"scope":"trash"}})"}) {
        // The texts are fixed and valid, so the parse result is used directly; only the library is
        // damaged.
        const Query q = *parse_query_json(json);
        (void)query_record_ids(*lib, q);
        // Compiling reads the library and may fail on damage. If it succeeds, the candidate search
        // runs with its flag both ways.
        if (auto c = compile_query(*lib, q)) {
            (void)query_candidate_ids(*lib, *c, false);
            (void)query_candidate_ids(*lib, *c, true);
        }
    }
    for (int f = 0; f < kSortFieldCount; ++f)
        for (bool desc : {false, true}) (void)query_records_page(*lib, Query{}, static_cast<SortField>(f), desc, 1, 5);
    Query by_player;
    by_player.player = "A";
    (void)query_records_page(*lib, by_player, SortField::Date, true, 0, 10);
    (void)count_library_records(*lib, by_player);
    RecordCursor cur = open_record_cursor(*lib);
    // Bounded like the record scan above, in case damage keeps the cursor from reaching an end.
    for (int i = 0; i < 20 && next_listed_record(cur); ++i) {}
    for (const auto& id : ids) (void)library_record_summary(*lib, id);
    (void)search_games_by_position(*lib, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1", {});
    MemoryStorage copy_storage;
    // Copies go to a separate new library on its own storage, so they add nothing to the one being
    // read. If it cannot be made, copying is skipped and the other readers still run.
    auto copy_target = library_init_new(make_container(copy_storage, false, 8), library_info_new("bản sao"));
    for (const auto& id : ids) {
        (void)read_repair_nodes(*lib, *uuid_from_text(id));
        if (copy_target) (void)copy_record_with_sources(*lib, *uuid_from_text(id), *copy_target);
        (void)has_live_record(*lib, id);
        (void)load_record_tree(*lib, id);
        (void)paged_record_view(*lib, id, std::nullopt);
        (void)paged_record_view(*lib, id, record::node_id_from_number(110));
        // This call writes, so it is left out for libraries opened read-only, as the damaged files
        // are. Libraries damaged in place are writable and do reach it.
        if (!lib->container.read_only)
            if (auto r = get_stored_record(lib->container, id); r && *r) (void)update_record_query_index(*lib, **r);
    }
    (void)folder_cache(*lib);
    (void)try_folder_cache(*lib);
}

// For a damaged file, a refusal to open is already a valid answer; only a library that opens is
// read further.
void read_everything(const Bytes& bytes) {
    auto lib = reopen_library(bytes, false, OpenMode::Read);
    if (lib) read_everything(*lib);
}

// Makes one to three edits: overwrite a byte, flip one bit, erase a byte or cut the data at the
// chosen place. A cut at 0 empties the data, and the loop must then stop because a remainder by a
// size of zero is undefined.
void mutate(Bytes& b, std::mt19937_64& rng) {
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const std::size_t at = rng() % b.size();
        switch (rng() % 4) {
            case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
            case 1: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 2: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
            default: b.resize(at); break;
        }
    }
}

// Entries of the library's trees, and of one record's node tree, damaged in place: the
// frames stay whole, so the value readers themselves meet the damage.
TEST(LibrarySlow, DamagedEntriesGiveErrorsOnly) {
    const Bytes good = small_library();
    std::mt19937_64 rng(63);
    const char* trees[] = {"records",      "folders",       "folder_items", "aliases",       "settings",
                           "record_order", "query_headers", "name_counts",  "folder_labels", "folder_children",
                           "positions",    "names",         "name_games",   "sort_asc",      "folder_games"};
    // The environment variable sets the number of rounds for longer or shorter runs; without it
    // there are 600.
    const int runs = std::getenv("TSB_MUTATION_RUNS") ? std::atoi(std::getenv("TSB_MUTATION_RUNS")) : 600;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        // Each round reopens the good image, so damage does not add up between rounds. The random
        // generator runs on, however, so a failing round is repeated by starting again from the
        // first one.
        auto lib = reopen_library(good);
        ASSERT_TRUE(lib);
        for (int edits = 1 + static_cast<int>(rng() % 2); edits > 0; --edits) {
            // About one edit in three goes to a node inside a record's tree, the others to an
            // entry of a named tree.
            const bool node_tree = rng() % 3 == 0;
            auto records = paged_tree_scan_named(lib->container, kRecordsTree, {}, std::nullopt, 100);
            ASSERT_TRUE(records);
            if (node_tree) {
                auto e = decode_stored_record((*records)[rng() % records->size()].second);
                // An earlier edit in the same round may have damaged this entry, so it may not
                // decode. The round then simply makes one edit fewer.
                if (!e || !e->tsb_page) continue;
                const std::uint64_t ordinal = rng() % 40;
                auto n = get_flat_node(lib->container, *e, ordinal);
                if (!n || !*n) continue;
                Bytes v = *encode_flat_node_tbv(**n);
                mutate(v, rng);
                // The put returns the root page of the changed tree. The entry must be stored
                // again with that page, or the readers would still follow the old root and miss
                // the damage.
                auto root = node_tree_put(lib->container, *e->tsb_page, ordinal, v);
                ASSERT_TRUE(root);
                e->tsb_page = *root;
                ASSERT_TRUE(put_stored_record(lib->container, *e));
                continue;
            }
            const char* tree = trees[rng() % std::size(trees)];
            auto entries = paged_tree_scan_named(lib->container, tree, {}, std::nullopt, 100);
            ASSERT_TRUE(entries);
            if (entries->empty()) continue;
            // Key and value are copied out, so the edits leave the scan result alone.
            auto [k, v] = (*entries)[rng() % entries->size()];
            // A changed key normally adds a second entry with a sound value and leaves the
            // original in place; a changed value replaces the one under its key.
            if (rng() % 5 == 0)
                mutate(k, rng);
            else
                mutate(v, rng);
            ASSERT_TRUE(paged_tree_put(lib->container, tree, k, v));
        }
        read_everything(*lib);
    }
}

TEST(LibrarySlow, DamagedFilesGiveErrorsOnly) {
    const Bytes good = small_library();
    // The undamaged file is read first, so a fault in the readers themselves shows up before any
    // damage is made.
    read_everything(good);
    std::mt19937_64 rng(2026);
    const int runs = std::getenv("TSB_MUTATION_RUNS") ? std::atoi(std::getenv("TSB_MUTATION_RUNS")) : 600;
    for (int run = 0; run < runs; ++run) {
        Bytes b = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Mostly the frames behind the prologue, where pages and values live.
            const std::size_t from = rng() % 8 == 0 ? 0 : 4224;
            // The size must stay above `from`, or the remainder would be taken by zero or by a
            // wrapped difference. With 4225 bytes and from at 4224, the only choice is byte 4224.
            const std::size_t at = from + rng() % (b.size() - from);
            switch (rng() % 3) {
                case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
                case 1: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                default: b.resize(at); break;
            }
            // Stops once a cut leaves nothing behind the prologue, which keeps the subtraction
            // above valid for the next edit.
            if (b.size() <= 4224) break;
        }
        SCOPED_TRACE(run);
        read_everything(b);
    }
}

}  // namespace
}  // namespace velqa::tsb
