// The checks that the identity files still describe the account the worker holds in memory:
// another copy of the program, a sign-out or deletion finished elsewhere or a credential
// commit cut short by a crash can change them under it. All of them are meant to run while
// the caller holds identity/account.lock; only verify_account_selection writes (it removes
// the pending record of a commit it finds complete).
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "velqa-store-net/identity/device_keys.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store-net/service/error.hpp"
#include "velqa-store/account.hpp"

namespace velqa::storenet {

// What the checks and the credential removals need: the state root, the service id device
// sessions must belong to, and the key provider.
struct CredentialContext {
    std::filesystem::path state_root;
    std::string service_id;
    std::shared_ptr<DeviceKeyProvider> key_provider;
};

// The digests a sign-in carries from the host to the worker (velqa-store's account.hpp).
using IdentityDigests = store::IdentityDigests;

// Compact JSON, keys sorted at every level: the user id and the device session without the
// display name or refresh token.
std::string public_selection_encoding(const Account& account);

// Kind 10 for the first file that cannot be read.
std::expected<IdentityDigests, AccountError> compute_identity_digests(const std::filesystem::path& root);
inline bool identity_digests_eq(const IdentityDigests& a, const IdentityDigests& b) { return a == b; }

// The files still describe exactly the selected device-bound account (14: a marker, a
// pending record of another account or a credential other than the recorded one; 12: the
// file is missing or names another account or session; 11: an unreadable pending record),
// and a pending commit found complete is finished by removing its record.
std::expected<void, AccountError> verify_account_selection(const CredentialContext& context,
                                                           const std::optional<Account>& selected);

// The selected session belongs to this service (15, before any key-store call) and to the
// keys on this machine (8); the opened credential handle of its scope.
std::expected<DeviceKeyHandle, AccountError> check_device_session_keys(const CredentialContext& context,
                                                                       const std::optional<Account>& selected);

// account.json names the same account as memory (a missing or unreadable file is none).
bool account_file_matches_selection(const std::filesystem::path& root, const std::optional<Account>& selected);

}  // namespace velqa::storenet
