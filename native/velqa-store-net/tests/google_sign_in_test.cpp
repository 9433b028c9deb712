/*
 * Exercises a Google sign-in through the browser, from percent coding and the authorization URL to
 * the redirect on a loopback socket and the call that completes it with the service. The parsing
 * parts run over tables of inputs and expected outcomes. For the redirect, exchange carries one
 * request over a real connection and hands back both the verdict and the page sent. For the last
 * step, CompletionRig scripts the service's reply and supplies an attempt whose window comes from
 * the rig's wall time and whose generation matches a shared counter; tests move the clock or the
 * counter to make that attempt stale.
 */
#include "velqa-store-net/sign_in/google.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "loopback_service.hpp"
#include "velqa-content/id.hpp"

namespace velqa::storenet {
namespace {

using CallbackKind = CallbackOutcome::Kind;

TEST(GoogleSignIn, PercentCodec) {
    // The unreserved characters stay as they are, a space becomes %20 and not +, and é is written
    // as its two UTF-8 bytes in upper-case hex.
    EXPECT_EQ(percent_encode_component("Az09-._~ /:é"), "Az09-._~%20%2F%3A%C3%A9");
    // Decoding is wider than encoding: + is read as a space and hex digits may be lower case. The
    // control check looks at decoded characters, so %C2%85 is refused although it is valid UTF-8
    // for U+0085.
    const std::array<std::pair<std::string_view, std::optional<std::string_view>>, 9> cases{{
        {"a+b", "a b"},
        {"%41%6a", "Aj"},
        {"%E1%BB%87", "ệ"},
        {"abc%4", std::nullopt},   // fewer than two characters at the end
        {"abc%", std::nullopt},
        {"%zz", std::nullopt},     // not hexadecimal
        {"%0A", std::nullopt},     // control character
        {"%C2%85", std::nullopt},  // C1 control
        {"%FF", std::nullopt},     // not UTF-8
    }};
    for (const auto& [in, out] : cases) {
        const auto got = percent_decode_component(in);
        EXPECT_EQ(got.has_value(), out.has_value()) << in;
        // Values are compared when both sides have one; a mismatch in presence has already been
        // reported and must not lead to reading an empty optional.
        if (got && out) {
            EXPECT_EQ(*got, *out) << in;
        }
    }
}

TEST(GoogleSignIn, CallbackQuery) {
    // 43 characters is the length of 32 bytes in base64url without padding.
    const std::string state(43, 's');
    const std::string st = "state=" + state;
    std::string sixteen = st + "&code=abc";
    // With state and code already there, 14 more pairs make 16, the largest count accepted here;
    // the row that adds k99 goes one over.
    for (int i = 0; i < 14; ++i) sixteen += "&k" + std::to_string(i) + "=v";
    std::string other_state = state;
    // Same length and one character changed in the middle, so a check of the length or of the
    // first characters would let it through.
    other_state[20] = 't';
    // A code of 4096 characters passes and one of 4097 or none does not. access_denied is told
    // apart from other errors, since it means the user said no. A query with both error and code,
    // or with code twice, is ambiguous and counts as invalid rather than as either one.
    const std::array<std::pair<std::string, CallbackKind>, 14> cases{{
        {st + "&code=abc", CallbackKind::Code},
        {sixteen, CallbackKind::Code},
        {sixteen + "&k99=v", CallbackKind::Invalid},  // 17 pairs
        {st + "&code=", CallbackKind::Invalid},
        {st + "&code=" + std::string(4096, 'c'), CallbackKind::Code},
        {st + "&code=" + std::string(4097, 'c'), CallbackKind::Invalid},
        {"state=" + other_state + "&code=abc", CallbackKind::Invalid},
        {"code=abc", CallbackKind::Invalid},
        {st + "&error=access_denied", CallbackKind::Denied},
        {st + "&error=server_error", CallbackKind::Refused},
        {st + "&error=access_denied&code=abc", CallbackKind::Invalid},
        {st + "&code=a&code=b", CallbackKind::Invalid},
        {st + "&code", CallbackKind::Invalid},
        {st + "&code=a%0Db", CallbackKind::Invalid},
    }};
    for (const auto& [query, kind] : cases)
        EXPECT_EQ(parse_google_callback_query(query, state).kind, kind) << query.substr(0, 120);
    // The code is handed on decoded: %2F becomes a slash and + a space.
    EXPECT_EQ(parse_google_callback_query(st + "&code=4%2F0A+b", state).code, "4/0A b");
}

// The caller owns the descriptor and closes it. A failed connect is reported with EXPECT because
// gtest's ASSERT cannot be used in a function that returns a value.
int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// Reads until the peer has closed or recv fails, so the other end must be closed before this is
// called or it waits.
std::string read_all(int fd) {
    std::string out;
    std::array<char, 4096> buf{};
    for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) out.append(buf.data(), std::size_t(n));
    return out;
}

// One request on a real socket, judged and answered as the accept loop does.
struct Exchange {
    CallbackKind kind;
    std::string reply;
};
Exchange exchange(const LoopbackListener& l, std::string_view path, std::string_view state, std::string_view bytes) {
    // One thread can play both sides: the kernel completes the connection into the listener's
    // queue before accept is called, and the request waits in the socket buffers.
    const int client = connect_to(l.port());
    if (!bytes.empty()) {
        EXPECT_EQ(::send(client, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    const int server = ::accept(l.fd(), nullptr, nullptr);
    // The five seconds stand for the whole attempt's deadline; a silent client has to be dropped
    // sooner than that, which the last check of the listener test measures.
    auto outcome = await_google_redirect(std::chrono::steady_clock::now() + std::chrono::seconds(5), l.port(), path,
                                         state, server);
    const std::string page = callback_reply_page(outcome.kind);
    (void)::send(server, page.data(), page.size(), MSG_NOSIGNAL);
    ::close(server);
    ::shutdown(client, SHUT_WR);
    // The server end is closed by now, so the read comes to an end.
    Exchange e{outcome.kind, read_all(client)};
    ::close(client);
    return e;
}

TEST(GoogleSignIn, RedirectRequestsOnARealListener) {
    auto l = bind_loopback_listener();
    ASSERT_TRUE(l);
    const std::string path = "/oauth2/callback/segment";
    const std::string state(43, 'q');
    // The port is part of the expected Host value, so it is taken from the bound listener.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(l->port()) + "\r\n";
    const std::string good_target = path + "?state=" + state + "&code=abc";
    // Headers passed in replace the Host line and do not add to it; a caller that wants both
    // passes host along with the rest.
    const auto get = [&](std::string target, std::string headers = "") {
        return "GET " + target + " HTTP/1.1\r\n" + (headers.empty() ? host : headers) + "\r\n";
    };
    // The bad requests share the listener with the good one after them, so a refused request must
    // not use it up. Several carry the correct state and code and are refused for the form of the
    // request alone, such as its method, version, Host or body.
    const std::array<std::pair<std::string, std::string>, 10> bad{{
        {"other path", get("/oauth2/callback/other?state=" + state + "&code=abc")},
        {"localhost", get(good_target, "Host: localhost:" + std::to_string(l->port()) + "\r\n")},
        {"two hosts", get(good_target, host + host)},
        {"HTTP/1.0", "GET " + good_target + " HTTP/1.0\r\n" + host + "\r\n"},
        {"POST", "POST " + good_target + " HTTP/1.1\r\n" + host + "\r\n"},
        {"body", "GET " + good_target + " HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\nab"},
        {"bytes after the head", get(good_target) + "x"},
        {"chunked", "GET " + good_target + " HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n"},
        {"no query", get(path)},
        {"too long", "GET " + path + "?state=" + state + "&x=" + std::string(13'000, 'a') + " HTTP/1.1\r\n" + host + "\r\n"},
    }};
    for (const auto& [name, bytes] : bad) {
        // The user sees the page in the browser, so the status line and the text are both checked.
        const auto e = exchange(*l, path, state, bytes);
        EXPECT_EQ(e.kind, CallbackKind::Invalid) << name;
        EXPECT_TRUE(e.reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << name;
        EXPECT_NE(e.reply.find("Chưa hoàn tất đăng nhập. Hãy quay lại Tarsu."), std::string::npos) << name;
    }
    // Content-Length: 0 announces no body and is accepted, where the length of 2 in the table is
    // refused. A header with no bearing on the request, such as Accept, does no harm.
    const auto ok = exchange(*l, path, state, get(good_target, host + "Content-Length: 0\r\nAccept: */*\r\n"));
    EXPECT_EQ(ok.kind, CallbackKind::Code);
    EXPECT_TRUE(ok.reply.starts_with("HTTP/1.1 200 OK\r\n"));
    // The policy lets the page load nothing and be framed by no one.
    EXPECT_NE(ok.reply.find("Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n"),
              std::string::npos);
    EXPECT_TRUE(ok.reply.ends_with("Đã nhận phản hồi đăng nhập. Bạn có thể quay lại Tarsu."));

    // A client that sends nothing is given up on, well before the attempt's deadline.
    const auto before = std::chrono::steady_clock::now();
    // With no bytes to send, the client stays connected and silent, so the wait has to end by its
    // own limit: under two seconds here, against the five of the deadline.
    EXPECT_EQ(exchange(*l, path, state, "").kind, CallbackKind::Invalid);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST(GoogleSignIn, AuthorizationUrl) {
    const std::string url = google_authorization_url("https://p/auth", "id.apps.googleusercontent.com",
                                                     "http://127.0.0.1:5/oauth2/callback/x", "S", "N", "C");
    // The whole text is compared, so the order of the parameters counts as well. The redirect
    // address is encoded down to its colons and slashes, and the spaces between scopes become %20.
    EXPECT_EQ(url,
              "https://p/auth?client_id=id.apps.googleusercontent.com"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Foauth2%2Fcallback%2Fx&response_type=code"
              "&scope=openid%20email%20profile&state=S&nonce=N&code_challenge=C&code_challenge_method=S256"
              "&access_type=online&prompt=select_account");
    EXPECT_TRUE(google_client_id_ok("tarsu-local-desktop.apps.googleusercontent.com"));
    // The suffix is right here, so it is the underscore that is refused; the next one fails on the
    // suffix.
    EXPECT_FALSE(google_client_id_ok("tarsu_local.apps.googleusercontent.com"));
    EXPECT_FALSE(google_client_id_ok("tarsu.example.com"));
    // The challenge is the S256 of the verifier's text (worked out with Python's hashlib).
    EXPECT_EQ(pkce_s256(std::string(43, 'A')), "DwBzhbb51LfusnSGBa_hqYSgo7-j8BTQnip4TOnlzRo");
    const auto r = pkce_random_b64url();
    ASSERT_TRUE(r);
    // 32 bytes are 256 bits, which take 43 characters at six bits each; PKCE allows no verifier
    // shorter than 43.
    EXPECT_EQ(r->size(), 43u);
}

TEST(GoogleSignIn, UserRecord) {
    // The fields may come in any order, and an unknown one is skipped even when it holds an array.
    const auto ok = deserialize_user(R"({"linked":true,"x":[1,2],"display_name":"Lan","id":"u1"})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, (User{"u1", "Lan", true}));
    const std::array<std::pair<std::string_view, std::string_view>, 4> refused{{
        {R"({"id":"u1","display_name":"Lan"})", "missing field `linked`"},
        {R"({"id":"u1","id":"u2","display_name":"Lan","linked":false})", "duplicate field `id`"},
        {R"({"id":1,"display_name":"Lan","linked":false})", "`id`"},
        {R"([1])", "invalid type"},
    }};
    for (const auto& [json, part] : refused) {
        auto got = deserialize_user(json);
        // Must stop the test on success, as reading error() from a result that holds a value is
        // undefined.
        ASSERT_FALSE(got) << json;
        EXPECT_NE(got.error().find(part), std::string::npos) << got.error();
    }
}

// Step F over the service's complete call, with its reply scripted.
struct CompletionRig {
    std::unique_ptr<devservice::DevService> service = testing::start_loopback_service();
    // Starts at 3 to match generation_value in attempt; a test that stores another number makes
    // the attempts outdated.
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(3);
    std::uint64_t wall = 1'800'000'000'000;
    // The lambda reads wall through this, so a later change to wall is seen by the next reading,
    // and the rig has to stay where it was built.
    WorkerClock clock{[this] { return wall; }, std::chrono::steady_clock::now};

    // An attempt that passes the checks: its window runs from one second before wall to ten
    // minutes after it, while the deadline is kept apart on the steady clock. Tests spoil one
    // field at a time.
    SignInAttempt attempt() {
        SignInAttempt a;
        a.endpoint = *service_endpoint_for_base_url(service->address());
        a.challenge_id = std::string(43, 'c');
        a.service_verifier = std::string(43, 'v');
        a.nonce = std::string(43, 'n');
        a.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        a.window_start_ms = wall - 1000;
        a.window_end_ms = wall + 600'000;
        a.generation = generation;
        a.generation_value = 3;
        return a;
    }
    std::expected<SignInResult, CompletionFailure> complete(const SignInAttempt& a, std::string body) {
        // Clears the earlier script first, so a reply left from a previous call cannot answer this
        // one.
        service->clear_faults();
        service->add_fault(testing::reply("/v1/auth/oidc/complete", 200, std::move(body)));
        return complete_google_desktop_sign_in(a, "code", std::string(43, 'g'), "http://127.0.0.1:1/oauth2/callback/x",
                                               "c.apps.googleusercontent.com", clock);
    }
};

// expires and linked go in unquoted, as a JSON number and a boolean. The default refresh token is
// 43 characters that decode to 31 zero bytes and a final 1: E carries the bits 0001 and two spare
// zero bits, so the text is canonical and the value is not all zero.
std::string completion_body(std::string id, std::string expires = "900", std::string refresh = std::string(42, 'A') + "E",
                            std::string linked = "true") {
    return R"({"access_token":"at-1.x_y","access_expires_in":)" + expires + R"(,"refresh_token":")" + refresh +
           R"(","user":{"id":")" + id + R"(","display_name":"Lan","linked":)" + linked + "}}";
}

TEST(GoogleSignIn, CompletionReplyChecks) {
    CompletionRig rig;
    const std::string id = "01HZY3K6N8Q2W5T7V9X1B3D5F7";
    auto good = rig.complete(rig.attempt(), completion_body(id));
    ASSERT_TRUE(good);
    EXPECT_EQ(content::format_ulid(content::Ulid{good->user_id}), id);
    // 900 seconds count in full from the wall time, with no margin taken off.
    EXPECT_EQ(good->access_end_ms, rig.wall + 900'000);
    // The rows that give 2 are complete replies with one value out of rule: an id in lower case or
    // all zeros, a lifetime of 0 or 901 where 900 passes, a refresh token of the wrong length or
    // value, or a user not linked. The last row also lacks the refresh token and the user, and
    // gives 0.
    const std::array<std::pair<std::string, std::uint8_t>, 8> bad{{
        {completion_body("01hzy3k6n8q2w5t7v9x1b3d5f7"), 2},
        {completion_body(std::string(26, '0')), 2},
        {completion_body(id, "0"), 2},
        {completion_body(id, "901"), 2},
        {completion_body(id, "900", std::string(44, 'A')), 2},
        {completion_body(id, "900", std::string(43, 'A')), 2},  // all zero
        {completion_body(id, "900", std::string(42, 'A') + "E", "false"), 2},
        {R"({"access_token":"a b","access_expires_in":900})", 0},
    }};
    for (const auto& [body, kind] : bad) {
        const auto got = rig.complete(rig.attempt(), body);
        ASSERT_FALSE(got) << body;
        EXPECT_EQ(got.error().kind, kind) << body;
    }
    EXPECT_EQ(rig.complete(rig.attempt(), R"({"x":1})").error().service.kind, ServiceCallKind::BadResponse);

    auto other = rig.attempt();
    // Another valid id, differing in its last two characters: a good reply for a different user
    // than the expected one is refused.
    other.expected_user = content::parse_canonical_ulid("01HZY3K6N8Q2W5T7V9X1B3D5G8")->bytes;
    EXPECT_EQ(rig.complete(other, completion_body(id)).error().kind, 5);
    auto forbidden = rig.attempt();
    forbidden.forbid_completion = true;
    EXPECT_EQ(rig.complete(forbidden, completion_body(id)).error().kind, 1);
    // Comes last because the counter stays at 4, while attempts from this rig go on carrying 3.
    rig.generation->store(4);
    EXPECT_EQ(rig.complete(rig.attempt(), completion_body(id)).error().kind, 13);
}

TEST(GoogleSignIn, ClockGoingBackDuringTheCall) {
    CompletionRig rig;
    int reads = 0;
    // The first reading is wall and later ones are five seconds earlier, which is also before the
    // window's start at wall - 1000. The first check thus passes and the one after the call fails.
    rig.clock.wall_ms = [&] { return reads++ == 0 ? rig.wall : rig.wall - 5000; };
    EXPECT_EQ(rig.complete(rig.attempt(), completion_body("01HZY3K6N8Q2W5T7V9X1B3D5F7")).error().kind, 3);
    // Starts the count again so that this attempt meets the same jump back; with window_unusable
    // set it is accepted all the same.
    reads = 0;
    auto unusable = rig.attempt();
    unusable.window_unusable = true;
    EXPECT_TRUE(rig.complete(unusable, completion_body("01HZY3K6N8Q2W5T7V9X1B3D5F7")));
    // Outside the window before the call: expired, nothing sent.
    rig.clock.wall_ms = [&] { return rig.wall + 600'000; };
    // The clock now stands exactly at window_end_ms, so the end itself is already outside the
    // window. An unchanged count of requests shows that the check comes before the call.
    const std::size_t sent = rig.service->requests().size();
    EXPECT_EQ(rig.complete(rig.attempt(), completion_body("01HZY3K6N8Q2W5T7V9X1B3D5F7")).error().kind, 3);
    EXPECT_EQ(rig.service->requests().size(), sent);
}

}  // namespace
}  // namespace velqa::storenet
