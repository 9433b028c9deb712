// How an account leaves this machine, in an order a crash cannot break: the store snapshot
// first, then the marker that records why (account-deleted.json: deleted, or maybe deleted,
// on the service; account-signed-out.json: signed out here), the removals last. A crash
// leaves the account whole or a marker that the next start completes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "velqa-store-net/identity/records.hpp"

namespace velqa::storenet {

// {"state":"pending"|"deleted"|"unconfirmed","at_ms":N,"confirmed":B[,"user_id":"..."]},
// written with the private state writer.
std::string deletion_marker_bytes(DeletionState state, std::uint64_t at_ms, bool confirmed,
                                  const std::optional<std::string>& user_id);
std::expected<void, std::string> write_deletion_marker(const std::filesystem::path& root, DeletionState state,
                                                       bool confirmed, const std::optional<std::string>& user_id,
                                                       std::uint64_t at_ms);
// True unless account-deleted.json is absent (an unreadable one counts).
bool deletion_marker_present(const std::filesystem::path& root);

}  // namespace velqa::storenet

#include "velqa-store-net/account/worker.hpp"
#include "velqa-store/account.hpp"

namespace velqa::storenet {

// The messages of the local removals.
inline constexpr std::string_view kDeletionUnconfirmedMessage =
    "Chưa xác nhận được kết quả xóa trên máy chủ. Hãy kiểm tra lại khi có kết nối.";

// SHA-256 of [user_id,secure-or-null,[32 integers of SHA-256 of the refresh token]].
std::array<std::uint8_t, 32> account_selection_digest(const Account& account);
// True unless `text` is the canonical (upper-case) ULID text.
bool ulid_text_differs(std::string_view text);

std::string signed_out_marker_bytes(const SignedOutMarker& marker);
std::expected<void, std::string> write_signed_out_marker(const std::filesystem::path& root,
                                                         const SignedOutMarker& marker);

// Deletes the stored refresh credential of a device-bound account under its refresh lock:
// 11 for a plain account, 15 for another service's session, 10 when the lock or the store
// refuses; the label derivation's and the provider's kinds otherwise.
std::expected<void, std::uint8_t> remove_account_credential(const CredentialContext& context, const Account& account);

// Finishes the sign-out account-signed-out.json records (the caller holds the identity
// lock): nothing when its credential is already removed; else the account file of that
// selection and its credential go, then the marker says so. A text for what stopped it.
std::expected<void, std::string> complete_sign_out(const std::filesystem::path& root, const CredentialContext* credentials);

// After the service confirmed a deletion, and after it refused the session during a deletion
// asked for here: the store snapshot is kept in the account's profile, the marker written,
// then the account removed, all under the identity lock. Every failure leaves the account as
// it was.
store::DeletionOutcome finish_account_deletion(AccountWorker& worker);
store::DeletionOutcome end_session_locally(AccountWorker& worker);

// The service refused the session outside a deletion (this device removed from the account,
// or a session the service no longer knows). Nothing says the account is gone, so no deletion
// state is recorded: the account leaves this machine the way a sign-out does (snapshot kept
// for its profile, signed-out marker, then the account file and credential removed), and
// either sign-in may start at once. None while the lock is busy or the files changed (the
// account stays; the next refused request tries again).
std::optional<store::SignOutFinished> end_refused_session(AccountWorker& worker);

// Before the first command: a confirmed deletion or an interrupted sign-out that a crash left
// is finished.
void run_start_up_recovery(AccountWorker& worker);

}  // namespace velqa::storenet
