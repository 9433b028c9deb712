// The development service's Google sign-in: a loopback OpenID provider standing in for
// Google (discovery, JWKS, an authorization page of two sample learners, a token endpoint
// issuing ES256 ID tokens) and the service's own begin/complete calls, which exchange the
// code with that provider and check its ID token as a service does with Google's.
//
// The provider's token exchange is a call inside this process, not a request to itself: the
// service answers on one thread. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content_routes.hpp"

namespace velqa::devservice {

class AuthRoutes;

struct SampleLearner {
    std::string id;  // ULID
    std::string display_name;
};
// The two learners of the authorization page, in its order.
const std::vector<SampleLearner>& sample_learners();

struct OidcSettings {
    std::string client_id;  // the desktop client id the program sends
    // 0: show the page; N: sign in as learner N at once.
    int auto_sign_in = 0;
    // Redirect at once with this `error` ("access_denied" is a refusal by the person).
    std::optional<std::string> refusal;
};

class OidcRoutes {
public:
    explicit OidcRoutes(AuthRoutes& auth);
    ~OidcRoutes();
    void configure(OidcSettings settings);

    // None for a path these routes do not serve. `self` is the service's own address.
    std::optional<RouteAnswer> answer(std::string_view method, std::string_view target, std::string_view body,
                                      std::string_view self);

    // Codes the token endpoint has issued / challenges the service has begun.
    std::size_t codes_issued() const;
    std::size_t challenges_begun() const;

private:
    struct Code {
        std::string learner, client_id, redirect_uri, code_challenge, nonce;
        std::int64_t issued_ms = 0;
    };
    struct Challenge {
        std::string nonce, code_challenge, purpose;
        std::int64_t expires_ms = 0;
    };
    RouteAnswer authorize(std::string_view query);
    RouteAnswer choose(std::string_view query);
    std::optional<std::string> token(std::string_view code, std::string_view verifier, std::string_view client_id,
                                     std::string_view redirect_uri, std::string_view issuer);
    RouteAnswer begin(std::string_view body);
    RouteAnswer complete(std::string_view body, std::string_view issuer);

    AuthRoutes& auth_;
    struct Keys;
    std::unique_ptr<Keys> keys_;
    mutable std::mutex mutex_;
    OidcSettings settings_;
    std::map<std::string, Code, std::less<>> codes_;
    std::map<std::string, Challenge, std::less<>> challenges_;
    std::size_t codes_issued_ = 0;
};

}  // namespace velqa::devservice
