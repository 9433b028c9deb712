#include "velqa-account-host/account/account_change.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-account-host/store_steps.hpp"
#include "velqa-store-net/account/removal.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/account/profiles.hpp"
#include "velqa-store-net/account/recovery.hpp"

namespace velqa::accounthost {
namespace {

void testing_write(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A host with the store and sign-in steps installed, holding learner "A"'s open lesson, a
// queued download and study events; the test plays the account worker on the event channel.
struct ChangeHost {
    std::filesystem::path dir;
    AccountHost host;

    ChangeHost() {
        dir = std::filesystem::temp_directory_path() /
              ("velqa-change-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        host.store_dir = dir;
        install_store_steps(host);
        install_sign_in_steps(host);
        // No account.json here: an owner left unknown keeps the disk check from calling it a change.
        host.owner_id = "A";
        host.store_user_id = "A";
        host.account_state_status = 2;
        host.open_lesson_id = "lesson-1";
        host.lessons.downloads.download_queue.push_back(app::LessonOpenRequest{.item_id = "lesson-2"});
        host.lessons.downloads.entries["lesson-2"].state = 2;
        host.study_events.emplace_back(StudyCommandResult{true, 0, 0});
        host.study_day_key = std::pair{std::string("svc:A"), std::int64_t(20'000)};
        host.store_view.progress["lesson-1"] = store::StoreProgress{.position_ms = 5'000, .updated_ms = 1};
    }
    ~ChangeHost() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void deliver(store::AccountEventKind e) {
        ASSERT_TRUE(host.service.events->send(store::AccountEvent{std::nullopt, std::move(e)}));
        handle_host_event(host, false);
    }
    bool learner_state_kept() const {
        return host.open_lesson_id == "lesson-1" && host.lessons.downloads.download_queue.size() == 1 &&
               host.lessons.downloads.entries.size() == 1 && host.study_events.size() == 1 && host.study_day_key &&
               !host.account_reset;
    }
    bool learner_state_dropped() const {
        return !host.open_lesson_id && host.lessons.downloads.download_queue.empty() &&
               host.lessons.downloads.entries.empty() && host.study_events.empty() && !host.study_day_key &&
               host.account_reset;
    }
};

TEST(AccountChange, WhatEachOutcomeKeepsAndSays) {
    using Kind = store::DeletionOutcome::Kind;
    struct Row {
        const char* name;
        store::AccountEventKind event;
        bool reset;
        std::optional<std::string_view> account_notice;
        std::optional<std::string_view> deletion_notice;
    };
    const Row rows[] = {
        {"failed sign-out", store::SignOutFinished{true, 0}, false, kSignOutFailedNotice, std::nullopt},
        {"deletion recorded", store::DeletionFinished{{Kind::SessionEnded, "", false}}, false, std::nullopt,
         std::nullopt},
        {"deletion accepted", store::DeletionFinished{{Kind::DeletionPending, "", false}}, false, std::nullopt,
         kDeletionAcceptedNotice},
        {"deletion failed", store::DeletionFinished{{Kind::Failed, "Chưa xóa được.", true}}, false, std::nullopt,
         "Chưa xóa được."},
        {"signed out", store::SignOutFinished{false, 1}, true, kSignedOutNotice, std::nullopt},
        {"signed out, credential kept", store::SignOutFinished{false, 0}, true, kSignOutKeptCredentialNotice,
         std::nullopt},
        {"deleted", store::DeletionFinished{{Kind::Deleted, "", false}}, true, std::nullopt, std::nullopt},
        {"session refused", store::SignOutFinished{false, 1, store::SignOutReason::SessionRefused}, true,
         kSessionRefusedNotice, std::nullopt},
        {"device refused", store::SignOutFinished{false, 1, store::SignOutReason::DeviceRefused}, true,
         kDeviceRefusedNotice, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeHost f;
        f.host.deletion_pending = true;
        f.host.deletion_notice = "cũ";
        const std::uint64_t generation = f.host.service.generation->load();
        f.deliver(row.event);
        // A refused session is no sign-out of the learner's: what was open under it is stale,
        // and the progress goes to the learner's profile.
        const auto* ended = std::get_if<store::SignOutFinished>(&row.event);
        const bool refused = ended && ended->reason != store::SignOutReason::Asked;
        EXPECT_EQ(f.host.service.generation->load() != generation, refused);
        if (refused) {
            EXPECT_TRUE(std::filesystem::exists(storenet::profile_file_path(f.dir, "A")));
        }
        if (row.reset) {
            EXPECT_TRUE(f.learner_state_dropped());
            EXPECT_FALSE(f.host.store_user_id);
        } else {
            EXPECT_TRUE(f.learner_state_kept());
            EXPECT_EQ(f.host.store_user_id, "A");
            // (A failed sign-out reads the view back from disk: its own test below.)
            if (!std::holds_alternative<store::SignOutFinished>(row.event)) {
                EXPECT_EQ(f.host.store_view.progress.size(), 1u);
            }
        }
        EXPECT_EQ(f.host.account_notice, row.account_notice);
        if (std::holds_alternative<store::DeletionFinished>(row.event)) {
            EXPECT_FALSE(f.host.deletion_pending);
            EXPECT_EQ(f.host.deletion_notice, row.deletion_notice);
        }
    }
}

// A deletion marker names the owner recovery reads back; its profile holds progress.
TEST(AccountChange, NewOwnerContinuesOnlyWithItsOwnProgress) {
    struct Row {
        const char* name;
        std::string on_disk;
        std::string event_owner;
        bool progress_kept;
    };
    const Row rows[] = {
        {"a third owner's snapshot is stripped", "C", "B", false},
        {"the new owner's own snapshot is kept", "B", "B", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeHost f;
        store::StoreSnapshot saved;
        saved.rev = 7;
        saved.items["course-1"].item_id = "course-1";
        saved.progress["lesson-9"] = store::StoreProgress{.position_ms = 90'000, .updated_ms = 2};
        ASSERT_TRUE(storenet::save_user_profile(f.dir, row.on_disk, saved));
        ASSERT_TRUE(storenet::write_deletion_marker(f.dir, storenet::DeletionState::Unconfirmed, false, row.on_disk, 1));
        on_account_owner_changed(f.host, row.event_owner);
        EXPECT_TRUE(f.learner_state_dropped());
        EXPECT_EQ(f.host.store_user_id, row.event_owner);
        EXPECT_EQ(f.host.store_view.items.count("course-1"), 1u);
        EXPECT_FALSE(f.host.store_view.progress.contains("lesson-1"));  // A's never follows
        EXPECT_EQ(f.host.store_view.progress.contains("lesson-9"), row.progress_kept);
    }
}

// Signed out on this machine (the marker written, account.json gone, the worker's phase 5):
// the view and the next snapshot hold only nobody's progress kept here, never A's.
TEST(AccountChange, ASignOutLeavesTheLearnersProgressOutOfTheViewAndTheNextSnapshot) {
    struct Row {
        const char* name;
        bool requested;
        store::SignOutFinished event;
    };
    const Row rows[] = {
        {"asked for here", true, {false, 1}},
        {"asked for here, credential kept", true, {false, 0}},
        {"ended elsewhere", false, {false, 1}},
    };
    const auto signed_out_progress = [](const std::filesystem::path& dir) {
        const auto read = storenet::read_profile_file(
            dir, dir / std::string(storenet::kProfilesDirName) / std::string(storenet::kSignedOutProgressName));
        EXPECT_TRUE(read && *read);
        return read && *read ? (*read)->snapshot.progress : decltype(store::StoreSnapshot::progress){};
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeHost f;
        store::StoreSnapshot local;
        local.progress["local-1"] = store::StoreProgress{.position_ms = 7'000, .updated_ms = 3};
        ASSERT_TRUE(storenet::write_signed_out_progress(f.dir, local));
        testing_write(f.dir / std::string(storenet::kSignedOutMarkerName), "{}");
        f.host.service.account_phase->store(storenet::kAccountPhaseSignedOut);
        f.host.sign_out_requested = row.requested;
        f.deliver(row.event);
        EXPECT_FALSE(f.host.store_view.progress.contains("lesson-1"));
        EXPECT_TRUE(f.host.store_view.progress.contains("local-1"));

        // The learner plays on as nobody; the snapshot goes into the signed-out profile.
        f.host.store_view.progress["lesson-3"] = store::StoreProgress{.position_ms = 1'000, .updated_ms = 9};
        apply_account_request(f.host, SnapshotSave{current_store_snapshot(f.host)});
        EXPECT_FALSE(f.host.save_failed);
        const auto kept = signed_out_progress(f.dir);
        EXPECT_FALSE(kept.contains("lesson-1"));
        EXPECT_TRUE(kept.contains("local-1"));
        EXPECT_TRUE(kept.contains("lesson-3"));
    }
}

// A failed sign-out reads the learner's own state back.
TEST(AccountChange, AFailedSignOutRebuildsTheViewFromTheLearnersProfile) {
    ChangeHost f;
    store::StoreSnapshot saved;
    saved.progress["lesson-1"] = store::StoreProgress{.position_ms = 5'000, .updated_ms = 1};
    saved.progress["lesson-8"] = store::StoreProgress{.position_ms = 8'000, .updated_ms = 4};
    ASSERT_TRUE(storenet::save_user_profile(f.dir, "A", saved));
    ASSERT_TRUE(storenet::write_deletion_marker(f.dir, storenet::DeletionState::Unconfirmed, false, "A", 1));
    f.host.store_view.progress.clear();  // stripped when the sign-out went out
    f.deliver(store::SignOutFinished{true, 0});
    EXPECT_TRUE(f.learner_state_kept());
    EXPECT_EQ(f.host.store_view.progress.size(), 2u);
    EXPECT_EQ(f.host.account_notice, kSignOutFailedNotice);
}

constexpr std::string_view kSignedInId = "01HZY3K6N8Q2W5T7V9X1B3D5F7";

// account.json of `kSignedInId`: signed in with a provider (a device session) or a plain guest.
std::string account_json_of(bool provider) {
    const std::string head = R"({"user_id":")" + std::string(kSignedInId) + R"(","display_name":"Lan Anh","secure":)";
    if (!provider) return head + R"(null,"refresh_token":"guest-token"})";
    return head + R"({"version":1,"service":"tarsu-content-local-v1","device":"AAAAAAAAAAAAAAAAAAAAAQ",)"
                  R"("generation":"AAAAAAAAAAAAAAAAAAAAAQ",)"
                  R"("signing_fingerprint":"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",)"
                  R"("wrapping_fingerprint":"AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","registration":null}})";
}

// Whether `user`'s profile on disk holds progress for `item` (false without a profile).
bool profile_holds(const std::filesystem::path& dir, const std::string& user, std::string_view item) {
    const auto read = storenet::read_profile_file(dir, storenet::profile_file_path(dir, user));
    EXPECT_TRUE(read) << user;
    return read && *read && (*read)->snapshot.progress.contains(item);
}

// The sign-in page may be completed with someone else's account: the progress the outgoing
// guest ("A", lesson-1) held joins the signed-in account only after its name was shown and the
// person said yes; an outgoing provider account's progress, or a new guest, is never offered.
TEST(AccountChange, LocalProgressJoinsASignedInAccountOnlyWhenAsked) {
    struct Row {
        const char* name;
        bool provider;           // the new owner signed in with a provider
        bool outgoing_provider;  // "A" too had signed in with one on this machine
        std::optional<bool> answer;
        bool offered, joined;
    };
    const Row rows[] = {
        {"taken", true, false, true, true, true},
        {"declined", true, false, false, true, false},
        {"not answered yet", true, false, std::nullopt, true, false},
        {"a new guest", false, false, std::nullopt, false, false},
        {"after another provider account", true, true, std::nullopt, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChangeHost f;
        f.host.store_view.progress["lesson-2"] = store::StoreProgress{.position_ms = 2'000, .updated_ms = 1};
        // The account already holds lesson-2, newer: only lesson-1 is the machine's to offer.
        store::StoreSnapshot own;
        own.progress["lesson-2"] = store::StoreProgress{.position_ms = 9'000, .updated_ms = 5};
        ASSERT_TRUE(storenet::save_user_profile(f.dir, std::string(kSignedInId), own));
        const auto identity = f.dir / std::string(storenet::kIdentityDirName);
        std::filesystem::create_directories(identity);
        std::filesystem::permissions(identity, std::filesystem::perms::owner_all);
        if (row.outgoing_provider) testing_write(identity / "device-svc-A.json", "{}");
        ASSERT_TRUE(storenet::write_identity_file_atomic(f.dir / "account.json", account_json_of(row.provider)));
        f.deliver(store::AccountReady{std::string(kSignedInId)});
        ASSERT_EQ(f.host.store_user_id, kSignedInId);
        ASSERT_EQ(f.host.progress_offer.has_value(), row.offered);
        if (row.offered) {
            EXPECT_EQ(f.host.progress_offer->account_name, "Lan Anh");
            EXPECT_EQ(f.host.progress_offer->progress.size(), 1u);
            EXPECT_TRUE(f.host.progress_offer->progress.contains("lesson-1"));
        }
        EXPECT_FALSE(f.host.store_view.progress.contains("lesson-1")) << "nothing joins before the answer";
        if (row.answer) answer_progress_offer(f.host, *row.answer);
        EXPECT_EQ(f.host.progress_offer.has_value(), row.offered && !row.answer);
        EXPECT_EQ(f.host.store_view.progress.contains("lesson-1"), row.joined);
        EXPECT_EQ(f.host.store_view.progress.at("lesson-2").updated_ms, 5u) << "the account's newer entry stays";
        handle_host_event(f.host, false);  // the queued snapshot goes to the account's profile
        EXPECT_EQ(profile_holds(f.dir, std::string(kSignedInId), "lesson-1"), row.joined);
        if (row.joined) {
            EXPECT_TRUE(f.host.store_view.progress.at("lesson-1").dirty) << "it goes up to the account";
        }
        // Declined or not, the outgoing owner keeps its progress.
        EXPECT_TRUE(profile_holds(f.dir, "A", "lesson-1"));
    }
}

// A snapshot the store view queued for the guest in the pass that brings the new account is the
// guest's: it never lands in the new account's profile unasked.
TEST(AccountChange, ASnapshotQueuedBeforeTheChangeStaysTheOutgoingOwners) {
    ChangeHost f;
    ASSERT_TRUE(storenet::write_identity_file_atomic(f.dir / "account.json", account_json_of(true)));
    queue_store_snapshot(f.host);
    f.deliver(store::AccountReady{std::string(kSignedInId)});
    ASSERT_TRUE(f.host.progress_offer);
    handle_host_event(f.host, false);
    EXPECT_FALSE(profile_holds(f.dir, std::string(kSignedInId), "lesson-1"));
    EXPECT_FALSE(f.host.store_view.progress.contains("lesson-1"));
    EXPECT_TRUE(profile_holds(f.dir, "A", "lesson-1"));
}

// A sign-out (or any later change of owner) ends an unanswered offer.
TEST(AccountChange, AnotherChangeOfOwnerDropsTheOffer) {
    ChangeHost f;
    ASSERT_TRUE(storenet::write_identity_file_atomic(f.dir / "account.json", account_json_of(true)));
    f.deliver(store::AccountReady{std::string(kSignedInId)});
    ASSERT_TRUE(f.host.progress_offer);
    f.deliver(store::SignOutFinished{false, 1});
    EXPECT_FALSE(f.host.progress_offer);
    answer_progress_offer(f.host, true);
    EXPECT_FALSE(f.host.store_view.progress.contains("lesson-1"));
}

TEST(AccountChange, SameOwnerAgainChangesNothing) {
    ChangeHost f;
    on_account_owner_changed(f.host, "A");
    EXPECT_TRUE(f.learner_state_kept());
    EXPECT_TRUE(f.host.store_core.fetch_now);  // the store view still hears of it
}

TEST(PlayTestItem, OnlyTheNamedListedItem) {
    AccountHost host;
    store::CatalogItem course;
    course.item_id = "course-1";
    course.kind = "course";
    host.store_view.items[course.item_id] = course;
    struct Row {
        const char* value;
        std::optional<std::string> expected;
    };
    const Row rows[] = {{nullptr, std::nullopt}, {"course-1", "course-1"}, {"missing", std::nullopt},
                        {"\xff\xfe", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "unset");
        if (row.value)
            ::setenv("TARSU_TEST_PLAY_ITEM", row.value, 1);
        else
            ::unsetenv("TARSU_TEST_PLAY_ITEM");
        EXPECT_EQ(play_test_item(host), row.expected);
    }
    ::unsetenv("TARSU_TEST_PLAY_ITEM");
}

}  // namespace
}  // namespace velqa::accounthost
