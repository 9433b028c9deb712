#include "velqa-store-net/media/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "velqa-base/utf8.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/id.hpp"
#include "velqa-base/file_io.hpp"

namespace velqa::storenet {

namespace http = boost::beast::http;

// Shared by the owner and every thread of one server.
struct MediaServerState {
    // Set once by the server's destructor. Readers waiting on the queue do not watch it; they are
    // woken through `sender_gone`.
    std::atomic<bool> stop{false};
    // Held by its own shared pointer, so a caller of running_threads can go on watching the count
    // after the server object is gone.
    std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
    // The connection queue: the accept thread sends, the readers receive one at a time.
    std::mutex mutex;
    // Signalled for each queued socket, and for all readers once `sender_gone` is set.
    std::condition_variable ready;
    // Accepted sockets that no reader has taken yet; whoever takes one out must close it.
    std::deque<int> waiting;
    // With an empty queue this tells a reader to end. It is set by the accept thread on its way
    // out, or by the start function when that thread never ran.
    bool sender_gone = false;
    // Readers still able to take a socket. At 0 the accept thread gives up, since nobody would
    // serve what it queues.
    int receivers = 0;
    // The bound address with the port the system chose; wake_accept connects to it.
    sockaddr_in address{};
};

namespace {

using Clock = std::chrono::steady_clock;

// Folds only A-Z, independent of the locale, as HTTP field names need.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

// Accepts a number only in its one shortest form, so "12" passes while "012", "+1" and an empty
// text do not. Used for segment numbers and the port.
std::optional<std::uint64_t> canonical_u64(std::string_view s) {
    if (s.empty() || s.size() > 20 || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        // Tested before multiplying, so `v` cannot wrap. With v = 1844674407370955161 a next digit
        // 5 gives exactly the largest 64-bit value and passes, while 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Like canonical_u64 but with leading zeros allowed, as HTTP ranges permit them. A value too large
// for 64 bits gives none, which makes the range unsatisfiable.
std::optional<std::uint64_t> digits_u64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Content Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// Splits the time into whole seconds and the rest: 250 ms becomes 0 s and 250,000 µs. A total of
// zero would mean no timeout at all to the socket, so callers must pass more than that.
void set_timeout(int fd, int option, std::chrono::microseconds t) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(t.count() / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(t.count() % 1'000'000);
    (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// One send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
// a connection closed by the peer into an error; without it the process would get SIGPIPE. An
// expired send timeout also ends the loop.
void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // failures to write are ignored
        bytes.remove_prefix(std::size_t(n));
    }
}

std::string error_answer(std::uint16_t status) { return write_media_response(status, "text/plain", {}, false, std::nullopt); }

// Goes through every byte even after a difference, so the time taken does not tell how much of the
// token was right.
bool token_matches(std::string_view given, std::string_view token) {
    if (given.size() != token.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

// The head as received, or none when the connection is to be closed without an answer;
// an empty string stands for "answer 413". It has 2 s, or 250 ms while other connections
// wait for a reader: idle connections from any local process then cannot hold every reader
// and fill the queue, and the player's head, sent at once, is never that slow on loopback.
std::optional<std::string> read_media_head(int fd, const std::function<bool()>& crowded) {
    const auto start = Clock::now();
    std::string buffer;
    char block[1024];
    for (;;) {
        const auto spent = Clock::now() - start;
        // Asked anew on each turn, so the limit can shrink while waiting: a connection 300 ms old
        // with no full head is dropped as soon as others queue up.
        const std::chrono::microseconds limit =
            crowded() ? std::chrono::milliseconds(250) : std::chrono::microseconds(std::chrono::seconds(2));
        if (spent >= limit) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(limit - spent);
        // Waits in short steps while crowding may begin, so that it is seen in time.
        const auto step = std::min<std::chrono::microseconds>(left, std::chrono::milliseconds(50));
        // At least 1 µs, because a remainder rounded down to zero would make the receive wait
        // without end.
        set_timeout(fd, SO_RCVTIMEO, std::max(step, std::chrono::microseconds(1)));
        // Checked before reading, so a head that fills the limit without its closing blank line
        // gets the 413 answer. The next line keeps a read from passing the limit.
        if (buffer.size() >= kMediaHeadLimit) return std::string();
        const std::size_t want = std::min(kMediaHeadLimit - buffer.size(), sizeof block);
        const ssize_t got = ::recv(fd, block, want, 0);
        // An expired step is no failure; the loop goes round and measures the time again.
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return std::nullopt;
        buffer.append(block, std::size_t(got));
        // Searches the whole buffer, so a blank line split over two reads is still found. Bytes
        // after it are returned too, and check_media_request refuses them.
        if (buffer.size() >= 4 && buffer.find("\r\n\r\n") != std::string::npos) return buffer;
    }
}

// Handles a single request and leaves closing `fd` to the caller.
void serve_connection(int fd, const std::string& local_address, const std::string& token, const std::string& base,
                      MediaSession& session, const std::function<bool()>& crowded) {
    // Replaces the 250 ms set by the accept thread, which is meant for its own short 503 answer.
    set_timeout(fd, SO_SNDTIMEO, std::chrono::seconds(5));
    const auto head = read_media_head(fd, crowded);
    if (!head) return;
    if (head->empty()) return send_all(fd, error_answer(413));
    const MediaRequestVerdict v = check_media_request(*head, local_address, token);
    switch (v.route) {
        case MediaRequestVerdict::Route::Drop: return;
        case MediaRequestVerdict::Route::Answer: return send_all(fd, error_answer(v.status));
        case MediaRequestVerdict::Route::Playlist: {
            // Built anew for each request from the session. None, as after the session is closed,
            // is answered with 403.
            const auto text = build_loopback_playlist(session, base);
            if (!text) return send_all(fd, error_answer(403));
            const std::span bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
            return send_all(fd, write_media_response(200, "application/vnd.apple.mpegurl", bytes, v.head_only, v.range));
        }
        case MediaRequestVerdict::Route::Segment: {
            const auto bytes = read_media_segment(session, v.segment);
            if (!bytes) {
                const MediaReadError e = bytes.error();
                return send_all(fd, error_answer(e == MediaReadError::NotFound      ? 404
                                                 : e == MediaReadError::Unavailable ? 503
                                                                                    : 403));
            }
            return send_all(fd, write_media_response(200, "video/MP2T", *bytes, v.head_only, v.range));
        }
    }
}

// Each reader has its own copy of the texts, which it wipes when it ends, and a share of the state
// and the session, which may outlive the server object.
struct ReaderContext {
    std::string token;
    std::string base;
    std::string local_address;
    std::shared_ptr<MediaServerState> state;
    std::shared_ptr<MediaSession> session;
};

void reader_loop(ReaderContext cx) {
    pthread_setname_np(pthread_self(), "tarsu-media-rea");  // names are cut at 15 bytes
    MediaServerState& st = *cx.state;
    for (;;) {
        int fd = -1;
        {
            std::unique_lock lock(st.mutex);
            // The predicate also covers a signal sent before this reader began to wait.
            st.ready.wait(lock, [&] { return !st.waiting.empty() || st.sender_gone; });
            // The queue being empty here means that the sender is gone. Sockets still queued at
            // that moment are taken first.
            if (st.waiting.empty()) break;
            fd = st.waiting.front();
            st.waiting.pop_front();
        }
        // After a stop the socket taken is closed without an answer.
        if (st.stop.load(std::memory_order_acquire)) {
            ::close(fd);
            break;
        }
        // The callback takes the mutex for each question. The lock above was released at the end
        // of its block, so this cannot block on the reader itself.
        serve_connection(fd, cx.local_address, cx.token, cx.base, *cx.session, [&st] {
            std::lock_guard lock(st.mutex);
            return !st.waiting.empty();
        });
        ::close(fd);
    }
    {
        std::lock_guard lock(st.mutex);
        // Lowered under the mutex, because the accept thread reads it in the same locked step in
        // which it queues a socket.
        --st.receivers;
    }
    base::secure_wipe(cx.token);
    base::secure_wipe(cx.base);
    --*st.running;
}

bool loopback_peer(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(peer);
        return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(peer);
        return IN6_IS_ADDR_LOOPBACK(&a.sin6_addr);
    }
    return false;
}

// Owns `listener` from here on and closes it when the loop ends. A hook, when given, takes the
// place of accept4.
void accept_loop(int listener, std::shared_ptr<MediaServerState> state, MediaAcceptHook hook) {
    pthread_setname_np(pthread_self(), "tarsu-media-loo");
    MediaServerState& st = *state;
    while (!st.stop.load(std::memory_order_acquire)) {
        // Zeroed, so a hook that fills in no address leaves a family that loopback_peer refuses.
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        auto* peer_addr = reinterpret_cast<sockaddr*>(&peer);
        const int fd = hook ? hook(listener, peer_addr, &len) : ::accept4(listener, peer_addr, &len, SOCK_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            // Either a stop was asked for or the listener itself is unusable; trying again could
            // not succeed.
            if (st.stop.load(std::memory_order_acquire) || e == EBADF || e == EINVAL || e == ENOTSOCK) break;
            // A reset or aborted client is that client's loss; out of descriptors or memory
            // may pass, so wait a little before the next try.
            if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // The connection accepted may be the one made by wake_accept, so the flag is read again
        // before it is treated as a client.
        if (st.stop.load(std::memory_order_acquire)) {
            ::close(fd);
            break;
        }
        if (!loopback_peer(peer)) {
            ::close(fd);
            continue;
        }
        set_timeout(fd, SO_RCVTIMEO, std::chrono::seconds(2));
        // Short, because this thread itself sends the 503 answer below and accepts nobody else
        // meanwhile.
        set_timeout(fd, SO_SNDTIMEO, std::chrono::milliseconds(250));
        const int one = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        bool full = false, no_reader = false;
        {
            // The decision and the queueing happen under one lock. The answer and the close come
            // after it, so a slow client does not hold up the readers.
            std::lock_guard lock(st.mutex);
            if (st.receivers == 0) no_reader = true;
            else if (st.waiting.size() >= kMediaQueueCapacity) full = true;
            else st.waiting.push_back(fd);
        }
        if (no_reader) {
            ::close(fd);
            break;
        }
        if (full) {
            send_all(fd, error_answer(503));
            ::close(fd);
        } else {
            st.ready.notify_one();
        }
    }
    ::close(listener);
    {
        std::lock_guard lock(st.mutex);
        // Set under the mutex, so that a reader between its check and its wait cannot miss it.
        st.sender_gone = true;
    }
    st.ready.notify_all();
    --*st.running;
}

// Opens a connection to the server's own address and closes it at once; waits at most 50 ms.
void wake_accept(const sockaddr_in& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // The socket does not block, so the connect normally reports EINPROGRESS and the poll below
    // bounds the wait. The result does not matter, as the attempt alone is there to wake the
    // accept call.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        (void)::poll(&p, 1, 50);
    }
    ::close(fd);
}

}  // namespace

// A usable range turns the given status into 206, and an unusable one gives a 416 answer without a
// body. With head_only the length is still that of the body a GET would send.
std::string write_media_response(std::uint16_t status, std::string_view content_type, std::span<const std::uint8_t> body,
                                 bool head_only, std::optional<std::string_view> range) {
    // The empty case is kept apart because `size() - 1` would wrap. No range can be met on an
    // empty body either, so asking for one gives 416.
    std::uint64_t start = 0, end = body.empty() ? 0 : body.size() - 1;
    const std::uint64_t total = body.size();
    bool partial = false;
    if (range) {
        const std::string_view value = *range;
        // Six is the length of "bytes=". Only one range is understood: in "bytes=0-1,5-9" the part
        // after the first dash is not a number, which leads to 416.
        bool ok = value.size() >= 6 && value.size() <= 128 && total > 0 && value.starts_with("bytes=");
        std::string_view spec = ok ? value.substr(6) : std::string_view();
        const std::size_t dash = spec.find('-');
        ok = ok && dash != std::string_view::npos;
        if (ok) {
            const std::string_view first = spec.substr(0, dash), last = spec.substr(dash + 1);
            // Suffix form, the last n bytes. Of 1,000 bytes "bytes=-100" gives 900 to 999, and
            // "bytes=-5000" gives all of them, 0 to 999.
            if (first.empty()) {
                const auto n = digits_u64(last);
                ok = n && *n > 0;
                if (ok) {
                    start = *n >= total ? 0 : total - *n;
                    end = total - 1;
                }
            } else {
                const auto s = digits_u64(first);
                const auto e = last.empty() ? std::optional<std::uint64_t>(total - 1) : digits_u64(last);
                ok = s && e;
                if (ok) {
                    start = *s;
                    // An end past the body is cut to the last byte: of 1,000 bytes
                    // "bytes=200-5000" gives 200 to 999, 800 bytes.
                    end = std::min(*e, total - 1);
                }
            }
        }
        // Refuses a start at or past the end, such as "bytes=1000-" of 1,000 bytes, and a reversed
        // range such as "bytes=9-5".
        ok = ok && start < total && end >= start;
        if (!ok)
            return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(total) +
                   "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
        partial = true;
        status = 206;
    }
    const std::uint64_t length = partial ? end - start + 1 : total;
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
                      "\r\nContent-Type: " + std::string(content_type) + "\r\nContent-Length: " + std::to_string(length) +
                      "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nAccept-Ranges: bytes\r\n"
                      "Allow: GET, HEAD\r\nConnection: close\r\n";
    if (partial)
        out += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(total) +
               "\r\n";
    out += "\r\n";
    if (!head_only && length > 0) out.append(reinterpret_cast<const char*>(body.data()) + start, length);
    return out;
}

// Judges the head alone, without touching the session. The order of the checks decides which
// status a request with several defects gets: form, method, host and body come before the path and
// token.
MediaRequestVerdict check_media_request(std::string_view received, std::string_view local_address,
                                        std::string_view token) {
    using Route = MediaRequestVerdict::Route;
    MediaRequestVerdict v;
    auto answer = [&](std::uint16_t status) {
        v.route = Route::Answer;
        v.status = status;
        return v;
    };
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kMediaHeadLimit));
    // Stops the parser after the header, so that `used` ends there and can be compared with what
    // was received.
    parser.eager(false);
    boost::system::error_code ec;
    const std::size_t used = parser.put(boost::asio::buffer(received.data(), received.size()), ec);
    if (ec || !parser.is_header_done()) return answer(400);
    const auto& req = parser.get();
    std::size_t fields = 0;
    for (auto it = req.begin(); it != req.end(); ++it) ++fields;
    if (fields > 32 || (req.version() != 10 && req.version() != 11)) return answer(400);

    const std::string_view method = req.method_string();
    if (method != "GET" && method != "HEAD") return answer(405);
    v.head_only = method == "HEAD";

    std::size_t hosts = 0;
    bool host_ok = false;
    for (const auto& f : req) {
        if (!iequals_ascii(f.name_string(), "Host")) continue;
        ++hosts;
        host_ok = f.value() == local_address;
    }
    // Exactly one Host field, equal to the server's own address and port. A name that merely
    // resolves to this machine, such as "localhost", is refused.
    if (hosts != 1 || !host_ok) return answer(400);
    // Bytes after the head would be a body or a second request, and neither is served.
    if (used != received.size()) return answer(400);
    for (const auto& f : req) {
        if (iequals_ascii(f.name_string(), "Content-Length") && f.value() != "0") return answer(400);
        if (iequals_ascii(f.name_string(), "Transfer-Encoding")) return answer(400);
    }
    // Browsers add these fields to requests made by web pages. Such a request gets 403 whatever
    // its path.
    for (const auto& f : req)
        if (iequals_ascii(f.name_string(), "Origin") || istarts_with(f.name_string(), "sec-fetch-")) return answer(403);

    const std::string_view target = req.target();
    // An absolute URL or "*" as the target closes the connection without an answer.
    if (!target.starts_with('/')) {
        v.route = Route::Drop;
        return v;
    }
    const std::string_view rest = target.substr(1);
    const std::size_t slash = rest.find('/');
    // A wrong token gets the same 404 as an unknown resource, so the answer does not tell the two
    // apart.
    if (slash == std::string_view::npos || !token_matches(rest.substr(0, slash), token)) return answer(404);
    const std::string_view resource = rest.substr(slash + 1);

    std::size_t ranges = 0;
    bool if_range = false;
    std::string_view range;
    for (const auto& f : req) {
        if (iequals_ascii(f.name_string(), "Range")) {
            ++ranges;
            range = f.value();
        }
        if (iequals_ascii(f.name_string(), "If-Range")) if_range = true;
    }
    if (ranges >= 2) return answer(400);
    // The answers carry no validator that If-Range could match, so a request with one gets the
    // whole body. A range that is not valid UTF-8 is ignored in the same way.
    if (ranges == 1 && !if_range && base::is_valid_utf8(range)) v.range = std::string(range);

    if (resource == "media.m3u8") {
        v.route = Route::Playlist;
        return v;
    }
    // Eleven is "segment/" (8) plus ".ts" (3). "segment/12.ts" has 13 characters, so 2 are cut out
    // from position 8: "12". With no digits at all canonical_u64 refuses the empty text and the
    // answer is 404.
    if (resource.size() >= 11 && resource.starts_with("segment/") && resource.ends_with(".ts")) {
        const auto n = canonical_u64(resource.substr(8, resource.size() - 11));
        if (!n) return answer(404);
        v.route = Route::Segment;
        v.segment = *n;
        return v;
    }
    return answer(404);
}

// Copies the session's playlist, putting a URL on this server in place of each line that names an
// object. None when the session is closed or `base` is not of the form that the start function
// builds.
std::optional<std::string> build_loopback_playlist(const MediaSession& session, std::string_view base) {
    if (session.closed()) return std::nullopt;
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!base.starts_with(prefix)) return std::nullopt;
    std::string_view rest = base.substr(prefix.size());
    const std::size_t colon_end = rest.find('/');
    if (colon_end == std::string_view::npos) return std::nullopt;
    const auto port = canonical_u64(rest.substr(0, colon_end));
    if (!port || *port == 0 || *port > 65535) return std::nullopt;
    rest.remove_prefix(colon_end + 1);
    // 32 bytes take 43 characters in unpadded base64url, and the closing slash makes 44.
    if (rest.size() != 44 || rest.back() != '/' || !content::decode_b64url_key32(rest.substr(0, 43))) return std::nullopt;

    const std::string_view text = session.playlist();
    std::string out;
    out.reserve(text.size() + 64 * session.segments().size());
    std::uint64_t number = 0;
    for (std::size_t at = 0;;) {
        const std::size_t nl = text.find('\n', at);
        const std::string_view piece = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        const std::size_t a = piece.find_first_not_of(" \t\r\n\v\f");
        // Blank lines and those starting with '#' are copied as they are. The others are numbered
        // from 0 in order: after "#EXTM3U", the lines "a" and "b" become segment/0.ts and
        // segment/1.ts.
        if (a != std::string_view::npos && piece[a] != '#') {
            out.append(base).append("segment/").append(std::to_string(number++)).append(".ts");
        } else {
            out.append(piece);
        }
        out.push_back('\n');
        if (nl == std::string_view::npos) break;
        // May equal the size of the text after a final newline; substr allows that and gives an
        // empty last piece.
        at = nl + 1;
    }
    return out;
}

MediaLoopbackServer::MediaLoopbackServer(std::string url, std::string local_address,
                                         std::shared_ptr<MediaSession> session, std::shared_ptr<MediaServerState> state)
    : url_(std::move(url)), local_address_(std::move(local_address)), session_(std::move(session)), state_(std::move(state)) {}

MediaLoopbackServer::~MediaLoopbackServer() {
    // The session is closed first, so that a reader still at work finds it closed. The threads are
    // not waited for; they hold their own shares of the state and the session.
    close_media_session(*session_);
    if (!state_->stop.exchange(true, std::memory_order_acq_rel)) wake_accept(state_->address);
    base::secure_wipe(url_);
}

std::shared_ptr<const std::atomic<int>> MediaLoopbackServer::running_threads() const { return state_->running; }

std::expected<std::unique_ptr<MediaLoopbackServer>, std::string> start_media_loopback_server(
    std::shared_ptr<MediaSession> session, MediaAcceptHook accept_hook) {
    if (!session) return std::unexpected("thiếu phiên video");
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return std::unexpected(std::string("không mở được cổng video: ") + base::system_error_text(errno));
    auto state = std::make_shared<MediaServerState>();
    sockaddr_in& addr = state->address;
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname then writes back into the shared
    // state.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Saved before the close, which may change errno.
        const int e = errno;
        ::close(listener);
        return std::unexpected(std::string("không mở được cổng video: ") + base::system_error_text(e));
    }
    std::uint8_t secret[32];
    // getrandom may be interrupted or return fewer bytes than asked, so the loop runs until all 32
    // are there.
    for (std::size_t got = 0; got < sizeof secret;) {
        const ssize_t n = ::getrandom(secret + got, sizeof secret - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            base::secure_wipe(secret, sizeof secret);
            ::close(listener);
            return std::unexpected("không lấy được số ngẫu nhiên cho cổng video");
        }
        got += std::size_t(n);
    }
    std::string token = content::encode_b64url(secret);
    base::secure_wipe(secret, sizeof secret);
    // The same text is later compared with the Host field, so it must include the port.
    const std::string local_address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    std::string base = "http://" + local_address + "/" + token + "/";
    std::string url = base + "media.m3u8";

    try {
        for (int i = 0; i < kMediaReaders; ++i) {
            {
                std::lock_guard lock(state->mutex);
                // Counted before the thread starts. Otherwise the accept thread could see 0
                // receivers and give up, or a quick reader could lower the count before it was
                // raised.
                ++state->receivers;
            }
            ++*state->running;
            try {
                std::thread(reader_loop, ReaderContext{token, base, local_address, state, session}).detach();
            } catch (...) {
                // The lock is released as the exception leaves this block, before the outer
                // handler takes the same mutex.
                std::lock_guard lock(state->mutex);
                --state->receivers;
                --*state->running;
                throw;
            }
        }
        // Raised before the start for the same reason as with the readers.
        ++*state->running;
        try {
            std::thread(accept_loop, listener, state, std::move(accept_hook)).detach();
        } catch (...) {
            --*state->running;
            throw;
        }
    } catch (const std::system_error& e) {
        ::close(listener);
        {
            std::lock_guard lock(state->mutex);
            // No accept thread is running to do this, so it is done here; the readers already
            // started would otherwise wait for ever. The listener is closed here for the same
            // reason.
            state->sender_gone = true;
        }
        state->ready.notify_all();
        base::secure_wipe(token);
        base::secure_wipe(base);
        return std::unexpected(std::string("không chạy được luồng phục vụ video: ") + e.what());
    }
    base::secure_wipe(token);
    base::secure_wipe(base);
    return std::make_unique<MediaLoopbackServer>(std::move(url), local_address, std::move(session), std::move(state));
}

}  // namespace velqa::storenet
