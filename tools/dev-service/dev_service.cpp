#include "dev_service.hpp"

#include <atomic>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/sha.h>

#include "auth_routes.hpp"
#include "content_routes.hpp"
#include "oidc_routes.hpp"
#include "progress_routes.hpp"
#include "tls_certs.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::devservice {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kRequestBodyLimit = 8 * 1024 * 1024;
constexpr std::uint32_t kRequestHeadLimit = 64 * 1024;
// The largest piece of a raw body written at once, so a generated body of any length needs one
// buffer of this size.
constexpr std::size_t kChunk = 64 * 1024;

// Lets the log tell bearer tokens apart without holding them. Each byte gives its high half first,
// so 0x3f becomes "3f" and the result has 64 characters.
std::string sha256_hex_of(std::string_view s) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The offset moves the server's apparent clock: 3600000 ms gives a date one hour ahead, a negative
// value one in the past.
std::string http_date(std::chrono::milliseconds offset) {
    const auto now = std::chrono::system_clock::now() + offset;
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return std::string(buf, n);
}

// One JSON object on one line, so the log file can be read line by line. A request without an
// Authorization header gets null there, which keeps it distinct from one with an empty value.
std::string log_line(const LoggedRequest& r) {
    base::JsonWriter w;
    w.begin_object();
    w.key("seq"), w.uint64(r.seq);
    w.key("connection"), w.uint64(r.connection);
    w.key("method"), w.string(r.method);
    w.key("target"), w.string(r.target);
    w.key("authorization_sha256");
    if (r.authorization_sha256) w.string(*r.authorization_sha256); else w.null();
    w.key("body_bytes"), w.uint64(r.body_bytes);
    w.key("status"), w.uint64(r.status);
    w.key("bytes_sent"), w.uint64(r.bytes_sent);
    w.key("faulted"), w.boolean(r.faulted);
    w.end_object();
    return w.take() + "\n";
}

// `seen` counts each request that matches the fault's method and path, including those let through
// by `skip` and those that come after `count` is used up.
struct FaultState {
    Fault fault;
    std::uint32_t seen = 0;
};

// What a route answers before any fault.
using Answer = RouteAnswer;

std::string catalog_changed_text(std::uint64_t revision) {
    return R"({"type":"catalog_changed","revision":)" + std::to_string(revision) + "}";
}

// An open catalog event stream, as the service's thread sees it.
struct EventStream {
    virtual ~EventStream() = default;
    // Virtual so that plain and TLS sessions, which are different template types, can share one
    // list.
    virtual void send(std::string text) = 0;
};

}  // namespace

// Member order matters: `ioc` comes before the listeners and held sessions, so it is destroyed
// after them and their sockets can still close through it.
struct DevService::Impl {
    Options options;
    net::io_context ioc{1};
    struct Listener {
        tcp::acceptor acceptor;
        std::shared_ptr<ssl::context> tls;
    };
    // Held by pointer because a pending accept keeps a reference to its Listener, which must not
    // move when the vector grows.
    std::vector<std::unique_ptr<Listener>> listeners;  // main, then with TLS expired and misnamed
    std::vector<std::uint16_t> ports;                  // theirs, read once bound
    std::vector<std::shared_ptr<void>> held;           // stalled sessions, until stop
    std::thread thread;
    std::atomic<std::uint64_t> connections{0};
    bool stopped = false;
    AuthRoutes auth;
    OidcRoutes oidc{auth};
    std::unique_ptr<ContentStore> content;
    // Filled by `start` before the thread runs; `route` uses it without a check.
    std::optional<ProgressBook> progress;
    std::vector<std::weak_ptr<EventStream>> streams;  // the service's thread only
    std::atomic<std::uint64_t> streams_accepted{0};
    std::atomic<std::uint64_t> stream_closes{0};  // Close frames received
    std::atomic<std::uint64_t> stream_pings{0};   // "ping" texts received

    mutable std::mutex mutex;  // guards what follows
    std::vector<FaultState> faults;
    // Entries are appended and never removed, so a request's index stays good for its whole life.
    // A reference into the vector would not survive the next request.
    std::vector<LoggedRequest> log;
    std::function<void(const LoggedRequest&)> hook;
    std::ofstream log_file;

    explicit Impl(Options o) : options(std::move(o)) {
        // The default has to be in place before `configure` copies the options to the sign-in
        // routes.
        if (options.sign_in_client_id.empty())
            options.sign_in_client_id = std::string("tarsu-local-desktop") + VELQA_GOOGLE_CLIENT_SUFFIX;
        oidc.configure({options.sign_in_client_id, options.auto_sign_in, options.sign_in_refusal});
    }

    // Logs the request and picks its fault (the first that applies).
    std::size_t arrive(LoggedRequest r, std::string_view path, std::optional<Fault>& fault) {
        std::function<void(const LoggedRequest&)> h;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex);
            // The loop goes on after a fault is found, so the counters of later matching faults
            // advance too.
            for (auto& f : faults) {
                // An empty method matches any method; the path is compared without its query.
                if ((!f.fault.method.empty() && f.fault.method != r.method) || f.fault.path != path) continue;
                const std::uint32_t n = f.seen++;
                // With skip 2 and count 3, requests 0 and 1 pass, 2, 3 and 4 get the fault, and 5
                // passes again. A count of 0 has no end.
                if (!fault && n >= f.fault.skip && (f.fault.count == 0 || n - f.fault.skip < f.fault.count))
                    fault = f.fault;
            }
            r.seq = log.size() + 1;
            r.faulted = fault.has_value();
            log.push_back(r);
            index = log.size() - 1;
            // Copied under the lock and called after it is released, so the hook may itself call
            // methods that take the mutex, such as `requests` or `add_fault`.
            h = hook;
            r = log.back();
        }
        // Runs on the service's thread before the answer is made, so a hook that blocks holds up
        // every connection.
        if (h) h(r);
        return index;
    }

    // The status is in the log before the client can read the reply, so a caller that has its
    // answer sees it logged; the byte count follows when the write ends.
    void answering(std::size_t index, std::uint16_t status) {
        std::lock_guard lock(mutex);
        log[index].status = status;
    }

    // Lines reach the file in the order requests end, which can differ from `seq`. The flush after
    // each line lets another process read it at once.
    void finish(std::size_t index, std::uint16_t status, std::uint64_t bytes_sent) {
        std::lock_guard lock(mutex);
        auto& r = log[index];
        r.status = status;
        r.bytes_sent = bytes_sent;
        if (log_file.is_open()) log_file << log_line(r) << std::flush;
    }

    // Each accept starts the next one, so a listener has one pending at a time. An error ends the
    // chain for that listener.
    void accept(Listener& l) {
        l.acceptor.async_accept([this, &l](beast::error_code ec, tcp::socket socket) {
            if (ec) return;  // closed at stop
            start_session(std::move(socket), l.tls);
            accept(l);
        });
    }

    void start_session(tcp::socket socket, const std::shared_ptr<ssl::context>& tls);

    std::string self_address() const {
        return std::string(options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(ports.at(0));
    }

    // The first route that returns an answer wins, so the order of the calls decides who owns a
    // path. The views made here point into `req`, which must stay unchanged until the call
    // returns.
    Answer route(const http::request<http::string_body>& req) {
        const std::string_view target = req.target();
        const auto authorization = req.find(http::field::authorization);
        const std::string_view bearer =
            authorization == req.end() ? std::string_view() : std::string_view(authorization->value());
        // Without a '?' `find` gives npos and the whole target is the path; "/a?b=1" gives "/a".
        const std::string_view path = target.substr(0, target.find('?'));
        if (auto a = oidc.answer(req.method_string(), target, req.body(), self_address())) return std::move(*a);
        if (auto a = auth.answer(req.method_string(), path, req.body(), bearer))
            return Answer{a->status, std::move(a->body), "application/json", {}};
        if (auto a = progress->answer(req.method_string(), path, req.body(), auth.account_of(bearer)))
            return std::move(*a);
        // Compared with the whole target, so a query after "/dev/bump" makes it a different
        // request.
        if (target == "/dev/bump" && req.method() == http::verb::post) {
            const std::uint64_t rev = content ? content->bump() : 0;
            broadcast(catalog_changed_text(rev));
            return Answer{200, R"({"rev":)" + std::to_string(rev) + "}", "application/json", {}};
        }
        if (content) {
            const auto inm = req.find(http::field::if_none_match);
            // Needs a name of its own: RouteRequest holds views, and a temporary string would be
            // gone before `answer` reads it.
            const std::string self = self_address();
            const RouteRequest r{req.method_string(), target,
                                 inm == req.end() ? std::string_view() : std::string_view(inm->value()), req.body(),
                                 self};
            if (auto a = content->answer(r)) return std::move(*a);
        }
        // A default Answer is the 404 with the "not_found" body.
        return {};
    }

    // To every open stream, on the service's thread.
    void broadcast(std::string text) {
        // Callable from any thread, because `streams` is touched inside the posted work. The list
        // holds weak pointers, so it never keeps a finished stream alive; those are dropped before
        // each send.
        net::post(ioc, [this, text = std::move(text)] {
            std::erase_if(streams, [](const auto& w) { return w.expired(); });
            for (const auto& w : streams)
                if (auto s = w.lock()) s->send(text);
        });
    }
};

namespace {

// A catalog event stream: announces the current revision at once and every
// `announce_every`, reads pings and the client's Close, writes what is broadcast in order.
template <class Stream>
class EventSession : public EventStream, public std::enable_shared_from_this<EventSession<Stream>> {
public:
    EventSession(DevService::Impl& svc, Stream stream) : svc_(svc), ws_(std::move(stream)), timer_(svc.ioc) {}

    void start(http::request<http::string_body> req, bool drop) {
        ws_.read_message_max(64 * 1024);
        req_ = std::move(req);
        // The Session has already read the upgrade request, so it is passed in here instead of
        // being read from the socket.
        ws_.async_accept(req_, [self = this->shared_from_this(), drop](beast::error_code ec) {
            if (ec) return;
            self->svc_.streams_accepted.fetch_add(1);
            // A dropped stream completes its handshake and counts as accepted, but never joins the
            // list or sends an event.
            if (drop) return self->cut();
            // Joins the list before reading the revision: a later bump arrives as a broadcast, and
            // an earlier one is covered by this first announcement.
            self->svc_.streams.push_back(self);
            self->send(catalog_changed_text(self->revision()));
            self->read();
            self->tick();
        });
    }

    void send(std::string text) override {
        // Beast allows one write at a time on a stream, so texts queue here and a running write
        // picks up the next. Must be called on the service's thread, since nothing locks the
        // queue.
        out_.push_back(std::move(text));
        if (!writing_) write_next();
    }

private:
    std::uint64_t revision() const { return svc_.content ? svc_.content->revision() : 0; }

    void read() {
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                // Counts a stream ended by a Close frame; a connection that just breaks gives
                // another error and is not counted.
                if (ec == websocket::error::closed) self->svc_.stream_closes.fetch_add(1);
                // The pending wait in `tick` also holds the session, so without this it would live
                // on until the timer fired.
                self->timer_.cancel();
                return;
            }
            if (self->ws_.got_text() && beast::buffers_to_string(self->buffer_.data()) == "ping")
                self->svc_.stream_pings.fetch_add(1);
            // The buffer would otherwise keep the old message, and a second "ping" would be
            // compared as "pingping".
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    void tick() {
        // Zero or a negative interval turns the repeated announcements off; the first one and the
        // broadcasts still go out.
        if (svc_.options.announce_every.count() <= 0) return;
        timer_.expires_after(svc_.options.announce_every);
        timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->send(catalog_changed_text(self->revision()));
            self->tick();
        });
    }

    void write_next() {
        writing_ = true;
        ws_.text(true);
        // The write refers to the queued string without copying it, so the text leaves the queue
        // when the write ends, not before. Adding to the back of a deque does not move the front
        // element.
        ws_.async_write(net::buffer(out_.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->out_.pop_front();
            if (ec || self->out_.empty()) {
                self->writing_ = false;
                return;
            }
            self->write_next();
        });
    }

    // Gone without a Close frame.
    void cut() {
        beast::error_code ec;
        // Closes at the TCP layer, beneath WebSocket and TLS, so neither gets to say goodbye and
        // the client sees the connection break off.
        auto& socket = beast::get_lowest_layer(ws_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    DevService::Impl& svc_;
    http::request<http::string_body> req_;
    websocket::stream<Stream> ws_;
    net::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::deque<std::string> out_;
    bool writing_ = false;
};

// Handles one connection, one request at a time: the next read starts when the reply has been
// written. That is why the request, fault and reply can be plain members, and why they must be
// reset between requests.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    // `tls_` must stay declared before `stream_`: members are built in that order, and the stream
    // is made from the member after the parameter has been moved from.
    Session(DevService::Impl& svc, tcp::socket socket, std::shared_ptr<ssl::context> tls, std::uint64_t id)
        : svc_(svc), tls_(std::move(tls)), stream_(make_stream(std::move(socket), tls_)), timer_(svc.ioc), id_(id) {}

    void start() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            read();
        } else {
            // After a failed handshake no handler holds the session, so it ends there. It has
            // counted as a connection but leaves no request in the log.
            stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (!ec) self->read();
            });
        }
    }

private:
    static Stream make_stream(tcp::socket socket, const std::shared_ptr<ssl::context>& tls) {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            return Stream(std::move(socket));
        } else {
            return Stream(std::move(socket), *tls);
        }
    }

    void read() {
        // A parser reads one message, so each request gets a new one. `buffer_` is kept, as it may
        // already hold the start of the next request.
        parser_.emplace();
        parser_->body_limit(kRequestBodyLimit);
        parser_->header_limit(kRequestHeadLimit);  // bearer tokens reach 8 KiB
        http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            // The client leaving, a malformed request and one over the limits all end here: the
            // connection closes with no reply and no log entry.
            if (ec) return self->close();
            self->on_request();
        });
    }

    void on_request() {
        req_ = parser_->release();
        LoggedRequest r;
        r.connection = id_;
        r.method = std::string(req_.method_string());
        r.target = std::string(req_.target());
        if (auto it = req_.find(http::field::authorization); it != req_.end())
            r.authorization_sha256 = sha256_hex_of(it->value());
        if (auto it = req_.find(http::field::if_none_match); it != req_.end()) r.if_none_match = std::string(it->value());
        r.body_bytes = req_.body().size();
        const std::string_view target = req_.target();
        const std::string_view path = target.substr(0, target.find('?'));
        // A fault from the previous request on this connection must not carry over.
        fault_.reset();
        index_ = svc_.arrive(std::move(r), path, fault_);
        // The upgrade goes ahead with no fault, or with an early close that has neither status nor
        // stall, which becomes a drop after the handshake. Any other fault, even a plain delay, is
        // answered as ordinary HTTP, so a script can refuse the upgrade.
        if (path == "/v1/catalog/events" && websocket::is_upgrade(req_) &&
            (!fault_ || (fault_->early_close && !fault_->status && !fault_->stall))) {
            // Logged as complete now, since the stream leaves this session; what the event stream
            // sends later is not counted.
            svc_.finish(index_, 101, 0);
            std::make_shared<EventSession<Stream>>(svc_, std::move(stream_))->start(std::move(req_), fault_.has_value());
            return;
        }
        if (fault_ && fault_->delay.count() > 0) {
            // A timer instead of a sleep, because the one thread must go on serving other
            // connections.
            timer_.expires_after(fault_->delay);
            timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
                if (!ec) self->answer();
            });
            return;
        }
        answer();
    }

    template <class Message>
    void set_common(Message& m, std::uint16_t status, const Answer* own = nullptr) {
        m.version(11);
        m.result(status);
        m.set(http::field::content_type, own ? own->content_type : std::string("application/json"));
        if (own)
            for (const auto& [k, v] : own->headers) m.set(k, v);
        // Fault headers are set after everything else here, and `set` replaces a field of the same
        // name, so a script can override the date or content type.
        m.set(http::field::date, http_date(fault_ ? fault_->clock_offset : std::chrono::milliseconds(0)));
        if (fault_)
            for (const auto& [k, v] : fault_->headers) m.set(k, v);
    }

    void answer() {
        // A fault that answers in the route's place keeps the route from running (no token is
        // rotated, no account deleted, for a reply the client never sees).
        const bool replaced =
            fault_ && (fault_->stall || fault_->status || fault_->body || fault_->body_bytes || fault_->redirect);
        const Answer own = replaced ? Answer{} : svc_.route(req_);
        std::uint16_t status = own.status;
        std::string body = own.body;
        if (fault_) {
            if (fault_->stall) {
                // Logged with status 0 and no bytes. No handler is pending any more, so `held` is
                // what keeps the socket open and the client waiting until `stop`.
                svc_.finish(index_, 0, 0);
                svc_.held.push_back(this->shared_from_this());
                return;
            }
            const bool redirect = fault_->redirect.has_value();
            // A redirect without a status becomes 302 with an empty body; a status of 307 in the
            // fault would win over that.
            status = fault_->status.value_or(redirect ? 302 : own.status);
            body = fault_->body.value_or(redirect ? std::string() : own.body);
            // These cases need a length that may disagree with the bytes sent, which
            // `prepare_payload` below would not allow.
            if (fault_->content_length || fault_->early_close || fault_->body_bytes) return answer_raw(status, std::move(body));
        }
        res_ = {};
        // A scripted status or body drops the route's content type and headers, which describe a
        // reply that is not being sent.
        set_common(res_, status, fault_ && (fault_->status || fault_->body) ? nullptr : &own);
        if (fault_ && fault_->redirect) res_.set(http::field::location, *fault_->redirect);
        res_.body() = std::move(body);
        // Works out Content-Length from the body, so the body has to be set first.
        res_.prepare_payload();
        res_.keep_alive(req_.keep_alive());
        svc_.answering(index_, res_.result_int());
        // The write reads `res_` until it ends, so the reply is a member and is not touched before
        // the handler runs.
        http::async_write(stream_, res_, [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            self->svc_.finish(self->index_, self->res_.result_int(), n);
            if (ec || !self->res_.keep_alive()) return self->close();
            self->read();
        });
    }

    // A head written as scripted, then the body as raw bytes, then the connection closed.
    void answer_raw(std::uint16_t status, std::string body) {
        head_ = {};
        set_common(head_, status);
        raw_body_ = std::move(body);
        remaining_ = fault_->body_bytes.value_or(raw_body_.size());
        const std::uint64_t whole = remaining_;
        // The header takes the scripted text as it is, and it has no effect on how much is
        // written.
        head_.set(http::field::content_length, fault_->content_length.value_or(std::to_string(whole)));
        head_.keep_alive(false);
        // The announced length stays whole: a body of 1000 bytes with an early close says 1000,
        // sends 500 and closes.
        if (fault_->early_close) remaining_ = whole / 2;
        sent_ = 0;
        svc_.answering(index_, head_.result_int());
        // The serializer refers to `head_`, so both must last until the header is written.
        serializer_.emplace(head_);
        http::async_write_header(stream_, *serializer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            self->sent_ += n;
            if (ec) return self->end_raw();
            self->write_raw_body();
        });
    }

    void write_raw_body() {
        if (remaining_ == 0) return end_raw();
        const bool generated = fault_->body_bytes.has_value();
        // A generated body sends this one block again and again, instead of holding the whole body
        // in memory.
        if (generated && chunk_.empty()) chunk_.assign(kChunk, 'x');
        const std::string_view source =
            generated ? std::string_view(chunk_) : std::string_view(raw_body_).substr(std::size_t(raw_written_));
        // A generated body of 150000 bytes goes out as 65536, 65536 and 18928. For a given body
        // `remaining_` is never more than what is left of it, so each write makes progress.
        const std::size_t n = std::size_t(std::min<std::uint64_t>(remaining_, std::min(source.size(), kChunk)));
        net::async_write(stream_, net::buffer(source.data(), n), [self = this->shared_from_this()](beast::error_code ec, std::size_t w) {
            self->sent_ += w;
            self->remaining_ -= w;
            self->raw_written_ += w;
            if (ec) return self->end_raw();
            self->write_raw_body();
        });
    }

    void end_raw() {
        // Logged before the close, so a client that waits for the end of the connection finds the
        // entry complete. A failed write comes here too, with the bytes that did get out.
        svc_.finish(index_, head_.result_int(), sent_);
        close();
    }

    void close() {
        // Errors are ignored because the peer may already be gone. As in `cut`, TLS gets no
        // closing message.
        beast::error_code ec;
        auto& socket = beast::get_lowest_layer(stream_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    DevService::Impl& svc_;
    std::shared_ptr<ssl::context> tls_;
    Stream stream_;
    net::steady_timer timer_;
    std::uint64_t id_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::request<http::string_body> req_;
    std::optional<Fault> fault_;
    std::size_t index_ = 0;
    http::response<http::string_body> res_;
    http::response<http::empty_body> head_;
    std::optional<http::response_serializer<http::empty_body>> serializer_;
    std::string raw_body_;
    std::string chunk_;
    std::uint64_t remaining_ = 0;
    std::uint64_t raw_written_ = 0;
    std::uint64_t sent_ = 0;
};

}  // namespace

// Defined down here because it needs the complete Session template. Ids start at 1 and are the
// running count of connections.
void DevService::Impl::start_session(tcp::socket socket, const std::shared_ptr<ssl::context>& tls) {
    const std::uint64_t id = connections.fetch_add(1) + 1;
    beast::error_code ec;
    // Sends small writes at once, without waiting to join them with later ones; a failure to set
    // it is harmless and ignored.
    socket.set_option(tcp::no_delay(true), ec);
    if (tls) {
        std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket), tls, id)->start();
    } else {
        std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket), nullptr, id)->start();
    }
}

namespace {

std::expected<std::shared_ptr<ssl::context>, std::string> server_context(const PemPair& pem) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    beast::error_code ec;
    // Leaves TLS 1.2 and later.
    ctx->set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1, ec);
    ctx->use_certificate_chain(net::buffer(pem.cert), ec);
    // Skipped after a bad certificate, so the message reports the first failure and not a later
    // one.
    if (!ec) ctx->use_private_key(net::buffer(pem.key), ssl::context::pem, ec);
    if (ec) return std::unexpected("không nạp được chứng chỉ: " + ec.message());
    return ctx;
}

bool write_private_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    // One check covers opening, writing and flushing, since a stream that failed earlier stays
    // failed.
    return bool(f.flush());
}

}  // namespace

DevService::DevService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DevService::~DevService() { stop(); }

// Everything that can fail comes before the thread starts, so an early return just destroys the
// half-built Impl. The options, content, accounts and ports are in place before any handler can
// read them.
std::expected<std::unique_ptr<DevService>, std::string> DevService::start(Options options) {
    auto impl = std::make_unique<Impl>(std::move(options));
    Impl& s = *impl;
    // One null context means one plain listener; with TLS on, three real ones replace it.
    std::vector<std::shared_ptr<ssl::context>> contexts(1);
    std::error_code fs_ec;
    if (!s.options.state_dir.empty()) {
        std::filesystem::create_directories(s.options.state_dir, fs_ec);
        if (fs_ec) return std::unexpected("không tạo được thư mục trạng thái: " + fs_ec.message());
        s.log_file.open(s.options.state_dir / "requests.jsonl", std::ios::trunc);
        if (!s.log_file) return std::unexpected("không mở được nhật ký yêu cầu");
    }
    auto content = ContentStore::load(s.options.content_dir);
    if (!content) return std::unexpected(content.error());
    s.content = std::move(*content);
    // Accounts and their progress outlive a restart on the same state folder.
    const auto kept = [&](const char* name) {
        // Without a state folder the path is empty rather than a bare file name, which would land
        // in the current directory.
        return s.options.state_dir.empty() ? std::filesystem::path() : s.options.state_dir / name;
    };
    if (!s.options.state_dir.empty())
        if (auto loaded = s.auth.keep_state_in(kept("accounts.json")); !loaded) return std::unexpected(loaded.error());
    auto progress = ProgressBook::load(s.options.content_dir, kept("account-progress.json"));
    if (!progress) return std::unexpected(progress.error());
    s.progress.emplace(std::move(*progress));
    if (s.options.tls) {
        if (s.options.state_dir.empty()) return std::unexpected("--tls cần thư mục trạng thái (--state)");
        auto material = make_tls_material(s.options.tls_names);
        if (!material) return std::unexpected(material.error());
        if (!write_private_file(s.options.state_dir / "ca.pem", material->ca_cert))
            return std::unexpected("không ghi được ca.pem");
        contexts.clear();
        // This order fixes the order of the ports, which `port`, `expired_port` and
        // `misnamed_port` read by index.
        for (const PemPair* p : {&material->good, &material->expired, &material->misnamed}) {
            auto ctx = server_context(*p);
            if (!ctx) return std::unexpected(ctx.error());
            contexts.push_back(*ctx);
        }
    }
    for (const auto& ctx : contexts) {
        auto l = std::make_unique<Impl::Listener>(Impl::Listener{tcp::acceptor(s.ioc), ctx});
        beast::error_code ec;
        // Port 0 lets the system choose a free one, so several services can run side by side; the
        // number is read back after binding.
        const tcp::endpoint at(net::ip::make_address_v4("127.0.0.1"), 0);
        l->acceptor.open(at.protocol(), ec);
        if (!ec) l->acceptor.bind(at, ec);
        if (!ec) l->acceptor.listen(net::socket_base::max_listen_connections, ec);
        const auto bound = ec ? tcp::endpoint() : l->acceptor.local_endpoint(ec);
        if (ec) return std::unexpected("không mở được cổng trên 127.0.0.1: " + ec.message());
        s.ports.push_back(bound.port());
        s.listeners.push_back(std::move(l));
    }
    for (auto& l : s.listeners) s.accept(*l);
    // The reference stays good when `impl` is moved below, since that moves the pointer and not
    // the Impl.
    s.thread = std::thread([&s] { s.ioc.run(); });
    return std::unique_ptr<DevService>(new DevService(std::move(impl)));
}

// Repeated calls do nothing, and the destructor relies on that. Must not be called on the
// service's own thread, for instance from the hook, as a thread cannot join itself.
void DevService::stop() {
    if (!impl_ || impl_->stopped) return;
    impl_->stopped = true;
    // Handlers not yet run stay unrun, so requests in progress get no reply.
    impl_->ioc.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    // No thread runs the service now: its sessions and sockets go with these.
    impl_->held.clear();
    for (auto& l : impl_->listeners) {
        beast::error_code ec;
        l->acceptor.close(ec);
    }
}

std::uint16_t DevService::port() const { return impl_->ports[0]; }
// 0 when the service runs without TLS, as there is one listener then.
std::uint16_t DevService::expired_port() const { return impl_->ports.size() > 1 ? impl_->ports[1] : 0; }
std::uint16_t DevService::misnamed_port() const { return impl_->ports.size() > 2 ? impl_->ports[2] : 0; }
std::string DevService::address() const {
    return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}
std::filesystem::path DevService::ca_file() const {
    return impl_->options.tls ? impl_->options.state_dir / "ca.pem" : std::filesystem::path();
}

// Faults are tried in the order they were added, so an earlier one that applies hides a later one
// for the same request.
void DevService::add_fault(Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.push_back({std::move(fault), 0});
}
// A request that has already picked its fault holds a copy and still plays it out.
void DevService::clear_faults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}
// Applies to requests that arrive afterwards; a call to the old hook may still be running when
// this returns.
void DevService::set_in_flight_hook(std::function<void(const LoggedRequest&)> hook) {
    std::lock_guard lock(impl_->mutex);
    impl_->hook = std::move(hook);
}
void DevService::revoke_user(std::string_view user_id) { impl_->auth.revoke_user(user_id); }
std::size_t DevService::guests_made() const { return impl_->auth.guests_made(); }
AuthRoutes& DevService::auth_routes() { return impl_->auth; }
OidcRoutes& DevService::oidc_routes() { return impl_->oidc; }

std::vector<LoggedRequest> DevService::requests() const {
    // Returns a copy, so the caller can go through it while requests keep arriving; entries still
    // being answered get their byte count later.
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}
std::uint64_t DevService::connections_accepted() const { return impl_->connections.load(); }

std::uint64_t DevService::bump() {
    // The revision rises before the event is posted, so a client that asks for the catalog on
    // hearing it finds at least that revision.
    const std::uint64_t rev = impl_->content->bump();
    impl_->broadcast(catalog_changed_text(rev));
    return rev;
}
// Sent as given, with no check of its form, so streams can be fed texts that are not valid events.
void DevService::send_event_text(std::string text) { impl_->broadcast(std::move(text)); }
std::uint64_t DevService::event_streams_accepted() const { return impl_->streams_accepted.load(); }
std::uint64_t DevService::event_stream_closes() const { return impl_->stream_closes.load(); }
std::uint64_t DevService::event_stream_pings() const { return impl_->stream_pings.load(); }

// Wall-clock time from the same clock as the Date header, without a fault's offset.
std::int64_t DevService::now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace velqa::devservice
