// The one unit that includes Beast's WebSocket client (its own build unit: the headers are
// heavy).
#include "velqa-store-net/catalog/events.hpp"

#include <sys/random.h>

#include <thread>
#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <curl/curl.h>
#include <openssl/x509v3.h>

#include "velqa-base/json.hpp"
#include "velqa-store-net/service/http_agent.hpp"

namespace velqa::storenet {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using std::chrono::milliseconds;

namespace {

// Holds no state, so one instance can serve several threads. The time-out hook keeps its empty
// default, because real time has already passed during the wait.
class RealClock final : public CatalogEventsClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(milliseconds d) override { std::this_thread::sleep_for(d); }
    std::optional<std::uint8_t> random_byte() override {
        std::uint8_t b = 0;
        if (getrandom(&b, 1, 0) != 1) return std::nullopt;
        return b;
    }
};

// Runs the context until `done` is set or the time-out passes; the value of `done` then.
bool run_until(net::io_context& ioc, const bool& done, milliseconds timeout) {
    // The deadline is fixed once, so handlers of other operations that run meanwhile do not
    // lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done) {
        // A context that runs out of work stops itself, and run_one_until then returns 0 at once
        // until it is restarted.
        if (ioc.stopped()) ioc.restart();
        // A return of 0 can mean a stopped context as well as a passed deadline, so the clock
        // decides whether to give up.
        if (ioc.run_one_until(deadline) == 0 && std::chrono::steady_clock::now() >= deadline) break;
    }
    return done;
}

struct ParsedAddress {
    bool tls = false;
    std::string host;  // without IPv6 brackets
    std::string port;
    std::string target;  // path and query
};

// Owns the curl handle. It must not be copied, since both copies would clean up the same handle.
struct CurlUrl {
    CURLU* h = curl_url();
    ~CurlUrl() { curl_url_cleanup(h); }
    std::optional<std::string> part(CURLUPart what) const {
        char* out = nullptr;
        // curl reports an absent part as an error, so absent and failed both give none. With no
        // flags, a port is returned only if the address spells it out.
        if (curl_url_get(h, what, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    }
};

std::expected<ParsedAddress, std::string> parse_address(std::string_view address) {
    const std::string text(address);
    // curl would take the first path segment of "ws:///x" for a host.
    if (const std::size_t sep = text.find("://"); sep != std::string::npos &&
                                                   (sep + 3 == text.size() || text[sep + 3] == '/'))
        return std::unexpected("missing host");
    CurlUrl url;
    if (url.h == nullptr) return std::unexpected("catalog connection failed");
    // libcurl may be built without WebSocket support and would then refuse the ws and wss schemes;
    // the flag lets them through, and the scheme check below narrows them again.
    const CURLUcode rc = curl_url_set(url.h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc == CURLUE_NO_HOST) return std::unexpected("missing host");
    if (rc != CURLUE_OK) return std::unexpected("địa chỉ luồng sự kiện không hợp lệ");
    ParsedAddress out;
    const auto scheme = url.part(CURLUPART_SCHEME);
    if (scheme == "wss") out.tls = true;
    else if (scheme != "ws") return std::unexpected("địa chỉ luồng sự kiện không phải ws hay wss");
    if (url.part(CURLUPART_USER) || url.part(CURLUPART_PASSWORD) || url.part(CURLUPART_OPTIONS))
        return std::unexpected("địa chỉ luồng sự kiện không được mang thông tin người dùng");
    const auto host = url.part(CURLUPART_HOST);
    if (!host || host->empty()) return std::unexpected("missing host");
    out.host = *host;
    // curl keeps the brackets, as in "[::1]", but the resolver and the certificate check need
    // "::1". connect_catalog_events puts them back for the Host header.
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    const auto port = url.part(CURLUPART_PORT);
    if (!out.tls && (!port || (out.host != "127.0.0.1" && out.host != "localhost")))
        return std::unexpected("ws chỉ tới 127.0.0.1 hoặc localhost có cổng");
    out.port = port.value_or(out.tls ? "443" : "80");
    // The query comes back without its question mark, so path "/a" with query "b=1" becomes
    // "/a?b=1".
    out.target = url.part(CURLUPART_PATH).value_or("/");
    if (const auto q = url.part(CURLUPART_QUERY)) out.target += "?" + *q;
    return out;
}

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

// Built on first use and kept until the program ends, so callers may hold the reference for as
// long as they like.
CatalogEventsClock& real_catalog_events_clock() {
    static RealClock clock;
    return clock;
}

// The size is checked before parsing, so a long text costs no parse. Further fields are ignored:
// {"type":"catalog_changed","revision":7,"x":1} gives 7, while a revision written as the string
// "7" gives none.
std::optional<std::uint64_t> parse_catalog_event(std::string_view text) {
    if (text.size() > kCatalogEventTextLimit) return std::nullopt;
    const auto v = base::parse_json(text);
    if (!v) return std::nullopt;
    const auto* o = v->if_object();
    if (o == nullptr) return std::nullopt;
    const auto type = o->find("type");
    const auto rev = o->find("revision");
    if (type == o->end() || rev == o->end()) return std::nullopt;
    const std::string* t = type->second.if_string();
    const std::uint64_t* r = rev->second.if_uint();
    if (t == nullptr || *t != "catalog_changed" || r == nullptr) return std::nullopt;
    return *r;
}

std::optional<std::string> catalog_events_address(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    if (base_url.starts_with("https://")) return "wss://" + std::string(base_url.substr(8)) + "/v1/catalog/events";
    if (base_url.starts_with("http://")) {
        const std::string_view rest = base_url.substr(7);
        // Both prefixes are 10 characters long, so a length of 11 or more means at least one
        // character follows the colon. Whether it is a valid port is left to parse_address.
        if ((rest.starts_with("127.0.0.1:") || rest.starts_with("localhost:")) && rest.size() >= 11)
            return "ws://" + std::string(rest) + "/v1/catalog/events";
    }
    return std::nullopt;
}

// Everything a pending handler touches lives here on the heap, so moving the connection object
// only moves a pointer and the references held by handlers stay good. The context is declared
// first and so destroyed last, after the streams that use it; the TLS context likewise outlives
// the secure stream.
struct CatalogEventsConnection::Impl {
    net::io_context ioc{1};
    ssl::context tls{ssl::context::tls_client};
    std::optional<PlainWs> plain;
    std::optional<TlsWs> secure;
    beast::flat_buffer buffer;
    // True from the start of an async_read until read() has taken its result, which may span
    // several calls. read_done is set by the handler alone and says that the result is there.
    bool reading = false;
    bool read_done = false;
    beast::error_code read_ec;

    template <class F>
    decltype(auto) with_ws(F&& f) {
        // One of the two streams must have been made before this is called. Both branches must
        // yield the same type, so f has to return the same thing for either stream.
        return plain ? f(*plain) : f(*secure);
    }
    tcp::socket& socket() {
        return with_ws([](auto& ws) -> tcp::socket& { return beast::get_lowest_layer(ws).socket(); });
    }
    // Lets cancelled handlers finish, so nothing waits on this object once it goes.
    void drain() {
        // Closing comes first because it cancels the pending read; otherwise the wait below would
        // last until the peer sent something or the second ran out.
        beast::error_code ec;
        socket().close(ec);
        if (reading) run_until(ioc, read_done, milliseconds(1000));
        // The context may have stopped for lack of work, and poll() runs nothing until it is
        // restarted. poll() then runs the handlers that are ready, without waiting for more.
        ioc.restart();
        ioc.poll();
    }
};

CatalogEventsConnection::CatalogEventsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CatalogEventsConnection::~CatalogEventsConnection() {
    // A moved-from connection has no Impl left to drain.
    if (impl_) impl_->drain();
}
CatalogEventsConnection::CatalogEventsConnection(CatalogEventsConnection&&) noexcept = default;
CatalogEventsConnection& CatalogEventsConnection::operator=(CatalogEventsConnection&&) noexcept = default;

// Only one read may be pending on a Beast stream, so a time-out leaves it running and the next
// call waits for the same one. With 10 s waits and a message after 25 s, two calls return TimedOut
// and the third returns the text. `text` is changed only when Text is returned.
CatalogEventsConnection::Read CatalogEventsConnection::read(milliseconds timeout, std::string& text) {
    Impl& s = *impl_;
    if (!s.reading) {
        s.reading = true;
        s.read_done = false;
        // Cleared only when a new read starts; clearing it after a time-out would throw away the
        // part of a message already received.
        s.buffer.clear();
        s.with_ws([&](auto& ws) {
            ws.async_read(s.buffer, [&s](beast::error_code ec, std::size_t) {
                s.read_ec = ec;
                s.read_done = true;
            });
        });
    }
    if (!run_until(s.ioc, s.read_done, timeout)) return Read::TimedOut;
    s.reading = false;
    // Any error ends the stream for the caller: the peer's Close, a lost connection, or a message
    // over the limit set in prepare.
    if (s.read_ec) return Read::Ended;
    const bool is_text = s.with_ws([](auto& ws) { return ws.got_text(); });
    if (!is_text) return Read::Other;
    text = beast::buffers_to_string(s.buffer.data());
    return Read::Text;
}

// May be called while a read is pending, since Beast allows one read and one write at a time. If
// that read finishes while this waits, its handler sets read_done and the next read() returns at
// once.
bool CatalogEventsConnection::send_text(std::string_view text, milliseconds timeout) {
    Impl& s = *impl_;
    bool done = false;
    beast::error_code result;
    s.with_ws([&](auto& ws) {
        ws.text(true);
        // The handler refers to locals and the buffer to the caller's text, so the write has to
        // finish before this returns. That is why a time-out closes the socket and then waits for
        // the handler.
        ws.async_write(net::buffer(text.data(), text.size()), [&](beast::error_code ec, std::size_t) {
            result = ec;
            done = true;
        });
    });
    if (!run_until(s.ioc, done, timeout)) {
        // Nothing more goes through a stream whose write hangs.
        beast::error_code ec;
        s.socket().close(ec);
        run_until(s.ioc, done, milliseconds(1000));
        return false;
    }
    return !result;
}

void CatalogEventsConnection::close(milliseconds timeout) {
    Impl& s = *impl_;
    // False once the stream has failed or been closed by the peer; a Close frame could no longer
    // be sent.
    const bool open = s.with_ws([](auto& ws) { return ws.is_open(); });
    if (open) {
        bool done = false;
        s.with_ws([&](auto& ws) {
            ws.async_close(websocket::close_code::normal, [&](beast::error_code) { done = true; });
        });
        if (!run_until(s.ioc, done, timeout)) {
            beast::error_code ec;
            s.socket().close(ec);
            run_until(s.ioc, done, milliseconds(1000));
        }
    }
    // Runs in either case, so the socket is closed even when no Close frame went out. The
    // destructor drains again, which finds the socket closed already.
    s.drain();
}

// Works in strict order: parse, resolve, TCP connect, TLS for wss, then the WebSocket handshake.
// Each stage has its own time-out, so the whole call may take longer than any one of them.
std::expected<CatalogEventsConnection, std::string> connect_catalog_events(std::string_view address,
                                                                           const CatalogEventsOptions& options) {
    auto parsed = parse_address(address);
    if (!parsed) return std::unexpected(parsed.error());
    const CatalogEventsTiming& timing = options.timing;
    auto impl = std::make_unique<CatalogEventsConnection::Impl>();
    auto& s = *impl;
    const auto failed = std::unexpected(std::string("catalog connection failed"));

    tcp::resolver resolver(s.ioc);
    bool resolved = false;
    beast::error_code ec;
    tcp::resolver::results_type endpoints;
    resolver.async_resolve(parsed->host, parsed->port, [&](beast::error_code e, tcp::resolver::results_type r) {
        ec = e;
        endpoints = std::move(r);
        resolved = true;
    });
    if (!run_until(s.ioc, resolved, timing.connect)) {
        resolver.cancel();
        // Cancelling only queues the handler; it still has to run, and it writes to locals of this
        // function.
        run_until(s.ioc, resolved, milliseconds(1000));
        return failed;
    }
    if (ec) return failed;

    tcp::socket socket(s.ioc);
    bool connected = false;
    // The time-out applies to each address: with 5 s and two addresses that never answer, about 10
    // s pass before the call fails.
    for (const auto& endpoint : endpoints) {
        beast::error_code close_ec;
        // After a failed attempt the socket must be closed, so that async_connect opens it afresh
        // for the next address, which may be IPv4 after IPv6.
        socket.close(close_ec);
        bool done = false;
        beast::error_code connect_ec;
        socket.async_connect(endpoint.endpoint(), [&](beast::error_code e) {
            connect_ec = e;
            done = true;
        });
        if (!run_until(s.ioc, done, timing.connect)) {
            socket.close(close_ec);
            run_until(s.ioc, done, milliseconds(1000));
            continue;
        }
        if (!connect_ec) {
            connected = true;
            break;
        }
    }
    if (!connected) return failed;

    auto prepare = [&](auto& ws) {
        // A longer message makes the read fail, which read() reports as Ended, so the connection
        // is dropped rather than the message skipped.
        ws.read_message_max(kCatalogEventFrameLimit);
        ws.auto_fragment(false);
        // The handshake carries only what the protocol needs.
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
    };
    // A colon in the host can only mean an IPv6 address here, so "::1" with port 443 is sent as
    // "[::1]:443".
    const std::string host_field = parsed->host.find(':') != std::string::npos ? "[" + parsed->host + "]" : parsed->host;
    const std::string host_header = host_field + ":" + parsed->port;
    bool done = false;
    beast::error_code step_ec;
    // Runs one handshake to its end or time-out. `start` receives the completion handler and must
    // pass it to exactly one asynchronous call. The time-out path closes the stream's socket, so
    // one of the streams must exist before the first step.
    const auto step = [&](auto start) -> bool {
        done = false;
        start([&](beast::error_code e) {
            step_ec = e;
            done = true;
        });
        if (!run_until(s.ioc, done, timing.read)) {
            s.socket().close(step_ec);
            run_until(s.ioc, done, milliseconds(1000));
            return false;
        }
        return !step_ec;
    };

    if (!parsed->tls) {
        s.plain.emplace(beast::tcp_stream(std::move(socket)));
        prepare(*s.plain);
        if (!step([&](auto h) { s.plain->async_handshake(host_header, parsed->target, h); }))
            return std::unexpected("bắt tay WebSocket thất bại");
        return CatalogEventsConnection(std::move(impl));
    }

    // With these versions switched off, TLS 1.2 is the oldest that can be agreed.
    s.tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    beast::error_code ca_ec;
    if (options.ca_file.empty()) {
        // libcurl's store, not OpenSSL's defaults: those follow SSL_CERT_FILE and SSL_CERT_DIR.
        const CaStore store = libcurl_ca_store();
        if (store.file.empty() && store.dir.empty()) return std::unexpected("không nạp được chứng chỉ gốc");
        if (!store.file.empty()) s.tls.load_verify_file(store.file, ca_ec);
        if (!ca_ec && !store.dir.empty()) s.tls.add_verify_path(store.dir, ca_ec);
    } else {
        // A given CA file takes the place of the system's store and is not added to it.
        s.tls.load_verify_file(options.ca_file, ca_ec);
    }
    if (ca_ec) return std::unexpected("không nạp được chứng chỉ gốc");
    // OpenSSL copies the options and the verify mode into each connection when it is created, so
    // both must be set before the stream is made below.
    s.tls.set_verify_mode(ssl::verify_peer);
    s.secure.emplace(beast::tcp_stream(std::move(socket)), s.tls);
    SSL* handle = s.secure->next_layer().native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(handle);
    beast::error_code ip_ec;
    net::ip::make_address(parsed->host, ip_ec);
    // An IP address is matched against the certificate's address entries and a name against its
    // DNS entries. Server name indication may carry only names, so it is left out for an address.
    const bool literal = !ip_ec;
    if (literal) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, parsed->host.c_str()) != 1) return failed;
    } else {
        // A certificate for "*.example" still matches a host directly below it, but one for
        // "w*.example" does not.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, parsed->host.c_str(), 0) != 1 ||
            SSL_set_tlsext_host_name(handle, parsed->host.c_str()) != 1)
            return failed;
    }
    prepare(*s.secure);
    if (!step([&](auto h) { s.secure->next_layer().async_handshake(ssl::stream_base::client, h); }))
        return std::unexpected("bắt tay TLS thất bại");
    if (!step([&](auto h) { s.secure->async_handshake(host_header, parsed->target, h); }))
        return std::unexpected("bắt tay WebSocket thất bại");
    return CatalogEventsConnection(std::move(impl));
}

// The outer loop makes one connection per turn and the inner loop serves it. Stop, disable and
// reconnect are looked at between waits, so during a quiet read a change is noticed only when that
// read returns, after 10 s by default.
void run_catalog_events(std::string address, std::shared_ptr<store::CatalogEventsControl> state,
                        std::shared_ptr<base::WakeSlot> wake, CatalogEventsOptions options) {
    CatalogEventsClock& clock = options.clock ? *options.clock : real_catalog_events_clock();
    const CatalogEventsTiming& t = options.timing;
    const auto stopped = [&] { return state->stop.load(std::memory_order_acquire); };
    const auto enabled = [&] { return state->enabled.load(std::memory_order_acquire); };
    std::uint32_t attempt = 0;
    while (!stopped()) {
        if (!enabled()) {
            clock.sleep_for(t.idle_poll);
            continue;
        }
        // Read before connecting, so a reconnect asked for during the handshakes already differs
        // in the inner loop's first check and is not lost.
        const std::uint64_t generation = state->reconnect.load(std::memory_order_acquire);
        if (auto connection = connect_catalog_events(address, options)) {
            auto last_change = clock.now();
            auto last_ping = last_change;
            std::string text;
            while (enabled() && !stopped() && state->reconnect.load(std::memory_order_acquire) == generation) {
                const auto got = connection->read(t.read, text);
                if (got == CatalogEventsConnection::Read::Ended) break;
                if (got == CatalogEventsConnection::Read::TimedOut) clock.read_timed_out();
                if (got == CatalogEventsConnection::Read::Text) {
                    if (const auto revision = parse_catalog_event(text)) {
                        state->announce(*revision);
                        if (wake) (*wake)();
                        last_change = clock.now();
                        // Only an accepted announcement resets the back-off and the silence timer.
                        // A service that accepts connections and drops them again, or sends other
                        // texts, still meets growing waits.
                        attempt = 0;
                    }
                }
                const auto now = clock.now();
                // Checked only after a read returns, so with 10 s reads a silent connection is
                // dropped somewhat later than 70 s.
                if (now - last_change > t.silence) break;
                // Also tied to the end of a read: on a quiet stream reads end at 10, 20 and 30 s,
                // so the first ping goes out at about 30 s, not 25 s.
                if (now - last_ping >= t.ping_every) {
                    if (!connection->send_text("ping", t.write)) break;
                    last_ping = clock.now();
                }
            }
            connection->close(t.write);
        }
        // Every end of a connection, whatever its cause, waits here.
        attempt = std::min<std::uint32_t>(attempt + 1, 6);
        const std::uint8_t r = clock.random_byte().value_or(0);
        // The attempt was raised just above, so the first wait is 500 * 2 = 1000 ms and the
        // longest 500 * 64 = 32000 ms. The random byte adds 0 to 1020 ms, which keeps many clients
        // from returning together; without entropy it adds nothing.
        const milliseconds delay(500 * (std::int64_t{1} << attempt) + 4 * std::int64_t{r});
        const auto until = clock.now() + delay;
        // Sleeps in short steps so that stopping or disabling ends the wait early. A reconnect
        // request does not shorten it.
        while (!stopped() && enabled()) {
            const auto now = clock.now();
            if (now >= until) break;
            // Rounded up because a remainder of 0.4 ms would otherwise become a sleep of 0 ms and
            // the loop would spin until the deadline.
            clock.sleep_for(std::min<milliseconds>(t.backoff_step,
                                                   std::chrono::ceil<milliseconds>(until - now)));
        }
    }
}

}  // namespace velqa::storenet
