// The development service's account routes: guest accounts (POST /v1/auth/guest), the
// refresh of their tokens (POST /v1/auth/refresh, which rotates the refresh token: the old
// one is refused from then on, except that within kRefreshReuseGrace, while its successor is
// still unused, it is answered once more with the same successor, so that a client whose
// reply was cut keeps its account) and the deletion of the account (DELETE /v1/me with its
// access token: deleted at once, every token of the account refused afterwards, a later
// DELETE with an old access token answered 401 "account_deleted"). Accounts live in memory
// for the service's run, or in a state file kept over restarts (account_state.cpp).
// Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::devservice {

// How long a rotated-away refresh token still gets its successor again.
inline constexpr std::chrono::seconds kRefreshReuseGrace{60};

struct AuthAnswer {
    std::uint16_t status = 200;
    std::string body;
};

class AuthRoutes {
public:
    // None for a path these routes do not serve.
    std::optional<AuthAnswer> answer(std::string_view method, std::string_view path, std::string_view body,
                                     std::string_view authorization = {});
    // Every token of the user is refused from now on.
    void revoke_user(std::string_view user_id);
    std::size_t guests_made() const;
    // The account of an "Authorization: Bearer" value with a live access token.
    std::optional<std::string> account_of(std::string_view authorization) const;
    // Reads the state kept in `file` (none yet is no error) and keeps every later change
    // there, the file replaced whole.
    std::expected<void, std::string> keep_state_in(std::filesystem::path file);

    // Device enrollment and the device-bound refresh (device_routes.cpp). The faults: a
    // device revoked (its refreshes answered 401) and one receipt byte flipped on the wire
    // (its candidate digest announced to match; the receipt kept for "recover" is whole).
    void set_service_id(std::string id);
    void revoke_device(std::string_view device_id_b64url);
    void flip_receipt_byte(std::optional<std::size_t> offset);
    // A live refresh token of the user that is also a device credential (43 base64url
    // characters of 32 bytes): what a device-bound session keeps in its key store.
    std::optional<std::string> device_credential_for(std::string_view user_id) const;
    // A new access token and device-credential refresh token of the user (a finished sign-in).
    std::pair<std::string, std::string> issue_session(std::string_view user_id);

    // The device list and its revocation (GET /v1/devices, POST /v1/devices/revoke) and the
    // five link calls (link_routes.cpp). Tests: the next link's user code (8 characters) and
    // the lifetime of links started from now on.
    void set_next_link_code(std::string code);
    void set_link_lifetime_ms(std::int64_t ms);

private:
    struct EnrolledDevice {
        std::string user;
        std::vector<std::uint8_t> device_id, signing, wrapping;
        std::uint8_t slot = 0;
        std::uint64_t epoch = 0;
        bool revoked = false;
        std::string label;
        std::int64_t registered_ms = 0, updated_ms = 0;
    };
    struct Link {
        std::vector<std::uint8_t> device_id, signing, wrapping, transcript, ephemeral_private;
        std::string label, platform, user_code, state = "pending", approver;
        std::int64_t created_ms = 0, expires_ms = 0;
        int wrong_codes = 0;
    };
    std::optional<AuthAnswer> link_answer(std::string_view method, std::string_view path, std::string_view body,
                                          std::string_view authorization);
    AuthAnswer list_devices(std::string_view authorization);
    AuthAnswer revoke(std::string_view body, std::string_view authorization);
    AuthAnswer link_start(std::string_view body);
    AuthAnswer link_poll(std::string_view body);
    AuthAnswer link_lookup(std::string_view body, std::string_view authorization);
    AuthAnswer link_decide(std::string_view body, std::string_view authorization, bool approve);
    std::string device_limit_body(std::string_view user) const;
    std::map<std::string, Link, std::less<>> links_;  // by link id text
    std::string next_link_code_;
    std::int64_t link_life_ms_ = 300'000;
    struct Challenge {
        std::string user;
        std::string device_json;  // enrollment: the device object as sent
        std::vector<std::uint8_t> transcript, ephemeral_private;  // DER of the service's key
        std::string refresh_token, binding;                      // refresh
        std::vector<std::uint8_t> receipt, issued;  // as sent, and as issued
        std::string next_token;
        std::string action;
        std::int64_t expires_ms = 0;
    };
    std::optional<AuthAnswer> route(std::string_view method, std::string_view path, std::string_view body,
                                    std::string_view authorization);
    std::optional<AuthAnswer> device_answer(std::string_view method, std::string_view path, std::string_view body,
                                            std::string_view authorization);
    AuthAnswer enroll_begin(std::string_view body, std::string_view authorization);
    AuthAnswer enroll_complete(std::string_view body, std::string_view authorization);
    AuthAnswer refresh_begin(std::string_view body);
    AuthAnswer refresh_complete(std::string_view body);
    std::optional<std::string> bearer_user(std::string_view authorization) const;
    std::int64_t service_ms() const;

    std::string service_id_ = "tarsu-content-local-v1";
    std::optional<std::size_t> flip_offset_;
    std::vector<EnrolledDevice> devices_;
    std::map<std::string, Challenge, std::less<>> challenges_;  // by challenge id text
    // A rotated-away token -> the receipt that replaced it and its next token (recover).
    std::map<std::string, std::pair<std::vector<std::uint8_t>, std::string>, std::less<>> issued_;
    std::uint64_t epochs_ = 0;

    AuthAnswer guest(std::string_view body);
    AuthAnswer refresh(std::string_view body);
    AuthAnswer delete_me(std::string_view authorization);
    std::string new_token(std::string_view prefix);
    std::string new_ulid();

    void save_state();
    void save_state_locked();
    std::filesystem::path state_file_;
    std::string kept_text_;  // what the file holds

    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> refresh_owner_;  // live refresh token -> user
    struct Rotated {
        std::string user, next;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::string, Rotated, std::less<>> rotated_;  // rotated-away refresh token, within the grace
    std::map<std::string, std::string, std::less<>> access_owner_;  // access token -> user
    std::set<std::string, std::less<>> deleted_;
    std::size_t guests_ = 0;
    std::uint64_t counter_ = 0;
};

}  // namespace velqa::devservice
