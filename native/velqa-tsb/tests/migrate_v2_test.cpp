// Version-2 libraries migrated by copying: values of node trees become TBV blobs, records
// keep the library's marks in `extra` and the user's values in `record_extra`, JSON postings
// become binary ones or go when stale, the older folder table moves to the paged trees, and
// the query index is rebuilt so that queries answer as the scan of the source did.
#include "velqa-tsb/library2_migration.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/tbv.hpp"

#include "library_fixtures.hpp"

#include <fstream>
#include <sstream>

namespace velqa::tsb {
namespace {

using namespace testing;
using velqa::base::Json;

// A missing file gives an empty result, not an error, so a caller that needs a clear message has
// to test for emptiness.
Bytes fixture(const std::string& name) {
    std::ifstream in(std::string(VELQA_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string t = s.str();
    return Bytes(t.begin(), t.end());
}

// Builds the ids under which the fixtures' records are found: a fixed version-7 pattern with n in
// the last byte. n must fit in one byte, since the cast would cut off the rest.
std::string gid(int n) {
    Uuid id{0x01, 0x8c, 0, 0, 0, 0, 0x70, 0, 0x80, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(n)};
    return uuid_to_text(id);
}

// Reads a whole tree in pages of 1000, passing the last key of each page as the point after which
// the next one starts. The loop ends at the first empty page, so a tree of 3 entries takes two
// scans.
std::vector<KeyValue> all_entries(TsbContainer& c, std::string_view tree) {
    std::vector<KeyValue> out;
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_named(c, tree, {}, after, 1000);
        EXPECT_TRUE(page);
        // A failed scan is reported by the line above, and the entries read so far are returned,
        // so a caller's comparison may fail as well.
        if (!page || page->empty()) return out;
        out.insert(out.end(), page->begin(), page->end());
        after = page->back().first;
    }
}

TEST(MigrateV2, ConvertsRecordsNodesAndPostingsAndRebuildsTheIndex) {
    const Bytes original = fixture("v2_records.tsb");
    ASSERT_FALSE(original.empty());
    auto source = reopen_library(original, true, OpenMode::Read);
    ASSERT_TRUE(source) << to_text(source.error());
    // The first query keeps its defaults; the others narrow by player, trash and folder.
    std::vector<Query> queries(4);
    queries[1].player = "le van";
    queries[2].folder = FolderScope::trash();
    queries[3].folder = FolderScope::folder(1, false);
    std::vector<std::vector<Uuid>> scanned;
    // The answers are taken from the version-2 source before migrating. They are the reference for
    // the final check on the migrated library.
    for (const Query& q : queries) scanned.push_back(*query_record_ids_strict(*source, q));
    ASSERT_EQ(scanned[0].size(), 2u);

    MemoryStorage storage;
    auto lib = migrate_v2_library(*source, std::make_unique<MemoryStorage>(storage));
    ASSERT_TRUE(lib) << to_text(lib.error());
    // The migration commits its own work, so the returned handle has nothing left to write.
    EXPECT_FALSE(lib->changed);
    // The remaining checks read a library opened anew from the written bytes, so state held only
    // by the migrating handle cannot satisfy them.
    auto again = reopen_library(storage.snapshot());
    ASSERT_TRUE(again) << to_text(again.error());
    EXPECT_EQ(again->container.header.version, 3);

    const StoredRecord one = **resolve_stored_record(*again, gid(1));
    EXPECT_EQ(one.extra.at("tsb.suspect"), Json(true));
    // Generation 0 in the record matches the generation byte of the posting checked further down;
    // the two must agree for a posting to be current.
    EXPECT_EQ(one.extra.at("tsb.index_gen"), Json(std::uint64_t{0}));
    // Keys beginning with "tsb." stay in extra as the library's own marks, while the user's key
    // moves out of it into record_extra and is not left in both.
    EXPECT_FALSE(one.extra.contains("user.note"));
    EXPECT_EQ(one.record_extra->at("user.note"), Json("của tôi"));
    const StoredRecord two = **resolve_stored_record(*again, gid(2));
    EXPECT_FALSE(two.extra.contains("x"));
    // The map is compared whole, so "x" is shown to be absent from record_extra as well as from
    // extra.
    EXPECT_EQ(*two.record_extra, (record::JsonMap{{"own", Json("giữ")}}));
    // 0xC5 is the first byte of a TBV blob, so each stored record value must have been converted
    // from its JSON text.
    for (const auto& [k, v] : all_entries(again->container, kRecordsTree)) EXPECT_EQ(v[0], 0xC5);

    auto tree = load_record_tree(*again, gid(1));
    ASSERT_TRUE(tree) << to_text(tree.error());
    EXPECT_EQ(tree->root.comment_external, "Mở đầu");
    EXPECT_EQ(tree->root.children.at(0).move_uci, "h2e2");
    auto node = get_flat_node(again->container, one, 1);
    ASSERT_TRUE(node && *node);
    // get_flat_node() returns a decoded node and so does not show how it is stored. This reads the
    // raw value from the record's own node tree, under the key for ordinal 1, to see the bytes
    // themselves.
    auto raw = paged_tree_get(again->container, PageRef::of_stored(*one.tsb_page), ordinal_key(1));
    ASSERT_TRUE(raw && *raw);
    EXPECT_EQ((**raw)[0], 0xC5);  // was JSON text

    // Only the current posting stays, in binary form: is_var 1, generation 0.
    const auto postings = all_entries(again->container, kPositionsTree);
    ASSERT_EQ(postings.size(), 1u);
    EXPECT_EQ(postings[0].second, (Bytes{1, 0}));
    const Uuid first = *uuid_from_text(gid(1));
    // A posting key is 12 bytes followed by the 16-byte game id, 28 in all. The tail must be the
    // id of the first record.
    EXPECT_EQ(Bytes(postings[0].first.begin() + 12, postings[0].first.end()), Bytes(first.begin(), first.end()));

    EXPECT_EQ(*paged_tree_get_named(again->container, kSettingsTree, bytes_view("query_index")), Bytes{1});
    // The index trees are rebuilt from the records, not copied, so a leftover name in the source
    // must not turn up in the target.
    for (const auto& [k, v] : all_entries(again->container, kNamesTree)) EXPECT_NE(k, bytes_of("stale"));
    // The index equals a fresh one of every record.
    std::map<std::string, std::vector<KeyValue>> migrated;
    for (std::string_view t : {kNamesTree, kNameGamesTree, kNameCountsTree, kFolderGamesTree, kSortAscTree,
                               kSortDescTree, kQueryHeadersTree})
        migrated[std::string(t)] = all_entries(again->container, t);
    // The copies above must be complete before this, because the trees are now emptied and filled
    // again one record at a time.
    for (const auto& [t, entries] : migrated) remove_tree(again->container, t);
    for (const std::string& id : {gid(1), gid(2), gid(3)})
        ASSERT_TRUE(update_record_query_index(*again, **resolve_stored_record(*again, id)));
    // Comparing whole trees finds both missing entries and surplus ones that the queries below
    // might not reach.
    for (const auto& [t, entries] : migrated) EXPECT_EQ(all_entries(again->container, t), entries) << t;
    // The queries now run on the index just rebuilt, which was shown to equal the migrated one,
    // and must give the same ids in the same order as the source did.
    for (std::size_t i = 0; i < queries.size(); ++i)
        EXPECT_EQ(*query_record_ids_strict(*again, queries[i]), scanned[i]) << write_query_json(queries[i]);
}

TEST(MigrateV2, TheOlderFolderTableMovesToThePagedTrees) {
    const Bytes with_folders = fixture("v2_records_folders.tsb");
    // The legacy flag makes the open load the older folder table into the handle; the migration
    // takes the folders from there.
    auto source = reopen_library(with_folders, true, OpenMode::Read);
    ASSERT_TRUE(source) << to_text(source.error());
    MemoryStorage storage;
    auto lib = migrate_v2_library(*source, std::make_unique<MemoryStorage>(storage));
    ASSERT_TRUE(lib) << to_text(lib.error());
    auto again = reopen_library(storage.snapshot());
    ASSERT_TRUE(again) << to_text(again.error());
    // The read must succeed and find nothing. Were the old settings entry copied along, an
    // ordinary open would refuse the new library.
    EXPECT_FALSE(*paged_tree_get_named(again->container, kSettingsTree, bytes_view("folders")));
    auto folder = read_library_folder(*again, 1);
    ASSERT_TRUE(folder && *folder);
    EXPECT_EQ((*folder)->name, "Gốc");
    Query in_folder;
    in_folder.folder = FolderScope::folder(1, false);
    // The folder came across with its content: its one record is found through the rebuilt folder
    // index.
    EXPECT_EQ(query_record_ids_strict(*again, in_folder)->size(), 1u);

    // Without its folder table loaded the source is refused, the target left empty.
    auto plain = reopen_library(with_folders, true, OpenMode::Read);
    // This clears only the table in the handle; its entry stays in the container. The migration
    // notices folders it was not given and refuses instead of dropping them.
    plain->folders.reset();
    MemoryStorage untouched;
    EXPECT_EQ(migrate_v2_library(*plain, std::make_unique<MemoryStorage>(untouched)).error(),
              TsbError::bad_schema("legacy folders require explicit read-only migration input"));
    // A source without the older table leaves the folder flag clear.
    auto without = reopen_library(fixture("v2_records.tsb"), true, OpenMode::Read);
    MemoryStorage other;
    auto plain_lib = migrate_v2_library(*without, std::make_unique<MemoryStorage>(other));
    ASSERT_TRUE(plain_lib);
    EXPECT_FALSE(plain_lib->folders_dirty);
}

TEST(MigrateV2, EntryConversions) {
    auto source = reopen_library(fixture("v2_records.tsb"), true, OpenMode::Read);
    ASSERT_TRUE(source);
    const Bytes tbv{0xC5, 0x01, 0x00};
    struct Case {
        const char* name;
        std::string_view tree;
        Bytes key, value;
        // Empty means that the entry is dropped from the target; a value means that these exact
        // bytes are written.
        std::optional<Bytes> want;
    };
    // Which entries are converted depends on the tree and the value: JSON text in a converted tree
    // becomes TBV, while bytes that already are TBV or do not parse pass through as they are. The
    // same "{}" stays as it is under "names", a tree outside the conversion.
    const Case cases[] = {
        {"a TBV node stays", "$node", Bytes{1}, tbv, tbv},
        {"a value that is no JSON stays", "sources", Bytes{1}, bytes_of("abc"), bytes_of("abc")},
        {"JSON becomes TBV", "source_chunks", Bytes{1}, bytes_of("[1]"), *tbv_encode_blob(Json(Json::Array{Json(1)}))},
        {"settings folders kept without the table", kSettingsTree, bytes_of("folders"), bytes_of("x"), bytes_of("x")},
        {"a binary posting stays", kPositionsTree, Bytes(28, 0), Bytes{0, 3}, Bytes{0, 3}},
        {"a posting of no record goes", kPositionsTree, Bytes(28, 0),
         bytes_of(R"({"record_hash":"a","game_id":"b","is_var":false})"), std::nullopt},
        {"other trees untouched", "names", Bytes{1}, bytes_of("{}"), bytes_of("{}")},
    };
    for (const Case& k : cases) {
        // The result has two levels: an error stops the migration, while an empty optional is a
        // normal answer saying that the entry goes.
        auto got = convert_v2_entry(false, *source, k.tree, k.key, k.value);
        ASSERT_TRUE(got) << k.name << ": " << to_text(got.error());
        EXPECT_EQ(*got, k.want) << k.name;
    }
    // With the first argument true the older folder table is moved separately, so its settings
    // entry is dropped; with false, as in the case above, it is kept byte for byte.
    EXPECT_FALSE(*convert_v2_entry(true, *source, kSettingsTree, bytes_of("folders"), bytes_of("x")));
    // A posting without a record is dropped quietly, but a key of 27 bytes instead of 28 breaks
    // the layout and is an error.
    EXPECT_EQ(convert_v2_entry(false, *source, kPositionsTree, Bytes(27, 0), bytes_of("{}")).error(),
              TsbError::bad_schema("position key"));
}

}  // namespace
}  // namespace velqa::tsb
