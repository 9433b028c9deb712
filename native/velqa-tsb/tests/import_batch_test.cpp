// Import batches: the source folder tree rebuilt under a target path, smart folders left
// out, a second import merging everything and creating nothing, collections rebuilt with
// their sections, kept sources carried, trashed duplicates and suspects counted, games too
// large to load copied as stored (over a tombstone in its place), a failed listing an error.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/query_pages.hpp"

#include "library_fixtures.hpp"

namespace velqa::tsb {
namespace {

using namespace testing;

// Nine different first moves, picked by game number, so two numbers never share a move line. Valid
// numbers are 0 to 8; a higher one would read past the end of the array.
constexpr const char* kFirstMoves[] = {"h2e2", "b2e2", "h0g2", "b0c2", "c3c4", "g3g4", "a3a4", "i3i4", "b2d2"};

// The same n gives the same game wherever it is built, which lets a test put game 1 into both
// libraries and have the import meet a duplicate. The record carries no game id; callers take the
// one add_game_record returns.
record::CanonicalRecord batch_game(int n) {
    record::CanonicalRecord r;
    r.meta.title = "Ván " + std::to_string(n);
    r.meta.red = "Đỏ " + std::to_string(n);
    r.meta.black = "Đen";
    r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    r.root = node(0, "");
    record::RecordNode a = node(1, kFirstMoves[n]);
    // The reply goes on before `a` is copied into the root; added afterwards it would be missing
    // from the game.
    a.children.push_back(node(2, "h9g7"));
    r.root.children.push_back(a);
    return r;
}

// A source library with one of each kind of folder: a plain folder with a child, a smart folder
// defined by a query, and a collection with author, tag and rating details. `storage` is declared
// before `lib` because the library is built on it and must be destroyed first.
struct Source {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage, 21);
    std::uint32_t a = 0, b = 0, smart = 0, coll = 0;
    std::vector<std::string> ids;  // by game number

    Source() {
        a = *create_library_folder(lib, 0, "Khai cuộc");
        b = *create_library_folder(lib, a, "Pháo đầu");
        smart = *create_library_folder(lib, 0, "Thông minh", std::string(R"({"red":"Đỏ"})"));
        coll = *create_library_folder(lib, 0, "Tuyển tập");
        EXPECT_TRUE(make_collection_from_folder(lib, coll));
        EXPECT_TRUE(update_collection_info(lib, coll, std::string("Tác giả"), std::vector<std::string>{"hay"}, 2));
    }
    // Files game n in the given folders and notes its id under n. A non-empty `modified` is
    // written into the stored record afterwards, since the add itself takes no such value.
    std::string add(int n, std::vector<std::uint32_t> folders, std::string modified = "") {
        AddOptions o;
        o.folders = std::move(folders);
        auto out = add_game_record(lib, batch_game(n), o);
        EXPECT_TRUE(out) << to_text(out.error());
        if (!modified.empty()) {
            StoredRecord r = **resolve_stored_record(lib, out->game_id);
            r.modified_at = modified;
            EXPECT_TRUE(put_record_and_index(lib, r));
        }
        // Grows the list but never shrinks it: adding game 4 right after game 0 gives five slots,
        // with 1 to 3 left as empty strings.
        ids.resize(std::max<std::size_t>(ids.size(), n + 1));
        ids[n] = out->game_id;
        return out->game_id;
    }
    // Replaces the section list straight in the cached folder, so the dirty flag has to be set by
    // hand. Each section pairs a name with the index of the collection game it starts at.
    void sections(std::vector<Section> s) {
        (*try_folder_cache(lib))->folders.at(coll).collection->sections = std::move(s);
        lib.folders_dirty = true;
    }
};

class ImportBatch : public ::testing::Test {
public:
    MemoryStorage storage;
    TsbLibrary target = new_library(storage, 22);

    // A failed import is recorded as a test failure and yields an all-zero summary, so the error
    // is never dereferenced.
    ImportBatchSummary run(Source& src, ImportBatchOptions o) {
        auto s = import_batch_into_library(target, src.lib, o);
        EXPECT_TRUE(s) << to_text(s.error());
        return s ? *s : ImportBatchSummary{};
    }
    // Walks the names down from the root, folder 0. An empty path therefore gives 0, and so does a
    // missing name, though that also fails the test.
    std::uint32_t folder(std::vector<std::string> path) {
        std::uint32_t at = 0;
        for (const auto& n : path) {
            auto f = find_child_folder(target, at, n);
            EXPECT_TRUE(f && *f) << n;
            if (!f || !*f) return 0;
            at = **f;
        }
        return at;
    }
    // The games in collection order, as a copy. The id must belong to a collection, or there is no
    // item list to read.
    std::vector<Uuid> items(std::uint32_t id) { return (*try_folder_cache(target))->folders.at(id).collection->items; }
    std::vector<Section> sections(std::uint32_t id) {
        return (*try_folder_cache(target))->folders.at(id).collection->sections;
    }
    // Looks through the first 100 records in library order and returns the first match, which is
    // enough because the titles here differ by game number. No match fails the test and gives an
    // all-zero id.
    Uuid id_of_title(const std::string& title) {
        auto all = list_records_in_order(target.container, std::nullopt, 100);
        for (const auto& r : *all)
            if (r.meta.title == title) return *uuid_from_text(r.game_id);
        ADD_FAILURE() << title;
        return {};
    }
};

TEST_F(ImportBatch, FoldersRebuiltUnderThePathAndASecondImportMergesEverything) {
    Source src;
    src.add(0, {src.b});
    src.add(1, {});
    src.add(2, {});
    StoredRecord in_smart = **resolve_stored_record(src.lib, src.ids[2]);
    in_smart.folders = {src.smart};  // filed there by an older writer
    ASSERT_TRUE(put_record_and_index(src.lib, in_smart));
    src.add(3, {src.coll});
    src.add(4, {src.coll}, "không phải số");
    // "Một" starts at game 3 and "Hai" at game 4, the collection's two items.
    src.sections({{"Một", 0}, {"Hai", 1}});
    const Bytes kept = Bytes(3000, 7);
    const std::string key = store_kept_source(src.lib, "ván.xqf", "xqf", kept)->sha256;
    StoredRecord with_source = **resolve_stored_record(src.lib, src.ids[0]);
    with_source.sources = {key};
    ASSERT_TRUE(put_record_and_index(src.lib, with_source));

    const ImportBatchSummary first = run(src, {.target_path = {"Nhập"}});
    // Five games added and four folders created: "Nhập", "Khai cuộc", "Pháo đầu" and "Tuyển tập".
    // The smart folder is not among them.
    EXPECT_EQ(first, (ImportBatchSummary{5, 0, 0, 0, 0, 4}));
    const std::uint32_t top = folder({"Nhập"});
    const std::uint32_t coll = folder({"Nhập", "Tuyển tập"});
    EXPECT_TRUE(find_child_folder(target, top, "Thông minh").value() == std::nullopt);
    auto record_of = [&](const std::string& title) {
        return **resolve_stored_record(target, uuid_to_text(id_of_title(title)));
    };
    EXPECT_EQ(record_of("Ván 0").folders, std::vector<std::uint32_t>{folder({"Nhập", "Khai cuộc", "Pháo đầu"})});
    EXPECT_EQ(record_of("Ván 0").sources, std::vector<std::string>{key});
    EXPECT_EQ(record_of("Ván 1").folders, std::vector<std::uint32_t>{top});
    // Its one folder was the smart one, which has no counterpart in the target, so the game lands
    // in the top folder like the unfiled game 1.
    EXPECT_EQ(record_of("Ván 2").folders, std::vector<std::uint32_t>{top});
    // The source's modified time was not a number, and the import stores "0" in its place.
    EXPECT_EQ(record_of("Ván 4").modified_at, "0");
    EXPECT_EQ(items(coll), (std::vector<Uuid>{id_of_title("Ván 3"), id_of_title("Ván 4")}));
    EXPECT_EQ(sections(coll), (std::vector<Section>{{"Một", 0}, {"Hai", 1}}));
    EXPECT_EQ((*try_folder_cache(target))->folders.at(coll).collection->author, "Tác giả");

    const ImportBatchSummary second = run(src, {.target_path = {"Nhập"}});
    EXPECT_EQ(second, (ImportBatchSummary{0, 5, 0, 0, 0, 0}));
    EXPECT_EQ(target.container.manifest.live_records, 5u);
    // Merged games are not appended to the collection a second time.
    EXPECT_EQ(items(coll).size(), 2u);

    // The kept source reads back after a commit and reopen, with the source library gone.
    ASSERT_TRUE(commit_tsb_library(target));
    MemoryStorage elsewhere;
    src.lib = new_library(elsewhere, 1);
    auto again = reopen_library(storage.snapshot());
    ASSERT_TRUE(again);
    EXPECT_EQ(*read_source_bytes(again->container, key, 0, kept.size()), kept);
}

// Game 3 is already in the target's collection when the second source arrives, so that import
// appends games 4 and 5 at indexes 1 and 2. A section that began at a merged game has to find a
// new start among the appended ones.
TEST_F(ImportBatch, SectionsMoveToTheNextAppendedGame) {
    Source one;
    one.add(3, {one.coll});
    one.sections({{"Đầu", 0}});
    run(one, {});
    Source both;
    both.add(3, {both.coll});
    both.add(4, {both.coll});
    both.add(5, {both.coll});
    both.sections({{"Một", 0}, {"Hai", 1}, {"Ba", 3}});
    run(both, {});
    const std::uint32_t coll = folder({"Tuyển tập"});
    EXPECT_EQ(items(coll), (std::vector<Uuid>{id_of_title("Ván 3"), id_of_title("Ván 4"), id_of_title("Ván 5")}));
    // "Một" and "Hai" both move to game 4 (only the first is kept); "Ba" has no game left.
    EXPECT_EQ(sections(coll), (std::vector<Section>{{"Đầu", 0}, {"Một", 1}}));
}

TEST_F(ImportBatch, IntoACollectionTheCollectionGamesComeFirst) {
    const std::uint32_t mine = *create_library_folder(target, 0, "Của tôi");
    ASSERT_TRUE(make_collection_from_folder(target, mine));
    Source src;
    // 999 names no folder and the empty path gives the root, which is no collection; both are
    // refused with the same error.
    for (std::uint32_t bad : {999u, folder({})})
        EXPECT_EQ(import_batch_into_library(target, src.lib, {.into_collection = true, .target_folder = bad}).error(),
                  TsbError::bad_schema("target collection"));
    src.add(0, {});
    src.add(1, {src.coll});
    src.add(2, {src.coll});
    // Taking game 1 out and putting it back moves it behind game 2, so the collection order (2, 1)
    // differs from the order of adding (1, 2).
    ASSERT_TRUE(set_folder_membership(src.lib, std::vector<Uuid>{*uuid_from_text(src.ids[1])}, src.coll, false));
    ASSERT_TRUE(set_folder_membership(src.lib, std::vector<Uuid>{*uuid_from_text(src.ids[1])}, src.coll, true));
    const ImportBatchSummary s = run(src, {.into_collection = true, .target_folder = mine});
    EXPECT_EQ(s.added, 3u);
    EXPECT_EQ(s.folders_created, 0u);
    // The source collection's own order comes first, then game 0, which was in no collection.
    EXPECT_EQ(items(mine), (std::vector<Uuid>{id_of_title("Ván 2"), id_of_title("Ván 1"), id_of_title("Ván 0")}));
}

TEST_F(ImportBatch, TrashedDuplicatesAndSuspects) {
    auto in_target = add_game_record(target, batch_game(0), {});
    const Uuid trashed = *uuid_from_text(in_target->game_id);
    ASSERT_TRUE(change_trash_state(target, std::span(&trashed, 1), TrashOp::Trash));
    ASSERT_TRUE(add_game_record(target, batch_game(1), {}));
    Source src;
    src.add(0, {src.coll});
    // Game 1 with another red player and an extra first move: close enough to the target's game to
    // be a suspect, yet not a plain duplicate.
    record::CanonicalRecord side = batch_game(1);
    side.meta.red = "Khác";
    side.root.children.push_back(node(5, "b0c2"));
    ASSERT_TRUE(add_game_record(src.lib, side, {}));
    const ImportBatchSummary refused = run(src, {.reject_suspects = true});
    // One trashed duplicate and one refused suspect. The collection is still created, but the
    // skipped game 0 is not filed in it.
    EXPECT_EQ(refused.skipped, 2u);
    EXPECT_EQ(refused.added, 0u);
    EXPECT_TRUE(items(folder({"Tuyển tập"})).empty());
    const ImportBatchSummary flagged = run(src, {});
    EXPECT_EQ(flagged.added, 1u);
    // An accepted suspect counts twice, as added and as suspect, while the trashed duplicate is
    // skipped again.
    EXPECT_EQ(flagged.suspects, 1u);
    EXPECT_EQ(flagged.skipped, 1u);
}

TEST_F(ImportBatch, GamesTooLargeToLoadAreCopiedAsStoredOverATombstone) {
    Source src;
    StoredRecord big = store_flat_record(src.lib, test_game_id(9), wide_nodes(5), "100002");
    big.ordinal = "1";
    ASSERT_TRUE(put_record_and_index(src.lib, big));
    // The order entry is written by hand, and its key must agree with the ordinal "1" set on the
    // record above.
    ASSERT_TRUE(paged_tree_put(src.lib.container, kRecordOrderTree, ordinal_key(1), *uuid_from_text(big.game_id)));

    // The target once held a game under that id, now purged.
    record::CanonicalRecord old = batch_game(3);
    // The same id as the large source game, so the import finds this game's tombstone in the place
    // it wants to write.
    old.game_id = test_game_id(9);
    ASSERT_TRUE(add_game_record(target, old, {}));
    const Uuid id = *uuid_from_text(test_game_id(9));
    ASSERT_TRUE(change_trash_state(target, std::span(&id, 1), TrashOp::Trash));
    ASSERT_TRUE(change_trash_state(target, std::span(&id, 1), TrashOp::Purge));
    const StoredRecord tomb = **resolve_stored_record(target, test_game_id(9));
    const std::uint64_t next = target.container.manifest.next_game_ord;

    EXPECT_EQ(run(src, {}).added, 1u);
    const StoredRecord r = **resolve_stored_record(target, test_game_id(9));
    EXPECT_FALSE(r.purged);
    // The copy takes over the tombstone's ordinal, so the counter for new games does not move and
    // the order tree keeps a single entry for this id.
    EXPECT_EQ(r.ordinal, tomb.ordinal);
    EXPECT_EQ(target.container.manifest.next_game_ord, next);
    EXPECT_GT(record_index_gen(r.extra), record_index_gen(tomb.extra));
    auto order = paged_tree_scan_named(target.container, kRecordOrderTree, {}, std::nullopt, 100);
    EXPECT_EQ(std::count_if(order->begin(), order->end(),
                            [&](const KeyValue& kv) { return kv.second == Bytes(id.begin(), id.end()); }),
              1);
    // Again: the live record answers; the game is filed, not copied.
    EXPECT_EQ(run(src, {}).merged, 1u);
}

TEST_F(ImportBatch, AFailedListingIsAnError) {
    Source src;
    src.add(0, {});
    // An unparsable value sits under one id in both trees, and the order entry at 50 leads the
    // listing to it. Game 0 is sound, yet it must not be imported either.
    for (std::string_view tree : {kRecordsTree, kQueryHeadersTree})
        ASSERT_TRUE(paged_tree_put(src.lib.container, tree, *uuid_from_text(test_game_id(77)), bytes_view("{hỏng")));
    ASSERT_TRUE(
        paged_tree_put(src.lib.container, kRecordOrderTree, ordinal_key(50), *uuid_from_text(test_game_id(77))));
    auto s = import_batch_into_library(target, src.lib, {});
    EXPECT_FALSE(s);
    EXPECT_EQ(target.container.manifest.live_records, 0u);
    target.container.read_only = true;
    // The source is still broken here, so getting ReadOnly shows that this error takes precedence
    // over the failed listing.
    EXPECT_EQ(import_batch_into_library(target, src.lib, {}).error(), TsbError::of(TsbErrorKind::ReadOnly));
}

}  // namespace
}  // namespace velqa::tsb
