/*
 * Tests how a user's progress is saved to, read from and merged into profile files in the
 * "profiles" folder under the store root. Beside the live profile, the code keeps copies named by
 * kind, owner and content: "recovered" for state that was brought back, "prior" for a profile
 * about to be replaced, and "unowned" for anonymous progress. Whatever the disk refuses is held in
 * a PendingAccountState, and a later flush writes it out and empties it. The tests break the disk
 * with damaged files, links, a refused or busy lock and failing writes, and check that no progress
 * is lost.
 */
#include "velqa-store-net/account/profiles.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "identity_fixtures.hpp"
#include "velqa-store-net/disk/durable_io.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using store::StoreProgress;
using store::StoreSnapshot;

// Fills the catalogue, offline and pending-replace maps besides the progress, so a test can tell
// which maps a function carries over and which it drops.
StoreSnapshot with_progress(std::initializer_list<std::pair<const char*, std::uint64_t>> entries, std::uint64_t rev = 1) {
    StoreSnapshot s;
    s.rev = rev;
    s.store_enabled = true;
    store::CatalogItem item;
    item.item_id = "L1";
    item.kind = "lesson";
    item.title = "Bài 1";
    s.items["L1"] = item;
    // The fourth field is updated_ms, the stamp that decides merges; the other fields are the same
    // for every entry.
    for (const auto& [id, at] : entries) s.progress[id] = StoreProgress{1000, 60000, false, at, true, 0};
    s.offline["L1"] = {{"a"}, {"a"}, true};
    s.pending_replace["L1"] = "L2";
    return s;
}

std::string bytes_of(const StoreSnapshot& s) { return store::serialize_store_state(s).value(); }

// Members are initialised in the order they are declared, and root and profiles are built from
// dir, so that order has to stay. SetUp creates only the root; the profiles folder is left to the
// code under test.
class Profiles : public ::testing::Test {
protected:
    ScratchDir dir;
    fs::path root = dir.path / "store";
    fs::path profiles = root / "profiles";
    void SetUp() override { fs::create_directories(root); }
    fs::path user_profile() const { return profile_file_path(root, kUserId); }
    std::vector<std::string> copies(std::string_view prefix) const {
        std::vector<std::string> out;
        // The added dash makes the prefix match the whole kind, the part of the name before the
        // owner's hash.
        for (const std::string& n : names_in(profiles))
            if (n.starts_with(std::string(prefix) + "-")) out.push_back(n);
        return out;
    }
    // The identity folder opened to others: every lock in it is refused.
    void refuse_the_lock() {
        fs::create_directories(root / "identity");
        ::chmod((root / "identity").c_str(), 0755);
    }
    void allow_the_lock() { ::chmod((root / "identity").c_str(), 0700); }
};

// The name contains a hash of the bytes, so saving the same state again finds its own file and
// succeeds without a second one.
TEST_F(Profiles, CopiesAreNamedByOwnerAndContentAndWrittenOnce) {
    const std::string bytes = bytes_of(with_progress({{"L1", 5}}));
    ASSERT_TRUE(write_profile_copy(root, "recovered", kUserId, bytes));
    ASSERT_TRUE(write_profile_copy(root, "recovered", kUserId, bytes)) << "an equal second save succeeds";
    const std::string name = "recovered-" + sha256_b64url(kUserId) + "-" + sha256_b64url(bytes) + ".json";
    EXPECT_EQ(names_in(profiles), std::vector<std::string>{name});
    // A SHA-256 hash has 256 bits and base64url carries 6 per character, so without padding it
    // takes 43. The full name is 10 + 43 + 1 + 43 + 5 = 102 characters, the 5 being ".json".
    EXPECT_EQ(name.size(), std::string("recovered-").size() + 43 + 1 + 43 + 5);
    EXPECT_EQ(read_bytes(profiles / name), bytes);
    EXPECT_EQ(mode_text(profiles), "700");
    EXPECT_EQ(mode_text(profiles / name), "600");

    // Other bytes under that name are left as they are.
    write_bytes(profiles / name, "edited");
    // The file no longer holds what its name promises. The save reports that instead of
    // overwriting, so neither version is silently lost.
    EXPECT_EQ(write_profile_copy(root, "recovered", kUserId, bytes).error(), "conflicting recovered profile");
    EXPECT_EQ(read_bytes(profiles / name), "edited");
    fs::remove(profiles / name);
    fs::create_directory(profiles / name);
    EXPECT_EQ(write_profile_copy(root, "recovered", kUserId, bytes).error(), "recovered profile is not a regular file");
}

TEST_F(Profiles, AProfilesFolderThatIsNotAFolderRefusesEveryOperation) {
    const fs::path elsewhere = dir.path / "elsewhere";
    fs::create_directories(elsewhere);
    const StoreSnapshot s = with_progress({{"L1", 5}});
    // The first round puts a symbolic link to a real folder in place of the profiles folder, the
    // second a plain file. Both must give the same error.
    for (const bool link : {true, false}) {
        fs::remove_all(profiles);
        if (link)
            fs::create_directory_symlink(elsewhere, profiles);
        else
            write_bytes(profiles, "not a folder");
        const std::string want = "profile directory is not a regular directory";
        EXPECT_EQ(write_profile_copy(root, "prior", kUserId, "{}").error(), want) << link;
        EXPECT_EQ(read_profile_file(root, user_profile()).error(), want) << link;
        EXPECT_EQ(save_user_profile(root, kUserId, s).error(), want) << link;
        EXPECT_EQ(merge_recovered_into_profile(root, kUserId, s).error(), want) << link;
        EXPECT_EQ(save_recovered_copy(root, kUserId, s).error(), want) << link;
        store::PendingAccountState pending;
        // Reconcile returns nothing, so a failure shows only in pending: the user is in unmerged,
        // and the absence from copied means that no copy reached the disk, which makes the state
        // count as unsaved.
        reconcile_account_state(pending, root, kUserId, s);
        EXPECT_TRUE(pending.unmerged.contains(kUserId)) << link;
        EXPECT_FALSE(pending.copied.contains(kUserId)) << link;
        EXPECT_TRUE(store::has_unsaved_account_state(pending)) << link;
        EXPECT_TRUE(names_in(elsewhere).empty()) << "nothing written through the link";
    }
}

// Entries are compared by updated_ms alone, and on a tie the target keeps its own. The return
// value tells whether the target changed.
TEST(ProgressMerge, TheStrictlyNewerEntryWins) {
    struct Case {
        const char* name;
        std::uint64_t target_at;  // 0: no entry in the target
        std::uint64_t source_at;
        bool changed;
        std::uint64_t kept;
    };
    const Case cases[] = {
        {"equal stamps keep the target's", 7, 7, false, 7},
        {"newer source replaces", 7, 8, true, 8},
        {"older source is ignored", 7, 6, false, 7},
        {"only in the source is added", 0, 3, true, 3},
    };
    for (const Case& c : cases) {
        StoreSnapshot target, source;
        if (c.target_at) target.progress["L"] = {1, 2, false, c.target_at, false, 0};
        source.progress["L"] = {9, 9, true, c.source_at, true, 9};
        // An item in the source would show up in the target if the merge copied more than
        // progress.
        source.items["x"] = {};
        EXPECT_EQ(merge_progress(target, source), c.changed) << c.name;
        EXPECT_EQ(target.progress.at("L").updated_ms, c.kept) << c.name;
        EXPECT_TRUE(target.items.empty()) << "only progress is touched";
    }
    const StoreSnapshot full = with_progress({{"L1", 5}});
    const StoreSnapshot catalog = catalog_only_snapshot(full);
    EXPECT_EQ(catalog.items, full.items);
    EXPECT_TRUE(catalog.progress.empty() && catalog.offline.empty() && catalog.pending_replace.empty());
    const StoreSnapshot progress = progress_only_snapshot(full);
    EXPECT_EQ(progress.progress, full.progress);
    // The revision is dropped too: the full snapshot has 1, this one 0.
    EXPECT_TRUE(progress.items.empty() && progress.offline.empty() && progress.rev == 0);
}

TEST_F(Profiles, ProfileReadsAnswerMissingWrongKindDamagedOrTheBytes) {
    // The result has two layers: an error for a file that cannot be used, and an empty optional
    // for one that is missing. Only the first is a failure.
    EXPECT_FALSE(read_profile_file(root, user_profile()).value()) << "no profiles folder";
    fs::create_directories(profiles);
    EXPECT_FALSE(read_profile_file(root, user_profile()).value()) << "no file";
    // The link's target holds a valid state, so the refusal is due to the link and not to the
    // contents.
    write_bytes(dir.path / "target.json", bytes_of({}));
    fs::create_symlink(dir.path / "target.json", user_profile());
    EXPECT_EQ(read_profile_file(root, user_profile()).error(), "profile is not a regular file");
    fs::remove(user_profile());
    write_bytes(user_profile(), R"({"rev":0})");
    EXPECT_NE(read_profile_file(root, user_profile()).error().find("missing field `store_enabled`"), std::string::npos);
    // The leading space is still valid JSON but would vanish if the state were serialised again,
    // so finding it in the result shows that the bytes come straight from the disk.
    const std::string bytes = " " + bytes_of(with_progress({{"L1", 5}}));
    write_bytes(user_profile(), bytes);
    auto read = read_profile_file(root, user_profile());
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->bytes, bytes);
    EXPECT_EQ((*read)->snapshot, with_progress({{"L1", 5}}));
}

// A save merges with the file already there: L1 goes from 10 to 20, L2 keeps 10 because the new
// stamp is only 5, and L3 is added.
TEST_F(Profiles, SavingAProfileKeepsNewerEntriesFromDisk) {
    ASSERT_TRUE(save_user_profile(root, kUserId, with_progress({{"L1", 10}, {"L2", 10}})));
    ASSERT_TRUE(save_user_profile(root, kUserId, with_progress({{"L1", 20}, {"L2", 5}, {"L3", 1}})));
    auto read = read_profile_file(root, user_profile());
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->snapshot.progress.at("L1").updated_ms, 20u);
    EXPECT_EQ((*read)->snapshot.progress.at("L2").updated_ms, 10u) << "newer on disk";
    EXPECT_EQ((*read)->snapshot.progress.at("L3").updated_ms, 1u);
    write_bytes(user_profile(), "damaged");
    // With a profile that cannot be read there is nothing to merge with, so the save fails instead
    // of replacing it.
    EXPECT_FALSE(save_user_profile(root, kUserId, with_progress({{"L1", 30}})));
    EXPECT_EQ(read_bytes(user_profile()), "damaged") << "left untouched";
}

TEST_F(Profiles, MergingRecoveredStateKeepsTheRecoveredAndPriorCopies) {
    // No profile and no progress: the copy alone.
    ASSERT_TRUE(merge_recovered_into_profile(root, kUserId, with_progress({})));
    // The recovered state is kept as a copy even without progress to merge, but no empty profile
    // is made for it.
    EXPECT_EQ(copies("recovered").size(), 1u);
    EXPECT_FALSE(fs::exists(user_profile()));

    // Progress into an existing profile: recovered copy, prior copy byte for byte, new profile.
    fs::remove_all(profiles);
    ASSERT_TRUE(save_user_profile(root, kUserId, with_progress({{"L1", 10}})));
    // Taken before the merge, to show that the prior copy has the old file's exact bytes.
    const std::string old_profile = read_bytes(user_profile());
    ASSERT_TRUE(merge_recovered_into_profile(root, kUserId, with_progress({{"L1", 20}, {"L2", 1}})));
    ASSERT_EQ(copies("prior").size(), 1u);
    EXPECT_EQ(read_bytes(profiles / copies("prior")[0]), old_profile);
    EXPECT_EQ(copies("recovered").size(), 1u);
    // The recovered copy, the prior copy and the profile, with nothing else left behind.
    EXPECT_EQ(names_in(profiles).size(), 3u);
    auto now = read_profile_file(root, user_profile());
    ASSERT_TRUE(now && *now);
    EXPECT_EQ((*now)->snapshot.progress.at("L1").updated_ms, 20u);
    EXPECT_EQ((*now)->snapshot.offline.size(), 1u) << "the profile's own other maps stay";

    // Nothing newer: a second recovered copy, no new prior copy, the profile as it was.
    const std::string merged = read_bytes(user_profile());
    ASSERT_TRUE(merge_recovered_into_profile(root, kUserId, with_progress({{"L1", 15}})));
    // L1 at 15 is older than the 20 in the profile, so the merge changes nothing. The recovered
    // state differs from the first one, though, and gets a copy of its own.
    EXPECT_EQ(copies("recovered").size(), 2u);
    EXPECT_EQ(copies("prior").size(), 1u);
    EXPECT_EQ(read_bytes(user_profile()), merged);
}

TEST_F(Profiles, ReconcileKeepsWhatTheDiskRefusedUntilAFlushTakesIt) {
    // A profile that no longer parses: the copy goes to disk, the state stays in memory.
    write_bytes(user_profile(), "damaged");
    store::PendingAccountState pending;
    reconcile_account_state(pending, root, kUserId, with_progress({{"L1", 10}}));
    EXPECT_TRUE(pending.unmerged.contains(kUserId));
    EXPECT_TRUE(pending.copied.contains(kUserId)) << "on disk as a recovered copy";
    // The user is still unmerged, but the progress is on disk in the recovered copy, so it does
    // not count as unsaved.
    EXPECT_FALSE(store::has_unsaved_account_state(pending));
    EXPECT_TRUE(pending.unmerged.at(std::string(kUserId)).items.empty()) << "progress only";
    // A later reconcile merges the held progress in; once the profile reads, a flush empties it.
    reconcile_account_state(pending, root, kUserId, with_progress({{"L2", 3}}));
    // L1 from the first call and L2 from this one.
    EXPECT_EQ(pending.unmerged.at(std::string(kUserId)).progress.size(), 2u);
    // With the damaged file gone the profile reads as missing, which the flush can deal with by
    // writing a new one.
    fs::remove(user_profile());
    flush_pending_account_state(pending, root);
    EXPECT_TRUE(pending.unmerged.empty());
    EXPECT_TRUE(pending.copied.empty()) << "no copied owner outside unmerged";
    auto profile = read_profile_file(root, user_profile());
    ASSERT_TRUE(profile && *profile);
    EXPECT_EQ((*profile)->snapshot.progress.size(), 2u);
    // Success at once: nothing held.
    reconcile_account_state(pending, root, kUserId, with_progress({{"L1", 99}}));
    EXPECT_TRUE(pending.unmerged.empty() && pending.copied.empty());
}

TEST_F(Profiles, WithEveryWriteFailingNothingIsLostAndTheFirstFlushAfterWritesIt) {
    store::PendingAccountState pending;
    {
        // From the first durable operation on, each one fails with EIO until this object goes out
        // of scope at the end of the block.
        DurableFaults faults({.at = 1, .error = EIO, .and_after = true});
        reconcile_account_state(pending, root, kUserId, with_progress({{"L1", 10}}));
        park_unowned_progress(pending, root, with_progress({{"A1", 4}}));
        EXPECT_TRUE(store::has_unsaved_account_state(pending));
        EXPECT_TRUE(pending.unmerged.contains(kUserId));
        EXPECT_FALSE(pending.copied.contains(kUserId));
        ASSERT_TRUE(pending.unowned);
        // A failed flush must leave the held state as it was, or the progress would be gone from
        // both memory and disk.
        flush_pending_account_state(pending, root);  // still refused
        EXPECT_TRUE(store::has_unsaved_account_state(pending));
        // Shows that the failures were really hit, so the held state above comes from them.
        EXPECT_TRUE(faults.fired());
        EXPECT_TRUE(copies("recovered").empty() && copies("unowned").empty() && !fs::exists(user_profile()));
    }
    flush_pending_account_state(pending, root);
    EXPECT_FALSE(store::has_unsaved_account_state(pending));
    EXPECT_TRUE(pending.unmerged.empty() && pending.copied.empty() && !pending.unowned);
    auto profile = read_profile_file(root, user_profile());
    ASSERT_TRUE(profile && *profile);
    EXPECT_EQ((*profile)->snapshot.progress.at("L1").updated_ms, 10u);
    ASSERT_EQ(copies("unowned").size(), 1u);
    // The 8 characters of "unowned-" and the 43 of the owner's hash. Anonymous progress is filed
    // under a fixed owner name, so these copies all share this beginning.
    EXPECT_EQ(copies("unowned")[0].substr(0, 8 + 43), "unowned-" + sha256_b64url(kAnonymousOwner));
    auto parked = read_profile_file(root, profiles / copies("unowned")[0]);
    ASSERT_TRUE(parked && *parked);
    // Only progress is parked; the items and offline entries that with_progress adds are not in
    // the file.
    EXPECT_EQ((*parked)->snapshot, progress_only_snapshot(with_progress({{"A1", 4}})));
}

TEST_F(Profiles, ParkingAnonymousProgress) {
    store::PendingAccountState pending;
    park_unowned_progress(pending, root, StoreSnapshot{});
    EXPECT_FALSE(fs::exists(profiles)) << "nothing to set aside writes nothing";
    EXPECT_FALSE(pending.unowned);

    // The lock refused: the merged progress waits in memory, both parts of it.
    refuse_the_lock();
    park_unowned_progress(pending, root, with_progress({{"A1", 4}}));
    // The second call must add to what is already waiting, not replace it.
    park_unowned_progress(pending, root, with_progress({{"A2", 5}}));
    ASSERT_TRUE(pending.unowned);
    EXPECT_EQ(pending.unowned->progress.size(), 2u);
    EXPECT_TRUE(store::has_unsaved_account_state(pending));
    allow_the_lock();

    // The lock held by a shell: the save waits for it, then writes.
    ASSERT_TRUE(take_account_state_lock(root));
    const fs::path lock = root / "identity" / "account.lock", held = root / "held", done = root / "done";
    // The shell runs in the background, so status 0 says only that it was started. It creates
    // "held" once it has the lock and "done" just before letting go, 0.2 seconds later.
    ASSERT_EQ(run_shell("flock " + quoted(lock) + " sh -c \"touch " + quoted(held) + "; sleep 0.2; touch " +
                        quoted(done) + "\" >/dev/null 2>&1 &")
                  .status,
              0);
    // Waits up to 500 × 10 ms = 5 seconds for the shell to get the lock; flushing earlier could
    // win the lock and prove nothing.
    for (int i = 0; i < 500 && !fs::exists(held); ++i) ::usleep(10'000);
    ASSERT_TRUE(fs::exists(held));
    flush_pending_account_state(pending, root);
    EXPECT_TRUE(fs::exists(done)) << "written only after the shell let go";
    EXPECT_FALSE(pending.unowned);
    // Both parked parts were merged in memory first, so they end up in one copy.
    EXPECT_EQ(copies("unowned").size(), 1u);
}

}  // namespace
}  // namespace velqa::storenet
