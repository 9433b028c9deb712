// The guest account: a machine that never signed in asks the service for one
// (POST /v1/auth/guest) so progress can be kept from the first lesson. Created only when
// nothing else holds the account (no account, no marker, no pending commit), checked again
// under the identity lock after the reply, so that an account made meanwhile by another
// process wins. No failure is reported: the host simply sees no AccountReady.
#pragma once

#include <optional>
#include <string>

#include "velqa-store-net/account/worker.hpp"

namespace velqa::storenet {

inline constexpr std::string_view kGuestDisplayName = "Khách";

// The reply's members the worker keeps: `user.id` only as a canonical ULID and
// `refresh_token` only as a non-empty text (else nothing), the display name when it is a
// text (else "Khách"), the access token under the bearer rule, the lifetime as a
// non-negative integer (else 900 s).
struct GuestReply {
    std::string user_id;
    std::string display_name;
    std::string refresh_token;
    std::optional<std::string> access_token;
    std::uint64_t access_expires_in = 900;
    GuestReply() = default;
    GuestReply(GuestReply&&) noexcept = default;
    GuestReply& operator=(GuestReply&&) noexcept = default;
    ~GuestReply();
};
std::optional<GuestReply> parse_guest_reply(std::string_view text);

// {"device_id":"<32 lower-case hex>","display_name":"Khách"}.
std::string guest_request_body(const std::array<std::uint8_t, 16>& device_id);

// The EnsureGuest command.
void ensure_guest(AccountWorker& worker, const store::EnsureGuest& command);

}  // namespace velqa::storenet
