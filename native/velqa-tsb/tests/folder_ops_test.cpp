// Folder operations and collection items: names in normal form, limits, moves and deletes
// through the cache, the flush, item placement, and a model-checked run of random edits.
#include "velqa-tsb/folder_pages.hpp"

#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

#include <random>

namespace velqa::tsb {
namespace {

using namespace testing;

// Gives each test its own storage and an empty library on top of it. The storage is declared first
// because the library is built from it and members are initialised in that order.
class FolderOps : public ::testing::Test {
public:
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);

    // On failure this records a test failure and returns 0, which is also the id that stands for
    // the top level, so a test goes on with a usable parent value. The text after the expectation
    // is evaluated only if it fails, so error() isn't read from a successful result.
    std::uint32_t make(std::uint32_t parent, std::string name) {
        auto id = create_library_folder(lib, parent, name);
        EXPECT_TRUE(id) << name << ": " << to_text(id.error());
        return id.value_or(0);
    }
    // Writes the next id and the folder count straight into the settings tree, so a test can stand
    // just below a limit without creating that many folders.
    void set_state(std::uint32_t next, std::uint32_t count) {
        ASSERT_TRUE(paged_tree_put(lib.container, kSettingsTree, bytes_view("folder_state"),
                                   *encode_folder_state(next, count)));
    }
    // A chain of `levels` folders from the top; returns the deepest.
    std::uint32_t chain(int levels, std::uint32_t from = 0) {
        // With zero levels this is the starting folder itself. The names m0, m1 and so on can
        // repeat in different chains, but two chains from the same parent would clash on m0.
        std::uint32_t at = from;
        for (int i = 0; i < levels; ++i) at = make(at, "m" + std::to_string(i));
        return at;
    }
    // Builds a record by writing to the trees directly: the record itself, its entry in the order
    // tree under the number n, and the live count in the manifest, which is raised by hand here.
    // The returned copy isn't tied to the stored record, so a test that changes it has to put it
    // again.
    StoredRecord add_record(std::uint8_t n, std::vector<std::uint32_t> folders) {
        StoredRecord e = store_flat_record(lib, test_game_id(n), wide_nodes(1));
        e.ordinal = std::to_string(n);
        e.folders = std::move(folders);
        EXPECT_TRUE(put_stored_record(lib.container, e));
        EXPECT_TRUE(paged_tree_put(lib.container, kRecordOrderTree, ordinal_key(n), *uuid_from_text(e.game_id)));
        ++lib.container.manifest.live_records;
        return e;
    }
    // Reads the stored state afresh. The two dereferences need both a read that succeeded and a
    // record that exists, so call it only for a number given to add_record.
    StoredRecord record(std::uint8_t n) { return **get_stored_record(lib.container, test_game_id(n)); }
};

TEST_F(FolderOps, NamesAreTrimmedAndComposed) {
    const std::uint32_t a = make(0, "  Khai cuộc\t");
    EXPECT_EQ(*find_child_folder(lib, 0, "Khai cuộc"), a);
    // Combining horn and dot below turn the o into ợ, which is a different letter from ộ and must
    // not match. The final c is spelled \x63 because a plain c after \xa3 would be read as another
    // hex digit.
    EXPECT_EQ(*find_child_folder(lib, 0, "Khai cuo\xcc\x9b\xcc\xa3\x63"), std::nullopt);  // another word
    // The circumflex comes before the dot below here, the reverse of canonical order, so a match
    // needs the marks sorted as well as composed before the names are compared.
    EXPECT_EQ(*find_child_folder(lib, 0, "Khai cuo\xcc\x82\xcc\xa3\x63"), a);             // decomposed ô + dot
    // A duplicate, a name made only of white space (here with an ideographic space) and an empty
    // name share one error. The empty check therefore has to work on the trimmed name.
    for (const char* name : {"Khai cuộc", " \u3000 ", ""}) {
        auto again = create_library_folder(lib, 0, name);
        ASSERT_FALSE(again) << name;
        EXPECT_EQ(again.error(), TsbError::bad_schema("tên thư mục rỗng hoặc trùng"));
    }
}

TEST_F(FolderOps, CreationLimitsAndOrders) {
    const std::uint32_t p = make(0, "p");
    EXPECT_EQ(make(p, "a"), 2u);
    for (const char* n : {"b", "c"}) make(p, n);
    auto kids = list_child_folders(lib, p);
    ASSERT_TRUE(kids);
    std::vector<std::int64_t> orders;
    for (const auto& f : *kids) orders.push_back(f.order);
    EXPECT_EQ(orders, (std::vector<std::int64_t>{0, 1, 2}));
    // Ids were handed out in order, so 3 is b and 4 is c. Both moves keep the parent and change
    // only the order, to 5 and 9. The next child gets the largest order among its siblings plus
    // one, 9 + 1 = 10, and not the number of siblings, which would be 3.
    ASSERT_TRUE(move_library_folder(lib, 3, p, 5));
    ASSERT_TRUE(move_library_folder(lib, 4, p, 9));
    const std::uint32_t d = make(p, "d");  // flushes, so the order comes from the children
    EXPECT_EQ((*get_library_folder(lib, d))->order, 10);

    // With 99,999 folders counted there is room for exactly one more. The create that succeeds
    // brings the count to 100,000, and the next one is refused.
    set_state(100, 99'999);
    EXPECT_TRUE(create_library_folder(lib, 0, "the 100000th"));
    auto full = create_library_folder(lib, 0, "one more");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), TsbError::limit("số lượng / độ sâu thư mục"));

    // The next id stands at the largest 32-bit value, from which the counter couldn't step on
    // without wrapping. The create is refused even though the count is only 5, and the unchanged
    // roots show that nothing was written before the refusal.
    set_state(4'294'967'295u, 5);
    const auto roots = lib.container.roots;
    EXPECT_EQ(create_library_folder(lib, 0, "last").error(), TsbError::limit("folder id"));
    EXPECT_EQ(lib.container.roots, roots);
}

TEST_F(FolderOps, SixtyFourLevelsAndWhatCannotHoldFolders) {
    // The chain ends at level 63, so one more folder lands on level 64, the deepest allowed. A
    // child of that would be level 65 and gets the same error as too many folders.
    const std::uint32_t level63 = chain(63);
    const std::uint32_t level64 = make(level63, "deep");
    EXPECT_EQ(create_library_folder(lib, level64, "deeper").error(), TsbError::limit("số lượng / độ sâu thư mục"));

    auto smart = create_library_folder(lib, 0, "smart", std::string(R"({"player":"A"})"));
    ASSERT_TRUE(smart);
    const std::uint32_t coll = make(0, "tập");
    ASSERT_TRUE(make_collection_from_folder(lib, coll));
    // Creating under a smart folder, a collection or an id that doesn't exist gives one common
    // error. The moves below are told apart: the target's kind decides the message.
    for (std::uint32_t parent : {*smart, coll, 999u})
        EXPECT_EQ(create_library_folder(lib, parent, "x").error(), TsbError::bad_schema("parent folder"));
    const std::uint32_t plain = make(0, "plain");
    EXPECT_EQ(move_library_folder(lib, plain, coll, 0).error(),
              TsbError::bad_schema("tập kỳ phổ không chứa thư mục con (dùng chương)"));
    EXPECT_EQ(move_library_folder(lib, plain, *smart, 0).error(),
              TsbError::bad_schema("thư mục thông minh không chứa thư mục con"));
}

TEST_F(FolderOps, RenamesLeaveStaleLabels) {
    const std::uint32_t a = make(0, "A");
    // Renaming a folder to the name it already has must succeed, so the duplicate check has to
    // leave out the folder itself.
    ASSERT_TRUE(rename_library_folder(lib, a, "A"));
    ASSERT_TRUE(rename_library_folder(lib, a, "B"));
    // Once a is called B, the name A is free again. The lookup must find the new folder under A
    // and the old one under B, whatever an earlier entry for the name A still says.
    const std::uint32_t again = make(0, "A");
    EXPECT_NE(again, a);
    EXPECT_EQ(*find_child_folder(lib, 0, "A"), again);
    EXPECT_EQ(*find_child_folder(lib, 0, "B"), a);
    // The new name is trimmed before it is compared, so " B " clashes with the folder already
    // called B.
    EXPECT_EQ(rename_library_folder(lib, again, " B ").error(), TsbError::bad_schema("tên thư mục rỗng hoặc trùng"));
    EXPECT_EQ(rename_library_folder(lib, 77, "C").error(), TsbError::of(TsbErrorKind::NotFound));
}

TEST_F(FolderOps, ARenameAfterAPendingMoveLeavesNoChildEntryBehind) {
    const std::uint32_t a = make(0, "a");
    const std::uint32_t b = make(0, "b");
    // The move isn't flushed before the rename, so the rename meets a folder whose cached parent
    // differs from the stored one. The flush then has to clear the entry under the old parent as
    // well as write the new one.
    ASSERT_TRUE(move_library_folder(lib, a, b, 0));
    ASSERT_TRUE(rename_library_folder(lib, a, "a2"));
    ASSERT_TRUE(flush_folder_cache(lib));
    // A children key is the parent id followed by the child id, four bytes each with the high byte
    // first: here parent 0 and child 1. A removed entry stays in the tree with an empty value, so
    // the test expects the key to be present and its value empty.
    auto old_entry = paged_tree_get_named(lib.container, kFolderChildrenTree, Bytes{0, 0, 0, 0, 0, 0, 0, 1});
    ASSERT_TRUE(old_entry && *old_entry);
    EXPECT_TRUE((*old_entry)->empty());
    auto kids = list_child_folders(lib, b);
    ASSERT_TRUE(kids);
    ASSERT_EQ(kids->size(), 1u);
    EXPECT_EQ(kids->front().name, "a2");
}

TEST_F(FolderOps, MovesCheckTheSubtreeAndDepth) {
    const std::uint32_t top = make(0, "top");
    const std::uint32_t child = make(top, "child");
    const std::uint32_t grandchild = make(child, "grand");
    // The folder itself counts as part of its own subtree, so moving top into top is refused in
    // the same way as moving it below its grandchild. Either move would cut the subtree off from
    // the top level in a cycle.
    for (std::uint32_t into : {grandchild, top})
        EXPECT_EQ(move_library_folder(lib, top, into, 0).error(),
                  TsbError::bad_schema("không thể chuyển thư mục vào chính cây con của nó"));
    // Puts a folder with the same name at the top level, so that moving the other child there (no
    // parent given means the top level) clashes. A move has to check names among the new siblings.
    make(0, "child");
    EXPECT_EQ(move_library_folder(lib, child, std::nullopt, 0).error(),
              TsbError::bad_schema("trùng tên thư mục cùng cấp"));

    // A subtree three levels deep fits under level 61, not under level 62.
    const std::uint32_t level61 = chain(61);
    const std::uint32_t level62 = make(level61, "62");
    // The depth check counts the levels that move along, not just the folder itself: 62 + 3 is 65,
    // above the limit of 64, while 61 + 3 is exactly 64.
    EXPECT_EQ(move_library_folder(lib, top, level62, 0).error(), TsbError::limit("độ sâu thư mục"));
    ASSERT_TRUE(move_library_folder(lib, top, level61, 0));

    // Before a commit the cache answers; after it, only the new children entry stands.
    EXPECT_EQ(*find_child_folder(lib, level61, "top"), top);
    // The snapshot is reopened as a second library with no cache of its own yet, so the lookups
    // after it answer from what the flush and the commit stored.
    ASSERT_TRUE(flush_folder_cache(lib));
    ASSERT_TRUE(commit_tsb_library(lib));
    auto reopened = reopen_library(storage.snapshot());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(*find_child_folder(*reopened, level61, "top"), top);
    EXPECT_EQ(*find_child_folder(*reopened, 0, "top"), std::nullopt);
    auto old_entry = paged_tree_get_named(reopened->container, kFolderChildrenTree, Bytes{0, 0, 0, 0, 0, 0, 0, 1});
    ASSERT_TRUE(old_entry && *old_entry);
    EXPECT_TRUE((*old_entry)->empty());
}

TEST_F(FolderOps, DeletingTakesTheFoldersOutOfRecords) {
    const std::uint32_t gone = make(0, "gone");
    const std::uint32_t sub1 = make(gone, "s1");
    const std::uint32_t sub2 = make(gone, "s2");
    const std::uint32_t kept = make(0, "kept");
    // Record 1 lies wholly inside the deleted subtree, record 2 also has a folder that stays and
    // an id that belongs to no folder, and record 3 is purged. Together they cover losing all
    // folders, losing some, and not being touched.
    add_record(1, {sub1, gone});
    add_record(2, {kept, sub2, kept + 100});
    StoredRecord purged = add_record(3, {sub1});
    purged.purged = purged.trashed = true;
    ASSERT_TRUE(put_stored_record(lib.container, purged));
    const auto live = lib.container.manifest.live_records;
    // With the last argument true, a record left without a folder goes to the trash. That is
    // record 1 alone, so the live count falls by one and the trashed count becomes one. Record 2
    // loses only s2 and keeps even the unknown id, and the purged record 3 still names the deleted
    // folder.
    ASSERT_TRUE(delete_library_folder(lib, gone, true));
    for (std::uint32_t id : {gone, sub1, sub2}) EXPECT_FALSE(lib.folders->folders.contains(id));
    EXPECT_TRUE(record(1).trashed);
    EXPECT_TRUE(record(1).folders.empty());
    EXPECT_EQ(record(2).folders, (std::vector<std::uint32_t>{kept, kept + 100}));
    EXPECT_EQ(record(3).folders, std::vector<std::uint32_t>{sub1});
    EXPECT_EQ(lib.container.manifest.live_records, live - 1);
    EXPECT_EQ(lib.container.manifest.trashed_records, 1u);

    // The order tree entry was filed under the valid number 4 and only the ordinal text in the
    // record is spoiled afterwards. The error therefore comes from the record's own text, after
    // records with lower numbers have been rewritten.
    StoredRecord bad = add_record(4, {kept});
    bad.ordinal = "-4";
    ASSERT_TRUE(put_stored_record(lib.container, bad));
    EXPECT_EQ(delete_library_folder(lib, kept, false).error(), TsbError::bad_schema("ordinal"));
    EXPECT_EQ(record(2).folders, std::vector<std::uint32_t>{kept + 100});  // handled before the bad one
}

TEST_F(FolderOps, PathsAndChildListsFromTheTrees) {
    std::vector<std::string> names{"Gốc", "Giữa", "Lá"};
    auto leaf = ensure_folder_path(lib, names);
    ASSERT_TRUE(leaf);
    // The second call finds the folders made by the first and returns the same leaf, so calling it
    // again adds nothing to the path.
    EXPECT_EQ(ensure_folder_path(lib, names), leaf);
    EXPECT_EQ(*folder_path_names(lib, *leaf), names);
    EXPECT_EQ(ensure_folder_path(lib, std::vector<std::string>{}).error(),
              TsbError::bad_schema("đường dẫn thư mục rỗng"));
    ASSERT_TRUE(commit_tsb_library(lib));

    auto tr = reopen_library(storage.snapshot());
    ASSERT_TRUE(tr);
    EXPECT_EQ(*folder_path_names(*tr, *leaf), names);
    // Folder 1 is the first name of the path. The list holds direct children only, so the leaf two
    // levels down doesn't show up in it.
    auto kids = list_child_folders(*tr, 1);
    ASSERT_TRUE(kids);
    ASSERT_EQ(kids->size(), 1u);
    EXPECT_EQ(kids->front().name, "Giữa");
    // An empty value marks a removed child, so this entry for the unknown folder 9 is passed over.
    // The next one gives the real child 2 a non-empty value that isn't accepted, and the whole
    // listing fails instead of leaving that child out.
    ASSERT_TRUE(paged_tree_put(tr->container, kFolderChildrenTree, Bytes{0, 0, 0, 1, 0, 0, 0, 9}, Bytes{}));
    EXPECT_TRUE(list_child_folders(*tr, 1));
    ASSERT_TRUE(paged_tree_put(tr->container, kFolderChildrenTree, Bytes{0, 0, 0, 1, 0, 0, 0, 2}, Bytes{2}));
    EXPECT_EQ(list_child_folders(*tr, 1).error(), TsbError::bad_schema("folder child"));

    // A missing parent ends the path; cycles and 65 levels fail.
    Folder orphan;
    orphan.id = 50;
    orphan.parent = 49;
    orphan.name = "mồ côi";
    Folder c1 = orphan, c2 = orphan;
    c1.id = 60, c1.parent = 61, c2.id = 61, c2.parent = 60;
    FolderSet& cache = folder_cache(*tr);
    // These folders go straight into the cache because the normal operations refuse to build them:
    // a parent that doesn't exist, and 60 and 61 as each other's parent.
    for (const Folder& f : {orphan, c1, c2}) cache.folders[f.id] = f;
    EXPECT_EQ(*folder_path_names(*tr, 50), std::vector<std::string>{"mồ côi"});
    EXPECT_EQ(folder_path_names(*tr, 60).error(), TsbError::bad_schema("folder cycle/depth"));
    // Ids 100 to 164 form one chain of 65 folders in which id n lies on level n - 99. So 163 is on
    // level 64 and still has a path, and 164 on level 65 fails. The limit on the walk is also what
    // ends it in a cycle.
    for (std::uint32_t id = 100; id < 165; ++id) {
        Folder f = orphan;
        f.id = id;
        f.parent = id == 100 ? 0 : id - 1;
        cache.folders[id] = f;
    }
    EXPECT_TRUE(folder_path_names(*tr, 163));
    EXPECT_EQ(folder_path_names(*tr, 164).error(), TsbError::bad_schema("folder cycle/depth"));
}

TEST_F(FolderOps, OnlyAFailedFolderLoadBlocksTheStrictCache) {
    const std::uint32_t a = make(0, "a");
    ASSERT_TRUE(commit_tsb_library(lib));
    {
        // Another lenient failure leaves the folders usable.
        auto other = reopen_library(storage.snapshot());
        ASSERT_TRUE(other);
        // An error is already noted in the library, but it doesn't come from loading the folders.
        // The edits below must still go through, so a strict check can't simply ask whether there
        // is a last error.
        record_library_error(*other, TsbError::limit("khác"));
        EXPECT_TRUE(move_library_folder(*other, a, std::nullopt, 4));
        EXPECT_TRUE(update_folder_properties(*other, a, std::string("ghi"), std::nullopt));
    }
    // Replaces the stored folder with a lone brace, which is not a complete folder value, so
    // loading the folders fails once the library is reopened.
    ASSERT_TRUE(paged_tree_put(lib.container, kFoldersTree, folder_key(a), bytes_view("{")));
    ASSERT_TRUE(commit_tsb_library(lib));
    auto broken = reopen_library(storage.snapshot());
    ASSERT_TRUE(broken);
    // The lenient access hands out an empty table in place of an error and keeps the failure as
    // the library's last error. Move and delete go by that failure and refuse with its code, while
    // the property update just looks in the empty table and reports that the folder wasn't found.
    EXPECT_TRUE(folder_cache(*broken).folders.empty());
    EXPECT_EQ(tsb_library_last_error(*broken), "TSB-E16");
    EXPECT_EQ(move_library_folder(*broken, a, std::nullopt, 0).error(), TsbError::bad_schema("TSB-E16"));
    EXPECT_EQ(delete_library_folder(*broken, a, false).error(), TsbError::bad_schema("TSB-E16"));
    EXPECT_EQ(update_folder_properties(*broken, a, std::string("x"), std::nullopt).error(),
              TsbError::of(TsbErrorKind::NotFound));
}

// --- collections ---------------------------------------------------------------------------

StoredRecord rec_with_id(std::string id) {
    StoredRecord r;
    r.game_id = std::move(id);
    return r;
}

TEST_F(FolderOps, MakingCollectionsAndEditingThem) {
    const std::uint32_t f = make(0, "tập");
    // One live, one trashed and one purged record are filed in the folder before it becomes a
    // collection. The trashed one is taken in as an item and the purged one is left out.
    add_record(1, {f});
    StoredRecord trashed = add_record(2, {f});
    trashed.trashed = true;
    ASSERT_TRUE(put_stored_record(lib.container, trashed));
    StoredRecord purged = add_record(3, {f});
    purged.purged = true;
    ASSERT_TRUE(put_stored_record(lib.container, purged));
    ASSERT_TRUE(make_collection_from_folder(lib, f));
    // Making a collection of a folder that is one already succeeds and leaves its items alone; the
    // size of 2 below would show a second filling.
    ASSERT_TRUE(make_collection_from_folder(lib, f));
    const auto& items = lib.folders->folders.at(f).collection->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], *uuid_from_text(test_game_id(1)));
    EXPECT_EQ(items[1], *uuid_from_text(test_game_id(2)));

    const std::uint32_t parent = make(0, "cha");
    make(parent, "con");
    EXPECT_EQ(make_collection_from_folder(lib, parent).error(),
              TsbError::bad_schema("collection requires a leaf folder"));

    // The cover is checked before the folder is looked up, which is why the unknown id 999 still
    // gets the cover error. A cover of 4 is out of range and 3 is the highest accepted.
    EXPECT_EQ(update_collection_info(lib, 999, std::nullopt, std::nullopt, 4).error(), TsbError::bad_schema("bìa tập"));
    EXPECT_EQ(update_collection_info(lib, parent, std::nullopt, std::nullopt, 3).error(),
              TsbError::bad_schema("không phải tập kỳ phổ"));
    // Tags are trimmed first, and then empty and repeated ones are dropped with the first
    // occurrence kept. That is why " khai cuộc " counts as a repeat.
    ASSERT_TRUE(update_collection_info(lib, f, std::string("  Tác giả "),
                                       std::vector<std::string>{"khai cuộc", " khai cuộc ", "", "tàn cuộc"}, 3));
    const Collection& c = *lib.folders->folders.at(f).collection;
    EXPECT_EQ(c.author, "Tác giả");
    EXPECT_EQ(c.tags, (std::vector<std::string>{"khai cuộc", "tàn cuộc"}));
    EXPECT_EQ(c.cover, 3);
}

TEST_F(FolderOps, RecordsFiledInAndOutOfCollections) {
    // Without a collection the record is not even looked at.
    StoredRecord odd = rec_with_id("not an id");
    EXPECT_TRUE(sync_record_collections(lib, odd));

    const std::uint32_t f = make(0, "tập");
    ASSERT_TRUE(make_collection_from_folder(lib, f));
    StoredRecord r = add_record(1, {f});
    ASSERT_TRUE(sync_record_collections(lib, r));
    // A second sync of an unchanged record must not add it twice. Once the record is purged, the
    // sync takes it out even though its folder list still names the collection.
    ASSERT_TRUE(sync_record_collections(lib, r));
    EXPECT_EQ(lib.folders->folders.at(f).collection->items.size(), 1u);
    r.purged = true;
    ASSERT_TRUE(sync_record_collections(lib, r));
    EXPECT_TRUE(lib.folders->folders.at(f).collection->items.empty());
}

TEST(CollectionSections, RemovalsRemapTheSections) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    auto f = create_library_folder(lib, 0, "tập");
    ASSERT_TRUE(f);
    ASSERT_TRUE(make_collection_from_folder(lib, *f));
    // The reference points into the cached folder, so the effect of each sync shows through it.
    // Items and sections are set by hand, without any record being filed in the folder.
    Collection& c = *lib.folders->folders.at(*f).collection;
    for (std::uint8_t n : {1, 2, 3}) c.items.push_back(*uuid_from_text(test_game_id(n)));
    // The number in a section is the index of its first item. Removing item 0 moves "hai" and "ba"
    // down to 0 and 1, and "một", which had only that item, goes. Removing the last item then
    // leaves one item, so "ba" at index 1 would start past the end and is dropped.
    c.sections = {{"một", 0}, {"hai", 1}, {"ba", 2}};
    StoredRecord first;
    first.game_id = test_game_id(1);
    ASSERT_TRUE(sync_record_collections(lib, first));  // not filed there any more
    EXPECT_EQ(c.sections, (std::vector<Section>{{"hai", 0}, {"ba", 1}}));
    StoredRecord last;
    last.game_id = test_game_id(3);
    ASSERT_TRUE(sync_record_collections(lib, last));
    EXPECT_EQ(c.sections, (std::vector<Section>{{"hai", 0}}));
}

// --- item placement --------------------------------------------------------------------------

class ItemPlacement : public ::testing::Test {
public:
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    // This folder is never created in the library. It is handed directly to sync_folder_items, so
    // the tests see the placement of items without the folder cache taking part.
    Folder f;

    void SetUp() override {
        f.id = 5;
        f.name = "tập";
        f.collection.emplace();
    }
    // An item is a single letter repeated through the id, so an order can be written as a string.
    // Letters in one string have to differ, or two items would have the same id.
    static Uuid g(char c) {
        Uuid u{};
        u.fill(static_cast<std::uint8_t>(c));
        return u;
    }
    // Makes the string the wanted order, stores it against whatever positions the tree already
    // holds, and returns the positions as read back. Calls build on each other unless fresh is
    // used.
    std::vector<std::pair<std::uint64_t, Uuid>> sync(std::string order) {
        f.collection->items.clear();
        for (char c : order) f.collection->items.push_back(g(c));
        EXPECT_TRUE(sync_folder_items(lib, f));
        auto now = load_collection_items(lib.container, f.id);
        EXPECT_TRUE(now);
        return *now;
    }
    // Drops the stored items first, so positions are given out from the start and don't depend on
    // earlier orders.
    std::vector<std::pair<std::uint64_t, Uuid>> fresh(std::string order) {
        remove_tree(lib.container, kFolderItemsTree);
        return sync(std::move(order));
    }
    // Collects the raw entries, including the empty values left by removals. It reads pages of up
    // to 1000 and goes on after the last key seen; an empty page ends the loop.
    std::map<Bytes, Bytes> all_entries() {
        std::map<Bytes, Bytes> out;
        std::optional<Key> after;
        for (;;) {
            auto page = paged_tree_scan_named(lib.container, kFolderItemsTree, {}, after, 1000);
            if (!page || page->empty()) return out;
            for (auto& [k, v] : *page) out[k] = v;
            after = page->back().first;
        }
    }
    // Counts the keys that are new or whose value changed, so a removal, written as an empty
    // value, counts as one write. Putting the same bytes again would not be counted.
    std::size_t writes_for(std::string order) {
        const auto before = all_entries();
        sync(std::move(order));
        const auto after = all_entries();
        std::size_t n = 0;
        for (const auto& [k, v] : after) {
            auto it = before.find(k);
            if (it == before.end() || it->second != v) ++n;
        }
        return n;
    }
};

constexpr std::uint64_t S = kItemSpacing;

TEST_F(ItemPlacement, TheWorkedExamples) {
    using P = std::vector<std::pair<std::uint64_t, Uuid>>;
    EXPECT_EQ(sync("abc"), (P{{S, g('a')}, {2 * S, g('b')}, {3 * S, g('c')}}));
    EXPECT_EQ(sync("abcd"), (P{{S, g('a')}, {2 * S, g('b')}, {3 * S, g('c')}, {4 * S, g('d')}}));
    fresh("abc");
    // The new item goes halfway between its neighbours, S + S / 2, and the three old entries stay
    // where they are.
    EXPECT_EQ(sync("axbc"), (P{{S, g('a')}, {S + S / 2, g('x')}, {2 * S, g('b')}, {3 * S, g('c')}}));
    fresh("abc");
    // b and c still stand in rising order, so they keep 2S and 3S, and a moves to the end at 4S.
    EXPECT_EQ(sync("bca"), (P{{2 * S, g('b')}, {3 * S, g('c')}, {4 * S, g('a')}}));
    fresh("abc");
    // The items are placed from the front. c comes first and keeps 3S; the old places of a and b,
    // S and 2S, now lie before it, so they get 4S and 5S. Moving c alone would have taken fewer
    // writes, but the placement doesn't look for that.
    EXPECT_EQ(sync("cab"), (P{{3 * S, g('c')}, {4 * S, g('a')}, {5 * S, g('b')}}));
}

TEST_F(ItemPlacement, WritesOnlyWhatMoved) {
    sync("abc");
    ASSERT_TRUE(commit_tsb_library(lib));
    const auto roots = lib.container.roots;
    sync("abc");
    EXPECT_EQ(lib.container.roots, roots);  // nothing put at all
    EXPECT_EQ(writes_for("cba"), 4u);       // c keeps its place: two new entries, two removals

    std::string hundred;
    // Gives one hundred different ids from the byte values 1 to 100. The item appended afterwards
    // has byte 127, which isn't among them, and being last it needs just its own entry.
    for (int i = 0; i < 100; ++i) hundred.push_back(static_cast<char>(i + 1));
    sync(hundred);
    EXPECT_EQ(writes_for(hundred + "\x7f"), 1u);
}

TEST_F(ItemPlacement, InsertionsAfterTheFirstHalveTheGapUntilARenumbering) {
    std::string order = "ab";
    sync(order);
    for (int i = 1; i <= 33; ++i) {
        // Each new item goes directly after a, so the gap behind a halves every time: S + S / 2,
        // then S + S / 4, down to S + 1 at the 32nd. Nothing fits between S and S + 1, so the 33rd
        // insertion renumbers the whole list to S, 2S, 3S and so on.
        order.insert(order.begin() + 1, static_cast<char>(i));
        const auto now = sync(order);
        if (i == 32) { EXPECT_EQ(now[1].first, S + 1); }
        if (i == 33) {
            for (std::size_t k = 0; k < now.size(); ++k) EXPECT_EQ(now[k].first, (k + 1) * S) << k;
        }
    }
}

TEST(FolderHelpers, ValueBytesAndDecimalTexts) {
    EXPECT_EQ(uuid_from_value_bytes(Bytes(15, 1)), std::nullopt);
    Uuid ab;
    ab.fill(0xAB);
    EXPECT_EQ(uuid_from_value_bytes(Bytes(16, 0xAB)), ab);
    // The rows agree with reading an unusable text as 0: "x" and the empty text are below 1, "-"
    // is not below 0, and 9223372036854775808, one past the largest 64-bit value, is below 1. The
    // smallest 64-bit value still fits and is read as itself.
    const std::tuple<const char*, std::int64_t, bool> cases[] = {
        {"5", 6, true},
        {"5", 5, false},
        {"+5", 6, true},
        {"-5", -4, true},
        {"", 1, true},
        {"-", 0, false},
        {"x", 1, true},
        {"9223372036854775808", 1, true},
        {"-9223372036854775808", -1, true},
    };
    for (const auto& [text, limit, want] : cases) EXPECT_EQ(decimal_text_below(text, limit), want) << text;
}

}  // namespace
}  // namespace velqa::tsb

namespace velqa::tsb {
namespace {

using namespace testing;

// The folders as a plain model: parent, name, and the items of collections.
struct ModelFolder {
    std::uint32_t parent = 0;
    std::string name;
    bool collection = false;
    std::vector<Uuid> items;
};

// Applies random edits to the library and to a plain model side by side. The folder lists in
// records belong to the model too. The generator's sequence is fixed by its seed, so a failing
// seed can be run again with the same edits.
struct FolderModelRun {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    std::map<std::uint32_t, ModelFolder> model;
    std::vector<StoredRecord> records;
    std::mt19937_64 rng;

    // Six records without folders are stored in rising ordinal order. The vector has the same
    // order, which the model relies on when it fills a new collection.
    explicit FolderModelRun(std::uint64_t seed) : rng(seed) {
        for (std::uint8_t n = 1; n <= 6; ++n) {
            StoredRecord e = store_flat_record(lib, test_game_id(n), wide_nodes(1));
            e.ordinal = std::to_string(n);
            EXPECT_TRUE(put_stored_record(lib.container, e));
            EXPECT_TRUE(paged_tree_put(lib.container, kRecordOrderTree, ordinal_key(n), *uuid_from_text(e.game_id)));
            records.push_back(e);
        }
    }

    std::set<std::uint32_t> subtree(std::uint32_t id) const {
        std::set<std::uint32_t> out{id};
        // Repeats until a pass adds nothing, because after moves a child can have a lower id than
        // its parent. With 5 under 1 and 2 under 5, the first pass meets 2 too early and adds only
        // 5; the second pass adds 2.
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [fid, f] : model)
                if (!out.contains(fid) && out.contains(f.parent)) grew = out.insert(fid).second || grew;
        }
        return out;
    }
    // A rename or move passes its own id as the exception, so a folder doesn't clash with itself.
    // The default 0 excludes nothing, since 0 is the top level and no folder.
    bool name_taken(std::uint32_t parent, const std::string& name, std::uint32_t except = 0) const {
        for (const auto& [id, f] : model)
            if (id != except && f.parent == parent && f.name == name) return true;
        return false;
    }
    // Returns 0 for an empty model. A create or move takes that as the top level, and where a
    // folder is needed the step does nothing.
    std::uint32_t pick_folder() {
        if (model.empty()) return 0;
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        return it->first;
    }
    bool has_children(std::uint32_t id) const {
        return std::any_of(model.begin(), model.end(), [id](const auto& kv) { return kv.second.parent == id; });
    }

    void step() {
        // Few names, and " a " that trims to "a", make clashes frequent. The edits use the raw
        // name while the model compares and keeps its normal form.
        static const char* names[] = {"a", "b", "c", " a ", "Đ"};
        const std::string name = names[rng() % 5];
        const std::string form = folder_name_form(name);
        switch (rng() % 7) {
            case 0: {  // create
                std::uint32_t parent = rng() % 3 == 0 ? 0 : pick_folder();
                // The expected outcome is worked out from the model before the library is called,
                // and the model changes only once the library has succeeded.
                const bool ok = !(parent && model.at(parent).collection) && !name_taken(parent, form);
                auto id = create_library_folder(lib, parent, name);
                ASSERT_EQ(id.has_value(), ok) << (id ? "" : to_text(id.error()));
                if (id) model[*id] = ModelFolder{parent, form, false, {}};
                break;
            }
            case 1: {  // rename
                const std::uint32_t id = pick_folder();
                if (!id) break;
                const bool ok = !name_taken(model.at(id).parent, form, id);
                auto s = rename_library_folder(lib, id, name);
                ASSERT_EQ(s.has_value(), ok);
                if (s) model.at(id).name = form;
                break;
            }
            case 2: {  // move
                const std::uint32_t id = pick_folder();
                if (!id) break;
                const std::uint32_t parent = rng() % 3 == 0 ? 0 : pick_folder();
                // The subtree includes the folder itself, so this also rules out a move into
                // itself. The top level is never part of a subtree and so passes this test.
                const bool ok = !subtree(id).contains(parent) && !(parent && model.at(parent).collection) &&
                                !name_taken(parent, model.at(id).name, id);
                auto s = move_library_folder(lib, id, parent ? std::optional(parent) : std::nullopt,
                                             static_cast<std::int64_t>(rng() % 5));
                if (s || ok)
                    ASSERT_TRUE(s.has_value() || s.error() == TsbError::limit("độ sâu thư mục"));
                else
                    ASSERT_FALSE(s);
                // The model doesn't track depth, so a move it would allow can still be refused for
                // depth. In that case the folder keeps its old parent here as well.
                if (s) model.at(id).parent = parent;
                break;
            }
            case 3: {  // delete
                const std::uint32_t id = pick_folder();
                // Only about one pick in three goes on to delete, because a delete takes a whole
                // subtree and would otherwise keep the model small.
                if (!id || rng() % 3 != 0) break;
                ASSERT_TRUE(delete_library_folder(lib, id, false));
                const auto gone = subtree(id);
                for (auto g : gone) model.erase(g);
                // The library has changed its stored records, and the copies here must follow. A
                // later step puts such a copy back, which would bring deleted folder ids into the
                // store again.
                for (auto& r : records) std::erase_if(r.folders, [&](std::uint32_t f) { return gone.contains(f); });
                break;
            }
            case 4: {  // make a collection
                const std::uint32_t id = pick_folder();
                if (!id) break;
                const bool ok = !has_children(id);
                auto s = make_collection_from_folder(lib, id);
                ASSERT_EQ(s.has_value(), ok);
                // The call also succeeds on a folder that is a collection already. The items must
                // then stay in their filing order and not be filled in again from the records.
                if (s && !model.at(id).collection) {
                    model.at(id).collection = true;
                    for (const auto& r : records)
                        if (std::find(r.folders.begin(), r.folders.end(), id) != r.folders.end())
                            model.at(id).items.push_back(*uuid_from_text(r.game_id));
                }
                break;
            }
            // Takes two of the seven outcomes, so filing comes up twice as often as any other
            // edit.
            default: {  // file or unfile
                const std::uint32_t id = pick_folder();
                if (!id) break;
                StoredRecord& r = records[rng() % records.size()];
                const Uuid g = *uuid_from_text(r.game_id);
                auto& items = model.at(id).items;
                const auto at = std::find(r.folders.begin(), r.folders.end(), id);
                if (at == r.folders.end()) {
                    r.folders.push_back(id);
                    // A folder that isn't a collection keeps an empty item list here, even when
                    // records are filed in it. The list is filled when it becomes a collection,
                    // and from then on new records go to the end.
                    if (model.at(id).collection) items.push_back(g);
                } else {
                    r.folders.erase(at);
                    std::erase(items, g);
                }
                ASSERT_TRUE(put_stored_record(lib.container, r));
                ASSERT_TRUE(sync_record_collections(lib, r));
            }
        }
    }

    void expect_matches(const FolderSet& set) const {
        // Equal sizes together with finding each model id rule out extra folders in the library.
        // Items are compared as lists, so their order counts too.
        ASSERT_EQ(set.folders.size(), model.size());
        for (const auto& [id, m] : model) {
            const auto it = set.folders.find(id);
            ASSERT_NE(it, set.folders.end()) << id;
            EXPECT_EQ(it->second.parent, m.parent) << id;
            EXPECT_EQ(it->second.name, m.name) << id;
            ASSERT_EQ(it->second.collection.has_value(), m.collection) << id;
            if (m.collection) { EXPECT_EQ(it->second.collection->items, m.items) << id; }
        }
    }

    // The stored trees say what the loaded table says.
    void expect_trees_agree(TsbLibrary& l, const FolderSet& set) {
        // Returns the keys whose value isn't empty, since removed entries stay in a tree as empty
        // values and a scan still meets them.
        auto live = [&](std::string_view tree) {
            std::set<Bytes> out;
            std::optional<Key> after;
            for (;;) {
                auto page = paged_tree_scan_named(l.container, tree, {}, after, 1000);
                EXPECT_TRUE(page);
                if (!page || page->empty()) return out;
                for (const auto& [k, v] : *page)
                    if (!v.empty()) out.insert(k);
                after = page->back().first;
            }
        };
        // Builds the expected keys from the loaded folders alone: the id for the folder and
        // collection trees, and parent id followed by child id for the children tree. A stale
        // children entry left by a move or delete would show up as an extra key.
        std::set<Bytes> folders, children, collections;
        for (const auto& [id, f] : set.folders) {
            const auto k = folder_key(id);
            const auto p = folder_key(f.parent);
            folders.insert(Bytes(k.begin(), k.end()));
            Bytes child(p.begin(), p.end());
            child.insert(child.end(), k.begin(), k.end());
            children.insert(child);
            if (f.collection) collections.insert(Bytes(k.begin(), k.end()));
        }
        EXPECT_EQ(live(kFoldersTree), folders);
        EXPECT_EQ(live(kFolderChildrenTree), children);
        EXPECT_EQ(live(kFolderCollectionsTree), collections);
        // The stored counters are kept apart from the folders themselves, so they are checked
        // against the number of folders actually loaded and the next id that came with them.
        auto state = read_folder_state(l.container);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->count, set.folders.size());
        EXPECT_EQ(state->next_id, set.next_id);
    }
};

TEST(FolderModel, RandomEditsAgreeWithAPlainModelAcrossFlushCommitAndReopen) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        FolderModelRun run(seed);
        for (int i = 0; i < 250; ++i) {
            run.step();
            // A fatal assertion inside step only leaves step. Without this check the run would go
            // on with a library and a model that no longer agree.
            if (::testing::Test::HasFatalFailure()) return;
        }
        // Compares the cache before and after the flush, so a flush that altered the cached
        // folders would show. The last comparison uses a reopened snapshot and so depends on the
        // committed trees alone.
        run.expect_matches(*run.lib.folders);
        ASSERT_TRUE(flush_folder_cache(run.lib));
        run.expect_matches(*run.lib.folders);
        ASSERT_TRUE(commit_tsb_library(run.lib));
        auto again = reopen_library(run.storage.snapshot());
        ASSERT_TRUE(again);
        auto loaded = load_all_folders(again->container);
        ASSERT_TRUE(loaded) << to_text(loaded.error());
        run.expect_matches(*loaded);
        run.expect_trees_agree(*again, *loaded);
    }
}

}  // namespace
}  // namespace velqa::tsb
