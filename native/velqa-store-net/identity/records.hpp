// The records of the identity files: the account, its device-bound session, the record
// written before a new refresh credential is committed, the device files and the two
// markers, with their readers, writers and the checks that turn a device session into the
// key scope under which the device key provider finds its keys.
//
// Readers take a file's whole bytes: one JSON object, whitespace around it and nothing else;
// a repeated key, a missing required one, a wrong type or an integer out of range fails the
// read, and closed records also refuse keys they do not list. Writers give compact JSON in
// the order of the fields below. Pure functions; any thread. Records that hold a refresh
// token wipe it when they go.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velqa-base/json.hpp"
#include "velqa-store-net/service/error.hpp"

namespace velqa::storenet {

using Id16 = std::array<std::uint8_t, 16>;

// A registration is usable with slot 1-3 and epoch 1 to 2^53 - 1; any u8 and i64 reads.
struct Registration {
    std::uint8_t slot = 0;
    std::int64_t epoch = 0;
    friend bool operator==(const Registration&, const Registration&) = default;
};

// Closed. `device`, `generation` and `key_owner` are b64url-16, the fingerprints b64url-32
// of the SHA-256 of the 65-byte public keys. `key_owner` names the account whose key scope
// holds the keys, only when that is not the session's own account.
struct DeviceSession {
    std::uint8_t version = 0;  // only 1 is usable
    std::string service;
    std::string device;
    std::string generation;
    std::string signing_fingerprint;
    std::string wrapping_fingerprint;
    std::optional<Registration> registration;  // written as null when none
    std::optional<std::string> key_owner;      // left out when none
    friend bool operator==(const DeviceSession&, const DeviceSession&) = default;
};

// Closed: account.json of a device-bound account, and the account of the pending record.
struct PublicAccount {
    std::string user_id;  // ULID
    std::string display_name;
    DeviceSession secure;  // null is refused
    friend bool operator==(const PublicAccount&, const PublicAccount&) = default;
};

// Open: the reader of account.json for both kinds of account. A plain account has no
// session and carries its refresh token; a device-bound one reads with an empty token.
struct Account {
    std::string user_id;
    std::string display_name;
    std::optional<DeviceSession> secure;
    std::string refresh_token;

    Account() = default;
    Account(const Account&) = default;
    Account(Account&&) = default;
    Account& operator=(const Account&) = default;
    Account& operator=(Account&&) = default;
    ~Account();
    friend bool operator==(const Account&, const Account&) = default;
};

// Closed: identity/pending.json, which account and which credential a commit is about to
// store; `refresh_sha256` is b64url-32 of the SHA-256 of the credential.
struct PendingIdentity {
    PublicAccount account;
    std::string refresh_sha256;
    friend bool operator==(const PendingIdentity&, const PendingIdentity&) = default;
};

// Closed: identity/device-<d>-<u>.json.
struct DeviceRecord {
    std::uint8_t version = 0;
    std::string service;
    std::string user;
    std::string device;
    std::optional<std::string> key_owner;  // left out when none
    friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};

// Closed: account-signed-out.json. Usable only when `signed_out_marker_valid`.
struct SignedOutMarker {
    std::uint8_t version = 0;
    std::string user_id;
    std::optional<DeviceSession> secure;
    std::array<std::uint8_t, 32> selection_sha256{};  // written as 32 integers
    bool credential_removed = false;
};

enum class DeletionState : std::uint8_t { Pending = 0, Deleted = 1, Unconfirmed = 2 };

// Open: account-deleted.json.
struct DeletionMarker {
    DeletionState state = DeletionState::Unconfirmed;
    std::uint64_t at_ms = 0;
    bool confirmed = false;
    std::optional<std::string> user_id;
    friend bool operator==(const DeletionMarker&, const DeletionMarker&) = default;
};

// What the device key provider opens keys with: `prefix` names the keys and credentials
// ("…<service>.<first hex>.<second hex>."), the ids are the user's and the device's.
struct KeyScope {
    std::string prefix;
    std::string service;
    Id16 first{};
    Id16 second{};
    friend bool operator==(const KeyScope&, const KeyScope&) = default;
};

using RecordRead = base::JsonError;

std::expected<Account, RecordRead> deserialize_account(std::string_view bytes);
std::expected<PublicAccount, RecordRead> deserialize_public_account(std::string_view bytes);
std::expected<PendingIdentity, RecordRead> deserialize_pending(std::string_view bytes);
std::expected<DeviceRecord, RecordRead> deserialize_device_record(std::string_view bytes);
// The markers' bytes; the file steps around them are the identity store's.
std::expected<SignedOutMarker, RecordRead> deserialize_signed_out_marker(std::string_view bytes);
std::expected<DeletionMarker, RecordRead> deserialize_deletion_marker(std::string_view bytes);

// Version 1, a canonical ULID, and a session (when there is one) that passes the device
// session checks against that user.
bool signed_out_marker_valid(const SignedOutMarker& marker);

std::string serialize_device_session(const DeviceSession& session);
std::string public_account_to_json(const PublicAccount& account);
// The PendingIdentity of the account and the credential's digest text.
std::string serialize_refresh_binding(const PublicAccount& account, std::string_view refresh_sha256);
std::string serialize_device_record(const DeviceRecord& record);

// The device session checks: a canonical user id, decodable ids, a non-zero generation, two
// different non-zero fingerprints, version 1, a usable registration, an owner other than the
// user; kind 11 for any of them, kind 0 when the key scope cannot be built.
std::expected<KeyScope, AccountError> device_session_key_labels(const DeviceSession& session,
                                                                 std::string_view user_id);
// Kind 0 unless the service is 1-64 of [A-Za-z0-9-] and both ids are non-zero.
std::expected<KeyScope, AccountError> build_key_scope(std::string_view service, const Id16& first,
                                                      const Id16& second);
// The owner's prefix (where the owner created the keys) with the user's and device's ids.
std::expected<KeyScope, AccountError> device_key_label_pair(std::string_view service, const Id16& user,
                                                            const Id16& device, const Id16& owner);

// 16 bytes from getentropy: kind 10 when it fails, 11 when they are all zero.
std::expected<Id16, AccountError> random_nonzero_u128();

// b64url-32 of the SHA-256 of bytes: public-key fingerprints, credential and name digests.
std::string sha256_b64url(std::span<const std::uint8_t> bytes);
inline std::string sha256_b64url(std::string_view bytes) {
    return sha256_b64url(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace velqa::storenet
