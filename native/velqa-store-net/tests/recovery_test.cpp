/*
 * Runs recover_account_profiles and save_signed_out_progress against real files in a scratch store
 * folder. Tests lay down some mix of account file, shared snapshot, owner file, profile and
 * "recovered" copies, run the recovery and check the owner, the snapshot and the damaged flag that
 * come back. States are built by recovery_state and written through serialize_store_state, so the
 * files and the expected values have one source. The result depends on whatever lies in the
 * folder, so the table tests empty it before each case.
 */
#include "velqa-store-net/account/recovery.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "identity_fixtures.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/account/profiles.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using store::StoreSnapshot;

// A state with one catalog item and progress entries, offline data and a replacement.
StoreSnapshot recovery_state(std::uint64_t rev, std::initializer_list<std::pair<const char*, std::uint64_t>> progress) {
    StoreSnapshot s;
    s.rev = rev;
    s.store_enabled = true;
    s.refresh_minutes = 15;
    store::CatalogItem item;
    // Id and title are derived from rev, so a result shows which state its catalog came from: rev
    // 3 gives item "C3", rev 5 gives "C5".
    item.item_id = "C" + std::to_string(rev);
    item.kind = "course";
    item.title = "Khoá " + std::to_string(rev);
    s.items[item.item_id] = item;
    // The stamp is the one value that varies between entries; the tests read it back as updated_ms
    // to see which entry won a merge.
    for (const auto& [id, at] : progress) s.progress[id] = {500, 1000, false, at, false, 0};
    // Offline data and the replacement are filled so that a whole state can be told from its
    // catalog part, in which both are empty.
    s.offline["o"] = {{"p"}, {"p"}, false};
    s.pending_replace["a"] = "b";
    return s;
}

// value() throws when the state can't be serialized, so a test stops there instead of writing a
// broken file.
std::string state_bytes(const StoreSnapshot& s) { return store::serialize_store_state(s).value(); }

// Stands in for the sign-out of "signing out and deleting the account" (not built yet): the
// marker written and the account file gone, as the service client holds it afterwards.
SignedOutScope sign_out_on_disk_double(const fs::path& root) {
    // The marker has to be on disk as well as in the returned scope: once the last test removes
    // it, saving with the same scope is refused.
    write_bytes(root / "account-signed-out.json",
                "{\"version\":1,\"user_id\":\"" + std::string(kUserId) + "\",\"secure\":null,\"selection_sha256\":[" +
                    std::string("7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7") +
                    "],\"credential_removed\":true}");
    fs::remove(root / "account.json");
    return SignedOutScope{root, false, 0, kAccountPhaseSignedOut};
}

// A new fixture, and so a new folder, is made for each test. Member order matters: root is built
// from dir.path and profiles from root, and members are initialised in the order they are
// declared.
class Recovery : public ::testing::Test {
public:
    ScratchDir dir;
    fs::path root = dir.path / "store";
    fs::path profiles = root / "profiles";
    void SetUp() override { fs::create_directories(root); }

    void plain_account() { write_bytes(root / "account.json", plain_account_json()); }
    void bound_account() { write_bytes(root / "account.json", public_account_to_json(sample_public_account())); }
    void shared(const StoreSnapshot& s) { write_bytes(root / "store-snapshot.json", state_bytes(s)); }
    // The owner file is one bare JSON string. The user id is quoted without escaping, so it must
    // hold no quote or backslash.
    void shared_owner(std::string_view user) {
        write_bytes(root / "store-snapshot-owner.json", "\"" + std::string(user) + "\"");
    }
    void profile(const StoreSnapshot& s) { write_bytes(profile_file_path(root, kUserId), state_bytes(s)); }
    // A "recovered" copy as the account state code writes it.
    std::string recovered(const StoreSnapshot& s) {
        // The bytes are serialized once and used both as content and for the hash in the name.
        // That second hash ties the name to the content, which is how a later edit shows. The name
        // is rebuilt here so that a test can find the file again.
        const std::string bytes = state_bytes(s);
        EXPECT_TRUE(write_profile_copy(root, "recovered", kUserId, bytes));
        return "recovered-" + sha256_b64url(kUserId) + "-" + sha256_b64url(bytes) + ".json";
    }
    std::size_t count(std::string_view prefix) const {
        std::size_t n = 0;
        // The dash is added so that only whole prefixes match; each match adds 1 because a bool
        // converts to a number.
        for (const std::string& name : names_in(profiles)) n += name.starts_with(std::string(prefix) + "-");
        return n;
    }
};

// The owner file decides who gets the shared snapshot whole. Without that file it goes whole to an
// anonymous store and to a plain account; when it names someone other than the account, or names
// anyone while there is no account, only the catalog part is left. A device-bound account gets
// nothing from it, not even the catalog.
TEST_F(Recovery, TheSharedSnapshotGoesWholeOnlyToTheOwnerItNames) {
    const StoreSnapshot state = recovery_state(3, {{"L1", 10}});
    struct Case {
        const char* name;
        int account;  // 0 none, 1 plain, 2 device-bound
        const char* owner_file;  // null: absent
        bool whole, none;
    };
    // The ids are passed as C strings through data(), so they must end in a null character.
    const Case cases[] = {
        {"anonymous, no owner file", 0, nullptr, true, false},
        {"anonymous, owner file names a user", 0, kUserId.data(), false, false},
        {"plain account, no owner file", 1, nullptr, true, false},
        {"plain account named by the owner file", 1, kUserId.data(), true, false},
        {"plain account, another user named", 1, kOtherUserId.data(), false, false},
        {"device-bound account without a profile", 2, nullptr, false, true},
    };
    for (const Case& c : cases) {
        // An account or owner file left by the previous case would change the result, so the store
        // starts empty each time.
        fs::remove_all(root);
        fs::create_directories(root);
        shared(state);
        if (c.owner_file) shared_owner(c.owner_file);
        if (c.account == 1) plain_account();
        if (c.account == 2) bound_account();
        const store::AccountProfiles got = recover_account_profiles(root);
        EXPECT_FALSE(got.damaged) << c.name;
        // The owner comes from the account file alone: in the second case the owner file names a
        // user, yet no owner is returned.
        EXPECT_EQ(got.owner.has_value(), c.account != 0) << c.name;
        // A missing profile is not damage: the snapshot is absent while the damaged flag stays
        // clear.
        if (c.none) {
            EXPECT_FALSE(got.snapshot) << c.name;
            continue;
        }
        ASSERT_TRUE(got.snapshot) << c.name;
        EXPECT_EQ(*got.snapshot, c.whole ? state : catalog_only_snapshot(state)) << c.name;
    }
}

TEST_F(Recovery, CopiesMergeInOrderWithTheNewerEntryWinningAndEditedOnesSkipped) {
    plain_account();
    // Two copies with progress for L1: whichever name sorts first, the larger stamp wins.
    for (const bool swap : {false, true}) {
        // Copies from the first pass would be merged into the second, so they are removed first.
        fs::remove_all(profiles);
        // File names contain content hashes, so the test can't choose their order. It swaps the
        // stamps instead: L1 is 20 against 30, then 30 against 20, and 30 must win both times. L2
        // is in one copy only, which makes two entries in the merged result.
        const std::string a = recovered(recovery_state(4, {{"L1", swap ? 30 : 20}, {"L2", 1}}));
        const std::string b = recovered(recovery_state(5, {{"L1", swap ? 20 : 30}}));
        (void)a, (void)b;
        const store::AccountProfiles got = recover_account_profiles(root);
        EXPECT_FALSE(got.damaged);
        ASSERT_TRUE(got.snapshot);
        EXPECT_EQ(got.snapshot->progress.at("L1").updated_ms, 30u) << swap;
        EXPECT_EQ(got.snapshot->progress.size(), 2u);
        EXPECT_TRUE(got.snapshot->offline.empty()) << "no profile: the first copy's catalog part";
        EXPECT_EQ(count("prior"), 0u) << "no profile, no prior copy";
    }
    // A copy edited by hand no longer matches its name: skipped, damaged, the others still merge.
    const std::string edited = recovered(recovery_state(6, {{"L9", 99}}));
    // The file keeps the name made for stamp 99 while its content now has stamp 100, so the hash
    // in the name no longer fits.
    write_bytes(profiles / edited, state_bytes(recovery_state(6, {{"L9", 100}})));
    write_bytes(profiles / ("recovered-" + sha256_b64url(kUserId) + "-junk.json"), "{");
    fs::create_directory(profiles / ("recovered-" + sha256_b64url(kUserId) + "-dir.json"));
    // The two copies from the last loop pass are still in the folder. The final merge therefore
    // has L3 from this copy and L1 at 30 from those.
    recovered(recovery_state(7, {{"L3", 5}}));
    const store::AccountProfiles got = recover_account_profiles(root);
    EXPECT_TRUE(got.damaged);
    ASSERT_TRUE(got.snapshot);
    EXPECT_FALSE(got.snapshot->progress.contains("L9"));
    EXPECT_TRUE(got.snapshot->progress.contains("L3"));
    EXPECT_EQ(got.snapshot->progress.at("L1").updated_ms, 30u);
}

TEST_F(Recovery, AMergedStateThatDiffersKeepsThePriorProfileAndNeverRewritesIt) {
    plain_account();
    profile(recovery_state(2, {{"L1", 10}}));
    const std::string before = read_bytes(profile_file_path(root, kUserId));
    // Stamp 5 loses to the profile's 10, so the merge changes nothing. The result is the profile's
    // state whole, still with item C2 and not the copy's C3.
    recovered(recovery_state(3, {{"L1", 5}}));
    store::AccountProfiles got = recover_account_profiles(root);
    EXPECT_EQ(count("prior"), 0u) << "nothing newer: the profile's progress stands";
    EXPECT_EQ(*got.snapshot, recovery_state(2, {{"L1", 10}}));

    // Stamp 11 beats 10, so the merged state now differs from the profile, and that difference is
    // what brings the prior copy into being.
    recovered(recovery_state(3, {{"L1", 11}}));
    got = recover_account_profiles(root);
    EXPECT_FALSE(got.damaged);
    EXPECT_EQ(got.snapshot->progress.at("L1").updated_ms, 11u);
    EXPECT_EQ(got.snapshot->offline.size(), 1u) << "the profile is the base";
    ASSERT_EQ(count("prior"), 1u);
    EXPECT_EQ(read_bytes(profile_file_path(root, kUserId)), before) << "the profile is not rewritten";
    // Again: the same prior copy, no second one.
    got = recover_account_profiles(root);
    EXPECT_EQ(count("prior"), 1u);
}

TEST_F(Recovery, FailuresSetDamagedAndKeepWhatCouldBeRead) {
    struct Case {
        const char* name;
        // The setups are lambdas outside the class and reach the store through this reference, so
        // the fixture's helpers and paths have to be public.
        std::function<void(Recovery&)> setup;
        // Whether an owner and a snapshot are still expected. The owner survives when the account
        // file itself could be read and only profile data failed.
        bool owner, snapshot;
    };
    const Case cases[] = {
        {"the lock refused",
         [](Recovery& t) {
             t.plain_account();
             t.profile(recovery_state(1, {}));
             // The mode is set by chmod because what create_directories gives depends on the
             // umask. With 0755 on this folder the lock is refused, and then neither the good
             // account nor the good profile reaches the result. The loop sets 0700 again after
             // each case.
             fs::create_directories(t.root / "identity");
             ::chmod((t.root / "identity").c_str(), 0755);
         },
         false, false},
        {"account.json unreadable", [](Recovery& t) { write_bytes(t.root / "account.json", "{"); }, false, false},
        {"profile damaged, no copies",
         [](Recovery& t) {
             t.plain_account();
             write_bytes(profile_file_path(t.root, kUserId), "{");
             // This shared snapshot is sound, yet no snapshot is expected: it does not stand in
             // for a damaged profile.
             t.shared(recovery_state(8, {}));
         },
         true, false},
        {"profiles is a link",
         [](Recovery& t) {
             t.plain_account();
             fs::create_directories(t.root / "elsewhere");
             // The link leads to an existing folder, so the failure comes from the link itself and
             // not from a missing target.
             fs::create_directory_symlink(t.root / "elsewhere", t.profiles);
         },
         true, false},
        {"shared snapshot damaged",
         [](Recovery& t) { write_bytes(t.root / "store-snapshot.json", "{\"rev\":1}"); }, false, false},
        {"owner file damaged: catalog only",
         [](Recovery& t) {
             // The state has progress for L1, so the empty progress checked below shows that an
             // unreadable owner file cuts the result to the catalog.
             t.shared(recovery_state(8, {{"L1", 1}}));
             write_bytes(t.root / "store-snapshot-owner.json", "[");
         },
         false, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root);
        c.setup(*this);
        const store::AccountProfiles got = recover_account_profiles(root);
        EXPECT_TRUE(got.damaged) << c.name;
        EXPECT_EQ(got.owner.has_value(), c.owner) << c.name;
        EXPECT_EQ(got.snapshot.has_value(), c.snapshot) << c.name;
        if (got.snapshot) {
            EXPECT_TRUE(got.snapshot->progress.empty()) << c.name;
        }
        ::chmod((root / "identity").c_str(), 0700);
    }
}

TEST_F(Recovery, BlockedOwnersGetTheCatalogAndSignedOutProgressGoesToNobody) {
    // A confirmed deletion without account.json: the marker's user, the catalog part only.
    write_bytes(root / "account-deleted.json", "{\"state\":\"deleted\",\"at_ms\":1,\"confirmed\":true,\"user_id\":\"" +
                                                   std::string(kUserId) + "\"}");
    profile(recovery_state(2, {{"L1", 10}}));
    store::AccountProfiles got = recover_account_profiles(root);
    EXPECT_EQ(got.owner, std::string(kUserId));
    ASSERT_TRUE(got.snapshot);
    EXPECT_EQ(*got.snapshot, catalog_only_snapshot(recovery_state(2, {{"L1", 10}})));

    // Signed out: no owner, the catalog part of what was found, and the signed-out progress.
    fs::remove(root / "account-deleted.json");
    plain_account();
    // The profile written above is still there and has the same state, so item C2 is expected
    // whichever of the two is used.
    shared(recovery_state(2, {{"L1", 10}}));
    const SignedOutScope scope = sign_out_on_disk_double(root);
    got = recover_account_profiles(root);
    EXPECT_FALSE(got.owner);
    EXPECT_TRUE(got.snapshot && got.snapshot->progress.empty());
    ASSERT_TRUE(save_signed_out_progress(scope, recovery_state(9, {{"S1", 4}, {"S2", 8}})));
    // Saves merge entry by entry. S1 goes from 4 to 6, while S2 stays at 8 because the 2 in this
    // save is older.
    ASSERT_TRUE(save_signed_out_progress(scope, recovery_state(9, {{"S1", 6}, {"S2", 2}})));
    got = recover_account_profiles(root);
    EXPECT_FALSE(got.owner);
    EXPECT_FALSE(got.damaged);
    ASSERT_TRUE(got.snapshot);
    // The saved states had rev 9, so an item C9 here would mean that their catalog had been taken
    // along with the progress.
    EXPECT_EQ(got.snapshot->items, recovery_state(2, {}).items) << "the catalog of the state found";
    EXPECT_EQ(got.snapshot->progress.at("S1").updated_ms, 6u);
    EXPECT_EQ(got.snapshot->progress.at("S2").updated_ms, 8u) << "newer on disk kept";
    EXPECT_TRUE(got.snapshot->offline.empty() && got.snapshot->pending_replace.empty());
    auto kept = read_profile_file(root, profiles / kSignedOutProgressName);
    ASSERT_TRUE(kept && *kept);
    EXPECT_TRUE((*kept)->snapshot.offline.empty()) << "offline states are not kept";

    // Only while signed out with nothing running.
    const std::string before = read_bytes(profiles / kSignedOutProgressName);
    // Each scope differs from the accepted one in a single field. Stamp 99 would beat the stored
    // 6, so a save that slipped through would change the bytes compared at the end.
    const SignedOutScope refused[] = {{root, true, 0, kAccountPhaseSignedOut},
                                      {root, false, 7, kAccountPhaseSignedOut},
                                      {root, false, 0, 4}};
    for (const SignedOutScope& s : refused)
        EXPECT_EQ(save_signed_out_progress(s, recovery_state(9, {{"S1", 99}})).error(),
                  "anonymous playback scope is not selected");
    fs::remove(root / "account-signed-out.json");
    EXPECT_EQ(save_signed_out_progress(scope, recovery_state(9, {{"S1", 99}})).error(),
              "anonymous playback scope is not selected");
    EXPECT_EQ(read_bytes(profiles / kSignedOutProgressName), before) << "nothing written";
}

}  // namespace
}  // namespace velqa::storenet
