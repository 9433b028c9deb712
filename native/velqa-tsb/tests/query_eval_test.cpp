// Answering queries: the record test, folder scopes and smart folders, candidates from the
// query index, and the index path against the scan over random libraries and edits.
#include "velqa-tsb/query_eval.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/query_pages.hpp"

#include "library_fixtures.hpp"

#include <random>

namespace velqa::tsb {
namespace {

using namespace testing;

// Holds a library whose records are numbered from 1, so that a test can write its expected answers
// as short lists of numbers. Its main tool is answer(), which asks each question by both paths.
class QueryLibrary : public ::testing::Test {
public:
    // Declared before lib, which is built from it.
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    std::uint8_t next = 1;

    // The number n serves as game id, ordinal and place in the order tree, which is what lets
    // answer() turn ids back into numbers. The caller's change runs before saving; a later edit of
    // the returned copy needs its own save.
    StoredRecord add(auto change) {
        const std::uint8_t n = next++;
        StoredRecord e = store_flat_record(lib, test_game_id(n), wide_nodes(1));
        e.ordinal = std::to_string(n);
        // An empty title keeps text searches from matching anything that the test did not set
        // itself.
        e.meta.title = "";
        change(e);
        save(e);
        EXPECT_TRUE(paged_tree_put(lib.container, kRecordOrderTree, ordinal_key(n), *uuid_from_text(e.game_id)));
        return e;
    }
    // The record and its query index entries are written together. If one were left out, the index
    // and the scan would answer from different states.
    void save(const StoredRecord& e) {
        EXPECT_TRUE(put_stored_record(lib.container, e));
        auto s = update_record_query_index(lib, e);
        EXPECT_TRUE(s) << to_text(s.error());
    }
    // The stored byte selects the path: 1 lets queries use the index, 0 makes them scan.
    void set_index(bool on) {
        ASSERT_TRUE(paged_tree_put(lib.container, kSettingsTree, bytes_view("query_index"),
                                   Bytes{on ? std::uint8_t{1} : std::uint8_t{0}}));
    }
    // Ordinals of the answer, by the index and by the scan; both must agree.
    std::vector<int> answer(const Query& q) {
        // Asks the same query with the index on and then off, and compares the ids in order. The
        // index is switched on again before returning, so later steps of a test start from the
        // same setting.
        set_index(true);
        auto indexed = query_record_ids_strict(lib, q);
        EXPECT_TRUE(indexed) << to_text(indexed.error());
        set_index(false);
        auto scanned = query_record_ids_strict(lib, q);
        EXPECT_TRUE(scanned) << to_text(scanned.error());
        set_index(true);
        EXPECT_EQ(*indexed, *scanned) << write_query_json(q);
        std::vector<int> out;
        // The last byte of a test id is the record's number.
        for (const Uuid& id : *scanned) out.push_back(id[15]);
        return out;
    }
};

Query q_of(std::string_view json) {
    auto q = parse_query_json(json);
    EXPECT_TRUE(q) << json;
    // A text that doesn't parse marks the test as failed but goes on with an empty query, which
    // restricts nothing.
    return q.value_or(Query{});
}

TEST_F(QueryLibrary, FiltersAsTheScanAndTheIndexAnswerThem) {
    using V = std::vector<int>;
    add([](StoredRecord& e) {  // 1
        e.meta.red = "Lại Lý Huynh";
        e.meta.black = "Trịnh A Sáng";
        e.meta.date = "2024-03-15";
        e.meta.ecco = "B31";
        e.meta.user_stars = 3;
        e.meta.tags = {"khai cuộc"};
        e.meta.result = record::GameResult::Red;
    });
    add([](StoredRecord& e) {  // 2: red empty, its source text holds the name
        // With red itself empty, the search falls back on this text, so "lai" finds record 2 as
        // well as record 1.
        e.meta.source_metadata["i18n.src.red"] = "Lại Lý";
        e.meta.date = "2024";
        e.meta.ecco = "b31";
        e.meta.user_stars = 5;
        e.meta.tags = {"khai  cuộc"};
        e.meta.red_team = "Hà Nội";
    });
    add([](StoredRecord& e) {  // 3: trashed
        e.meta.red = "Lại";
        e.trashed = true;
        e.meta.date = "2023-12-31";
    });
    add([](StoredRecord& e) {  // 4: purged
        e.meta.red = "Lại";
        e.purged = e.trashed = true;
    });
    add([](StoredRecord& e) {  // 5: filed, a suspect
        e.folders = {2};
        e.meta.title = "Ván hay";
        e.extra["tsb.suspect"] = velqa::base::Json(true);
        e.meta.source_format = record::SourceFormat::Xqf;
    });
    // Without a folder scope, trashed record 3 and purged record 4 stay out. A blank text
    // restricts nothing, while an empty result list matches nothing. The bare year 2024 of record
    // 2 falls inside a range in March 2024. The prefix "b3" finds the stored "B31" but not "b31",
    // and a tag matches whether it has one inner space or two.
    const std::pair<const char*, V> cases[] = {
        {"{}", V{1, 2, 5}},
        {R"({"folder":{"scope":"trash"}})", V{3}},
        {R"({"folder":{"scope":"unfiled"}})", V{1, 2}},
        {R"({"red":"lai"})", V{1, 2}},
        {R"({"player":"lai ly"})", V{1, 2}},
        {R"({"team":"ha noi"})", V{2}},
        {R"({"team":"lai"})", V{}},
        {R"({"text":"van HAY"})", V{5}},
        {R"({"text":""})", V{1, 2, 5}},
        {R"({"text":"  "})", V{1, 2, 5}},
        {R"({"result":[]})", V{}},
        {R"({"result":["red"]})", V{1}},
        {R"({"record_type":[]})", V{}},
        {R"({"source_format":["xqf"]})", V{5}},
        {R"({"date_from":20240301,"date_to":20240331})", V{1, 2}},
        {R"({"date_from":20240301,"date_to":20240331,"folder":{"scope":"trash"}})", V{}},
        {R"({"ecco_prefix":"b3"})", V{1}},
        {R"({"tags_all":["khai  cuộc"]})", V{1, 2}},
        {R"({"min_stars":3})", V{1, 2}},
        {R"({"suspect_dup_only":true})", V{5}},
        {R"({"folder":{"scope":"folder","id":2,"recursive":false}})", V{5}},
        {R"({"folder":{"scope":"folder","id":77,"recursive":true}})", V{}},
    };
    for (const auto& [json, want] : cases) EXPECT_EQ(answer(q_of(json)), want) << json;

    // A header missing from the index: never listed by the index path.
    ASSERT_TRUE(paged_tree_put(lib.container, kQueryHeadersTree, *uuid_from_text(test_game_id(5)), Bytes{}));
    set_index(true);
    // The record itself still marks the game as a suspect, so this can't go through answer(),
    // which demands that both paths agree. A header that can't be read is passed over without an
    // error.
    EXPECT_EQ(query_record_ids(lib, q_of(R"({"suspect_dup_only":true})")), std::vector<Uuid>{});
}

TEST_F(QueryLibrary, FolderScopesAndSmartFolders) {
    auto top = create_library_folder(lib, 0, "top");
    auto sub = create_library_folder(lib, *top, "sub");
    auto smart = create_library_folder(lib, 0, "smart", std::string(R"({"red":"A"})"));
    // A smart folder whose query doesn't parse can still be created; asking for it gives no games.
    auto broken = create_library_folder(lib, 0, "broken", std::string("{"));
    ASSERT_TRUE(top && sub && smart && broken);
    add([&](StoredRecord& e) { e.folders = {*top}; });
    add([&](StoredRecord& e) {
        e.folders = {*sub};
        e.meta.red = "A";
    });
    add([&](StoredRecord& e) { e.folders = {99}; });  // a folder that does not exist
    auto scope = [](std::uint32_t id, bool rec) {
        Query q;
        q.folder = FolderScope::folder(id, rec);
        return q;
    };
    // Without recursion the subfolder's record 2 stays out; the next check brings it in.
    EXPECT_EQ(answer(scope(*top, false)), std::vector<int>{1});
    EXPECT_EQ(answer(scope(*top, true)), (std::vector<int>{1, 2}));
    EXPECT_EQ(answer(scope(*smart, false)), std::vector<int>{2});
    EXPECT_EQ(answer(scope(*broken, false)), std::vector<int>{});
    // The folder id in the record is enough for a match, even though no folder 99 was made.
    EXPECT_EQ(answer(scope(99, false)), std::vector<int>{3});

    // A chain of 34 smart folders, each naming the next, ends in Nothing.
    std::uint32_t prev = *smart;
    // first keeps the 31st folder of the chain, which still leads to "smart" and record 2. From
    // the 34th the chain is too long and nothing is found, so the limit on following smart folders
    // lies between the two.
    std::uint32_t first = 0;
    for (int i = 0; i < 34; ++i) {
        auto id = create_library_folder(lib, 0, "chain" + std::to_string(i), write_query_json(scope(prev, false)));
        ASSERT_TRUE(id);
        prev = *id;
        if (i == 30) first = *id;
    }
    EXPECT_EQ(answer(scope(first, false)), std::vector<int>{2});
    EXPECT_EQ(answer(scope(prev, false)), std::vector<int>{});
    auto compiled = compile_query(lib, scope(prev, false));
    ASSERT_TRUE(compiled);
    auto cands = query_candidate_ids(lib, *compiled, false);
    // Two levels are tested: the call succeeded, and it did give a candidate set. That set is
    // empty, which says that no record can match; a missing set would say that the index can't
    // narrow the query.
    ASSERT_TRUE(cands && *cands);
    EXPECT_TRUE((*cands)->empty());
}

TEST_F(QueryLibrary, CandidatesNarrowOnlyWhereTheIndexCan) {
    for (int i = 0; i < 20; ++i)
        add([&](StoredRecord& e) {
            e.meta.red = "Hồ " + std::to_string(i);  // 17+ distinct names holding "ho"
            // Odd numbers get the Vietnamese title and even ones the Chinese, 10 records each,
            // which is where the two counts of 10 below come from.
            e.meta.title = i % 2 ? "Khai cuộc" : "胡荣华";
            e.folders = {static_cast<std::uint32_t>(i)};
        });
    auto compiled = [&](std::string_view json) { return *compile_query(lib, q_of(json)); };
    auto cands = [&](std::string_view json, bool bounded) {
        return *query_candidate_ids(lib, compiled(json), bounded);
    };
    // A missing set means that the index offers no narrowing for these conditions, so the records
    // have to be tested one by one. It must not be mistaken for an empty set, which would drop all
    // answers.
    EXPECT_FALSE(cands(R"({"result":["red"],"min_stars":1,"date_from":1})", false));
    EXPECT_EQ(cands(R"({"player":"ho"})", false)->size(), 20u);
    EXPECT_EQ(cands(R"({"text":"khai"})", false)->size(), 10u);  // titles through the sort keys
    EXPECT_EQ(cands(R"({"text":"胡荣"})", false)->size(), 10u);  // and through the names
    // Blank text restricts nothing, so there is nothing to look up.
    EXPECT_FALSE(cands(R"({"text":" "})", false));

    // The first folder goes under the root and the other 69 under id 1, which relies on the first
    // folder made in a new library getting that id.
    for (int i = 1; i <= 70; ++i) ASSERT_TRUE(create_library_folder(lib, i <= 1 ? 0 : 1, "f" + std::to_string(i)));
    Query sub;
    sub.folder = FolderScope::folder(1, true);  // 70 folders
    auto c = compile_query(lib, sub);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->folders.size(), 70u);
    // In bounded mode 70 folders are too many to look up and no set is given; unbounded, the same
    // query gets one.
    EXPECT_FALSE(*query_candidate_ids(lib, *c, true));
    EXPECT_TRUE(*query_candidate_ids(lib, *c, false));

    set_index(false);
    // With the setting off, even a query that the index could narrow gets no candidates.
    EXPECT_FALSE(cands(R"({"player":"ho"})", false));
}

TEST_F(QueryLibrary, BadOrdinalsFailBothPathsAndTheLenientFormRecordsIt) {
    StoredRecord e = add([](StoredRecord&) {});
    e.ordinal = "x";
    // Stored directly and not through save(), which would count the index error expected next as a
    // failure.
    ASSERT_TRUE(put_stored_record(lib.container, e));
    EXPECT_EQ(update_record_query_index(lib, e).error(), TsbError::bad_schema("ordinal"));  // header written first
    set_index(true);
    // The two paths word the error differently, "ordinal" here and "record ordinal" for the scan
    // below, which shows which of them met the bad value.
    EXPECT_EQ(query_record_ids_strict(lib, Query{}).error(), TsbError::bad_schema("ordinal"));
    // The lenient form returns an empty list for a failed query, so a caller can tell it from a
    // query without matches just by the library's last error.
    EXPECT_TRUE(query_record_ids(lib, Query{}).empty());
    EXPECT_EQ(tsb_library_last_error(lib), "TSB-E16");
    set_index(false);
    EXPECT_EQ(query_record_ids_strict(lib, Query{}).error(), TsbError::bad_schema("record ordinal"));
}

TEST(QuerySearch, ThreeThousandGamesOfOneNameAndBoundedMode) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    for (int i = 0; i < 3000; ++i) {
        StoredRecord e;
        Uuid id{};
        // 3000 numbers don't fit in one byte, so the id takes two: 2999 is 0x0BB7 and gives 0B and
        // B7. With one byte, ids would repeat and the count below would fall short.
        id[14] = static_cast<std::uint8_t>(i >> 8);
        id[15] = static_cast<std::uint8_t>(i);
        e.game_id = uuid_to_text(id);
        e.ordinal = std::to_string(i);
        e.meta.red = "Tôn Dũng Chinh";
        e.modified_at = "0";
        // Just the query index is filled and no record is stored, since a name search needs
        // nothing more.
        ASSERT_TRUE(update_record_query_index(lib, e));
    }
    const std::uint8_t kinds[] = {1, 7};
    auto all = search_name_postings(lib, kinds, "dung", false);
    ASSERT_TRUE(all && *all);
    EXPECT_EQ((*all)->size(), 3000u);
    auto bounded = search_name_postings(lib, kinds, "dung", true);
    ASSERT_TRUE(bounded);
    // Past its bound the search gives no set at all instead of the first part of one. A cut set
    // would look complete and lose games.
    EXPECT_FALSE(*bounded);
}

TEST(QuerySearch, APageMetTwiceInOneWalkIsACycle) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    Page leaf;
    leaf.entries.push_back(PageEntry{Bytes{1, 'a', 0}, PageValue::of_inline(Bytes{'a'})});
    const PageChild child = store_dirty_page(lib.container, leaf);
    Page loop;
    // The same leaf is listed twice. No page leads back to itself, but the walk refuses a page
    // that it meets a second time, whatever the reason.
    loop.children = {child, child};
    const PageChild root = store_dirty_page(lib.container, loop);
    // Setting the root by hand puts the odd tree in place of the real one, which ordinary puts
    // would not build.
    lib.container.roots[std::string(kNamesTree)] = root.ref;
    auto scan = paged_tree_scan_named(lib.container, kNamesTree, {}, std::nullopt, 1000);
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error(), TsbError::bad_schema("page cycle"));
    const std::uint8_t kinds[] = {1};
    // The name search must pass the error on and not report an empty result.
    EXPECT_EQ(search_name_postings(lib, kinds, "a", false).error(), TsbError::bad_schema("page cycle"));
}

// Random records and edits; random queries answered by the index equal the scan, and
// the candidates of both modes hold every answer.
TEST(QueryDifferential, IndexPathEqualsTheScan) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    std::mt19937_64 rng(65);
    // The mix is chosen to meet different matching cases: accents, Chinese text, an empty name,
    // and "Lê" beside the lower-case "lê văn".
    static const char* names[] = {"Lại Lý Huynh", "Hồ Vinh Hoa", "胡荣华", "Tôn Dũng", "", "Lê", "lê văn"};
    static const char* tags[] = {"khai cuộc", "tàn  cuộc", "hay"};
    std::vector<std::uint32_t> folders;
    for (const char* n : {"a", "b"}) folders.push_back(*create_library_folder(lib, 0, n));
    folders.push_back(*create_library_folder(lib, folders[0], "c"));
    std::vector<StoredRecord> records;
    auto pick = [&](auto& arr) { return std::string(arr[rng() % std::size(arr)]); };
    auto save = [&](const StoredRecord& e) {
        ASSERT_TRUE(put_stored_record(lib.container, e));
        ASSERT_TRUE(update_record_query_index(lib, e));
    };
    for (int i = 0; i < 40; ++i) {
        StoredRecord e = store_flat_record(lib, test_game_id(static_cast<std::uint8_t>(i + 1)), wide_nodes(1));
        e.ordinal = std::to_string(i + 1);
        e.meta.red = pick(names);
        e.meta.black = pick(names);
        e.meta.event = pick(names);
        e.meta.title = pick(names);
        e.meta.tags = {pick(tags)};
        e.meta.result = static_cast<record::GameResult>(rng() % 4);
        // Years run from 2020 to 2024. About half the dates get a month from 01 to 09 and the day
        // 15; the others stay a bare year, so that date ranges meet both kinds.
        e.meta.date = std::to_string(2020 + rng() % 5) +
                      (rng() % 2 ? "-0" + std::to_string(1 + rng() % 9) + "-15" : "");
        e.meta.user_stars = static_cast<std::uint8_t>(rng() % 6);
        if (rng() % 2) e.folders = {folders[rng() % folders.size()]};
        save(e);
        ASSERT_TRUE(paged_tree_put(lib.container, kRecordOrderTree, ordinal_key(i + 1), *uuid_from_text(e.game_id)));
        records.push_back(e);
    }
    for (int i = 0; i < 60; ++i) {
        StoredRecord& e = records[rng() % records.size()];
        // Purging is treated as final: such a record is not edited or saved again.
        if (e.purged) continue;
        switch (rng() % 6) {
            case 0: e.meta.red = pick(names); break;
            case 1: e.folders = {folders[rng() % folders.size()]}; break;
            case 2: e.trashed = true; break;
            case 3: e.trashed = false; break;
            case 4: e.purged = e.trashed = true; break;
            default: e.meta.title = pick(names);
        }
        // Saving over an earlier state makes the index drop what no longer holds, such as a
        // replaced name, a left folder or a restored game. A leftover entry would show up as a
        // difference below.
        save(e);
    }
    // The ids in folders are not updated, so some of the queries below name a folder that no
    // longer exists.
    ASSERT_TRUE(delete_library_folder(lib, folders[1], true));
    for (auto& e : records) e = **get_stored_record(lib.container, e.game_id);

    for (int i = 0; i < 400; ++i) {
        Query q;
        static const char* needles[] = {"lai", "ho", "胡", "dung", "le", "hoa", "", "văn"};
        auto needle = [&] { return std::optional<std::string>(needles[rng() % std::size(needles)]); };
        switch (rng() % 8) {
            case 0: q.text = needle(); break;
            case 1: q.player = needle(); break;
            case 2: q.red = needle(); break;
            case 3: q.event = needle(); break;
            case 4: q.tags_all = {pick(tags)}; break;
            case 5: q.result = std::vector{static_cast<record::GameResult>(rng() % 4)}; break;
            case 6:
                q.date_from = 20220101;
                q.date_to = 20231231;
                break;
            default: q.min_stars = static_cast<std::uint8_t>(rng() % 6);
        }
        switch (rng() % 5) {
            case 0: q.folder = FolderScope::trash(); break;
            case 1: q.folder = FolderScope::unfiled(); break;
            case 2: q.folder = FolderScope::folder(folders[rng() % folders.size()], rng() % 2); break;
            default: break;
        }
        // Adds a second condition to about a third of the queries, so that the index also has to
        // combine several of them.
        if (rng() % 3 == 0) q.black = needle();
        auto indexed = query_record_ids_strict(lib, q);
        ASSERT_TRUE(indexed) << to_text(indexed.error());
        ASSERT_TRUE(paged_tree_put(lib.container, kSettingsTree, bytes_view("query_index"), Bytes{0}));
        auto scanned = query_record_ids_strict(lib, q);
        // The index is switched on again before the scan's result is tested, so the next round
        // starts with it on.
        ASSERT_TRUE(paged_tree_put(lib.container, kSettingsTree, bytes_view("query_index"), Bytes{1}));
        ASSERT_TRUE(scanned);
        ASSERT_EQ(*indexed, *scanned) << write_query_json(q);
        auto compiled = compile_query(lib, q);
        ASSERT_TRUE(compiled);
        for (bool bounded : {false, true}) {
            auto cands = query_candidate_ids(lib, *compiled, bounded);
            ASSERT_TRUE(cands);
            // No set means that the index can't narrow this query in this mode, which is allowed,
            // so there is nothing to compare.
            if (!*cands) continue;
            // Candidates may include games that don't match, as the record test sorts those out
            // later. A missing one could not be recovered, so the check goes in this direction
            // alone.
            for (const Uuid& id : *scanned) ASSERT_TRUE((*cands)->contains(id)) << write_query_json(q);
        }
    }
}

}  // namespace
}  // namespace velqa::tsb
