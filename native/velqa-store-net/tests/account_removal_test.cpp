// Deleting the account on the service and signing out here: each reply of the service and
// its message, what stays on disk, the start-up that finishes what a crash left, and a
// crash after every durable step.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "crash_child.hpp"
#include "device_rig.hpp"
#include "velqa-store-net/account/commands.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/account/removal.hpp"
#include "velqa-store-net/disk/durable_io.hpp"
#include "velqa-store-net/identity/checks.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/service_client.hpp"
#include "velqa-store-net/device/token_refresh.hpp"
#include "worker_rig.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using OutcomeKind = store::DeletionOutcome::Kind;
using testing::reply;
using testing::WorkerRig;

const std::string kMePath = "/v1/me";

// A worker that already holds a guest account. If the guest could not be made, user_id is empty,
// so a test that relies on it has to check that first.
struct GuestRig : WorkerRig {
    std::string user_id;
    GuestRig() { user_id = make_guest().value_or(""); }
    std::uint64_t generation() const { return link.generation->load(); }
    // Sends the deletion through the command path: the running slot is claimed,
    // handle_account_command does the work, and the outcome is read from the drained events. The
    // handler must give the slot back (0), because a deletion slot left taken makes later jobs
    // answer code 3. Without a DeletionFinished the test is marked failed and a default outcome
    // returned, so the caller still runs on.
    store::DeletionOutcome delete_now() {
        store::claim_running(link, store::kRunningDeletion, generation());
        handle_account_command(worker, store::DeleteAccount{user_id, generation()});
        EXPECT_EQ((*link.running)[store::kRunningDeletion].load(), 0u);
        for (auto& e : drain())
            if (auto* d = std::get_if<store::DeletionFinished>(&e.event)) return d->outcome;
        ADD_FAILURE() << "no DeletionFinished";
        return {};
    }
};

// One row for each answer of the service. The outcome, its message, the account phase, the number
// of requests, the marker and the account file have to agree: a confirmed deletion removes the
// account, an accepted one keeps it and writes a pending marker, and anything else leaves the
// account in place without a marker.
TEST(AccountDeletion, EachReplyOfTheService) {
    const std::string m2 = "Chưa xác nhận được kết quả xóa trên máy chủ. Hãy kiểm tra lại khi có kết nối.";
    devservice::Fault stall;
    stall.path = kMePath;
    stall.stall = true;
    const struct {
        const char* name;
        std::vector<devservice::Fault> faults;
        OutcomeKind kind;
        std::string message;
        bool notice;
        // The account phase afterwards: 3 for deleted, 2 for pending, 0 when the attempt failed.
        std::uint8_t phase;
        // Requests sent to the path. It is 2 just in the 401 rows without account_deleted, where
        // the token is renewed and the request repeated.
        std::size_t deletes;
    } rows[] = {
        {"the service's own answer", {}, OutcomeKind::Deleted, "", false, 3, 1},
        {"410", {reply(kMePath, 410, "")}, OutcomeKind::Deleted, "", false, 3, 1},
        {"429", {reply(kMePath, 429, "{}")}, OutcomeKind::Failed,
         "Bạn đã yêu cầu xóa quá nhiều lần hôm nay. Chưa xác nhận được kết quả xóa; hãy kiểm tra lại sau.", true, 0, 1},
        {"404", {reply(kMePath, 404, "{}")}, OutcomeKind::Failed,
         "Máy chủ chưa hỗ trợ yêu cầu này. Chưa xác nhận được kết quả xóa; hãy cập nhật ứng dụng hoặc kiểm tra lại sau.",
         true, 0, 1},
        {"405", {reply(kMePath, 405, "{}")}, OutcomeKind::Failed,
         "Máy chủ chưa hỗ trợ yêu cầu này. Chưa xác nhận được kết quả xóa; hãy cập nhật ứng dụng hoặc kiểm tra lại sau.",
         true, 0, 1},
        {"401 account_deleted", {reply(kMePath, 401, R"({"error":{"code":"account_deleted"}})")}, OutcomeKind::Deleted, "",
         false, 3, 1},
        {"401 twice", {reply(kMePath, 401, R"({"error":{"code":"expired"}})")}, OutcomeKind::Failed,
         "Phiên đăng nhập chưa được máy chủ chấp nhận. Hãy thử lại sau.", true, 0, 2},
        {"401 then deleted", {reply(kMePath, 401, "{}", 1)}, OutcomeKind::Deleted, "", false, 3, 2},
        {"503", {reply(kMePath, 503, "{}")}, OutcomeKind::Failed,
         "Máy chủ đang bận. Chưa xác nhận được kết quả xóa; hãy kiểm tra lại sau.", true, 0, 1},
        {"a stall", {stall}, OutcomeKind::Failed, m2, true, 0, 1},
        {"403", {reply(kMePath, 403, "{}")}, OutcomeKind::Failed,
         "Máy chủ từ chối yêu cầu xóa lần này (mã 403). Chưa xác nhận được kết quả xóa trước đó.", false, 0, 1},
        {"202 empty", {reply(kMePath, 202, "")}, OutcomeKind::DeletionPending, "", false, 2, 1},
        {"200 accepted", {reply(kMePath, 200, R"({"status":"accepted"})")}, OutcomeKind::DeletionPending, "", false, 2, 1},
        {"200 deleted", {reply(kMePath, 200, R"({"status":"deleted"})")}, OutcomeKind::Deleted, "", false, 3, 1},
        {"200 other", {reply(kMePath, 200, R"({"status":"queued"})")}, OutcomeKind::Failed,
         "Máy chủ trả lời không như mong đợi. Chưa xác nhận được kết quả xóa; hãy kiểm tra lại.", true, 0, 1},
        {"204", {reply(kMePath, 204, "")}, OutcomeKind::Failed,
         "Máy chủ trả lời không như mong đợi. Chưa xác nhận được kết quả xóa; hãy kiểm tra lại.", true, 0, 1},
    };
    for (const auto& row : rows) {
        // A fresh rig for each row, since a row may delete the account and its faults would carry
        // over.
        GuestRig rig;
        ASSERT_FALSE(rig.user_id.empty());
        // Short limits, so the stalled row ends after a second or two instead of holding up the
        // test.
        rig.worker.http = std::make_shared<HttpAgent>(
            AgentLimits{std::chrono::seconds(2), std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(1)});
        for (const auto& f : row.faults) rig.service->add_fault(f);
        const std::string account_before = testing::read_bytes(rig.account_path());
        const auto outcome = rig.delete_now();
        EXPECT_EQ(outcome.kind, row.kind) << row.name;
        EXPECT_EQ(outcome.message, row.message) << row.name;
        EXPECT_EQ(outcome.notice, row.notice) << row.name;
        EXPECT_EQ(rig.link.account_phase->load(), row.phase) << row.name;
        EXPECT_EQ(rig.requests_to(kMePath), row.deletes) << row.name;
        const auto marker = read_account_deleted_marker(rig.dir.path);
        if (row.kind == OutcomeKind::Deleted) {
            EXPECT_FALSE(fs::exists(rig.account_path())) << row.name;
            ASSERT_TRUE(marker) << row.name;
            EXPECT_EQ(marker->state, DeletionState::Deleted) << row.name;
            EXPECT_TRUE(marker->confirmed) << row.name;
            EXPECT_FALSE(rig.worker.account) << row.name;
        } else if (row.kind == OutcomeKind::DeletionPending) {
            ASSERT_TRUE(marker) << row.name;
            EXPECT_EQ(marker->state, DeletionState::Pending) << row.name;
            // The pending marker names the user, and the account file stays byte for byte: the
            // deletion is accepted but not confirmed.
            EXPECT_EQ(marker->user_id, rig.user_id) << row.name;
            EXPECT_EQ(rig.worker.deletion_requested, 1) << row.name;
            EXPECT_EQ(testing::read_bytes(rig.account_path()), account_before) << row.name;
        } else {
            EXPECT_FALSE(marker) << row.name;
            // A renewal after a 401 rotates the refresh token, which is written; else untouched.
            if (row.deletes == 1) {
                EXPECT_EQ(testing::read_bytes(rig.account_path()), account_before) << row.name;
            }
            EXPECT_TRUE(fs::exists(rig.account_path())) << row.name;
            EXPECT_TRUE(rig.worker.account) << row.name;
        }
    }
}

TEST(AccountDeletion, AMarkerThatCannotBeWrittenAndNoAccountAtAll) {
    {
        GuestRig rig;
        fs::create_directories(rig.dir.path / "account-deleted.json");  // in the way
        // The service accepts the request with 202, but a folder sits at the marker's path. The
        // message has to say that the state could not be saved here, where a 202 that is recorded
        // gives an empty one.
        rig.service->add_fault(reply(kMePath, 202, ""));
        const auto outcome = rig.delete_now();
        EXPECT_EQ(outcome.message,
                  "Máy chủ đã nhận yêu cầu nhưng không lưu được trạng thái trên máy này. Hãy kiểm tra lại; chưa xác nhận đã xóa.");
    }
    // With no account in the worker, the marker alone decides. None means there is nothing to
    // delete, a confirmed one repeats Deleted, and a pending one ends as SessionEnded, since no
    // session is left to ask the service with. None of the rows may send a request.
    const struct {
        const char* name;
        std::optional<std::string> marker;
        OutcomeKind kind;
        std::uint8_t phase;
    } rows[] = {
        {"no marker", std::nullopt, OutcomeKind::NothingToDelete, 0},
        {"confirmed", R"({"state":"deleted","at_ms":1,"confirmed":true})", OutcomeKind::Deleted, 3},
        {"pending", R"({"state":"pending","at_ms":1,"confirmed":false,"user_id":"01HV6Z3M8Q4W9X2B7C5D0E1F2G"})",
         OutcomeKind::SessionEnded, 4},
    };
    for (const auto& row : rows) {
        WorkerRig rig;
        if (row.marker) testing::write_bytes(rig.dir.path / "account-deleted.json", *row.marker);
        const auto outcome = delete_account(rig.worker, store::DeleteAccount{std::nullopt, 0});
        EXPECT_EQ(outcome.kind, row.kind) << row.name;
        EXPECT_EQ(rig.link.account_phase->load(), row.phase) << row.name;
        EXPECT_TRUE(rig.service->requests().empty()) << row.name;
    }
    // The session end keeps the user id an older marker named.
    WorkerRig rig;
    testing::write_bytes(rig.dir.path / "account-deleted.json", *rows[2].marker);
    (void)delete_account(rig.worker, store::DeleteAccount{std::nullopt, 0});
    // The pending marker is replaced by an unconfirmed one, and the id it carried is taken over.
    EXPECT_EQ(read_account_deleted_marker(rig.dir.path)->user_id, std::string(testing::kUserId));
    EXPECT_EQ(read_account_deleted_marker(rig.dir.path)->state, DeletionState::Unconfirmed);
}

TEST(AccountDeletion, NothingLostAndTheServiceRefusesTheOldToken) {
    const std::string snapshot = R"({"rev":3,"progress":{}})";
    {
        GuestRig rig;
        testing::write_bytes(rig.dir.path / "store-snapshot.json", snapshot);
        // Copied first, because the deletion empties worker.account.
        const std::string old_refresh = rig.worker.account->account.refresh_token;
        EXPECT_EQ(rig.delete_now().kind, OutcomeKind::Deleted);
        EXPECT_EQ(testing::read_bytes(profile_file_path(rig.dir.path, rig.user_id)), snapshot);
        // A restart keeps it deleted; the old refresh token is refused.
        const auto start = read_startup_account(rig.dir.path, 1);
        EXPECT_EQ(start.phase, 3);
        EXPECT_FALSE(start.account);
        // Puts the deleted account's token back by hand, in the worker and in the account file,
        // and removes the marker. Nothing on this machine then stops the renewal, so the
        // Unauthorized below is the service's own refusal.
        Account again;
        again.user_id = rig.user_id;
        again.refresh_token = old_refresh;
        rig.worker.account.emplace(std::move(again));
        testing::write_bytes(rig.account_path(), testing::plain_account_json(old_refresh));
        fs::remove(rig.dir.path / "account-deleted.json");
        rig.worker.account->account.user_id = std::string(testing::kUserId);
        EXPECT_EQ(refresh_access_token(rig.worker).error(), AccessTokenError::Unauthorized);
    }
    {
        // The service refuses the session: it ends here, and the snapshot is kept as well.
        GuestRig rig;
        testing::write_bytes(rig.dir.path / "store-snapshot.json", snapshot);
        // Moves the clock on by 900,000 ms, the 900 s that a guest's access token lives by
        // default. The deletion must renew the token first, and the revoked user is refused there,
        // which is why no request reaches the path.
        rig.wall += 900'000;
        rig.service->revoke_user(rig.user_id);
        EXPECT_EQ(rig.delete_now().kind, OutcomeKind::SessionEnded);
        EXPECT_EQ(rig.link.account_phase->load(), 4);
        EXPECT_EQ(testing::read_bytes(profile_file_path(rig.dir.path, rig.user_id)), snapshot);
        const auto marker = read_account_deleted_marker(rig.dir.path);
        ASSERT_TRUE(marker);
        // Unconfirmed and not Deleted: the service refused the session but never confirmed a
        // deletion. The user id is kept in the marker.
        EXPECT_EQ(marker->state, DeletionState::Unconfirmed);
        EXPECT_EQ(marker->user_id, rig.user_id);
        EXPECT_FALSE(fs::exists(rig.account_path()));
        EXPECT_EQ(rig.requests_to(kMePath), 0u);
    }
}

// The service refuses the session while nobody asked for a deletion (a guest it no longer
// knows, a device removed from its account): the account leaves like a sign-out, its progress
// kept, no deletion recorded, and nothing stands in the way of signing in again.
TEST(RefusedSession, EndsLikeASignOutAndRecordsNoDeletion) {
    const std::string snapshot = R"({"rev":3,"progress":{}})";
    // Both ways of being refused go through the same steps: a bound device is struck from its
    // account, a guest is no longer known as a user. The reason in the event is what tells them
    // apart.
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "device removed" : "guest unknown");
        testing::DeviceRig rig(bound);
        ASSERT_TRUE(rig.enrolled);
        const std::string user = rig.user;
        testing::write_bytes(rig.dir.path / "store-snapshot.json", snapshot);
        if (bound)
            rig.routes().revoke_device(content::encode_b64url(rig.enrolled->device_id));
        else
            rig.service->revoke_user(user);
        // Without an access token the next command has to renew, and the refusal comes up there.
        rig.worker.account->access_token.reset();
        rig.worker.access_deadline.reset();
        const std::uint64_t g = rig.link.generation->load();
        // An ordinary progress request sets it off, not a deletion, so nothing may be recorded as
        // one.
        store::claim_running(rig.link, store::kRunningProgress, g);
        handle_account_command(rig.worker, store::StoreRequest{user, store::FetchProgress{}, g});
        std::optional<store::SignOutFinished> ended;
        for (auto& e : rig.drain())
            if (auto* s = std::get_if<store::SignOutFinished>(&e.event)) ended = *s;
        ASSERT_TRUE(ended);
        // The first two members are the refusal flag and the code: false and 1 mean that the
        // sign-out was carried out.
        EXPECT_EQ(*ended, (store::SignOutFinished{false, 1,
                                                  bound ? store::SignOutReason::DeviceRefused
                                                        : store::SignOutReason::SessionRefused}));
        EXPECT_EQ(rig.link.account_phase->load(), kPhaseSignedOut);
        EXPECT_FALSE(rig.worker.account);
        EXPECT_FALSE(fs::exists(rig.dir.path / "account-deleted.json"));
        EXPECT_FALSE(fs::exists(rig.account_path()));
        EXPECT_TRUE(parse_signed_out_marker(rig.dir.path)->credential_removed);
        if (bound) {
            EXPECT_FALSE(rig.handle->load_credential());
        } else {
            EXPECT_EQ(testing::read_bytes(profile_file_path(rig.dir.path, user)), snapshot);
        }
        // The next start reads a signed-out machine, and a sign-in may begin.
        const auto start = read_startup_account(rig.dir.path, 1);
        EXPECT_EQ(start.phase, kPhaseSignedOut);
        EXPECT_FALSE(start.account);
        EXPECT_FALSE(deletion_marker_present(rig.dir.path));
        EXPECT_TRUE(compute_identity_digests(rig.dir.path));
    }
}

TEST(AccountDeletion, MarkerAndSelectionBytes) {
    // The bytes are compared exactly, so the order of members is fixed, and without an id the
    // user_id member is left out, not written as null.
    EXPECT_EQ(deletion_marker_bytes(DeletionState::Deleted, 7, true, std::nullopt),
              R"({"state":"deleted","at_ms":7,"confirmed":true})");
    EXPECT_EQ(deletion_marker_bytes(DeletionState::Pending, 8, false, std::string("U")),
              R"({"state":"pending","at_ms":8,"confirmed":false,"user_id":"U"})");
    Account a;
    a.user_id = std::string(testing::kUserId);
    a.refresh_token = "rt-1";
    // The digest ties a marker to one selection of an account. A new display name must not change
    // it, while a new refresh token must.
    const auto before = account_selection_digest(a);
    a.display_name = "renamed";
    EXPECT_EQ(account_selection_digest(a), before);
    a.refresh_token = "rt-2";
    EXPECT_NE(account_selection_digest(a), before);  // a rotation makes an old marker stale
    // The lower-case spelling of a ULID counts as different text, although it stands for the same
    // id.
    EXPECT_TRUE(ulid_text_differs("01hv6z3m8q4w9x2b7c5d0e1f2g"));
    EXPECT_FALSE(ulid_text_differs(testing::kUserId));
}

// Seeded mutations of deletion replies: each reads or reads as nothing, never a crash; both
// counted. Run under ASan/UBSan too.
TEST(AccountDeletion, MutatedRepliesReadOrAreNothing) {
    const std::string seeds[] = {R"({"status":"deleted"})", R"({"error":{"code":"account_deleted"}})"};
    // A fixed seed gives the same 3,000 inputs on each run, so a failure can be repeated.
    std::mt19937_64 rng(159);
    int read = 0, nothing = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string s = seeds[i % 2];
        // One to three edits; the loop stops early once the text is empty, since rng() % 0 would
        // be undefined.
        for (int e = 0, n = 1 + int(rng() % 3); e < n && !s.empty(); ++e) {
            const std::size_t at = rng() % s.size();
            switch (rng() % 3) {
                case 0: s[at] = char(rng()); break;
                // Asks for one to three characters; std::string::erase stops at the end, so asking
                // for 3 at the last position removes 1.
                case 1: s.erase(at, 1 + rng() % 3); break;
                default: s.insert(at, 1, "{}[]\",:a\\"[rng() % 9]); break;
            }
        }
        const auto r = parse_deletion_reply(s);
        (r.status || r.error_code ? read : nothing) += 1;
    }
    std::cout << "deletion replies: " << read << " read, " << nothing << " nothing\n";
    // Both counts must be above zero, otherwise the edits would exercise one side alone.
    EXPECT_GT(read, 0);
    EXPECT_GT(nothing, 0);
}

TEST(SignOut, APlainAccountAndItsRefusals) {
    {
        GuestRig rig;
        // A guest slot marked as taken must not hold up the sign-out.
        store::claim_running(rig.link, store::kRunningGuest, 0);
        rig.link.account_phase->store(6);  // the shell's "under way"
        const auto done = sign_out(rig.worker, store::SignOut{rig.user_id, rig.generation()});
        EXPECT_EQ(done, (store::SignOutFinished{false, 1}));
        EXPECT_EQ(rig.link.account_phase->load(), 5);
        EXPECT_FALSE(fs::exists(rig.account_path()));
        const auto marker = parse_signed_out_marker(rig.dir.path);
        ASSERT_TRUE(marker);
        EXPECT_TRUE(marker->credential_removed);
        EXPECT_EQ(marker->user_id, rig.user_id);
        EXPECT_FALSE(rig.worker.account);
        EXPECT_EQ(read_startup_account(rig.dir.path, 1).phase, 5);
    }
    {
        // Stale: refused 2, the phase left alone.
        GuestRig rig;
        rig.link.account_phase->store(6);
        // The link is at generation 9 and the command carries 8, so it is outdated. Code 2 refuses
        // it, and phase 6 must stay, unlike the current refusal further down, which sets it back
        // to 0.
        rig.link.generation->store(9);
        EXPECT_EQ(sign_out(rig.worker, store::SignOut{rig.user_id, 8}), (store::SignOutFinished{true, 2}));
        EXPECT_EQ(rig.link.account_phase->load(), 6);
        EXPECT_TRUE(fs::exists(rig.account_path()));
    }
    {
        // Another user id, and a user id that is not canonical.
        WorkerRig rig;
        // The stored id is the lower-case spelling, so two refusals can be told apart. Asking for
        // kUserId does not match the worker's text and gives 2; asking for the stored text matches
        // but is no canonical ULID and gives 1.
        testing::write_bytes(rig.account_path(), "{\"user_id\":\"01hv6z3m8q4w9x2b7c5d0e1f2g\",\"display_name\":\"x\","
                                                 "\"refresh_token\":\"rt\"}");
        rig.worker.account.emplace(*read_account_json(rig.dir.path).value());
        EXPECT_EQ(sign_out(rig.worker, store::SignOut{std::string(testing::kUserId), 0}), (store::SignOutFinished{true, 2}));
        rig.link.account_phase->store(6);
        EXPECT_EQ(sign_out(rig.worker, store::SignOut{std::string("01hv6z3m8q4w9x2b7c5d0e1f2g"), 0}),
                  (store::SignOutFinished{true, 1}));
        EXPECT_EQ(rig.link.account_phase->load(), 0);  // a current refusal restores the phase
        EXPECT_FALSE(signed_out_marker_exists(rig.dir.path));
    }
    {
        // A device-bound account without a key provider.
        WorkerRig rig;
        Account bound;
        bound.user_id = std::string(testing::kUserId);
        // The session needs its credential removed, and a plain WorkerRig has nothing to remove it
        // with, hence code 3.
        bound.secure = testing::sample_session();
        rig.worker.account.emplace(std::move(bound));
        EXPECT_EQ(sign_out(rig.worker, store::SignOut{std::string(testing::kUserId), 0}), (store::SignOutFinished{true, 3}));
    }
    {
        // An earlier sign-out's marker: this one completes it.
        GuestRig rig;
        // The marker is written with credential_removed still false and with the digest of the
        // present account, so it is an unfinished sign-out of this very account.
        SignedOutMarker marker;
        marker.version = 1;
        marker.user_id = rig.user_id;
        marker.selection_sha256 = account_selection_digest(rig.worker.account->account);
        ASSERT_TRUE(write_signed_out_marker(rig.dir.path, marker));
        EXPECT_EQ(sign_out(rig.worker, store::SignOut{rig.user_id, 0}), (store::SignOutFinished{false, 1}));
        EXPECT_TRUE(parse_signed_out_marker(rig.dir.path)->credential_removed);
        EXPECT_FALSE(fs::exists(rig.account_path()));
    }
}

// A device-bound account whose keys and credential are in the file store.
struct BoundRig : WorkerRig {
    std::shared_ptr<DeviceKeyProvider> provider = new_linux_key_provider(dir.path, KeyStoreChoice::Files);
    Account account;
    KeyScope scope;
    // The order counts: the service name goes into the session before the key scope is derived
    // from it, the keys are made under that scope, and their fingerprints replace the sample's
    // before the account file is written. Written earlier, the file would describe keys that the
    // provider does not have.
    BoundRig() {
        account.user_id = std::string(testing::kUserId);
        account.display_name = "Lan";
        account.secure = testing::sample_session();
        account.secure->service = std::string("tarsu-content-local-v1");
        scope = *device_session_key_labels(*account.secure, account.user_id);
        const auto keys = provider->create_device_keys(scope);
        EXPECT_TRUE(keys);
        account.secure->signing_fingerprint = sha256_b64url(keys->signing_public_key);
        account.secure->wrapping_fingerprint = sha256_b64url(keys->wrapping_public_key);
        EXPECT_TRUE(provider->open_credential_keys(scope)->store_credential(std::vector<std::uint8_t>(32, 7)));
        testing::write_bytes(account_path(),
                             public_account_to_json(PublicAccount{account.user_id, account.display_name, *account.secure}));
        worker.credentials = credential_context_for(service->address(), dir.path, provider);
        EXPECT_TRUE(worker.credentials);
        worker.account.emplace(account);
        worker.account->access_token = "at-bound";
        // An hour ahead, so the token counts as current and no renewal is needed.
        worker.access_deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    }
    // Opens the keys anew for each question, so it answers from the store and not from a handle
    // that the worker used.
    bool credential_there() const { return provider->open_credential_keys(scope)->load_credential().has_value(); }
};

TEST(SignOut, ADeviceBoundAccountLosesItsCredential) {
    BoundRig rig;
    EXPECT_EQ(sign_out(rig.worker, store::SignOut{rig.account.user_id, 0}), (store::SignOutFinished{false, 1}));
    EXPECT_FALSE(rig.credential_there());
    EXPECT_FALSE(fs::exists(rig.account_path()));
    EXPECT_TRUE(parse_signed_out_marker(rig.dir.path)->credential_removed);
    EXPECT_TRUE(rig.provider->open_device_keys(rig.scope)->public_keys());  // keys are never deleted
}

TEST(SignOut, CompletingARecordedSignOut) {
    {
        // Already complete: nothing is done, even with an account file there.
        GuestRig rig;
        SignedOutMarker marker;
        marker.version = 1;
        marker.user_id = rig.user_id;
        // This flag is what makes the sign-out count as finished; with it set, no credential
        // context is needed.
        marker.credential_removed = true;
        ASSERT_TRUE(write_signed_out_marker(rig.dir.path, marker));
        EXPECT_TRUE(complete_sign_out(rig.dir.path, nullptr));
        EXPECT_TRUE(fs::exists(rig.account_path()));
    }
    {
        // The account file already gone: the credential still goes, and the marker says so.
        BoundRig rig;
        SignedOutMarker marker;
        marker.version = 1;
        marker.user_id = rig.account.user_id;
        // With account.json removed below, the session in the marker is what still leads to the
        // credential.
        marker.secure = rig.account.secure;
        marker.selection_sha256 = account_selection_digest(rig.account);
        ASSERT_TRUE(write_signed_out_marker(rig.dir.path, marker));
        fs::remove(rig.account_path());
        EXPECT_TRUE(complete_sign_out(rig.dir.path, rig.worker.credentials.get()));
        EXPECT_FALSE(rig.credential_there());
        EXPECT_TRUE(parse_signed_out_marker(rig.dir.path)->credential_removed);
    }
    {
        // A marker of an earlier selection (the refresh token rotated since): nothing removed.
        GuestRig rig;
        Account earlier = rig.worker.account->account;
        // The digest covers the refresh token, so a marker made with this one does not match the
        // account on disk. Removing on a mismatch would sign out a session that the marker was not
        // written for.
        earlier.refresh_token = "rt-before-rotation";
        SignedOutMarker marker;
        marker.version = 1;
        marker.user_id = rig.user_id;
        marker.selection_sha256 = account_selection_digest(earlier);
        ASSERT_TRUE(write_signed_out_marker(rig.dir.path, marker));
        EXPECT_FALSE(complete_sign_out(rig.dir.path, nullptr));
        EXPECT_TRUE(fs::exists(rig.account_path()));
        EXPECT_FALSE(parse_signed_out_marker(rig.dir.path)->credential_removed);
    }
}

TEST(AccountDeletion, ADeviceBoundAccountWithoutTheKeyStoreKeepsItsFile) {
    BoundRig rig;
    // The deletion is confirmed but the credential cannot be reached. The account file then stays,
    // because it describes the session whose credential is still stored; the marker keeps the
    // account from being selected at the next start.
    rig.worker.credentials.reset();
    EXPECT_EQ(finish_account_deletion(rig.worker).kind, OutcomeKind::Deleted);
    EXPECT_TRUE(fs::exists(rig.account_path()));
    EXPECT_TRUE(rig.credential_there());
    const auto marker = read_account_deleted_marker(rig.dir.path);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->state, DeletionState::Deleted);
    // The next start does not select it.
    EXPECT_EQ(read_startup_account(rig.dir.path, 1).phase, 3);
    EXPECT_FALSE(read_startup_account(rig.dir.path, 1).account);
}

TEST(StartUpRecovery, WhatItFinishesAndWhatItLeaves) {
    // Names no user, so it applies to whatever account is on disk, unlike the first case below,
    // whose marker names another user.
    const std::string confirmed = R"({"state":"deleted","at_ms":1,"confirmed":true})";
    {
        // A's confirmed deletion and B's account: nothing removed.
        WorkerRig rig;
        testing::write_bytes(rig.dir.path / "account-deleted.json",
                             R"({"state":"deleted","at_ms":1,"confirmed":true,"user_id":")" + std::string(testing::kOtherUserId) + "\"}");
        testing::write_bytes(rig.account_path(), testing::plain_account_json());
        run_start_up_recovery(rig.worker);
        EXPECT_TRUE(fs::exists(rig.account_path()));
    }
    {
        // A pending deletion: nothing done.
        WorkerRig rig;
        testing::write_bytes(rig.dir.path / "account-deleted.json", R"({"state":"pending","at_ms":1,"confirmed":false})");
        testing::write_bytes(rig.account_path(), testing::plain_account_json());
        run_start_up_recovery(rig.worker);
        EXPECT_TRUE(fs::exists(rig.account_path()));
    }
    {
        // A confirmed deletion of a device-bound account whose credential cannot be deleted
        // (no key store): the account file stays; with the store, both go.
        BoundRig rig;
        testing::write_bytes(rig.dir.path / "account-deleted.json", confirmed);
        auto without = rig.worker.credentials;
        rig.worker.credentials.reset();
        run_start_up_recovery(rig.worker);
        EXPECT_TRUE(fs::exists(rig.account_path()));
        rig.worker.credentials = without;
        // The recovery can be repeated: what the first run had to leave is finished once the store
        // is there.
        run_start_up_recovery(rig.worker);
        EXPECT_FALSE(fs::exists(rig.account_path()));
        EXPECT_FALSE(rig.credential_there());
    }
    {
        // An identity folder open to others: the lock is refused and nothing is done.
        WorkerRig rig;
        testing::write_bytes(rig.dir.path / "account-deleted.json", confirmed);
        testing::write_bytes(rig.account_path(), testing::plain_account_json());
        fs::create_directories(rig.dir.path / "identity");
        // 0755 lets other users read the folder. The confirmed marker would otherwise have the
        // account file removed, so a file still there shows that recovery does nothing without the
        // lock.
        fs::permissions(rig.dir.path / "identity", fs::perms(0755));
        run_start_up_recovery(rig.worker);
        EXPECT_TRUE(fs::exists(rig.account_path()));
    }
}

using testing::crash_at_step;

// After the crash, a new start: the account is there and selected, or it is not selected and
// a marker says why: a finished sign-out, a confirmed deletion without its account file, or
// a session that counts as ended. It never comes back at the start after that either.
void expect_intact_or_gone(const fs::path& root, const std::shared_ptr<const CredentialContext>& credentials,
                           const std::string& user_id, std::uint64_t step, const char* what) {
    // A new link and worker stand for a new process: apart from the credential context, what they
    // know comes from the folder.
    store::ClientLink link = store::new_client_link();
    AccountWorker fresh = new_account_worker(link, "http://127.0.0.1:9", root, credentials);
    run_start_up_recovery(fresh);
    const auto start = read_startup_account(root, 1);
    if (start.account && start.account->user_id == user_id) return;  // intact
    const auto deleted = read_account_deleted_marker(root);
    const auto signed_out = parse_signed_out_marker(root);
    // ASSERT leaves this function and not the calling test, so the caller's loop goes on after a
    // failure here.
    ASSERT_TRUE(deleted || signed_out) << what << " step " << step;
    // The recovery above must have completed the sign-out, whichever step it broke off at.
    if (signed_out) {
        EXPECT_TRUE(signed_out->credential_removed) << what << " step " << step;
        EXPECT_FALSE(fs::exists(root / "account.json")) << what << " step " << step;
    }
    // Asked where there is no credential context, which is how the plain rows run; the
    // device-bound rows are held to not being selected.
    if (deleted && deleted->state == DeletionState::Deleted && deleted->confirmed && !credentials) {
        EXPECT_FALSE(fs::exists(root / "account.json")) << what << " step " << step;
    }
    // Read a second time, after the recovery and the first read, to show that the account does not
    // come back.
    EXPECT_FALSE(read_startup_account(root, 1).account) << what << " step " << step;
}

TEST(AccountRemovalCrash, EveryStepLeavesTheAccountWholeOrGone) {
    const struct {
        const char* what;
        bool bound;
        std::function<void(WorkerRig&, const std::string&)> act;
    } rows[] = {
        {"deletion confirmed, plain", false,
         [](WorkerRig& r, const std::string&) { (void)finish_account_deletion(r.worker); }},
        {"session ended, plain", false, [](WorkerRig& r, const std::string&) { (void)end_session_locally(r.worker); }},
        {"sign-out, plain", false,
         [](WorkerRig& r, const std::string& id) { (void)sign_out(r.worker, store::SignOut{id, 0}); }},
        {"deletion confirmed, device-bound", true,
         [](WorkerRig& r, const std::string&) { (void)finish_account_deletion(r.worker); }},
        {"session ended, device-bound", true,
         [](WorkerRig& r, const std::string&) { (void)end_session_locally(r.worker); }},
        {"sign-out, device-bound", true,
         [](WorkerRig& r, const std::string& id) { (void)sign_out(r.worker, store::SignOut{id, 0}); }},
    };
    for (const auto& row : rows) {
        // n is the durable step at which the act is broken off. It counts up until the act runs to
        // its end, so the number of steps need not be known: with 4 steps, n = 1 to 4 crash, and n
        // = 5 completes and ends the loop.
        for (std::uint64_t n = 1;; ++n) {
            // Built anew for each n, since the crash before it has already changed the files.
            std::unique_ptr<WorkerRig> rig;
            std::string id;
            if (row.bound) {
                auto b = std::make_unique<BoundRig>();
                id = b->account.user_id;
                rig = std::move(b);
            } else {
                auto g = std::make_unique<WorkerRig>();
                id = g->make_guest().value_or("");
                rig = std::move(g);
            }
            ASSERT_FALSE(id.empty());
            // Gives the removal some progress to keep, so the crashes can also fall while it is
            // being saved.
            testing::write_bytes(rig->dir.path / "store-snapshot.json", R"({"rev":1})");
            const bool crashed = crash_at_step(n, [&] { row.act(*rig, id); });
            // Comes before the break, so the run that was not interrupted is checked as well.
            expect_intact_or_gone(rig->dir.path, rig->worker.credentials, id, n, row.what);
            if (!crashed) break;
            // Ends the loop with a failure if an act keeps crashing and never gets through.
            ASSERT_LT(n, 60u) << row.what;
        }
    }
}

}  // namespace
}  // namespace velqa::storenet
