// The endpoint's real time limits, on loopback: these wait 10 and 15 seconds.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "loopback_service.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

TEST(ServiceTimeoutsSlow, UnacceptedConnectFailsAtTenSeconds) {
    // A listener that never accepts, its queue filled: further connects get no answer.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one; getsockname then writes it back into `at`
    // for the fillers and the endpoint.
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // With a backlog of 0 Linux queues very few connections, and four fillers are more than it
    // holds.
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so connect returns at once even when the queue is full. The result is not
        // looked at, since some of these are meant to stay unanswered.
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
        fillers.push_back(s);
    }
    auto e = service_endpoint_for_base_url("http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)));
    ASSERT_TRUE(e);
    const auto start = Clock::now();
    auto got = service_json_call(*e, "GET", "/v1/catalog", std::nullopt, std::nullopt, 100);
    const double took = seconds_since(start);
    // Closed before the assertions, as a failed ASSERT returns from the test at once.
    for (int s : fillers) close(s);
    close(listener);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ServiceCallKind::Transport);
    // A refused connection would also be Transport, but immediately; the lower bound shows that
    // the limit ended the call.
    EXPECT_GE(took, 9.5);
    EXPECT_LT(took, 13.0);
}

// Silent from the start: the 15-second read limit ends it, before the 30-second total.
TEST(ServiceTimeoutsSlow, SilentServiceFailsAtTheFifteenSecondReadLimit) {
    auto service = testing::start_loopback_service();
    ASSERT_NE(service, nullptr);
    devservice::Fault silent;
    silent.path = "/v1/silent";
    // The connection is accepted here and only the reply is missing, so the connect limit of the
    // other test does not apply.
    silent.stall = true;
    service->add_fault(silent);
    auto e = service_endpoint_for_base_url(service->address());
    ASSERT_TRUE(e);
    const auto start = Clock::now();
    auto got = service_json_call(*e, "GET", "/v1/silent", std::nullopt, std::nullopt, 100);
    const double took = seconds_since(start);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ServiceCallKind::Transport);
    EXPECT_GE(took, 14.5);
    // Well under 30, so the total limit cannot be what ended the call.
    EXPECT_LT(took, 18.0);
}

}  // namespace
}  // namespace velqa::storenet
