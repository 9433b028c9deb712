/*
 * Compares the identity files under the state root with an account held in memory, and its device
 * session with the keys in the key store. Digests give a snapshot of four files that can be
 * compared later, while verify_account_selection works on the live files. That check goes from the
 * markers to account.json to the pending record, and reaches the key store only when a pending
 * record exists. Each step relies on the ones before it, so the order must stay.
 */
#include "velqa-store-net/identity/checks.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

AccountError check_error(std::uint8_t kind) { return AccountError{kind, 0}; }

// Ends with a comma, so the caller must write another member after it before closing the object.
void selection_member(std::string& out, std::string_view key, std::string_view value) {
    base::append_json_string(out, key);
    out += ':';
    base::append_json_string(out, value);
    out += ',';
}

std::array<std::uint8_t, 32> selection_digest_of(std::string_view bytes) {
    base::Sha256 h;
    h.update(bytes);
    const auto d = h.digest();
    std::array<std::uint8_t, 32> out{};
    std::copy(d.begin(), d.end(), out.begin());
    return out;
}

}  // namespace

// The member order is written out by hand, and compute_identity_digests hashes these exact bytes,
// so moving a member changes the digest of an unchanged account. A plain account with the user id
// A gives {"secure":null,"user_id":"A"}.
std::string public_selection_encoding(const Account& account) {
    std::string out = "{\"secure\":";
    if (!account.secure) {
        out += "null";
    } else {
        const DeviceSession& s = *account.secure;
        out += '{';
        selection_member(out, "device", s.device);
        selection_member(out, "generation", s.generation);
        // An absent key_owner drops the whole member, while an absent registration below is
        // written as null.
        if (s.key_owner) selection_member(out, "key_owner", *s.key_owner);
        out += "\"registration\":";
        if (s.registration)
            out += "{\"epoch\":" + std::to_string(s.registration->epoch) +
                   ",\"slot\":" + std::to_string(s.registration->slot) + "}";
        else
            out += "null";
        out += ',';
        selection_member(out, "service", s.service);
        selection_member(out, "signing_fingerprint", s.signing_fingerprint);
        // The version is a bare number, so it cannot go through selection_member, which quotes its
        // value.
        out += "\"version\":" + std::to_string(s.version) + ",";
        base::append_json_string(out, "wrapping_fingerprint");
        out += ':';
        base::append_json_string(out, s.wrapping_fingerprint);
        out += '}';
    }
    out += ",\"user_id\":";
    base::append_json_string(out, account.user_id);
    out += '}';
    return out;
}

std::expected<IdentityDigests, AccountError> compute_identity_digests(const fs::path& root) {
    // A file's position here is its slot in the result. Reordering the list would make digests
    // taken before and after the change disagree, and the test for i == 0 below depends on
    // account.json coming first.
    const fs::path files[4] = {root / std::string(kAccountFileName), root / std::string(kDeletedMarkerName),
                               root / std::string(kIdentityDirName) / std::string(kPendingFileName),
                               root / std::string(kSignedOutMarkerName)};
    IdentityDigests out;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto bytes = read_private_file_capped(files[i]);
        if (!bytes) return std::unexpected(bytes.error());
        // A missing file is not an error; its slot keeps the value it was constructed with.
        if (!*bytes) continue;
        if (i == 0) {
            // An account that parses is hashed through its public encoding, so a new refresh token
            // or display name leaves the digest alone. One that does not parse falls through to
            // the hash of its raw bytes, so a change to it still shows.
            if (const auto account = deserialize_account((*bytes)->view()); account) {
                out.slots[i] = selection_digest_of(public_selection_encoding(*account));
                continue;
            }
        }
        out.slots[i] = selection_digest_of((*bytes)->view());
    }
    return out;
}

std::expected<DeviceKeyHandle, AccountError> check_device_session_keys(const CredentialContext& context,
                                                                       const std::optional<Account>& selected) {
    if (!selected || !selected->secure) return std::unexpected(check_error(kAccountInvalid));
    const DeviceSession& session = *selected->secure;
    if (session.service != context.service_id) return std::unexpected(check_error(kAccountOtherService));
    const auto scope = device_session_key_labels(session, selected->user_id);
    if (!scope) return std::unexpected(scope.error());
    if (!context.key_provider) return std::unexpected(account_error_from_key({DeviceKeyKind::Unavailable, 0}));
    auto handle = context.key_provider->open_credential_keys(*scope);
    if (!handle) return std::unexpected(account_error_from_key(handle.error()));
    const auto keys = handle->public_keys();
    if (!keys) return std::unexpected(account_error_from_key(keys.error()));
    // Both fingerprints must match, so replacing either key on this machine is enough to refuse
    // the session.
    if (sha256_b64url(keys->signing_public_key) != session.signing_fingerprint ||
        sha256_b64url(keys->wrapping_public_key) != session.wrapping_fingerprint)
        return std::unexpected(check_error(kAccountKeysMismatch));
    return std::move(*handle);
}

std::expected<void, AccountError> verify_account_selection(const CredentialContext& context,
                                                           const std::optional<Account>& selected) {
    const fs::path& root = context.state_root;
    // Either marker ends the check before account.json is read, even if that file still names the
    // selected account.
    if (read_account_deleted_marker(root) || signed_out_marker_exists(root))
        return std::unexpected(check_error(kAccountChanged));
    PublicAccount on_disk;
    {
        const auto bytes = read_private_file_capped(root / std::string(kAccountFileName));
        if (!bytes) return std::unexpected(bytes.error());
        if (!*bytes) return std::unexpected(check_error(kAccountFileMissing));
        auto parsed = deserialize_public_account((*bytes)->view());
        if (!parsed) return std::unexpected(check_error(kAccountFileMissing));
        on_disk = std::move(*parsed);
    }
    // From here on on_disk and the selection agree in user id and session, which lets the pending
    // record be compared with on_disk alone.
    if (!selected || !selected->secure || selected->user_id != on_disk.user_id || *selected->secure != on_disk.secure)
        return std::unexpected(check_error(kAccountFileMissing));
    const fs::path pending_path = root / std::string(kIdentityDirName) / std::string(kPendingFileName);
    std::string recorded_sha;
    {
        const auto bytes = read_private_file_capped(pending_path);
        if (!bytes) return std::unexpected(bytes.error());
        // With no pending record there is no commit to finish, so the check succeeds without
        // opening any key.
        if (!*bytes) return {};
        const auto pending = deserialize_pending((*bytes)->view());
        if (!pending) return std::unexpected(check_error(kAccountInvalid));
        if (pending->account != on_disk) return std::unexpected(check_error(kAccountChanged));
        recorded_sha = pending->refresh_sha256;
    }
    const auto handle = check_device_session_keys(context, selected);
    if (!handle) return std::unexpected(handle.error());
    const auto credential = handle->load_credential();
    if (!credential) return std::unexpected(account_error_from_key(credential.error()));
    // The record holds the hash of the refresh credential being committed. If the stored
    // credential hashes to the same value, the commit reached the key store and only the record is
    // left over. Otherwise the record stays in place for a later call to find.
    if (sha256_b64url(credential->bytes()) != recorded_sha) return std::unexpected(check_error(kAccountChanged));
    // Removal comes last, after every comparison, because the record is the evidence they need. If
    // the removal fails, the call fails even though the account matched.
    if (!remove_file_synced(pending_path)) return std::unexpected(check_error(kAccountIo));
    return {};
}

bool account_file_matches_selection(const fs::path& root, const std::optional<Account>& selected) {
    const auto read = read_account_json(root);
    // A failed read and an absent file both become null here, so either one matches an empty
    // selection and neither matches a selected account.
    const Account* disk = read && *read ? &**read : nullptr;
    if (!disk || !selected) return !disk && !selected;
    if (disk->user_id != selected->user_id) return false;
    // Two plain accounts match on the user id alone; a differing refresh token does not count.
    if (!disk->secure && !selected->secure) return true;
    if (!disk->secure || !selected->secure) return false;
    return *disk->secure == *selected->secure;
}

}  // namespace velqa::storenet
