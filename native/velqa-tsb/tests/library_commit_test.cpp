// Committing libraries: the pending position indexing, flags kept by a failed commit,
// creation and compaction.
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/write_record.hpp"

#include "library_fixtures.hpp"

#include <fstream>
#include <iterator>

namespace velqa::tsb {
namespace {

using namespace testing;

// The pending tree is keyed by the 16 raw bytes of the id, not by its text form.
Bytes commit_key(std::uint8_t n) {
    const Uuid u = *uuid_from_text(test_game_id(n));
    return Bytes(u.begin(), u.end());
}

// Gives the stored marker, or nothing when the key is absent; an error in the lookup itself fails
// the test.
std::optional<Bytes> pending(TsbLibrary& lib, const Bytes& key) {
    auto v = paged_tree_get_named(lib.container, kPendingIndexTree, key);
    EXPECT_TRUE(v);
    return *v;
}

// A marker of '1' or '2' means work is pending and the commit turns it into '0'. Other values are
// neither counted nor altered.
TEST(LibraryCommit, PendingEntriesAreWorkedOff) {
    MemoryStorage storage;
    TsbLibrary lib = new_library(storage);
    // A record small enough to load, one too large for a whole load, one with a bad FEN.
    auto small = write_record_v3(lib.container, long_flat(3), std::nullopt, 0);
    ASSERT_TRUE(small);
    // The stated count of 100002, not the three nodes passed in, is what makes this record too
    // large for a whole load.
    store_flat_record(lib, test_game_id(2), chain_nodes(3), "100002");
    StoredRecord bad = store_flat_record(lib, test_game_id(3), chain_nodes(2));
    // A start position that cannot be read must not block the commit: the entry is marked as done
    // like the others.
    bad.start_fen = "không phải FEN";
    ASSERT_TRUE(put_stored_record(lib.container, bad));
    const Uuid small_id = *uuid_from_text(small->entry.game_id);
    const Bytes small_key(small_id.begin(), small_id.end());
    // Key 4 is pending although no record was stored for it. Keys 5, 6 and 7 hold a finished
    // marker, an unknown one and one of two bytes.
    std::vector<KeyValue> entries = {{small_key, Bytes{'1'}},         {commit_key(2), Bytes{'1'}},
                                     {commit_key(3), Bytes{'1'}},     {commit_key(4), Bytes{'1'}},
                                     {commit_key(5), Bytes{'0'}},     {commit_key(6), Bytes{'x'}},
                                     {commit_key(7), Bytes{'2', '2'}}};
    for (int i = 0; i < 120; ++i) {  // more than one page of 100
        Bytes k = commit_key(8);
        // Changing the first byte to 1 through 120 gives 120 different keys.
        k[0] = static_cast<std::uint8_t>(i + 1);
        entries.emplace_back(k, Bytes{'2'});
    }
    ASSERT_TRUE(paged_tree_put_batch(lib.container, kPendingIndexTree, entries));
    // Four entries with '1' and 120 with '2' make 124; keys 5, 6 and 7 do not count.
    EXPECT_EQ(has_pending_index(lib), 124u);
    ASSERT_TRUE(commit_tsb_library(lib));
    EXPECT_EQ(has_pending_index(lib), 0u);
    for (std::uint8_t n : {2, 3, 4}) EXPECT_EQ(pending(lib, commit_key(n)), Bytes{'0'}) << int(n);
    EXPECT_EQ(pending(lib, small_key), Bytes{'0'});
    EXPECT_EQ(pending(lib, commit_key(5)), Bytes{'0'});
    EXPECT_EQ(pending(lib, commit_key(6)), Bytes{'x'});
    EXPECT_EQ(pending(lib, commit_key(7)), (Bytes{'2', '2'}));
    auto positions = paged_tree_scan_named(lib.container, kPositionsTree, {}, std::nullopt, 1000);
    ASSERT_TRUE(positions);
    EXPECT_FALSE(positions->empty());  // the small record and, page by page, the large one

    // A key of 15 bytes cannot be an id, and the commit reports it where it could have skipped it.
    ASSERT_TRUE(paged_tree_put(lib.container, kPendingIndexTree, Bytes(15, 1), Bytes{'1'}));
    EXPECT_EQ(commit_tsb_library(lib).error(), TsbError::bad_schema("UUID"));
}

TEST(LibraryCommit, AFailedCommitKeepsTheFlagsAndARetryWritesEverything) {
    FaultStorage storage;
    auto lib = library_init_new(make_container(storage, false), library_info_new("kho"));
    ASSERT_TRUE(lib);
    auto folder = create_library_folder(*lib, 0, "a");
    ASSERT_TRUE(folder);
    ASSERT_TRUE(move_library_folder(*lib, *folder, std::nullopt, 7));
    lib->info.name = "kho mới";
    // The name was changed directly in the object, so the flag has to be set by hand for the
    // commit to write it.
    lib->info_dirty = true;
    storage.arm(FaultPlan{FaultOp::Sync, 1, FaultAction::Fail});
    ASSERT_FALSE(commit_tsb_library(*lib));
    // The flags are cleared only after a successful commit. If the failed one had cleared them,
    // the retry would find nothing to write and the new name and folder order would be lost.
    EXPECT_TRUE(lib->info_dirty && lib->folders_dirty && lib->changed);
    ASSERT_TRUE(commit_tsb_library(*lib));
    EXPECT_FALSE(lib->info_dirty || lib->folders_dirty || lib->changed);
    // Reads what the storage keeps after a crash, so the retry must really have made its data
    // durable.
    auto loaded = open_tsb_library(std::make_unique<MemoryStorage>(storage.after_crash()), OpenCredentials(),
                                   OpenMode::Read, false);
    ASSERT_TRUE(loaded) << to_text(loaded.error());
    EXPECT_EQ(loaded->info.name, "kho mới");
    auto f = read_library_folder(*loaded, *folder);
    ASSERT_TRUE(f && *f);
    EXPECT_EQ((*f)->order, 7);
}

TEST(LibraryCommit, CreationAndCompaction) {
    MemoryStorage storage;
    auto lib = create_tsb_library(std::make_unique<MemoryStorage>(storage), library_info_new("mới"),
                                  KeySlotSpec::none(), std::make_unique<SeededEntropy>(4));
    ASSERT_TRUE(lib) << to_text(lib.error());
    EXPECT_EQ(has_pending_index(*lib), 0u);
    MemoryStorage target;
    auto copy = compact_tsb_library(*lib, std::make_unique<MemoryStorage>(target));
    ASSERT_TRUE(copy) << to_text(copy.error());
    // The compacted copy is already committed and has nothing left to save.
    EXPECT_FALSE(copy->changed || copy->info_dirty || copy->folders_dirty);
    EXPECT_EQ(copy->info.name, "mới");

    // Leaves an uncommitted change behind. Compaction refuses it, and the target must stay empty.
    ASSERT_TRUE(create_library_folder(*lib, 0, "a"));
    MemoryStorage target2;
    EXPECT_EQ(compact_tsb_library(*lib, std::make_unique<MemoryStorage>(target2)).error(),
              TsbError::bad_schema("commit before compaction"));
    EXPECT_EQ(target2.snapshot().size(), 0u);

    // This storage already holds the first library, so creating another one in it is refused.
    EXPECT_FALSE(
        create_tsb_library(std::make_unique<MemoryStorage>(storage), library_info_new("x"), KeySlotSpec::none()));
}

TEST(LibraryCommit, Version2LibrariesRefuseEveryCommit) {
    std::ifstream in(std::string(VELQA_TEST_DATA) + "/v2_library.tsb", std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A version 2 library can be opened; the refusal comes at the commit.
    auto lib = reopen_library(bytes);
    ASSERT_TRUE(lib);
    // Gives the commit something to write. The flag must still be set after the refusal, as with
    // other failed commits.
    lib->info_dirty = true;
    auto c = commit_tsb_library(*lib);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
    EXPECT_TRUE(lib->info_dirty);
}

}  // namespace
}  // namespace velqa::tsb
