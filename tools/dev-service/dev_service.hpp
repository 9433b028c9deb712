// The loopback development service: the content service of the tests and of
// `./run.sh --dev`, on 127.0.0.1 and a port the system picks. It is a second speaker of the
// service's formats, written from their descriptions and never from the client's code.
//
// One thread serves every connection (Boost.Beast on Asio, HTTP/1.1 with keep-alive; TLS
// with certificates made at start). Each request is logged (the Authorization value only as
// its SHA-256), and faults can be scripted per route and count, so a test says which one it
// injects. Thread-safe: tests add faults and read the log while the service runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velqa::devservice {

class AuthRoutes;
class OidcRoutes;

// What to do instead of the route's own answer. Applies to the requests of its route from
// the (skip + 1)-th on, `count` of them (0: all).
struct Fault {
    std::string method;  // empty: any method
    std::string path;    // the target without its query
    std::uint32_t skip = 0;
    std::uint32_t count = 1;

    std::optional<std::uint16_t> status;                      // default the route's (302 with a redirect)
    std::vector<std::pair<std::string, std::string>> headers;  // added to the reply
    std::optional<std::string> body;                          // default the route's (empty with a redirect)
    std::optional<std::uint64_t> body_bytes;                  // a body of this many 'x' instead
    std::chrono::milliseconds delay{0};                       // before answering
    bool stall = false;                                       // never answer; hold the connection
    bool early_close = false;                                 // announce the whole body, send half, close
    std::optional<std::string> redirect;                      // 302 to this location
    std::optional<std::string> content_length;                // sent as is (a lie, or not a number); closes after
    std::chrono::milliseconds clock_offset{0};                // the service's clock, in Date
};

struct LoggedRequest {
    std::uint64_t seq = 0;
    std::uint64_t connection = 0;
    std::string method;
    std::string target;
    std::optional<std::string> authorization_sha256;
    std::optional<std::string> if_none_match;
    std::uint64_t body_bytes = 0;
    std::uint16_t status = 0;      // 0 while in flight, or when never answered
    std::uint64_t bytes_sent = 0;  // head and body
    bool faulted = false;
};

struct Options {
    std::filesystem::path state_dir;    // request log, ca.pem; empty: nothing written
    std::filesystem::path content_dir;  // the sample content the routes serve
    bool tls = false;
    // Names the good certificate holds besides 127.0.0.1 and localhost.
    std::vector<std::string> tls_names;
    // Each catalog event stream hears the current revision again this often (0: never).
    std::chrono::milliseconds announce_every{30000};
    // Google sign-in on the loopback provider: the desktop client id it knows, sign in as
    // sample learner N at once (0: show the page), or refuse at once with this `error`.
    std::string sign_in_client_id;  // empty: the build's local desktop client id
    int auto_sign_in = 0;
    std::optional<std::string> sign_in_refusal;
};

class DevService {
public:
    // Binds and starts serving; the error text says what failed.
    static std::expected<std::unique_ptr<DevService>, std::string> start(Options options);
    ~DevService();  // stops
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    // "http://127.0.0.1:<port>" (or https with TLS).
    std::string address() const;
    std::uint16_t port() const;
    // With TLS: ports whose certificate has expired or names another host.
    std::uint16_t expired_port() const;
    std::uint16_t misnamed_port() const;
    std::filesystem::path ca_file() const;  // with TLS: <state>/ca.pem

    void add_fault(Fault fault);
    void clear_faults();
    // Called on the service's thread with each request, before it is answered.
    void set_in_flight_hook(std::function<void(const LoggedRequest&)> hook);

    // The account routes: every refresh token of the user is refused from now on; how many
    // guest accounts were made.
    void revoke_user(std::string_view user_id);
    std::size_t guests_made() const;
    // The account routes themselves (the device routes' faults).
    AuthRoutes& auth_routes();
    // The sign-in provider and the service's begin/complete calls.
    OidcRoutes& oidc_routes();

    std::vector<LoggedRequest> requests() const;
    std::uint64_t connections_accepted() const;

    // The catalog event streams ("/v1/catalog/events", ws or wss on the service's port; a
    // fault there with `early_close` accepts and drops the stream). `bump` raises the content's
    // revision and announces it; `send_event_text` sends any text to every open stream.
    std::uint64_t bump();
    void send_event_text(std::string text);
    std::uint64_t event_streams_accepted() const;
    std::uint64_t event_stream_closes() const;  // Close frames the clients sent
    std::uint64_t event_stream_pings() const;
    // The service's wall clock in ms since the epoch.
    static std::int64_t now_ms();

    void stop();

    struct Impl;

private:
    explicit DevService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Faults from a JSON array (the `serve --script` file): members as in Fault, with delay_ms
// and clock_offset_ms in milliseconds and headers as an object.
std::expected<std::vector<Fault>, std::string> parse_fault_script(std::string_view text);

}  // namespace velqa::devservice
