/*
 * Tests the catalog event stream from the bottom up: building its address, reading a message,
 * connecting, and the loop that reconnects after a loss. StreamRun runs that loop on its own
 * thread with EventsTestClock, so that minutes of silence or back-off pass in moments. Tests
 * follow it through the wake count, the pending revision in the shared control, the service's
 * counters and the recorded back-offs. Clock settings and callbacks must be in place before
 * start(), and the stop flag must be set before the thread is joined.
 */
#include "velqa-store-net/catalog/events.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "loopback_service.hpp"

namespace velqa::storenet {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The stream's time: sleeps and read time-outs move it on at once. The sleeps of each
// back-off are kept apart (a back-off begins with its random byte).
class EventsTestClock final : public CatalogEventsClock {
public:
    std::chrono::steady_clock::time_point now() override {
        std::lock_guard lock(mutex_);
        return t_;
    }
    void sleep_for(milliseconds d) override {
        {
            std::lock_guard lock(mutex_);
            t_ += d;
            // A sleep before the first random byte belongs to no back-off and is not recorded,
            // though it still moves the time on.
            if (!backoffs_.empty()) backoffs_.back().push_back(d);
        }
        // Called after the mutex is released, because the tests' callbacks call backoffs(), which
        // takes the same non-recursive mutex and would otherwise deadlock.
        if (on_sleep) on_sleep();
        // A short real pause keeps the loop from spinning while its sleeps take no time.
        std::this_thread::sleep_for(100us);
    }
    void read_timed_out() override {
        std::lock_guard lock(mutex_);
        // With the default of zero, time stands still while reads time out, so a quiet stream is
        // not dropped for silence unless a test sets the advance.
        t_ += read_advance;
    }
    std::optional<std::uint8_t> random_byte() override {
        std::lock_guard lock(mutex_);
        backoffs_.emplace_back();
        backoff_started_.push_back(t_);
        return jitter;
    }
    // Returns a copy made under the lock, as the stream's thread may be adding to the list.
    std::vector<std::vector<milliseconds>> backoffs() {
        std::lock_guard lock(mutex_);
        return backoffs_;
    }
    std::vector<std::chrono::steady_clock::time_point> backoff_started() {
        std::lock_guard lock(mutex_);
        return backoff_started_;
    }

    // Set before the stream starts.
    milliseconds read_advance{0};
    // The largest value a byte can have, so each back-off has its longest random part and an exact
    // length.
    std::uint8_t jitter = 255;
    std::function<void()> on_sleep;

private:
    std::mutex mutex_;
    std::chrono::steady_clock::time_point t_{};
    std::vector<std::vector<milliseconds>> backoffs_;
    std::vector<std::chrono::steady_clock::time_point> backoff_started_;
};

// Waits (in real time, with a generous bound) until the condition holds.
template <class F>
bool events_eventually(F&& f) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!f()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A loopback port nothing listens on (bound, then let go).
std::uint16_t events_closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    // The port is left at zero, so the system picks a free one, which getsockname then reads back.
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    close(fd);
    return ntohs(at.sin_port);
}

// The thread uses this object's members through its pointer, so the object must stay in place
// until the thread has ended; the destructor sees to that.
struct StreamRun {
    std::shared_ptr<store::CatalogEventsControl> state = std::make_shared<store::CatalogEventsControl>();
    std::shared_ptr<base::WakeSlot> wake = std::make_shared<base::WakeSlot>();
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    EventsTestClock clock;
    std::thread thread;

    // The read time-out also bounds each handshake step, so a run that connects over TLS on a
    // loaded machine needs more than the short one that keeps the other loops quick.
    void start(std::string address, std::string ca_file = {}, std::chrono::milliseconds read = 20ms) {
        // Installed before the thread starts, so that not even the first wake is missed.
        wake->install(std::make_shared<const std::function<void()>>([w = wakes] { ++*w; }));
        CatalogEventsOptions o;
        o.timing.read = read;
        o.clock = &clock;
        o.ca_file = std::move(ca_file);
        thread = std::thread([this, address = std::move(address), o] { run_catalog_events(address, state, wake, o); });
    }
    ~StreamRun() {
        state->stop.store(true);
        // Some tests stop and join the thread themselves, and joining it twice would throw.
        if (thread.joinable()) thread.join();
    }
};

TEST(CatalogEventsAddress, FromTheServiceBaseAddress) {
    // Plain http is taken only for loopback with a port, and an empty port after the colon does
    // not count as one. Trailing slashes are dropped and a base path is kept: /api/ becomes
    // /api/v1/catalog/events.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"http://example.com/", std::nullopt},
        {"http://example.com:8080", std::nullopt},
        {"http://localhost:8080/", "ws://localhost:8080/v1/catalog/events"},
        {"http://127.0.0.1:9000///", "ws://127.0.0.1:9000/v1/catalog/events"},
        {"http://127.0.0.1:", std::nullopt},
        {"https://api.tarsu.test/api/", "wss://api.tarsu.test/api/v1/catalog/events"},
        {"ftp://127.0.0.1:9000", std::nullopt},
    };
    for (const auto& [base, want] : cases) EXPECT_EQ(catalog_events_address(base), want) << base;
}

TEST(CatalogEventsMessages, OnlyWellFormedAnnouncementsCount) {
    const std::string padded = R"({"type":"catalog_changed","revision":5})";
    // The revision must be a JSON integer that fits 64 bits: 18446744073709551615 is the largest,
    // and one more is refused, not wrapped to 0. Forms such as 12.0 and 1e3 are refused although
    // their values are whole. In the last two rows only the length differs, exactly at the limit
    // and one over it.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {R"({"type":"catalog_changed","revision":12})", 12},
        {R"({"revision":18446744073709551615,"type":"catalog_changed","extra":[1,{}]})", 18446744073709551615ull},
        {R"({"type":"catalog_changed","revision":12.0})", std::nullopt},
        {R"({"type":"catalog_changed","revision":-1})", std::nullopt},
        {R"({"type":"catalog_changed","revision":1e3})", std::nullopt},
        {R"({"type":"catalog_changed","revision":"12"})", std::nullopt},
        {R"({"type":"catalog_changed ","revision":12})", std::nullopt},
        {R"({"type":"catalog_changed"})", std::nullopt},
        {R"({"type":"catalog_changed","revision":18446744073709551616})", std::nullopt},
        {R"([{"type":"catalog_changed","revision":12}])", std::nullopt},
        {"ping", std::nullopt},
        {padded + std::string(kCatalogEventTextLimit - padded.size(), ' '), 5},
        {padded + std::string(kCatalogEventTextLimit - padded.size() + 1, ' '), std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_catalog_event(text), want) << text.substr(0, 80);
}

TEST(CatalogEventsConnect, RefusedAddresses) {
    const std::string port = std::to_string(events_closed_port());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ws:///v1/catalog/events", "missing host"},
        {"ws://127.0.0.1:" + port + "/v1/catalog/events", "catalog connection failed"},
        {"wss://127.0.0.1:" + port + "/v1/catalog/events", "catalog connection failed"},
    };
    for (const auto& [address, want] : cases) {
        const auto got = connect_catalog_events(address);
        ASSERT_FALSE(got) << address;
        EXPECT_EQ(got.error(), want) << address;
    }
    // Plain ws only to loopback with a port; never user information.
    for (const std::string& bad : std::vector<std::string>{"ws://example.com:80/x", "ws://127.0.0.1/x", "ws://user@127.0.0.1:" + port + "/x",
                                  "wss://user:pw@api.tarsu.test/x", "http://127.0.0.1:" + port + "/x"}) {
        const auto got = connect_catalog_events(bad);
        ASSERT_FALSE(got) << bad;
        // These must be turned down by the address check. Three of them name the closed port, so
        // an attempt to connect would give the very text excluded here.
        EXPECT_NE(got.error(), "catalog connection failed") << bad;
    }
}

// The development service with its state in `dir`, over TLS (certificates it makes) or not.
std::unique_ptr<devservice::DevService> events_service(const testing::ScratchDir& dir, bool tls) {
    devservice::Options o;
    o.tls = tls;
    o.state_dir = dir.path;
    return testing::start_loopback_service(o);
}

// The stream trusts what libcurl trusts: SSL_CERT_FILE naming the service's own CA does not
// make it trusted.
TEST(CatalogEventsConnect, TheEnvironmentChoosesNoCaStore) {
    testing::ScratchDir state_dir;
    auto service = events_service(state_dir, true);
    ASSERT_NE(service, nullptr);
    const std::string address = "wss://localhost:" + std::to_string(service->port()) + "/v1/catalog/events";
    CatalogEventsOptions own_ca;
    own_ca.ca_file = service->ca_file().string();
    // Connecting with the CA given explicitly shows that the service and its certificate work, so
    // the refusal below can only come from the trust store.
    EXPECT_TRUE(connect_catalog_events(address, own_ca));
    ASSERT_EQ(setenv("SSL_CERT_FILE", service->ca_file().c_str(), 1), 0);
    const auto got = connect_catalog_events(address);
    // The variable belongs to the whole process, so it is removed before the result is checked and
    // later tests do not inherit it.
    unsetenv("SSL_CERT_FILE");
    EXPECT_FALSE(got);
}

class CatalogEventsStream : public ::testing::TestWithParam<bool> {};

TEST_P(CatalogEventsStream, RevisionsGrowIgnoredFramesAndTheActiveSwitch) {
    const bool tls = GetParam();
    testing::ScratchDir state_dir;
    auto service = events_service(state_dir, tls);
    ASSERT_NE(service, nullptr);
    // The first try is refused with 503, the second is accepted and dropped at once.
    devservice::Fault refused;
    refused.path = "/v1/catalog/events";
    refused.status = 503;
    devservice::Fault dropped;
    dropped.path = "/v1/catalog/events";
    // Passes over the first request, which the other fault answers with 503, so this one meets the
    // second try.
    dropped.skip = 1;
    dropped.early_close = true;
    service->add_fault(refused);
    service->add_fault(dropped);

    StreamRun run;
    const std::string host = tls ? "localhost" : "127.0.0.1";
    run.start((tls ? "wss://" : "ws://") + host + ":" + std::to_string(service->port()) + "/v1/catalog/events",
              tls ? service->ca_file().string() : std::string(), 1000ms);
    ASSERT_TRUE(events_eventually([&] { return *run.wakes >= 1; }));
    // The 503 was no accepted stream. The dropped stream and the one now open make 2, and each of
    // the two lost tries brought one back-off.
    EXPECT_EQ(service->event_streams_accepted(), 2u);
    EXPECT_EQ(run.clock.backoffs().size(), 2u);
    EXPECT_EQ(run.state->take_pending(), std::optional<std::uint64_t>(1));  // the service's revision

    service->send_event_text(R"({"type":"catalog_changed","revision":12})");
    service->send_event_text(R"({"type":"catalog_changed","revision":9})");
    ASSERT_TRUE(events_eventually([&] { return *run.wakes >= 3; }));
    // Both messages wake the reader, taking the count from 1 to 3, but the pending revision keeps
    // the larger value: 9 after 12 changes nothing.
    EXPECT_EQ(run.state->take_pending(), std::optional<std::uint64_t>(12));

    for (const std::string& ignored : std::vector<std::string>{R"({"type":"catalog_changed","revision":12.0})",
                                      R"({"type":"catalog_changed","revision":-1})",
                                      R"({"type":"catalog_changed ","revision":40})", std::string("not json"),
                                      R"({"type":"catalog_changed","revision":41})" + std::string(5000, ' ')})
        service->send_event_text(ignored);
    // Messages arrive in order, so once 13 is seen the ignored ones have been dealt with. Had the
    // message with 40 or 41 been taken, the pending revision would be larger than 13.
    service->send_event_text(R"({"type":"catalog_changed","revision":13})");
    ASSERT_TRUE(events_eventually([&] { return *run.wakes >= 4; }));
    // Gives a surplus wake time to show up before the exact count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(*run.wakes, 4);
    EXPECT_EQ(run.state->take_pending(), std::optional<std::uint64_t>(13));
    EXPECT_EQ(service->event_streams_accepted(), 2u);  // ignored frames keep the stream

    // Inactive: the stream says Close; active again: a new stream after the back-off.
    EXPECT_TRUE(store::set_catalog_events_active(*run.state, false));
    // Setting the same state again reports no change, and so the reconnect counter below stands at
    // 1 and not 2.
    EXPECT_FALSE(store::set_catalog_events_active(*run.state, false));
    ASSERT_TRUE(events_eventually([&] { return service->event_stream_closes() == 1; }));
    EXPECT_EQ(run.state->reconnect.load(), 1u);
    EXPECT_TRUE(store::set_catalog_events_active(*run.state, true));
    ASSERT_TRUE(events_eventually([&] { return service->event_streams_accepted() == 3; }));

    // A frame over 64 KiB ends the stream; it comes back.
    service->send_event_text(std::string(kCatalogEventFrameLimit + 1, 'x'));
    ASSERT_TRUE(events_eventually([&] { return service->event_streams_accepted() == 4; }));
    run.state->stop.store(true);
    run.thread.join();
}

INSTANTIATE_TEST_SUITE_P(WsAndWss, CatalogEventsStream, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "wss" : "ws"; });

TEST(CatalogEventsSilence, SeventySecondsWithoutAnnouncementDropsTheStream) {
    devservice::Options o;
    o.announce_every = 0ms;  // only the announcement when the stream opens
    auto service = testing::start_loopback_service(o);
    ASSERT_NE(service, nullptr);
    StreamRun run;
    // Each read that times out after 20 ms counts as a second, so 70 seconds of silence take about
    // a second and a half.
    run.clock.read_advance = 1s;
    const auto opened = run.clock.now();
    run.start("ws://127.0.0.1:" + std::to_string(service->port()) + "/v1/catalog/events");
    ASSERT_TRUE(events_eventually([&] { return service->event_streams_accepted() >= 2; }));
    // The first back-off begins when the silent stream is given up, so its start marks the end of
    // the silence.
    const auto started = run.clock.backoff_started();
    ASSERT_GE(started.size(), 1u);
    const auto silent = started[0] - opened;
    EXPECT_GT(silent, 70s);
    // Time moves in whole seconds, so the limit is first passed at about 71; the rest is slack.
    EXPECT_LE(silent, 73s);
    // Pings at 25 s and 50 s; a Close on leaving.
    EXPECT_GE(service->event_stream_pings(), 2u);
    EXPECT_TRUE(events_eventually([&] { return service->event_stream_closes() >= 1; }));
}

TEST(CatalogEventsBackOff, RefusedConnectionsWaitLongerEachTime) {
    StreamRun run;
    run.clock.on_sleep = [&] {
        // Stops once the ninth back-off has begun, which leaves the first eight complete for the
        // sums below.
        if (run.clock.backoffs().size() >= 9) run.state->stop.store(true);
    };
    run.start("ws://127.0.0.1:" + std::to_string(events_closed_port()) + "/v1/catalog/events");
    run.thread.join();
    const auto backoffs = run.clock.backoffs();
    ASSERT_GE(backoffs.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        milliseconds total{0};
        for (const auto d : backoffs[k]) {
            total += d;
            // A long wait is cut into steps of at most 100 ms, which bounds how late a stop is
            // noticed.
            EXPECT_LE(d, 100ms);
        }
        // The base doubles up to the sixth back-off and the random byte adds 4 ms per unit. For k
        // = 0 that is 1000 + 1020 = 2020 ms; from k = 5 on it stays at 32000 + 1020 = 33020 ms.
        const std::int64_t doubling = 500ll << std::min<std::size_t>(k + 1, 6);
        EXPECT_EQ(total.count(), doubling + 4 * 255) << "back-off " << k;
    }
}

TEST(CatalogEventsBackOff, StopDuringABackOffEndsAtTheNextStep) {
    StreamRun run;
    std::atomic<int> sleeps_after_stop{0};
    run.clock.on_sleep = [&] {
        // Counted before the flag may be set below, so the step that sets it is not counted
        // itself.
        if (run.state->stop.load()) ++sleeps_after_stop;
        const auto b = run.clock.backoffs();
        // The fifth step of the third back-off is at most 500 ms into a wait of 4000 + 1020 ms, so
        // the stop falls well inside it.
        if (b.size() == 3 && b.back().size() == 5) run.state->stop.store(true);
    };
    run.start("ws://127.0.0.1:" + std::to_string(events_closed_port()) + "/v1/catalog/events");
    // Joined here and not left to the destructor: the callback refers to sleeps_after_stop, which
    // is destroyed before run.
    run.thread.join();
    // The step that saw the flag was the last: nothing more than one 100 ms step.
    EXPECT_EQ(sleeps_after_stop.load(), 0);
    EXPECT_EQ(run.clock.backoffs().size(), 3u);
}

}  // namespace
}  // namespace velqa::storenet
