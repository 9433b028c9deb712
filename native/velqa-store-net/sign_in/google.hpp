// Google sign-in on the desktop: an OpenID Connect exchange the content service runs for the
// program. The worker begins it (a challenge bound to its own PKCE pair); the sign-in thread
// opens a listener on 127.0.0.1, sends the browser to the authorization page, takes the one
// redirect that comes back, checks it strictly, and completes with the service, which answers
// with the program's own tokens. Nothing here writes to disk; the worker stores the tokens.
//
// Secrets (verifiers, state, codes, tokens, received bytes) live in buffers wiped before they
// are released. The only state shared with other threads is the generation counter.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-store-net/account/worker.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/service/environment.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store-net/service/error.hpp"
#include "velqa-store/account.hpp"

namespace velqa::storenet {

inline constexpr std::size_t kMaxSignInRequestBody = 20'480;
inline constexpr std::uint64_t kMaxChallengeReply = 4'096;
inline constexpr std::uint64_t kMaxCompletionReply = 20'480;
inline constexpr std::int64_t kMaxChallengeLifeMs = 600'000;
inline constexpr std::size_t kMaxCallbackHead = 12'288;
inline constexpr std::size_t kMaxCodeBytes = 4'096;
inline constexpr std::size_t kMaxCallbackPairs = 16;
inline constexpr std::chrono::milliseconds kCallbackReadCap{250};
inline constexpr std::chrono::milliseconds kAcceptPoll{10};

// The purposes' texts in the worker's order (0 "signin", 1 "upgrade", 2 "reauth", 3 "link").
std::optional<std::string_view> sign_in_purpose_text(std::uint8_t purpose);

// --- the service's two calls --------------------------------------------------------------

struct OidcChallenge {
    std::optional<std::int64_t> server_ms;
    std::string challenge_id;
    std::string nonce;
    std::int64_t expires_ms = 0;
};
std::optional<OidcChallenge> parse_oidc_challenge(std::string_view text);

// POST /v1/auth/oidc/begin; the bearer token only for the purposes about the current account.
std::expected<OidcChallenge, ServiceCallError> begin_oidc_sign_in(const ServiceEndpoint& endpoint,
                                                                  std::string_view provider, std::string_view purpose,
                                                                  std::string_view code_challenge,
                                                                  std::optional<std::string_view> bearer);

// The service's user: "id", "display_name" and "linked", each exactly once; others skipped.
struct User {
    std::string id;
    std::string display_name;
    bool linked = false;
    friend bool operator==(const User&, const User&) = default;
};
std::expected<User, std::string> deserialize_user(std::string_view json);

struct OidcCompletion {
    std::string access_token;
    std::uint64_t access_expires_in = 0;
    std::string refresh_token;
    User user;
    OidcCompletion() = default;
    OidcCompletion(OidcCompletion&&) noexcept = default;
    OidcCompletion& operator=(OidcCompletion&&) noexcept = default;
    ~OidcCompletion();
};
std::optional<OidcCompletion> parse_oidc_completion(std::string_view text);

struct OidcCompleteRequest {
    std::string challenge_id;
    std::string code_verifier;  // the service's
    std::string client_id;
    std::string code;
    std::string google_verifier;
    std::string redirect_uri;
    ~OidcCompleteRequest();
};
std::string oidc_complete_body(const OidcCompleteRequest& request);
std::expected<OidcCompletion, ServiceCallError> complete_oidc_sign_in(const ServiceEndpoint& endpoint,
                                                                      const OidcCompleteRequest& request);

// --- the loopback leg ---------------------------------------------------------------------

// A listening socket on 127.0.0.1; closed when dropped.
class LoopbackListener {
public:
    LoopbackListener() = default;
    explicit LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    LoopbackListener(LoopbackListener&& other) noexcept;
    LoopbackListener& operator=(LoopbackListener&& other) noexcept;
    ~LoopbackListener();
    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};
// Port 0, the system's choice; the error is errno.
std::expected<LoopbackListener, int> bind_loopback_listener();

// 32 bytes of getentropy as unpadded base64url (43 characters); the error is errno.
std::expected<std::string, int> pkce_random_b64url();
// The base64url of the SHA-256 of the text's bytes.
std::string pkce_s256(std::string_view verifier);

// Keeps A-Z a-z 0-9 - . _ ~; every other byte as %XX, upper-case hex.
std::string percent_encode_component(std::string_view text);
// "%" and two hex digits, "+" a space; none unless the result is UTF-8 without controls.
std::optional<std::string> percent_decode_component(std::string_view text);

struct CallbackOutcome {
    enum class Kind : std::uint8_t { Code, Denied, Refused, Invalid };
    Kind kind = Kind::Invalid;
    std::string code;
    CallbackOutcome() = default;
    explicit CallbackOutcome(Kind k) : kind(k) {}
    CallbackOutcome(CallbackOutcome&&) noexcept = default;
    CallbackOutcome& operator=(CallbackOutcome&&) noexcept = default;
    ~CallbackOutcome();
};
CallbackOutcome parse_google_callback_query(std::string_view query, std::string_view expected_state);

// Reads and judges one accepted connection (made blocking, at most 250 ms and 12,288 bytes).
CallbackOutcome await_google_redirect(std::chrono::steady_clock::time_point deadline, std::uint16_t port,
                                      std::string_view callback_path, std::string_view expected_state, int socket);
// The whole reply written for an outcome.
std::string callback_reply_page(CallbackOutcome::Kind kind);

std::string google_authorization_url(std::string_view authorization_endpoint, std::string_view client_id,
                                     std::string_view redirect_uri, std::string_view state, std::string_view nonce,
                                     std::string_view code_challenge);
// 27-256 bytes of [A-Za-z0-9.-] ending in the client-id suffix of the build.
bool google_client_id_ok(std::string_view client_id);

// What the sign-in thread is given for one attempt.
struct SignInAttempt {
    ServiceEndpoint endpoint;
    std::string challenge_id;
    std::string service_verifier;
    std::string nonce;
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t window_start_ms = 0;
    std::uint64_t window_end_ms = 0;
    bool window_unusable = false;
    bool forbid_completion = false;
    std::optional<Id16> expected_user;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::uint64_t generation_value = 0;
    SignInAttempt() = default;
    SignInAttempt(SignInAttempt&&) noexcept = default;
    SignInAttempt& operator=(SignInAttempt&&) noexcept = default;
    ~SignInAttempt();
};

struct SignInResult {
    Id16 user_id{};
    std::string display_name;
    bool linked = false;
    std::string access_token;
    std::uint64_t access_end_ms = 0;
    std::chrono::steady_clock::time_point access_deadline;
    std::string refresh_token;
    ServiceEndpoint endpoint;
    std::uint64_t generation = 0;
    SignInResult() = default;
    SignInResult(SignInResult&&) noexcept = default;
    SignInResult& operator=(SignInResult&&) noexcept = default;
    ~SignInResult();
};

// The worker's command that makes the result an account on this machine.
store::CompleteSignIn complete_sign_in_command(const SignInResult& result, const store::IdentityDigests& before);

// Kinds: 1 completion forbidden, 2 malformed reply, 3 expired, 5 wrong account, 13
// superseded; 0 with `service` for the service's error.
struct CompletionFailure {
    std::uint8_t kind = 0;
    ServiceCallError service;
    friend bool operator==(const CompletionFailure&, const CompletionFailure&) = default;
};
std::expected<SignInResult, CompletionFailure> complete_google_desktop_sign_in(
    const SignInAttempt& attempt, std::string_view code, std::string_view google_verifier,
    std::string_view redirect_uri, std::string_view client_id, const WorkerClock& clock);

// The browser opener: the exit status of the command given the URL as its only argument,
// -1 when it could not be started.
using BrowserOpener = std::function<int(const std::string& url)>;
// xdg-open through posix_spawnp, its standard streams on /dev/null, waited for.
int open_with_xdg_open(const std::string& url);

enum class SignInLegFailure : std::uint8_t {
    NotReady,
    Preparation,
    InvalidLink,
    Browser,
    Expired,
    NotPermitted,
    NoResponse,
    Cancelled,
    Superseded,
    Completion,
};
struct AuthorizeFailure {
    SignInLegFailure kind = SignInLegFailure::Preparation;
    CompletionFailure completion;  // for Completion
};
// The message shown for a failure of the leg; none for the silent ones and for Completion.
std::optional<std::string_view> sign_in_leg_message(SignInLegFailure kind);

// The authorize leg and the completion, on the sign-in thread.
std::expected<SignInResult, AuthorizeFailure> run_google_authorize_leg(const SignInAttempt& attempt,
                                                                       const std::optional<GoogleClientConfig>& config,
                                                                       const BrowserOpener& opener,
                                                                       const WorkerClock& clock);

}  // namespace velqa::storenet
