/*
 * Tests the HTTP layer from service_json_call down to the agent, mostly against a loopback
 * service. A test scripts replies as faults tied to a path, makes a call and checks the result;
 * several also read the service's request log to see what was really sent. Size limits are tried
 * at their edge and one step past it. The time limits get a test of their own, which uses a plain
 * socket listener to send a body byte by byte. The last test checks the length parser alone.
 */
#include "velqa-store-net/service/call.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback_service.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-store-net/service/http_agent.hpp"

namespace velqa::storenet {
namespace {

using devservice::Fault;
using testing::reply;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

class ServiceCall : public ::testing::Test {
protected:
    void SetUp() override {
        service = testing::start_loopback_service();
        // A failed ASSERT in SetUp keeps the test body from running, so tests can use the service
        // and the endpoint without checking them again.
        ASSERT_NE(service, nullptr);
        auto e = service_endpoint_for_base_url(service->address());
        ASSERT_TRUE(e) << service->address();
        endpoint = *e;
    }
    // The log grows for the life of the service, so callers compare it before and after a call.
    std::size_t logged() const { return service->requests().size(); }

    std::unique_ptr<devservice::DevService> service;
    ServiceEndpoint endpoint;
};

TEST_F(ServiceCall, EdgeCases) {
    // The longest token allowed and one a single character longer: the first must be sent, the
    // second refused.
    const std::string long_token(kMaxBearerToken, 'a');
    const std::string too_long_token(kMaxBearerToken + 1, 'a');
    const auto refused = ServiceCallError{ServiceCallKind::RequestRefused};
    const auto bad = ServiceCallError{ServiceCallKind::BadResponse};
    const auto status = [](std::uint16_t s) { return ServiceCallError{ServiceCallKind::HttpStatus, s}; };
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        // Empty braces in the table mean no token at all. An empty string is a token, and it is
        // refused.
        std::optional<std::string> token;
        std::optional<std::string> body;
        std::uint64_t limit;
        std::optional<Fault> fault;  // for its path
        // Either the expected body or the exact error, status included.
        std::expected<std::string, ServiceCallError> want;
    };
    // 100 bytes against a limit of 99 in its case.
    Fault cl_over = reply("/v1/cl-over", 200, std::string(100, 'x'));
    // libcurl refuses a length made of letters as broken HTTP (no status comes back); one past
    // 64 bits it ignores, and so does the call.
    Fault cl_letters = reply("/v1/cl-letters", 200, "{\"a\":1}");
    cl_letters.content_length = "abc";
    Fault cl_overflow = reply("/v1/cl-overflow", 200, "{\"a\":1}");
    // Ten times 2^64. The length is ignored, so the 7 bytes that really arrive are judged against
    // the limit of 99 and pass.
    cl_overflow.content_length = "184467440737095516160";
    Fault early = reply("/v1/early", 200, std::string(1000, 'x'));
    // The connection ends before the 1000 bytes are through. The case allows 5000, so the size
    // limit can't be what fails it.
    early.early_close = true;
    Fault redirect;
    redirect.path = "/v1/moved";
    // The 302 must come back as a status. Following it would add a second request to the log and
    // fail the count at the end of the loop.
    redirect.redirect = "/v1/target";
    redirect.count = 0;
    // Some neighbouring cases matter as a group. With a limit of 1'250'001 a token, a body or the
    // POST method gets the call refused, while the plain GET goes through. Status 201 is a success
    // for POST but an error for PUT. A body of 5 bytes passes a limit of 5 and is a bad response
    // with a limit of 4, and an empty 200 reply is a success with an empty body.
    const std::vector<Case> cases = {
        {"query string", "GET", "/v1/catalog?client=native", {}, {}, 1000, {}, std::unexpected(refused)},
        {"two slashes", "GET", "/v1//catalog", {}, {}, 1000, {}, std::unexpected(refused)},
        {"three bytes", "GET", "/v1", {}, {}, 1000, {}, std::unexpected(refused)},
        {"not versioned", "GET", "/v2/catalog", {}, {}, 1000, {}, std::unexpected(refused)},
        {"underscore", "GET", "/v1/a_b", {}, {}, 1000, {}, std::unexpected(refused)},
        {"dot", "GET", "/v1/a.json", {}, {}, 1000, {}, std::unexpected(refused)},
        {"percent", "GET", "/v1/a%20b", {}, {}, 1000, {}, std::unexpected(refused)},
        {"non-ASCII", "GET", "/v1/c\xc3\xa1", {}, {}, 1000, {}, std::unexpected(refused)},
        {"token plus", "GET", "/v1/ok", "a+b", {}, 1000, {}, std::unexpected(refused)},
        {"token slash", "GET", "/v1/ok", "a/b", {}, 1000, {}, std::unexpected(refused)},
        {"token equals", "GET", "/v1/ok", "ab==", {}, 1000, {}, std::unexpected(refused)},
        {"token too long", "GET", "/v1/ok", too_long_token, {}, 1000, {}, std::unexpected(refused)},
        {"empty token", "GET", "/v1/ok", "", {}, 1000, {}, std::unexpected(refused)},
        {"method splits the line", "GET /v1/x HTTP/1.1\r\nX:", "/v1/ok", {}, {}, 1000, {}, std::unexpected(refused)},
        {"big limit, token", "GET", "/v1/ok", "tok", {}, 1'250'001, {}, std::unexpected(refused)},
        {"big limit, body", "GET", "/v1/ok", {}, "{}", 1'250'001, {}, std::unexpected(refused)},
        {"big limit, POST", "POST", "/v1/ok", {}, {}, 1'250'001, {}, std::unexpected(refused)},
        {"big limit, plain GET", "GET", "/v1/big", {}, {}, 1'250'001, reply("/v1/big", 200, "{}"), "{}"},
        {"token at its limit", "GET", "/v1/tok", long_token, {}, 1000, reply("/v1/tok", 200, "{}"), "{}"},
        {"POST 201", "POST", "/v1/made", {}, "{\"a\":1}", 1000, reply("/v1/made", 201, "{}"), "{}"},
        {"PUT 201", "PUT", "/v1/put", {}, "{}", 1000, reply("/v1/put", 201, "{}"), std::unexpected(status(201))},
        {"204", "DELETE", "/v1/gone", {}, {}, 1000, reply("/v1/gone", 204, ""), std::unexpected(status(204))},
        {"404", "GET", "/v1/unknown", {}, {}, 1000, {}, std::unexpected(status(404))},
        {"500", "GET", "/v1/err", {}, {}, 1000, reply("/v1/err", 500, "{}"), std::unexpected(status(500))},
        {"302 returns", "GET", "/v1/moved", {}, {}, 1000, redirect, std::unexpected(status(302))},
        {"announced over limit", "GET", "/v1/cl-over", {}, {}, 99, cl_over, std::unexpected(bad)},
        {"letters for a length", "GET", "/v1/cl-letters", {}, {}, 99, cl_letters, std::unexpected(ServiceCallError{ServiceCallKind::Transport})},
        {"length past 64 bits", "GET", "/v1/cl-overflow", {}, {}, 99, cl_overflow, "{\"a\":1}"},
        {"exactly the limit", "GET", "/v1/exact", {}, {}, 5, reply("/v1/exact", 200, "12345"), "12345"},
        {"one past the limit", "GET", "/v1/past", {}, {}, 4, reply("/v1/past", 200, "12345"), std::unexpected(bad)},
        {"empty body", "GET", "/v1/empty", {}, {}, 4, reply("/v1/empty", 200, ""), ""},
        {"early close", "GET", "/v1/early", {}, {}, 5000, early, std::unexpected(ServiceCallError{ServiceCallKind::Transport})},
    };
    for (const auto& c : cases) {
        if (c.fault) service->add_fault(*c.fault);
        const std::size_t before = logged();
        // The call gets only a span, so the bytes need a local that lives until it returns.
        const std::optional<std::vector<std::uint8_t>> body = c.body ? std::optional(bytes_of(*c.body)) : std::nullopt;
        auto got = service_json_call(endpoint, c.method, c.path, c.token,
                                     body ? std::optional<std::span<const std::uint8_t>>(*body) : std::nullopt, c.limit);
        if (c.want) {
            ASSERT_TRUE(got) << c.name << ": kind " << int(got.error().kind) << " status " << got.error().status;
            EXPECT_EQ(text_of(*got), *c.want) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), c.want.error()) << c.name << ": kind " << int(got.error().kind);
        }
        // Refused calls send nothing; every other call sends exactly one request (no redirect followed).
        const bool was_refused = !c.want && c.want.error() == refused;
        EXPECT_EQ(logged() - before, was_refused ? 0u : 1u) << c.name;
    }
}

TEST_F(ServiceCall, SendsTheFixedHeadersTokenAndBody) {
    service->add_fault(reply("/v1/echo", 200, "{}"));
    const auto body = bytes_of("{\"b\":2,\"a\":1}");
    // The token has a dash, a dot, a digit and an underscore, which are all accepted, unlike the
    // plus, slash and equals signs refused in the table above.
    ASSERT_TRUE(service_json_call(endpoint, "POST", "/v1/echo", "tok-en.1_x", std::span<const std::uint8_t>(body), 100));
    ASSERT_TRUE(service_json_call(endpoint, "GET", "/v1/echo", std::nullopt, std::nullopt, 100));
    const auto log = service->requests();
    // Stops the test here if a request is missing, since the lines below index the log.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/v1/echo");
    EXPECT_EQ(log[0].body_bytes, body.size());
    // The log keeps a hash of the authorization header and not its text, so the expected value is
    // hashed from the full header value, "Bearer " included.
    EXPECT_EQ(log[0].authorization_sha256, base::sha256_hex("Bearer tok-en.1_x"));
    EXPECT_FALSE(log[1].authorization_sha256);
    EXPECT_EQ(log[1].body_bytes, 0u);
    // One agent, one connection: the second call reused the first one's.
    EXPECT_EQ(service->connections_accepted(), 1u);
    EXPECT_EQ(log[0].connection, log[1].connection);
}

TEST_F(ServiceCall, AnnouncedGigabyteIsBadResponseWithLittleRead) {
    Fault huge;
    huge.path = "/v1/huge";
    huge.status = 200;
    // 1073741824 is 2^30, far over the 1'250'000 bytes allowed below, so the announced length
    // alone is enough to turn the reply down.
    huge.content_length = "1073741824";
    huge.body_bytes = 1073741824;
    service->add_fault(huge);
    auto got = service_json_call(endpoint, "GET", "/v1/huge", std::nullopt, std::nullopt, 1'250'000);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ServiceCallKind::BadResponse);

    // The same reply through the agent: the head is judged before any byte of the body.
    HttpRequest request{"GET", endpoint.base_url + "/v1/huge", {}, {}};
    // Returning nullopt from the head callback declines the body. The exchange then ends as
    // Dropped, with no body byte counted.
    const auto exchange = endpoint.agent->exchange(request, [](const HttpHead&) { return std::nullopt; });
    EXPECT_EQ(exchange.end, HttpExchange::End::Dropped);
    EXPECT_EQ(exchange.body_bytes_seen, 0u);

    // Announced but unannounced: a body past the limit stops the transfer at once.
    Fault stream = huge;
    stream.path = "/v1/stream";
    // Without a length the head gives nothing to judge, so the limit of 1000 has to be enforced
    // while the body arrives.
    stream.content_length.reset();
    service->add_fault(stream);
    auto streamed = service_json_call(endpoint, "GET", "/v1/stream", std::nullopt, std::nullopt, 1000);
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().kind, ServiceCallKind::BadResponse);
    // The bound is loose because the service can fill socket buffers with bytes the client never
    // reads. 64 MiB is still far below the full gigabyte, so it shows that the transfers were cut
    // short.
    for (const auto& r : service->requests()) EXPECT_LT(r.bytes_sent, 64u << 20) << r.target;
}

TEST_F(ServiceCall, DeadProxyInTheEnvironmentChangesNothing) {
    service->add_fault(reply("/v1/ok", 200, "{\"ok\":true}"));
    // libcurl takes its proxy from these variables unless told otherwise, and it honours
    // http_proxy in lower case only. A call that used the proxy would go to port 9 instead of the
    // service.
    const char* names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
    for (const char* n : names) setenv(n, "http://127.0.0.1:9", 1);
    auto got = service_json_call(endpoint, "GET", "/v1/ok", std::nullopt, std::nullopt, 100);
    // The environment belongs to the whole process, so it is cleared before the ASSERT, which
    // would leave the function on failure.
    for (const char* n : names) unsetenv(n);
    ASSERT_TRUE(got) << int(got.error().kind);
    EXPECT_EQ(text_of(*got), "{\"ok\":true}");
}

TEST_F(ServiceCall, NoServiceIsTransport) {
    const std::string address = service->address();
    service->stop();
    // The endpoint is made after the service has stopped and must still succeed: it depends on the
    // form of the address, not on anyone answering there. The failure belongs to the call.
    auto e = service_endpoint_for_base_url(address);
    ASSERT_TRUE(e);
    auto got = service_json_call(*e, "GET", "/v1/ok", std::nullopt, std::nullopt, 100);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ServiceCallKind::Transport);
}

TEST_F(ServiceCall, CheckOkContentLength) {
    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        std::optional<std::string> content_length;  // sent as is
        bool early_close;
        std::uint64_t limit;
        // Empty stands for any refusal; the function's result is not checked for a reason. An
        // empty body counts as a refusal here, although service_json_call accepts one. An
        // announced 11 is refused at a limit of 10 even though only 3 bytes follow, and "+3" is
        // read as 3.
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"whole body", 200, "abc", std::nullopt, false, 10, "abc"},
        {"at the limit", 200, "abcd", std::nullopt, false, 4, "abcd"},
        {"over the limit", 200, "abcde", std::nullopt, false, 4, std::nullopt},
        {"length zero", 200, "", "0", false, 10, std::nullopt},
        {"empty body", 200, "", std::nullopt, false, 10, std::nullopt},
        {"plus sign", 200, "abc", "+3", false, 10, "abc"},
        {"not 200", 201, "abc", std::nullopt, false, 10, std::nullopt},
        {"announced over the limit", 200, "abc", "11", false, 10, std::nullopt},
        {"shorter than announced", 200, "abcdef", std::nullopt, true, 10, std::nullopt},
    };
    int i = 0;
    for (const auto& c : cases) {
        // Each case has its own path, so the reply scripted for an earlier one can't answer it.
        const std::string path = "/v1/obj" + std::to_string(i++);
        Fault f = reply(path, c.status, c.body);
        f.content_length = c.content_length;
        f.early_close = c.early_close;
        service->add_fault(f);
        HttpRequest request{"GET", endpoint.base_url + path, {}, {}};
        auto got = check_ok_content_length(*endpoint.agent, request, c.limit);
        // Both sides must agree before either is opened: past this line a result also means that
        // want has a value.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(text_of(*got), *c.want) << c.name;
        }
    }
}

TEST_F(ServiceCall, ReadCappedBodyText) {
    // A status other than 200 still brings its text back, and characters outside ASCII survive.
    service->add_fault(reply("/v1/error", 409, "{\"error\":\"đã có\"}"));
    // The byte 0xff never occurs in UTF-8. The text comes back empty while the status is still
    // reported.
    service->add_fault(reply("/v1/binary", 200, std::string("\xff\xfe{}", 4)));
    // 100 bytes past the limit: the text is cut to kCappedTextLimit and not refused.
    service->add_fault(reply("/v1/long", 200, std::string(kCappedTextLimit + 100, 'y')));
    const auto read = [&](const std::string& path) {
        return read_capped_body_text(*endpoint.agent, HttpRequest{"GET", endpoint.base_url + path, {}, {}});
    };
    const auto error = read("/v1/error");
    EXPECT_EQ(error.status, 409);
    EXPECT_EQ(error.text, "{\"error\":\"đã có\"}");
    const auto binary = read("/v1/binary");
    EXPECT_EQ(binary.status, 200);
    EXPECT_EQ(binary.text, "");
    const auto long_body = read("/v1/long");
    EXPECT_EQ(long_body.text.size(), kCappedTextLimit);

    service->stop();
    // With no reply at all there is no HTTP status, which is reported as 0.
    EXPECT_EQ(read("/v1/error").status, 0);
}

// The read (stall) limit and the total limit of an agent hold together: a reply that stalls
// ends at its read limit though the total is longer, and one that drips a byte at a time,
// never stalling, ends at the total.
TEST(AgentLimits, ReadAndTotalLimitsBothHold) {
    using Clock = std::chrono::steady_clock;
    auto service = testing::start_loopback_service();
    ASSERT_NE(service, nullptr);
    Fault stall;
    stall.path = "/v1/objects/stalled";
    stall.stall = true;
    service->add_fault(stall);
    // The last value is the total limit, 20 seconds here, against a read limit of 1 second. Ending
    // in under 5 seconds can therefore only be the read limit's doing.
    const HttpAgent stalled_agent(AgentLimits{std::chrono::seconds(2), std::chrono::seconds(1), std::chrono::seconds(1),
                                              std::chrono::seconds(20)});
    // Accepts any head and allows 1 MiB of body, so neither exchange in this test can end because
    // of size.
    const auto keep = [](const HttpHead&) -> std::optional<std::uint64_t> { return 1 << 20; };
    auto start = Clock::now();
    auto got = stalled_agent.exchange(HttpRequest{"GET", service->address() + "/v1/objects/stalled", {}, {}}, keep);
    EXPECT_EQ(got.end, HttpExchange::End::NoReply);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

    // A listener that sends a head and then one body byte every 200 ms.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one at bind, and getsockname below writes
    // it back into the address for the request.
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len);
    // Declared before the thread that uses it, so it outlives the thread: jthread joins in its
    // destructor.
    std::atomic<bool> done{false};
    std::jthread dripper([&] {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0) return;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
        // MSG_NOSIGNAL makes a send to a closed connection return an error; without it SIGPIPE
        // could end the whole test program.
        if (::send(c, head.data(), head.size(), MSG_NOSIGNAL) < 0) done = true;
        // At most 100 bytes of the announced 1000 are sent, over about 20 seconds, so the body
        // can't finish before the agent gives up. Checking done on each round lets the thread stop
        // within about 200 ms of being told.
        for (int i = 0; i < 100 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (::send(c, "x", 1, MSG_NOSIGNAL) < 0) break;
        }
        close(c);
    });
    // Its read limit is past the total, so a drip delayed on a loaded machine cannot end it first.
    const HttpAgent dripped_agent(AgentLimits{std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(4),
                                              std::chrono::seconds(2)});
    start = Clock::now();
    got = dripped_agent.exchange(
        HttpRequest{"GET", "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/v1/objects/dripped", {}, {}}, keep);
    const auto took = Clock::now() - start;
    // The flag is set before the join so that the thread leaves its loop early, and the listener
    // is closed only when the thread can no longer be using it.
    done = true;
    dripper.join();
    close(listener);
    // The head had arrived, so this is ReadFailed, where the stalled reply above ended as NoReply.
    EXPECT_EQ(got.end, HttpExchange::End::ReadFailed);
    // The total limit is 2 seconds; the lower bound leaves 200 ms of slack, and the upper one
    // shows that the drip, which could go on for 20 seconds, was cut off.
    EXPECT_GE(took, std::chrono::milliseconds(1800));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(DecimalLength, Table) {
    EXPECT_EQ(parse_decimal_length("0"), 0u);
    EXPECT_EQ(parse_decimal_length("+12"), 12u);
    // The largest 64-bit value, 2^64 - 1, still parses; the next number up is refused and does not
    // wrap to 0.
    EXPECT_EQ(parse_decimal_length("18446744073709551615"), UINT64_MAX);
    EXPECT_FALSE(parse_decimal_length("18446744073709551616"));
    // A single leading plus is allowed, but only with digits after it. A minus sign, a trailing
    // space and a second plus each make the whole text invalid.
    EXPECT_FALSE(parse_decimal_length("+"));
    EXPECT_FALSE(parse_decimal_length("-1"));
    EXPECT_FALSE(parse_decimal_length(""));
    EXPECT_FALSE(parse_decimal_length("1 "));
    EXPECT_FALSE(parse_decimal_length("++1"));
}

}  // namespace
}  // namespace velqa::storenet
