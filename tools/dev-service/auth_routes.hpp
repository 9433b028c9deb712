// The development service's account routes: guest accounts (POST /v1/auth/guest), the
// refresh of their tokens (POST /v1/auth/refresh, which rotates the refresh token: the old
// one is refused from then on) and the deletion of the account (DELETE /v1/me with its
// access token: deleted at once, every token of the account refused afterwards, a later
// DELETE with an old access token answered 401 "account_deleted"). Accounts live in memory
// for the service's run. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velqa::devservice {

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

private:
    AuthAnswer guest(std::string_view body);
    AuthAnswer refresh(std::string_view body);
    AuthAnswer delete_me(std::string_view authorization);
    std::string new_token(std::string_view prefix);
    std::string new_ulid();

    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> refresh_owner_;  // live refresh token -> user
    std::map<std::string, std::string, std::less<>> access_owner_;  // access token -> user
    std::set<std::string, std::less<>> deleted_;
    std::size_t guests_ = 0;
    std::uint64_t counter_ = 0;
};

}  // namespace velqa::devservice
