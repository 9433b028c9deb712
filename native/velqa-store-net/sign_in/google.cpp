#include "velqa-store-net/sign_in/google.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cerrno>
#include <cstring>
#include <thread>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/service/call.hpp"

// POSIX leaves this declaration to the program; open_with_xdg_open hands it on so the child gets
// the same environment.
extern char** environ;

namespace velqa::storenet {

namespace {

namespace http = boost::beast::http;
using SteadyClock = std::chrono::steady_clock;

std::span<const std::uint8_t> gsi_bytes(std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Walks objects and arrays to any depth and wipes string values in place. Keys, numbers and
// booleans are left as they are.
void gsi_wipe_json(base::Json& value) {
    if (auto* s = value.if_string()) base::secure_wipe(*s);
    if (auto* o = value.if_object())
        for (auto& [k, e] : *o) gsi_wipe_json(e);
    if (auto* a = value.if_array())
        for (auto& e : *a) gsi_wipe_json(e);
}

// Looks at bytes, not characters, and relies on its callers to test the text as UTF-8 too. There
// C2 is followed by 80 to BF, so the upper bound 9F is enough to pick out the C1 controls.
bool gsi_control_free(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return false;
        // U+0080-U+009F are C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return false;
    }
    return true;
}

// Goes through the whole text even after a difference, so the time taken does not tell where the
// first wrong byte was. Only a difference in length ends it early.
bool gsi_equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The value of one hex digit in either case, or -1, which the decoder takes as a broken escape.
int gsi_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::expected<std::vector<std::uint8_t>, ServiceCallError> gsi_post(const ServiceEndpoint& endpoint,
                                                                    std::string_view path,
                                                                    std::optional<std::string_view> bearer,
                                                                    std::string_view body, std::uint64_t limit) {
    // Refused here, before a connection is made, so the caller sees a local refusal and not a
    // service error.
    if (body.size() > kMaxSignInRequestBody) return std::unexpected(ServiceCallError{ServiceCallKind::RequestRefused});
    return service_json_call(endpoint, "POST", path, bearer, gsi_bytes(body), limit);
}

std::uint64_t gsi_ms_left(SteadyClock::time_point deadline, SteadyClock::time_point now) {
    // Has to come before the cast, which would make a negative rest huge. Part milliseconds are
    // cut off: 1.9 ms gives 1 and 0.4 ms gives 0, which the caller treats as expired.
    if (now >= deadline) return 0;
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
}

bool gsi_write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
        // browser that has already closed into an error return instead of a SIGPIPE that would end
        // the process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

std::optional<std::string_view> sign_in_purpose_text(std::uint8_t purpose) {
    // The position is the purpose number, so the order is part of the contract: 0 is "signin" and
    // 3 is "link". Numbers from 4 up give none.
    static constexpr std::array<std::string_view, 4> kTexts{"signin", "upgrade", "reauth", "link"};
    if (purpose >= kTexts.size()) return std::nullopt;
    return kTexts[purpose];
}

// --- the service's two calls --------------------------------------------------------------

std::optional<OidcChallenge> parse_oidc_challenge(std::string_view text) {
    auto parsed = base::parse_json(text);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    if (!o) return std::nullopt;
    OidcChallenge c;
    // A missing or null server_ms is accepted and leaves the field empty, which sends
    // challenge_window_ms to the local clock. A value of another type refuses the whole reply.
    if (auto it = o->find("server_ms"); it != o->end() && !it->second.is_null()) {
        // The unsigned form is cast only when it fits a signed 64-bit number; otherwise the signed
        // form is tried.
        if (const auto* u = it->second.if_uint(); u && *u <= std::uint64_t(INT64_MAX)) c.server_ms = std::int64_t(*u);
        else if (const auto* i = it->second.if_int()) c.server_ms = *i;
        else return std::nullopt;
    }
    const auto id = o->find("challenge_id");
    const auto nonce = o->find("nonce");
    const auto expires = o->find("expires_ms");
    if (id == o->end() || nonce == o->end() || expires == o->end() || !id->second.if_string() ||
        !nonce->second.if_string())
        return std::nullopt;
    // Unlike server_ms this one is required, and null is refused with the other wrong types.
    if (const auto* u = expires->second.if_uint(); u && *u <= std::uint64_t(INT64_MAX)) c.expires_ms = std::int64_t(*u);
    else if (const auto* i = expires->second.if_int()) c.expires_ms = *i;
    else return std::nullopt;
    c.challenge_id = *id->second.if_string();
    c.nonce = *nonce->second.if_string();
    return c;
}

std::expected<OidcChallenge, ServiceCallError> begin_oidc_sign_in(const ServiceEndpoint& endpoint,
                                                                  std::string_view provider, std::string_view purpose,
                                                                  std::string_view code_challenge,
                                                                  std::optional<std::string_view> bearer) {
    // The body is put together by hand, with the values going through append_json_string so that
    // quotes and control characters arrive escaped.
    std::string body = "{\"provider\":";
    base::append_json_string(body, provider);
    body += ",\"purpose\":";
    base::append_json_string(body, purpose);
    body += ",\"code_challenge\":";
    base::append_json_string(body, code_challenge);
    body += '}';
    auto reply = gsi_post(endpoint, "/v1/auth/oidc/begin", bearer, body, kMaxChallengeReply);
    if (!reply) return std::unexpected(reply.error());
    auto challenge = parse_oidc_challenge(
        std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()));
    // Wiped before the result is looked at, so a reply that does not parse is cleared as well.
    base::secure_wipe(*reply);
    if (!challenge) return std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
    return std::move(*challenge);
}

// Reads the three fields in the order id, display_name, linked and stops at the first problem, so
// the error text names the earliest bad field. Fields it does not know are ignored.
std::expected<User, std::string> deserialize_user(std::string_view json) {
    // The reader refuses a repeated key ("duplicate field `k`") on its own.
    auto value = base::parse_json(json);
    if (!value) return std::unexpected(value.error().text());
    const base::JsonObject* object = value->if_object();
    if (!object) return std::unexpected(std::string("invalid type: expected struct User"));
    auto field = [&](std::string_view key) -> std::expected<const base::Json*, std::string> {
        const auto it = object->find(key);
        if (it == object->end()) return std::unexpected("missing field `" + std::string(key) + "`");
        return &it->second;
    };
    User user;
    // Pairs each key with the member it fills, so both strings share the same checks and error
    // texts.
    for (auto [key, out] : {std::pair<std::string_view, std::string*>{"id", &user.id},
                            std::pair<std::string_view, std::string*>{"display_name", &user.display_name}}) {
        auto v = field(key);
        if (!v) return std::unexpected(v.error());
        const std::string* s = (*v)->if_string();
        if (!s) return std::unexpected("invalid type for `" + std::string(key) + "`: expected a string");
        *out = *s;
    }
    auto linked = field("linked");
    if (!linked) return std::unexpected(linked.error());
    const bool* b = (*linked)->if_bool();
    if (!b) return std::unexpected(std::string("invalid type for `linked`: expected a boolean"));
    user.linked = *b;
    return user;
}

OidcCompletion::~OidcCompletion() {
    base::secure_wipe(access_token);
    base::secure_wipe(refresh_token);
}

// Fills the result only after the outer fields and the three user fields are present with the
// right types, so a caller gets a full completion or none. Once the text has parsed there is no
// early return, so control reaches the wipe below in either case.
std::optional<OidcCompletion> parse_oidc_completion(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed) return std::nullopt;
    std::optional<OidcCompletion> out;
    if (const auto* o = parsed->if_object()) {
        const auto access = o->find("access_token");
        const auto expires = o->find("access_expires_in");
        const auto refresh = o->find("refresh_token");
        const auto user = o->find("user");
        if (access != o->end() && expires != o->end() && refresh != o->end() && user != o->end() &&
            access->second.if_string() && expires->second.if_uint() && refresh->second.if_string() &&
            user->second.if_object()) {
            const auto& u = *user->second.if_object();
            const auto id = u.find("id");
            const auto name = u.find("display_name");
            const auto linked = u.find("linked");
            if (id != u.end() && name != u.end() && linked != u.end() && id->second.if_string() &&
                name->second.if_string() && linked->second.if_bool()) {
                out.emplace();
                out->access_token = *access->second.if_string();
                out->access_expires_in = *expires->second.if_uint();
                out->refresh_token = *refresh->second.if_string();
                out->user = User{*id->second.if_string(), *name->second.if_string(), *linked->second.if_bool()};
            }
        }
    }
    // The result has its own copies by now; this clears the tokens left in the parsed tree.
    gsi_wipe_json(*parsed);
    return out;
}

OidcCompleteRequest::~OidcCompleteRequest() {
    base::secure_wipe(code_verifier);
    base::secure_wipe(code);
    base::secure_wipe(google_verifier);
}

// Two verifiers travel here. The outer code_verifier answers the challenge made at the service;
// the one inside google_desktop belongs to the code that Google issued. Swapping them would make
// both proofs fail. The redirect URI goes along because Google compares it with the one used in
// the browser.
std::string oidc_complete_body(const OidcCompleteRequest& r) {
    std::string body = "{\"challenge_id\":";
    base::append_json_string(body, r.challenge_id);
    body += ",\"code_verifier\":";
    base::append_json_string(body, r.code_verifier);
    body += ",\"google_desktop\":{\"client_id\":";
    base::append_json_string(body, r.client_id);
    body += ",\"code\":";
    base::append_json_string(body, r.code);
    body += ",\"code_verifier\":";
    base::append_json_string(body, r.google_verifier);
    body += ",\"redirect_uri\":";
    base::append_json_string(body, r.redirect_uri);
    body += "}}";
    return body;
}

std::expected<OidcCompletion, ServiceCallError> complete_oidc_sign_in(const ServiceEndpoint& endpoint,
                                                                      const OidcCompleteRequest& request) {
    std::string body = oidc_complete_body(request);
    auto reply = gsi_post(endpoint, "/v1/auth/oidc/complete", std::nullopt, body, kMaxCompletionReply);
    // The body holds the code and both verifiers, so it is wiped as soon as the call is back and
    // before any return.
    base::secure_wipe(body);
    if (!reply) return std::unexpected(reply.error());
    auto completion =
        parse_oidc_completion(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()));
    base::secure_wipe(*reply);
    if (!completion) return std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
    return std::move(*completion);
}

// --- the loopback leg ---------------------------------------------------------------------

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

// Closes the socket this object holds before taking the other's, and leaves -1 behind so that only
// one of the two closes it. Without the self test, moving an object onto itself would close its
// own socket.
LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        port_ = other.port_;
    }
    return *this;
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

// Opens a listening IPv4 socket reachable from this machine alone. The port in the address stays
// 0, so the kernel picks a free one, and getsockname then tells which.
std::expected<LoopbackListener, int> bind_loopback_listener() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Saved first, because close may set errno itself.
        const int err = errno;
        ::close(fd);
        return std::unexpected(err);
    }
    return LoopbackListener(fd, ntohs(addr.sin_port));
}

// 32 random bytes as 43 base64url characters, a length and alphabet that PKCE accepts for a
// verifier. The same function also makes the state and the path segment. On failure the caller
// gets errno.
std::expected<std::string, int> pkce_random_b64url() {
    std::array<std::uint8_t, 32> bytes{};
    if (::getentropy(bytes.data(), bytes.size()) != 0) return std::unexpected(errno);
    std::string out = content::encode_b64url(bytes);
    base::secure_wipe(bytes.data(), bytes.size());
    return out;
}

// Hashes the verifier's text as it is sent, not the 32 bytes it stands for, which is what the S256
// method asks for.
std::string pkce_s256(std::string_view verifier) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return content::encode_b64url(digest);
}

std::string percent_encode_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The cast matters for bytes above 7F: with a signed char the shift below would give a
        // negative index.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += c;
        } else {
            // Two upper-case hex digits for each byte, so a character of several bytes becomes
            // several escapes: "a:é" gives "a%3A%C3%A9".
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// Undoes form encoding, where "+" stands for a space: "a%2Bb+c" becomes "a+b c". An incomplete or
// wrong escape such as "%4" or "%G1" refuses the whole text instead of being passed through.
std::optional<std::string> percent_decode_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            const int hi = i + 1 < text.size() ? gsi_hex(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? gsi_hex(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                base::secure_wipe(out);
                return std::nullopt;
            }
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    // Checked after decoding, because escapes such as %00 or %0D%0A turn into control bytes only
    // then. Raw bytes in the query go through the same test.
    if (!base::is_valid_utf8(out) || !gsi_control_free(out)) {
        base::secure_wipe(out);
        return std::nullopt;
    }
    return out;
}

CallbackOutcome::~CallbackOutcome() { base::secure_wipe(code); }

// Splits and decodes the query first, then checks for repeated keys, then the state, and only then
// looks at error or code. Keys other than these three are decoded but otherwise ignored, so extra
// fields from Google do no harm to the result.
CallbackOutcome parse_google_callback_query(std::string_view query, std::string_view expected_state) {
    using Kind = CallbackOutcome::Kind;
    // Wipes its strings on each way out, as a value may be the code or the state.
    struct Pair {
        std::string key, value;
        ~Pair() {
            base::secure_wipe(key);
            base::secure_wipe(value);
        }
    };
    std::vector<Pair> pairs;
    // With a destructor and no move constructor, a growing vector would copy these strings. Room
    // for the maximum, together with the count test in the loop, keeps them where they are.
    pairs.reserve(kMaxCallbackPairs);
    // An empty query, or a "&" at the end, leaves an empty last pair; it has no "=" and makes the
    // request invalid.
    for (std::size_t start = 0;;) {
        const std::size_t amp = query.find('&', start);
        const std::string_view pair = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        if (pairs.size() == kMaxCallbackPairs) return CallbackOutcome(Kind::Invalid);
        // The first "=" divides key and value; later ones belong to the value, so "code=a=b" gives
        // the value "a=b".
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return CallbackOutcome(Kind::Invalid);
        auto key = percent_decode_component(pair.substr(0, eq));
        auto value = percent_decode_component(pair.substr(eq + 1));
        if (!key || !value) {
            if (key) base::secure_wipe(*key);
            if (value) base::secure_wipe(*value);
            return CallbackOutcome(Kind::Invalid);
        }
        pairs.emplace_back();
        pairs.back().key = std::move(*key);
        pairs.back().value = std::move(*value);
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    const auto find = [&](std::string_view key) -> const Pair* {
        for (const auto& p : pairs)
            if (p.key == key) return &p;
        return nullptr;
    };
    // Compares the decoded keys, so "code" and "c%6Fde" count as the same. With repeats refused,
    // the first match from find is also the sole one. The pair limit keeps the double loop short.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        for (std::size_t j = i + 1; j < pairs.size(); ++j)
            if (pairs[i].key == pairs[j].key) return CallbackOutcome(Kind::Invalid);
    const Pair* state = find("state");
    // The state ties the request to this attempt. Testing it before error means that a stray
    // request with a made-up error stays Invalid, and the caller keeps waiting.
    if (!state || !gsi_equal_constant_time(state->value, expected_state)) return CallbackOutcome(Kind::Invalid);
    const Pair* error = find("error");
    const Pair* code = find("code");
    if (!error) {
        if (!code || code->value.empty() || code->value.size() > kMaxCodeBytes) return CallbackOutcome(Kind::Invalid);
        CallbackOutcome out(Kind::Code);
        out.code = code->value;
        return out;
    }
    // An answer with both code and error contradicts itself and is not taken as either. Otherwise
    // "access_denied" is told apart from the other errors, since the caller shows no message for
    // it.
    if (code) return CallbackOutcome(Kind::Invalid);
    return CallbackOutcome(error->value == "access_denied" ? Kind::Denied : Kind::Refused);
}

// Reads one request head from an accepted socket and judges it. The socket stays open for the
// caller, which sends the reply page and closes it. Time-outs, read errors and malformed requests
// come back as Invalid.
CallbackOutcome await_google_redirect(SteadyClock::time_point deadline, std::uint16_t port,
                                      std::string_view callback_path, std::string_view expected_state, int socket) {
    using Kind = CallbackOutcome::Kind;
    // The read below counts on blocking mode with a time-out. On a non-blocking socket recv would
    // return at once with EAGAIN, and the request would be dropped before its bytes arrived.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) != 0) return CallbackOutcome(Kind::Invalid);
    // The smaller of the time left for the sign-in and the cap for one connection, so one silent
    // client cannot use up the whole wait.
    const std::uint64_t left_ms = std::min<std::uint64_t>(gsi_ms_left(deadline, SteadyClock::now()),
                                                          std::uint64_t(kCallbackReadCap.count()));
    if (left_ms == 0) return CallbackOutcome(Kind::Invalid);
    const std::uint64_t us = std::max<std::uint64_t>(1, left_ms * 1000);
    timeval tv{};
    // A timeval needs seconds and microseconds apart: 2,500 ms is 2 s and 500,000 us. Zero in both
    // would mean no time-out, which the return on 0 ms above rules out.
    tv.tv_sec = time_t(us / 1'000'000);
    tv.tv_usec = suseconds_t(us % 1'000'000);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    struct Buffers {
        std::string head;
        std::array<char, 1024> chunk{};
        ~Buffers() {
            base::secure_wipe(head);
            base::secure_wipe(chunk.data(), chunk.size());
        }
    } b;
    // One wall of time for the whole read, so a client trickling bytes costs no more.
    const auto read_end = SteadyClock::now() + std::chrono::milliseconds(left_ms);
    // Searches the whole head each time, so a blank line split between two reads is still found.
    while (b.head.find("\r\n\r\n") == std::string::npos) {
        if (SteadyClock::now() >= read_end) return CallbackOutcome(Kind::Invalid);
        const ssize_t n = ::recv(socket, b.chunk.data(), b.chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 means that the client closed before the head was complete; a negative value here is an
        // error or the time-out.
        if (n <= 0) return CallbackOutcome(Kind::Invalid);
        // Tested before the append, so the buffer stays within the limit even when the last chunk
        // is a full one.
        if (b.head.size() + std::size_t(n) > kMaxCallbackHead) return CallbackOutcome(Kind::Invalid);
        b.head.append(b.chunk.data(), std::size_t(n));
    }

    http::request_parser<http::empty_body> parser;
    parser.header_limit(std::uint32_t(kMaxCallbackHead));
    // Parses the header and nothing after it. The test on the used count below then refuses bytes
    // that follow the blank line, such as a body or a second request.
    parser.eager(false);
    boost::beast::error_code ec;
    const std::size_t used = parser.put(boost::asio::buffer(b.head.data(), b.head.size()), ec);
    if (ec || !parser.is_header_done() || used != b.head.size()) return CallbackOutcome(Kind::Invalid);
    const auto& req = parser.get();
    if (std::distance(req.begin(), req.end()) > 32) return CallbackOutcome(Kind::Invalid);
    // Beast writes HTTP/1.1 as 11. A browser following a redirect sends GET, so nothing else needs
    // to be accepted.
    if (req.method() != http::verb::get || req.method_string() != "GET" || req.version() != 11)
        return CallbackOutcome(Kind::Invalid);
    // Host must appear once and match the address and port of the redirect URI. A page that
    // reaches this port under another name sends that name and is refused.
    std::size_t hosts = 0;
    std::string_view host;
    for (const auto& field : req) {
        const std::string_view name = field.name_string();
        if (boost::beast::iequals(name, "host")) {
            ++hosts;
            host = field.value();
        } else if (boost::beast::iequals(name, "content-length")) {
            // A length of 0 says the same as no body and is let through; any other value announces
            // a body that this reader does not take.
            if (field.value() != "0") return CallbackOutcome(Kind::Invalid);
        } else if (boost::beast::iequals(name, "transfer-encoding")) {
            return CallbackOutcome(Kind::Invalid);
        }
    }
    if (hosts != 1 || host != "127.0.0.1:" + std::to_string(port)) return CallbackOutcome(Kind::Invalid);
    const std::string_view target = req.target();
    const std::size_t q = target.find('?');
    // The path has to match in full, including the random segment of this attempt. A request
    // without a query has nothing to parse and ends here too.
    if (q == std::string_view::npos || target.substr(0, q) != callback_path) return CallbackOutcome(Kind::Invalid);
    return parse_google_callback_query(target.substr(q + 1), expected_state);
}

// Builds the whole HTTP reply. Denied and Refused are proper answers from Google and get 200 with
// the "not finished" text; Invalid gets 400 with the same text.
std::string callback_reply_page(CallbackOutcome::Kind kind) {
    using Kind = CallbackOutcome::Kind;
    const std::string_view status = kind == Kind::Invalid ? "400 Bad Request" : "200 OK";
    // Even the success text speaks of a received response, not of a finished sign-in: the code is
    // exchanged after this page is sent.
    const std::string_view body = kind == Kind::Code ? "Đã nhận phản hồi đăng nhập. Bạn có thể quay lại Tarsu."
                                                     : "Chưa hoàn tất đăng nhập. Hãy quay lại Tarsu.";
    std::string out = "HTTP/1.1 ";
    out += status;
    // Content-Length counts UTF-8 bytes, which is what size() gives; the accented letters take two
    // or three bytes each. The other headers keep the page out of caches and keep the address,
    // which carries the code, out of Referer.
    out += "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
           "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

// Adds the query to an endpoint that must not have one yet. The client id and redirect URI are
// escaped; state, nonce and code challenge go in as they are, which works because they are
// base64url and need no escape. A caller passing other text would have to encode it first.
std::string google_authorization_url(std::string_view authorization_endpoint, std::string_view client_id,
                                     std::string_view redirect_uri, std::string_view state, std::string_view nonce,
                                     std::string_view code_challenge) {
    std::string url(authorization_endpoint);
    url += "?client_id=" + percent_encode_component(client_id);
    url += "&redirect_uri=" + percent_encode_component(redirect_uri);
    url += "&response_type=code&scope=openid%20email%20profile&state=";
    url += state;
    url += "&nonce=";
    url += nonce;
    url += "&code_challenge=";
    url += code_challenge;
    url += "&code_challenge_method=S256&access_type=online&prompt=select_account";
    return url;
}

// Accepts up to 256 characters from letters, digits, "-" and ".", ending in the fixed suffix. The
// length is compared with the suffix before anything else is looked at.
bool google_client_id_ok(std::string_view client_id) {
    constexpr std::string_view suffix = VELQA_GOOGLE_CLIENT_SUFFIX;
    if (client_id.size() < suffix.size() || client_id.size() > 256 || !client_id.ends_with(suffix)) return false;
    for (const char c : client_id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

SignInAttempt::~SignInAttempt() { base::secure_wipe(service_verifier); }

SignInResult::~SignInResult() {
    base::secure_wipe(access_token);
    base::secure_wipe(refresh_token);
}

// Copies the result into the worker's command and adds the identity digests taken before the
// sign-in, which complete_sign_in compares with the files. The tokens then exist twice, and the
// result still wipes its own.
store::CompleteSignIn complete_sign_in_command(const SignInResult& r, const store::IdentityDigests& before) {
    store::CompleteSignIn c;
    c.service_id = std::string(r.endpoint.service_id);
    c.display_name = r.display_name;
    c.access_token = r.access_token;
    c.access_deadline = r.access_deadline;
    // Cut to the largest signed value before the cast, which would otherwise make a very late end
    // negative.
    c.access_expires_ms = std::int64_t(std::min<std::uint64_t>(r.access_end_ms, INT64_MAX));
    c.refresh_token = r.refresh_token;
    c.user_id = r.user_id;
    c.generation = r.generation;
    c.digests_before = before;
    return c;
}

// Failure kinds as used here: 0 is a failed service call with its error, 1 completion forbidden, 2
// a reply that breaks a rule, 3 a time that does not fit, 5 another user than expected, 13 a newer
// generation. Local checks come first, so a code is not spent on an attempt that is already over.
std::expected<SignInResult, CompletionFailure> complete_google_desktop_sign_in(
    const SignInAttempt& attempt, std::string_view code, std::string_view google_verifier,
    std::string_view redirect_uri, std::string_view client_id, const WorkerClock& clock) {
    const auto fail = [](std::uint8_t kind) { return std::unexpected(CompletionFailure{kind, {}}); };
    const auto superseded = [&] {
        return attempt.generation->load(std::memory_order_acquire) != attempt.generation_value;
    };
    if (superseded()) return fail(13);
    if (attempt.forbid_completion) return fail(1);
    const std::uint64_t start = clock.wall_ms();
    // When the wall-clock window is marked unusable, this comparison is skipped and the monotonic
    // deadline below decides alone.
    if (!attempt.window_unusable && (start < attempt.window_start_ms || start >= attempt.window_end_ms)) return fail(3);
    if (clock.monotonic() >= attempt.deadline) return fail(3);

    OidcCompleteRequest request;
    request.challenge_id = attempt.challenge_id;
    request.code_verifier = attempt.service_verifier;
    request.client_id = std::string(client_id);
    request.code = std::string(code);
    request.google_verifier = std::string(google_verifier);
    request.redirect_uri = std::string(redirect_uri);
    // Taken before the request, so the token's life is counted from a moment no later than its
    // issue. With 900 s of life and a call of 5 s, 895 s are left; counting from the reply would
    // promise 5 s too many.
    const auto called_at = clock.monotonic();
    auto reply = complete_oidc_sign_in(attempt.endpoint, request);
    if (!reply) return std::unexpected(CompletionFailure{0, reply.error()});
    const std::uint64_t after = clock.wall_ms();
    // A wall clock that went back during the call would make the end time computed from start
    // unreliable.
    if (!attempt.window_unusable && after < start) return fail(3);

    const auto user = content::parse_canonical_ulid(reply->user.id);
    if (!user || !reply->user.linked) return fail(2);
    const std::string& name = reply->user.display_name;
    // The limit is in bytes, so accented names reach it with fewer than 256 letters.
    if (name.empty() || name.size() > 256 || !base::is_valid_utf8(name) || !gsi_control_free(name)) return fail(2);
    const std::string& access = reply->access_token;
    if (access.empty() || access.size() > 8192) return fail(2);
    for (const char c : access)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_'))
            return fail(2);
    // At most 900 s; the bound also keeps the multiplication by 1000 further down at 900,000 or
    // less.
    if (reply->access_expires_in < 1 || reply->access_expires_in > 900) return fail(2);
    {
        // Decoded to check the form: it must fill 32 bytes that are not all zero. The loop visits
        // each byte without stopping early, and the decoded copy is wiped before the verdict.
        std::array<std::uint8_t, 32> refresh{};
        const bool canonical = content::decode_b64url_into(reply->refresh_token, refresh);
        bool zero = true;
        for (const auto b : refresh) zero = zero && b == 0;
        base::secure_wipe(refresh.data(), refresh.size());
        if (!canonical || zero) return fail(2);
    }
    // When the attempt names a user, choosing another Google account in the browser ends here,
    // before the tokens leave this function.
    if (attempt.expected_user && *attempt.expected_user != user->bytes) return fail(5);
    const std::uint64_t life_ms = reply->access_expires_in * 1000;
    // Tested by subtraction, since the sum itself could wrap around.
    if (start > UINT64_MAX - life_ms) return fail(3);
    const std::uint64_t end_ms = start + life_ms;
    // With an unusable window this compares start with its own end and passes, which leaves the
    // monotonic test below to find a token that ran out during the call.
    if ((attempt.window_unusable ? start : after) >= end_ms) return fail(3);
    const auto life = std::chrono::seconds(reply->access_expires_in);
    if (clock.monotonic() - called_at >= life) return fail(3);
    // Asked again because the call may have taken long; the tokens of a superseded attempt are
    // wiped with the reply.
    if (superseded()) return fail(13);

    SignInResult out;
    out.user_id = user->bytes;
    out.display_name = name;
    out.linked = true;
    out.access_token = std::move(reply->access_token);
    out.access_end_ms = end_ms;
    out.access_deadline = called_at + life;
    out.refresh_token = std::move(reply->refresh_token);
    out.endpoint = attempt.endpoint;
    out.generation = attempt.generation_value;
    return out;
}

// Starts xdg-open and waits for it to end, returning its exit code, or -1 when it could not be
// started or was ended by a signal. No shell is involved, so the "&" in the URL reaches the
// program as plain text within one argument.
int open_with_xdg_open(const std::string& url) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    // Gives the child /dev/null for its three standard streams, so its output does not mix with
    // this program's.
    for (const int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // posix_spawnp wants pointers to writable characters, hence the local copies, which live until
    // the call is over.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, and then it starts again. Waiting also collects the child,
    // so no zombie is left.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string_view> sign_in_leg_message(SignInLegFailure kind) {
    switch (kind) {
        case SignInLegFailure::NotReady: return "Đăng nhập Google chưa sẵn sàng.";
        case SignInLegFailure::Preparation: return "Không chuẩn bị được đăng nhập Google. Hãy thử lại.";
        case SignInLegFailure::InvalidLink: return "Liên kết đăng nhập không hợp lệ.";
        case SignInLegFailure::Browser: return "Không mở được trình duyệt đăng nhập. Hãy thử lại.";
        case SignInLegFailure::Expired: return "Phiên đăng nhập đã hết hạn. Hãy thử lại.";
        case SignInLegFailure::NotPermitted: return "Bạn chưa cho phép đăng nhập Google. Dữ liệu đã có vẫn được giữ.";
        case SignInLegFailure::NoResponse: return "Không nhận được phản hồi đăng nhập Google. Hãy thử lại.";
        // These three give no text here: the user's own cancelling and a newer attempt need none,
        // and a Completion failure carries its own error for the caller to read.
        case SignInLegFailure::Cancelled:
        case SignInLegFailure::Superseded:
        case SignInLegFailure::Completion: return std::nullopt;
    }
    return std::nullopt;
}

// Checks the inputs, listens, opens the browser, waits for the redirect and trades the code for
// tokens, in that order. It blocks its thread until an answer, the deadline or a newer generation
// ends it.
std::expected<SignInResult, AuthorizeFailure> run_google_authorize_leg(const SignInAttempt& attempt,
                                                                       const std::optional<GoogleClientConfig>& config,
                                                                       const BrowserOpener& opener,
                                                                       const WorkerClock& clock) {
    const auto fail = [](SignInLegFailure kind) { return std::unexpected(AuthorizeFailure{kind, {}}); };
    const auto superseded = [&] {
        return attempt.generation->load(std::memory_order_acquire) != attempt.generation_value;
    };
    if (superseded()) return fail(SignInLegFailure::Superseded);
    if (!config) return fail(SignInLegFailure::NotReady);
    if (!google_client_id_ok(config->desktop_client_id)) return fail(SignInLegFailure::Preparation);
    // The nonce goes into the URL without escaping, so its length and alphabet are checked here.
    if (attempt.nonce.size() != 43) return fail(SignInLegFailure::Preparation);
    for (const char c : attempt.nonce)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return fail(SignInLegFailure::Preparation);
    const auto now = clock.monotonic();
    // The deadline must lie ahead and at most 600 s away, which also bounds the wait in the loop
    // below.
    if (attempt.deadline <= now || attempt.deadline - now > std::chrono::seconds(600))
        return fail(SignInLegFailure::Preparation);
    const auto loopback_deadline = attempt.deadline;

    auto listener = bind_loopback_listener();
    if (!listener) return fail(SignInLegFailure::Preparation);
    const int lfd = listener->fd();
    const int lflags = ::fcntl(lfd, F_GETFL);
    // accept must not block, or the loop could not look at the generation and the deadline while
    // no browser connects.
    if (lflags < 0 || ::fcntl(lfd, F_SETFL, lflags | O_NONBLOCK) != 0) return fail(SignInLegFailure::Preparation);

    struct Secrets {
        std::string segment, state, verifier;
        ~Secrets() {
            base::secure_wipe(segment);
            base::secure_wipe(state);
            base::secure_wipe(verifier);
        }
    } s;
    // Three separate random values: the segment hides the callback path, the state ties the answer
    // to this attempt, and the verifier proves to Google who asked for the code.
    auto segment = pkce_random_b64url();
    auto state = pkce_random_b64url();
    auto verifier = pkce_random_b64url();
    if (!segment || !state || !verifier) return fail(SignInLegFailure::Preparation);
    s.segment = std::move(*segment);
    s.state = std::move(*state);
    s.verifier = std::move(*verifier);
    const std::string callback_path = "/oauth2/callback/" + s.segment;
    // Built once and used twice, in the browser URL and in the exchange, because Google requires
    // both to be equal. The port is known only after the bind above.
    const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port()) + callback_path;
    const std::string url = google_authorization_url(config->authorization_endpoint, config->desktop_client_id,
                                                     redirect_uri, s.state, attempt.nonce, pkce_s256(s.verifier));
    if (!url.starts_with(config->authorization_endpoint + "?")) return fail(SignInLegFailure::InvalidLink);
    // The listener is already up at this point, so even a very quick redirect finds it; until the
    // loop accepts it, the connection waits in the backlog.
    if (opener(url) != 0) return fail(SignInLegFailure::Browser);

    CallbackOutcome outcome;
    for (;;) {
        if (superseded()) return fail(SignInLegFailure::Superseded);
        if (clock.monotonic() >= loopback_deadline) return fail(SignInLegFailure::Expired);
        sockaddr_storage peer{};
        socklen_t peer_len = sizeof peer;
        const int fd = ::accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
        if (fd < 0) {
            // Nobody has connected yet, or a signal came in between; after a short sleep the
            // generation and the deadline are tested again. Other errors end the leg.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                std::this_thread::sleep_for(kAcceptPoll);
                continue;
            }
            return fail(SignInLegFailure::NoResponse);
        }
        bool loopback = false;
        if (peer.ss_family == AF_INET)
            loopback = (ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr) >> 24) == 127;
        else if (peer.ss_family == AF_INET6)
            loopback = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr);
        if (!loopback) {
            ::close(fd);
            continue;
        }
        // Connections are served one after another. An Invalid one, such as a browser's request
        // for an icon, gets its 400 page and the loop goes on, so it cannot use up the attempt.
        outcome = await_google_redirect(loopback_deadline, listener->port(), callback_path, s.state, fd);
        (void)gsi_write_all(fd, callback_reply_page(outcome.kind));
        ::close(fd);
        if (outcome.kind != CallbackOutcome::Kind::Invalid) break;
    }
    if (clock.monotonic() >= loopback_deadline) return fail(SignInLegFailure::Expired);
    // Moving an empty listener in closes the port before the exchange, since no further redirect
    // is expected.
    listener = LoopbackListener();
    // Denied becomes Cancelled, which has no message, while other errors from Google become
    // NotPermitted, which has one.
    if (outcome.kind == CallbackOutcome::Kind::Denied) return fail(SignInLegFailure::Cancelled);
    if (outcome.kind == CallbackOutcome::Kind::Refused) return fail(SignInLegFailure::NotPermitted);
    auto result = complete_google_desktop_sign_in(attempt, outcome.code, s.verifier, redirect_uri,
                                                  config->desktop_client_id, clock);
    if (!result) {
        // A newer generation noticed during the exchange is reported the same way as one noticed
        // in the loop; other failures keep their details under Completion.
        if (result.error().kind == 13) return fail(SignInLegFailure::Superseded);
        return std::unexpected(AuthorizeFailure{SignInLegFailure::Completion, result.error()});
    }
    return std::move(*result);
}

}  // namespace velqa::storenet
