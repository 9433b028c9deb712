// The account's access token: the one the worker holds while it is fresh, else a new one.
// A plain account renews it with its refresh token (POST /v1/auth/refresh, which may rotate
// the refresh token: the one on disk is adopted first, the new one written back); a
// device-bound account through the device-bound refresh. Also the writer of a plain
// account's account.json. A success whose body broke off is asked once more with the same
// token: the service answers it within a short grace with the same successor, so a cut reply
// does not cost the account.
//
// Locks: legacy-<d>.lock (one plain refresh of a user at a time, across processes, held over
// the request), then identity/account.lock (never held over the request). A reply that comes
// back after the generation moved, a sign-out marker appeared or account.json changed is
// dropped unapplied. Runs on the worker's thread.
#pragma once

#include <expected>
#include <string>

#include "velqa-store-net/account/worker.hpp"

namespace velqa::storenet {

enum class AccessTokenError : std::uint8_t {
    NoSession,     // no account selected, or a sign-out under way
    Unauthorized,  // the service answered the refresh with 401
    Unavailable,   // anything else: lock, file, network, reply, a change on disk
};

// The bearer token of the selected account.
std::expected<std::string, AccessTokenError> refresh_access_token(AccountWorker& worker);
std::expected<std::string, AccessTokenError> device_bound_access_token(AccountWorker& worker);
// The cached token of a device-bound account while its deadline lies ahead; no lock, no call.
std::optional<std::string> cached_bound_access_token(const AccountWorker& worker);

// account.json of a plain account, pretty-printed: user_id, display_name, refresh_token
// (when not empty). Nothing for no account, a device-bound one, or while signed out.
std::expected<void, std::string> write_account_json(const AccountWorker& worker);

// now + 1000 × seconds − 30,000, held within 0..2^64 − 1.
std::uint64_t access_expiry_ms(std::uint64_t now_ms, std::uint64_t expires_in_s);

// The parts of a refresh reply the worker takes: a token only under the bearer rule, the
// lifetime only as a non-negative integer (else 900 s), the rotated refresh token only when
// it is a non-empty text. Not JSON: nothing.
struct RefreshReply {
    std::optional<std::string> access_token;
    std::uint64_t access_expires_in = 900;
    std::optional<std::string> refresh_token;
    RefreshReply() = default;
    RefreshReply(RefreshReply&&) noexcept = default;
    RefreshReply& operator=(RefreshReply&&) noexcept = default;
    ~RefreshReply();
};
RefreshReply parse_refresh_reply(std::string_view text);

}  // namespace velqa::storenet
