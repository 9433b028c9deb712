// The selection checks over real identity files and a scripted key store: what a rewrite of
// account.json, the pending record, the markers, another service and new keys each give, and
// which of them move the identity digests.
#include <gtest/gtest.h>

#include "fake_key_bridge.hpp"
#include "identity_fixtures.hpp"
#include "velqa-store-net/identity/checks.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using testing::fake_point;

// A signed-in machine in a scratch folder: account.json, the two public keys its session names and
// the stored credential all agree, so an unchanged rig passes the selection check. Tests then
// alter one side (disk, memory or key store) and see which error comes back.
struct ChecksRig {
    testing::ScratchDir dir;
    // Members are built in declaration order, and the initializer of context reads both dir and
    // bridge, so these two have to stay above it. The pointer is shared with the key provider,
    // which lets a test change keys or failures after the context exists.
    std::shared_ptr<testing::FakeKeyBridge> bridge = std::make_shared<testing::FakeKeyBridge>();
    CredentialContext context{dir.path, std::string(testing::kService),
                              std::make_shared<DeviceKeyProvider>(bridge, 0, true)};
    PublicAccount account = testing::sample_public_account();
    std::string credential = "device-credential-0123456789";

    // Replaces the sample fingerprints with hashes of the two points placed in the key store, 0x41
    // for signing and 0x42 for wrapping. The file is written last because it must carry these
    // final fingerprints; written earlier, it would disagree with what selected() returns.
    ChecksRig() {
        const auto scope = *device_session_key_labels(account.secure, account.user_id);
        bridge->keychain_keys[scope.prefix + "sign"] = fake_point(0x41);
        bridge->keychain_keys[scope.prefix + "wrap"] = fake_point(0x42);
        bridge->secrets[scope.prefix] = std::vector<std::uint8_t>(credential.begin(), credential.end());
        account.secure.signing_fingerprint = sha256_b64url(fake_point(0x41));
        account.secure.wrapping_fingerprint = sha256_b64url(fake_point(0x42));
        write_account(account);
    }
    fs::path account_path() const { return dir.path / "account.json"; }
    fs::path pending_path() const { return dir.path / "identity" / "pending.json"; }
    void write_account(const PublicAccount& a) const { testing::write_bytes(account_path(), public_account_to_json(a)); }
    // Binds the rig's own account, not whatever account.json holds at that moment. A test that
    // rewrites only the file therefore gets a record for the old account.
    void write_pending(std::string_view sha) const {
        testing::write_bytes(pending_path(), serialize_refresh_binding(account, sha));
    }
    // Builds a fresh in-memory copy on each call, without a refresh token, so a test can edit the
    // result without touching the rig or the disk.
    std::optional<Account> selected() const {
        Account a;
        a.user_id = account.user_id;
        a.display_name = account.display_name;
        a.secure = account.secure;
        return a;
    }
    // The index counts from zero: slots[0] follows account.json and slots[2] is empty once the
    // pending record is gone. The result is dereferenced unchecked, so the digests must be
    // computable even when the account file is not JSON.
    std::optional<std::array<std::uint8_t, 32>> slot(std::size_t i) const {
        return compute_identity_digests(dir.path)->slots[i];
    }
};

// Success maps to 255, so one EXPECT_EQ checks both that the call failed and with which kind.
std::uint8_t failure_kind(const std::expected<void, AccountError>& r) { return r ? 255 : r.error().kind; }

TEST(IdentityChecks, RenamedAccountWithAndWithoutAPendingRecord) {
    ChecksRig rig;
    const auto before = rig.slot(0);
    PublicAccount renamed = rig.account;
    renamed.display_name = "Tên khác";
    rig.write_account(renamed);
    // Memory still says "Lan Anh" while the file says "Tên khác"; without a pending record the
    // display name does not count.
    EXPECT_TRUE(verify_account_selection(rig.context, rig.selected()));
    EXPECT_EQ(rig.slot(0), before);

    rig.write_pending(sha256_b64url(rig.credential));  // recorded for the old name
    // The credential hash is the right one here, so the name is the only difference left to
    // refuse. The record has to survive the refusal, and it does not move slots[0].
    EXPECT_EQ(failure_kind(verify_account_selection(rig.context, rig.selected())), kAccountChanged);
    EXPECT_TRUE(fs::exists(rig.pending_path()));
    EXPECT_EQ(rig.slot(0), before);

    // Only whitespace more: the encoding is recomputed, slot 1 stays.
    testing::write_bytes(rig.account_path(), public_account_to_json(renamed) + " \n");
    EXPECT_EQ(rig.slot(0), before);
    // Not an account any more: the raw bytes count, and every changed byte shows.
    testing::write_bytes(rig.account_path(), "{not json");
    // Kept as the reference for the next write, which adds a single character to the broken text.
    const auto broken = rig.slot(0);
    EXPECT_NE(broken, before);
    testing::write_bytes(rig.account_path(), "{not json!");
    EXPECT_NE(rig.slot(0), broken);
}

TEST(IdentityChecks, PendingRecordFinishesOnlyWithTheRecordedCredential) {
    ChecksRig rig;
    // The account part matches the file, so only the credential hash can cause this refusal.
    rig.write_pending(sha256_b64url(std::string("another credential")));
    EXPECT_EQ(failure_kind(verify_account_selection(rig.context, rig.selected())), kAccountChanged);
    EXPECT_TRUE(fs::exists(rig.pending_path()));

    rig.write_pending(sha256_b64url(rig.credential));
    // With the matching hash the check has a side effect: it completes the change and removes the
    // record, which also empties slots[2].
    EXPECT_TRUE(verify_account_selection(rig.context, rig.selected()));
    EXPECT_FALSE(fs::exists(rig.pending_path()));
    EXPECT_FALSE(rig.slot(2));

    // A record that does not parse gives kAccountInvalid, unlike a readable one that disagrees,
    // which gives kAccountChanged.
    testing::write_bytes(rig.pending_path(), "{}");
    EXPECT_EQ(failure_kind(verify_account_selection(rig.context, rig.selected())), kAccountInvalid);
}

TEST(IdentityChecks, WhatStandsInTheWay) {
    const struct {
        const char* name;
        // Receives the disk side and the memory side, so a row can disturb either one alone.
        std::function<void(ChecksRig&, std::optional<Account>&)> change;
        std::uint8_t kind;
    } rows[] = {
        {"signed-out marker", [](ChecksRig& r, auto&) { testing::write_bytes(r.dir.path / "account-signed-out.json", "{}"); },
         kAccountChanged},
        {"deletion marker, even unreadable", [](ChecksRig& r, auto&) { testing::write_bytes(r.dir.path / "account-deleted.json", "?"); },
         kAccountChanged},
        {"no account file", [](ChecksRig& r, auto&) { fs::remove(r.account_path()); }, kAccountFileMissing},
        {"another user on disk",
         [](ChecksRig& r, auto&) {
             // Edits a copy, so the rig's account and the selection keep the first user. A valid
             // file for somebody else is reported as missing, not as changed.
             PublicAccount other = r.account;
             other.user_id = std::string(testing::kOtherUserId);
             r.write_account(other);
         },
         kAccountFileMissing},
        {"a plain account in memory", [](ChecksRig&, std::optional<Account>& s) { s->secure.reset(); }, kAccountFileMissing},
        {"nothing in memory", [](ChecksRig&, std::optional<Account>& s) { s.reset(); }, kAccountFileMissing},
        {"another registration in memory",
         [](ChecksRig&, std::optional<Account>& s) { s->secure->registration = Registration{1, 2}; }, kAccountFileMissing},
    };
    for (const auto& row : rows) {
        // A new rig for each row keeps a marker or a removed file from deciding the next row's
        // result.
        ChecksRig rig;
        auto selected = rig.selected();
        row.change(rig, selected);
        EXPECT_EQ(failure_kind(verify_account_selection(rig.context, selected)), row.kind) << row.name;
    }
}

TEST(IdentityChecks, SessionKeysBelongToThisServiceAndThisMachine) {
    ChecksRig rig;
    const auto handle = check_device_session_keys(rig.context, rig.selected());
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->key_scope().service, testing::kService);

    // Another environment's session: refused before the key store is asked.
    CredentialContext staging = rig.context;
    staging.service_id = "tarsu-content-staging-v1";
    // The successful check above already used the bridge, so the counter restarts here. The zero
    // expected below then covers both refused calls, including the one made with a matching
    // pending record on disk.
    rig.bridge->calls = 0;
    EXPECT_EQ(check_device_session_keys(staging, rig.selected()).error().kind, kAccountOtherService);
    rig.write_pending(sha256_b64url(rig.credential));
    EXPECT_EQ(failure_kind(verify_account_selection(staging, rig.selected())), kAccountOtherService);
    EXPECT_EQ(rig.bridge->calls, 0);

    // New keys on the machine.
    for (auto& [label, key] : rig.bridge->keychain_keys) key[1] ^= 0xff;
    // One flipped byte changes each public key's hash, so it no longer equals the fingerprint in
    // the session.
    EXPECT_EQ(check_device_session_keys(rig.context, rig.selected()).error().kind, kAccountKeysMismatch);
    EXPECT_EQ(failure_kind(verify_account_selection(rig.context, rig.selected())), kAccountKeysMismatch);
    // The key store's own failure passes through with its status.
    rig.bridge->fail["keychain_key_public"] = kKeyStatusInteractionNotAllowed;
    // The keys are still the altered ones, yet the error is the store's own: a key that cannot be
    // read is reported before any fingerprint is compared.
    const auto locked = check_device_session_keys(rig.context, rig.selected()).error();
    EXPECT_EQ(locked, (AccountError{std::uint8_t(DeviceKeyKind::Unavailable), std::uint32_t(kKeyStatusInteractionNotAllowed)}));
    // No session at all.
    auto plain = rig.selected();
    // The same plain account gives kAccountFileMissing from verify_account_selection, so callers
    // cannot treat the two checks' kinds as interchangeable.
    plain->secure.reset();
    EXPECT_EQ(check_device_session_keys(rig.context, plain).error().kind, kAccountInvalid);
}

TEST(IdentityChecks, SelectionEncodingSortsKeysAndLeavesOutNameAndToken) {
    Account a;
    a.user_id = std::string(testing::kUserId);
    a.display_name = "Lan";
    a.refresh_token = "rt";
    // The name and token set above must be absent, and a missing session is written as an explicit
    // null.
    EXPECT_EQ(public_selection_encoding(a), "{\"secure\":null,\"user_id\":\"" + std::string(testing::kUserId) + "\"}");
    a.secure = testing::sample_session();
    // Slot 2 and epoch 7 differ so that a swap would show; the text puts epoch first because
    // nested keys are sorted as well.
    a.secure->registration = Registration{2, 7};
    a.secure->key_owner = testing::b64url16(90);
    const auto& s = *a.secure;
    EXPECT_EQ(public_selection_encoding(a),
              "{\"secure\":{\"device\":\"" + s.device + "\",\"generation\":\"" + s.generation + "\",\"key_owner\":\"" +
                  *s.key_owner + "\",\"registration\":{\"epoch\":7,\"slot\":2},\"service\":\"" + s.service +
                  "\",\"signing_fingerprint\":\"" + s.signing_fingerprint + "\",\"version\":1,\"wrapping_fingerprint\":\"" +
                  s.wrapping_fingerprint + "\"},\"user_id\":\"" + a.user_id + "\"}");
}

TEST(IdentityChecks, AccountFileMatchesSelection) {
    ChecksRig rig;
    Account plain;
    plain.user_id = std::string(testing::kUserId);
    plain.display_name = "Khách";
    plain.refresh_token = "rt-secret-0123456789";
    Account other_session = *rig.selected();
    // Only the generation differs from the file's session, which is enough to make it another
    // selection.
    other_session.secure->generation = testing::b64url16(99);
    Account other_user = plain;
    other_user.user_id = std::string(testing::kOtherUserId);
    const std::string bound_file = public_account_to_json(rig.account);
    const struct {
        const char* name;
        std::optional<std::string> file;
        std::optional<Account> memory;
        // An unreadable file is expected to count as a match even with nothing in memory, so true
        // does not prove that the file was understood.
        bool matches;
    } rows[] = {
        {"both absent", std::nullopt, std::nullopt, true},
        {"file gone, plain in memory", std::nullopt, plain, false},
        {"file, nothing in memory", bound_file, std::nullopt, false},
        {"same plain account", testing::plain_account_json(), plain, true},
        {"plain file, bound memory", testing::plain_account_json(), rig.selected(), false},
        {"same bound account", bound_file, rig.selected(), true},
        {"another session", bound_file, other_session, false},
        {"another user", testing::plain_account_json(), other_user, false},
        {"unreadable file", std::string("{"), std::nullopt, true},
    };
    for (const auto& row : rows) {
        // Clears the file left by the constructor or the previous row; a row whose file is nullopt
        // depends on this to test absence.
        fs::remove(rig.account_path());
        if (row.file) testing::write_bytes(rig.account_path(), *row.file);
        EXPECT_EQ(account_file_matches_selection(rig.dir.path, row.memory), row.matches) << row.name;
    }
}

}  // namespace
}  // namespace velqa::storenet
