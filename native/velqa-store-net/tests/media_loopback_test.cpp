// The local media server seen through a raw socket: exact answers for each route, check and
// range; the queue limit; injected accept failures; and what is left after the server goes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "media_fixture.hpp"
#include "velqa-store-net/media/loopback.hpp"

namespace velqa::storenet {
namespace {

using namespace testing;

int media_connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void media_send(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL matters because the server may answer and close before the request is fully
        // sent; without it the write would raise SIGPIPE and end the test process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A failed send is not reported here: the caller judges the exchange by what it reads
        // back.
        if (n <= 0) return;
        bytes.remove_prefix(std::size_t(n));
    }
}

// Everything until the server closes (at most 10 s).
std::string media_read_all(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 10 s limit applies to each wait for more bytes, not to the whole reply. A timeout
        // ends the loop like a close does, so a silent server gives "" too; a test that cares
        // about the difference must measure the time.
        if (::poll(&p, 1, 10'000) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
    }
    return out;
}

// Runs one request on its own connection. The result tells three outcomes apart: "refused" when
// connecting failed, "" when nothing came back, otherwise the raw bytes of the answer, head and
// body together.
std::string media_exchange(std::uint16_t port, std::string_view request) {
    const int fd = media_connect(port);
    if (fd < 0) return "refused";
    media_send(fd, request);
    std::string out = media_read_all(fd);
    ::close(fd);
    return out;
}

std::uint16_t port_of(const MediaLoopbackServer& s) {
    return std::uint16_t(std::stoi(s.local_address().substr(s.local_address().find(':') + 1)));
}

std::string token_of(const MediaLoopbackServer& s) {
    const std::string& u = s.url();
    const std::size_t a = u.find('/', 7) + 1;
    return u.substr(a, u.find('/', a) - a);
}

// Polls for about 5 s (1000 rounds of 5 ms) and then checks once more, so a condition met during
// the last sleep still counts.
bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Answers are compared byte for byte, so the order of these lines is part of the expectation. The
// 416 answer does not use this block; its head is spelled out in the range test.
const std::string kFixedLines =
    "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nAccept-Ranges: bytes\r\nAllow: GET, HEAD\r\n"
    "Connection: close\r\n";

std::string error_bytes(int status, std::string_view reason) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n" + kFixedLines + "\r\n";
}

// Runs a server over a two-segment video whose object reader can be held at a gate. The gate lets
// a test occupy reader threads for as long as it needs; it is open by default, so the other tests
// pass straight through.
class MediaLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Segment 0 must stay 1000 bytes long, since the range test spells out that total in its
        // expected answers.
        video_ = make_media_video({media_pattern(1000, 1), media_pattern(70'000, 2)});
        start();
    }
    // Makes a new session and server and refreshes port_ and token_, which differ per server.
    // Tests that pass a hook reset server_ first. The ASSERTs leave this function only, not the
    // test that called it.
    void start(MediaAcceptHook hook = {}) {
        MediaSources s;
        s.release = video_.index;
        // Called on the server's threads, hence the mutex around the gate state. It captures the
        // fixture by pointer and reads video_ without a lock, so video_ must not change while a
        // server runs.
        s.object_reader = [this](const content::IndexedObject& e) -> std::optional<std::vector<std::uint8_t>> {
            {
                std::unique_lock lock(gate_mutex_);
                // Counted before the wait, so a test can see how many readers are being held. The
                // lock is dropped at the end of this block, before the segment is looked up and
                // copied.
                ++readers_in_;
                gate_changed_.notify_all();
                gate_changed_.wait(lock, [&] { return !gate_closed_; });
            }
            for (std::size_t i = 0; i < video_.names.size(); ++i)
                if (object_id_of_name(video_.names[i]) == e.id) return video_.bytes[i];
            return std::nullopt;
        };
        auto session = MediaSession::make(video_.playlist, std::move(s));
        ASSERT_TRUE(session) << session.error();
        auto server = start_media_loopback_server(*session, std::move(hook));
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        port_ = port_of(*server_);
        token_ = token_of(*server_);
    }
    // Builds a complete request head with a valid Host. Text in `extra` must consist of whole
    // lines ending in CRLF, because the blank line that ends the head follows it directly.
    std::string get(std::string_view path, std::string_view extra = "", std::string_view method = "GET") const {
        return std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: " + server_->local_address() + "\r\n" +
               std::string(extra) + "\r\n";
    }
    std::string path(std::string_view resource) const { return "/" + token_ + "/" + std::string(resource); }
    std::string base() const { return "http://" + server_->local_address() + "/" + token_ + "/"; }

    MediaVideo video_;
    std::unique_ptr<MediaLoopbackServer> server_;
    std::uint16_t port_ = 0;
    std::string token_;
    std::mutex gate_mutex_;
    std::condition_variable gate_changed_;
    bool gate_closed_ = false;
    int readers_in_ = 0;
};

TEST_F(MediaLoopbackTest, AddressAndTokenAreFreshPerServer) {
    ASSERT_EQ(server_->url(), base() + "media.m3u8");
    // 43 characters is the unpadded base64url length of 32 bytes: 256 bits at 6 bits per
    // character, rounded up.
    ASSERT_EQ(token_.size(), 43u);
    EXPECT_TRUE(content::decode_b64url_key32(token_));
    // The second server shares the first one's session and runs beside it, so a differing token
    // shows that the token belongs to the server, not to the session. The ports must differ
    // because both listeners are open.
    auto second = start_media_loopback_server(server_->session());
    ASSERT_TRUE(second);
    EXPECT_NE(token_of(**second), token_);
    EXPECT_NE(port_of(**second), port_);
}

TEST_F(MediaLoopbackTest, PlaylistIsRewrittenToPointBackHere) {
    std::string expected;
    // The playlist ends in a newline, so splitting it leaves an empty last piece. That piece is
    // written with a newline of its own, hence the two at the end.
    expected += "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n" + base() + "segment/0.ts\n#EXTINF:4.0,\n" + base() +
                "segment/1.ts\n#EXT-X-ENDLIST\n\n";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nContent-Length: " +
                             std::to_string(expected.size()) + "\r\n" + kFixedLines + "\r\n";
    EXPECT_EQ(media_exchange(port_, get(path("media.m3u8"))), head + expected);
    // HEAD reports the Content-Length of the full playlist but sends no body.
    EXPECT_EQ(media_exchange(port_, get(path("media.m3u8"), "", "HEAD")), head);
}

TEST_F(MediaLoopbackTest, BuildPlaylistKeepsEverythingButSegmentLines) {
    auto s = MediaSession::make("#EXTM3U\n#EXTINF:4\na.ts\n#EXT-X-ENDLIST\n", {});
    ASSERT_TRUE(s);
    EXPECT_EQ(build_loopback_playlist(**s, base()),
              "#EXTM3U\n#EXTINF:4\n" + base() + "segment/0.ts\n#EXT-X-ENDLIST\n\n");
    auto spaced = MediaSession::make("#EXTM3U\r\n  \n  b.ts \r\n# note\nc.ts", {});
    ASSERT_TRUE(spaced);
    // Lines that are not segments keep their bytes, including the CR and the line of two spaces. A
    // segment line is replaced whole, so the blanks and CR around "b.ts" go, and the unterminated
    // last line "c.ts" gains a newline.
    EXPECT_EQ(build_loopback_playlist(**spaced, base()),
              "#EXTM3U\r\n  \n" + base() + "segment/0.ts\n# note\n" + base() + "segment/1.ts\n");
    const std::string t = token_;
    // Each base breaks one rule: port 0, a leading zero, a port above 65535, a host name, no final
    // slash, a token of 42 characters, one of 44 with padding, and one of 43 with "+", which is
    // outside the base64url alphabet.
    for (const std::string& bad :
         {"http://127.0.0.1:0/" + t + "/", "http://127.0.0.1:080/" + t + "/", "http://127.0.0.1:65536/" + t + "/",
          "http://localhost:80/" + t + "/", "http://127.0.0.1:80/" + t, "http://127.0.0.1:80/" + t.substr(1) + "/",
          "http://127.0.0.1:80/" + t + "=/", "http://127.0.0.1:80/" + t.substr(0, 42) + "+/"})
        EXPECT_FALSE(build_loopback_playlist(**s, bad)) << bad;
    // The same base was accepted above, so the refusal that follows comes from the closed session
    // alone.
    close_media_session(**s);
    EXPECT_FALSE(build_loopback_playlist(**s, base()));
}

TEST_F(MediaLoopbackTest, ChecksAnswerExactly) {
    const std::string seg0 = path("segment/0.ts");
    const std::string host = "Host: " + server_->local_address() + "\r\n";
    // Built with the library's own writer, so the table checks which answer is chosen. The bytes
    // of a 200 head and of a 206 are spelled out by hand in the playlist and range tests.
    const std::string ok0 = write_media_response(200, "video/MP2T", video_.bytes[0], false, std::nullopt);
    struct Case {
        const char* what;
        std::string request;
        std::string answer;  // "" for a close without an answer
    };
    // The first four rows are accepted; If-Range makes the server ignore the Range and send the
    // whole segment. The later rows each spoil a valid request in one way. A target without a
    // leading slash gets a close and no answer. 18446744073709551616 is 2^64, one more than 64
    // bits hold, and must not wrap round to segment 0.
    const Case cases[] = {
        {"segment 0", get(seg0), ok0},
        {"HTTP/1.0", "GET " + seg0 + " HTTP/1.0\r\n" + host + "\r\n", ok0},
        {"Content-Length 0", get(seg0, "Content-Length: 0\r\n"), ok0},
        {"Range with If-Range", get(seg0, "Range: bytes=0-9\r\nIf-Range: x\r\n"), ok0},
        {"malformed", "GET\r\n\r\n", error_bytes(400, "Bad Request")},
        {"HTTP/2.0", "GET " + seg0 + " HTTP/2.0\r\n" + host + "\r\n", error_bytes(400, "Bad Request")},
        {"POST", get(seg0, "", "POST"), error_bytes(405, "Method Not Allowed")},
        {"get in lower case", get(seg0, "", "get"), error_bytes(405, "Method Not Allowed")},
        {"Host localhost", "GET " + seg0 + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n",
         error_bytes(400, "Bad Request")},
        {"no Host", "GET " + seg0 + " HTTP/1.1\r\n\r\n", error_bytes(400, "Bad Request")},
        {"two Host", get(seg0, "host: " + server_->local_address() + "\r\n"), error_bytes(400, "Bad Request")},
        {"a byte after the head", get(seg0) + "x", error_bytes(400, "Bad Request")},
        {"Content-Length 5", get(seg0, "Content-Length: 5\r\n"), error_bytes(400, "Bad Request")},
        {"Transfer-Encoding", get(seg0, "Transfer-Encoding: identity\r\n"), error_bytes(400, "Bad Request")},
        {"33 fields", get(seg0, [] {
             std::string f;
             // These 32 lines and the Host line from get() make 33 fields.
             for (int i = 0; i < 32; ++i) f += "X-" + std::to_string(i) + ": 1\r\n";
             return f;
         }()),
         error_bytes(400, "Bad Request")},
        {"Origin", get(seg0, "Origin: http://evil.example\r\n"), error_bytes(403, "Forbidden")},
        {"Sec-Fetch-Mode", get(seg0, "SEC-FETCH-MODE: no-cors\r\n"), error_bytes(403, "Forbidden")},
        {"path without a slash", get("segment"), ""},
        {"wrong token", get("/" + std::string(43, 'A') + "/segment/0.ts"), error_bytes(404, "Not Found")},
        {"token one short", get("/" + token_.substr(1) + "/segment/0.ts"), error_bytes(404, "Not Found")},
        {"no slash after the token", get("/" + token_), error_bytes(404, "Not Found")},
        {"two Range", get(seg0, "Range: bytes=0-1\r\nRange: bytes=0-1\r\n"), error_bytes(400, "Bad Request")},
        {"segment/00.ts", get(path("segment/00.ts")), error_bytes(404, "Not Found")},
        {"segment/+1.ts", get(path("segment/+1.ts")), error_bytes(404, "Not Found")},
        {"segment/.ts", get(path("segment/.ts")), error_bytes(404, "Not Found")},
        {"segment/1.TS", get(path("segment/1.TS")), error_bytes(404, "Not Found")},
        {"segment/2.ts", get(path("segment/2.ts")), error_bytes(404, "Not Found")},
        {"segment/18446744073709551616.ts", get(path("segment/18446744073709551616.ts")), error_bytes(404, "Not Found")},
        {"other resource", get(path("seg0.ts")), error_bytes(404, "Not Found")},
    };
    for (const Case& c : cases) EXPECT_EQ(media_exchange(port_, c.request), c.answer) << c.what;
}

TEST_F(MediaLoopbackTest, RangesOfAThousandByteSegment) {
    const auto& body = video_.bytes[0];
    // Both ends are inclusive, as in the header: partial(0, 99) is 100 bytes, and the end iterator
    // needs the extra 1.
    auto partial = [&](std::uint64_t a, std::uint64_t b) {
        return "HTTP/1.1 206 Partial Content\r\nContent-Type: video/MP2T\r\nContent-Length: " + std::to_string(b - a + 1) +
               "\r\n" + kFixedLines + "Content-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) + "/1000\r\n\r\n" +
               std::string(body.begin() + std::ptrdiff_t(a), body.begin() + std::ptrdiff_t(b) + 1);
    };
    const std::string refused =
        "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\nContent-Length: 0\r\nCache-Control: "
        "no-store\r\nConnection: close\r\n\r\n";
    struct Case {
        std::string range;
        std::string answer;
    };
    // The last byte is 999. "-5000" asks for more than there is and becomes 0-999, "990-5000" is
    // cut to 990-999, and "1000-" starts past the end. Malformed and multiple ranges get 416 as
    // well, not the whole segment.
    const Case cases[] = {
        {"bytes=0-99", partial(0, 99)},      {"bytes=900-", partial(900, 999)},  {"bytes=-100", partial(900, 999)},
        {"bytes=-5000", partial(0, 999)},    {"bytes=990-5000", partial(990, 999)}, {"bytes=5-5", partial(5, 5)},
        {"bytes=1000-", refused},            {"bytes=0-1,5-6", refused},         {"bytes=-0", refused},
        {"items=0-1", refused},              {"bytes=" + std::string(122, '1') + "-", refused},
        {"bytes= 0-1", refused},             {"bytes=+0-1", refused},            {"bytes=5-4", refused},
        {"bytes=0", refused},                {"Bytes=0-1", refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(media_exchange(port_, get(path("segment/0.ts"), "Range: " + c.range + "\r\n")), c.answer) << c.range;
    // HEAD: the same head, no body.
    const std::string full = partial(0, 99);
    EXPECT_EQ(media_exchange(port_, get(path("segment/0.ts"), "Range: bytes=0-99\r\n", "HEAD")),
              full.substr(0, full.find("\r\n\r\n") + 4));
}

TEST_F(MediaLoopbackTest, OversizedHeadIsAnswered413) {
    // The head is never finished, so the 413 has to come from its size and not from reading it to
    // the end.
    const std::string head = "GET " + path("segment/0.ts") + " HTTP/1.1\r\nX-Fill: " + std::string(9000, 'a');
    EXPECT_EQ(media_exchange(port_, head), error_bytes(413, "Content Too Large"));
}

TEST_F(MediaLoopbackTest, FourBusyAndEightWaitingTurnTheNextAway) {
    {
        std::lock_guard lock(gate_mutex_);
        // Closed before the first request goes out; otherwise a reader could finish and be free
        // again.
        gate_closed_ = true;
    }
    std::vector<int> busy, waiting;
    for (int i = 0; i < 4; ++i) {
        busy.push_back(media_connect(port_));
        media_send(busy.back(), get(path("segment/0.ts")));
    }
    {
        std::unique_lock lock(gate_mutex_);
        // Until four readers are known to be held at the gate, a later connection could reach a
        // free one instead of the queue, and the count of eight would be off.
        ASSERT_TRUE(gate_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return readers_in_ == 4; }));
    }
    for (int i = 0; i < 8; ++i) {
        waiting.push_back(media_connect(port_));
        media_send(waiting.back(), get(path("media.m3u8")));
    }
    // Four held and eight queued make twelve; this thirteenth connection is told 503 at once,
    // while the gate is still closed.
    EXPECT_EQ(media_exchange(port_, get(path("media.m3u8"))), error_bytes(503, "Service Unavailable"));
    {
        std::lock_guard lock(gate_mutex_);
        // The gate has to open before the replies are read, or the held readers would never
        // answer.
        gate_closed_ = false;
    }
    gate_changed_.notify_all();
    const std::string ok0 = write_media_response(200, "video/MP2T", video_.bytes[0], false, std::nullopt);
    for (int fd : busy) {
        EXPECT_EQ(media_read_all(fd), ok0);
        ::close(fd);
    }
    for (int fd : waiting) {
        EXPECT_TRUE(media_read_all(fd).starts_with("HTTP/1.1 200 OK\r\n"));
        ::close(fd);
    }
}

// Twelve connections that send nothing (any local process may open them) fill the four
// readers and the queue; while others wait, each is dropped after a short head time, so a
// second later the player is served again rather than turned away.
TEST_F(MediaLoopbackTest, IdleConnectionsDoNotKeepThePlayerOut) {
    std::vector<int> idle;
    // Nothing is sent on these, so a reader that takes one can only wait for a head.
    for (int i = 0; i < 12; ++i) idle.push_back(media_connect(port_));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(media_exchange(port_, get(path("media.m3u8"))).starts_with("HTTP/1.1 200 OK\r\n"));
    for (int fd : idle) ::close(fd);
}

TEST_F(MediaLoopbackTest, AcceptSurvivesTransientFailuresAndEndsOnABrokenListener) {
    server_.reset();
    // Each connection is preceded by an aborted one and a full descriptor table. The hook
    // outlives this test on the detached accept thread: it holds its own counter.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The counter makes the calls go in threes: 0 fails as aborted, 1 as out of descriptors, 2
    // really accepts. Three served requests therefore need the accept loop to get past six
    // failures.
    start([calls](int listener, sockaddr* peer, socklen_t* len) {
        const int n = (*calls)++;
        if (n % 3 == 0) {
            errno = ECONNABORTED;
            return -1;
        }
        if (n % 3 == 1) {
            errno = EMFILE;
            return -1;
        }
        return ::accept4(listener, peer, len, SOCK_CLOEXEC);
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(media_exchange(port_, get(path("segment/0.ts"))).starts_with("HTTP/1.1 200 OK\r\n")) << i;

    for (const int fatal : {EBADF, EINVAL}) {
        server_.reset();
        // `fatal` is captured by value because the hook runs on the accept thread and may outlast
        // this round of the loop.
        start([fatal](int, sockaddr*, socklen_t*) {
            errno = fatal;
            return -1;
        });
        const auto running = server_->running_threads();
        // The server object still exists here: its threads end because the listener is broken, not
        // because it was destroyed.
        EXPECT_TRUE(wait_until([&] { return running->load() == 0; })) << fatal;
        EXPECT_EQ(media_exchange(port_, get(path("media.m3u8"))), "refused");
    }
}

TEST_F(MediaLoopbackTest, DestroyedServerRefusesAndAnswersAHalfReadRequest403) {
    const int reading = media_connect(port_);
    const std::string request = get(path("media.m3u8"));
    // Twenty characters are "GET /" and the first 15 of the token, so the reader is left waiting
    // in the middle of the request line.
    media_send(reading, request.substr(0, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let a reader take it
    // Taken before the reset because the count is still read after the server object is gone.
    const auto running = server_->running_threads();
    // Four readers and the accept thread.
    EXPECT_EQ(running->load(), 5);
    server_.reset();
    media_send(reading, request.substr(20));
    // The reader that already held the connection still reads the rest of the head, but the answer
    // is 403 although the token was right.
    EXPECT_EQ(media_read_all(reading), error_bytes(403, "Forbidden"));
    ::close(reading);
    EXPECT_TRUE(wait_until([&] { return running->load() == 0; }));
    EXPECT_EQ(media_exchange(port_, request), "refused");
}

// Its own suite name lets a gtest filter pick or skip the test that waits for real timeouts.
class MediaLoopbackSlow : public MediaLoopbackTest {};

TEST_F(MediaLoopbackSlow, HalfAHeadIsDroppedAfterTwoSeconds) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = media_connect(port_);
    // The blank line that ends a head is missing, so the server keeps waiting for more.
    media_send(fd, "GET " + path("media.m3u8") + " HTTP/1.1\r\n");
    EXPECT_EQ(media_read_all(fd), "");
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 100 ms of slack under the two seconds. The upper one matters more:
    // media_read_all also returns "" after its own 10 s, and that must not pass for a drop by the
    // server.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(5));
    ::close(fd);
}

}  // namespace
}  // namespace velqa::storenet
