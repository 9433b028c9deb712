// The media segment source: which source serves a segment, what is never opened or fetched,
// the mirror cursor, and mirror faults falling through to the next mirror.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media_fixture.hpp"
#include "velqa-store-net/media/session.hpp"

namespace velqa::storenet {
namespace {

using namespace testing;

// Each test gets its own three-segment video of 1000, 3000 and 500 bytes, a scratch folder and a
// loopback server. gtest builds a new fixture for every test, so replies set up in one test cannot
// answer requests in another. The helpers cover the usual path: serve() prepares a mirror's
// answers, indexed() builds the sources, and session() turns them into a MediaSession.
class MediaSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_ = make_media_video({media_pattern(1000, 1), media_pattern(3000, 2), media_pattern(500, 3)});
        service_ = start_loopback_service();
        ASSERT_TRUE(service_);
    }
    // The trailing slash is part of the mirror address, since the segment name is appended to it:
    // mirror("m") leads to requests for "/m/" plus the name.
    std::string mirror(std::string_view folder) const { return service_->address() + "/" + std::string(folder) + "/"; }
    // The mirror folder serves segment i with these bytes.
    void serve(std::string_view folder, std::size_t i, const std::vector<std::uint8_t>& bytes) {
        // The path must be the mirror folder plus the name as the playlist has it, because that is
        // what the session asks for. Segments without such a reply are how the tests below get
        // Unavailable.
        service_->add_fault(reply("/" + std::string(folder) + "/" + video_.names[i], 200, media_text(bytes), 0));
    }
    // A failed make records a test failure and gives null, so callers check the result with
    // ASSERT_TRUE before they dereference it.
    std::shared_ptr<MediaSession> session(MediaSources s) {
        auto made = MediaSession::make(video_.playlist, std::move(s));
        EXPECT_TRUE(made) << made.error();
        return made ? *made : nullptr;
    }
    // Sources with the release index set, so that bytes can be checked whichever source they came
    // from. Tests add an object reader, a local copy or the network switch to the result before
    // they pass it on.
    MediaSources indexed(std::vector<std::string> mirrors = {}) {
        MediaSources s;
        s.release = video_.index;
        s.mirrors = std::move(mirrors);
        s.agent = media_test_agent();
        return s;
    }

    MediaVideo video_;
    ScratchDir dir_;
    std::unique_ptr<devservice::DevService> service_;
};

// A name is accepted only if it is exactly what object_name_of prints for the id. Other spellings
// of the same id are refused, so one object cannot be asked for under several names.
TEST_F(MediaSessionTest, ObjectNamesMapOnlyInTheirOneForm) {
    const content::Ulid id = content::ulid_from_halves(0x0191'0000'0000'0000ull, 42);
    const std::string name = object_name_of(id);
    // Two characters of folder, a slash and the 26 characters of a ULID make 2 + 1 + 26 = 29.
    ASSERT_EQ(name.size(), 29u);
    EXPECT_EQ(object_id_of_name(name), id);
    std::string upper = name;
    // The cast is needed because std::toupper is undefined for negative values, which a plain char
    // may hold.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string other_fan = name;
    // Swapping to '1' only when the character is already '0' makes sure that the folder part
    // really changes, so it no longer agrees with the id behind the slash.
    other_fan[1] = other_fan[1] == '0' ? '1' : '0';
    std::string with_l = name;
    with_l.back() = 'l';  // reads as 1 but does not print back
    // substr(3) cuts off the folder and its slash and leaves the bare id; the last entry puts one
    // folder too many in front.
    for (const std::string& bad : {upper, other_fan, with_l, name.substr(3), name + "x", std::string("ab/") + name})
        EXPECT_FALSE(object_id_of_name(bad)) << bad;
}

// The order is object reader, local copy, mirror. Segment 0 stops at the reader; segment 1 gets
// wrong bytes there and is served by the copy; segment 2 gets nothing from the reader and wrong
// bytes from the copy, so the mirror serves it.
TEST_F(MediaSessionTest, SegmentsComeFromTheFirstSourceThatPassesTheIndex) {
    // Object reader good for 0, wrong for 1, none for 2; local copy good for 1 only, wrong for 2;
    // the mirror has everything.
    std::atomic<int> reader_calls{0};
    MediaSources s = indexed({mirror("m")});
    s.object_reader = [&](const content::IndexedObject& e) -> std::optional<std::vector<std::uint8_t>> {
        ++reader_calls;
        if (e.id == *object_id_of_name(video_.names[0])) return video_.bytes[0];
        // As long as the real segment 1, so the length alone does not give it away and the
        // contents have to be checked.
        if (e.id == *object_id_of_name(video_.names[1])) return media_pattern(3000, 9);
        return std::nullopt;
    };
    s.local_copy = MediaLocalCopy{dir_.path, std::string(kMediaItem), kMediaRevision};
    write_media_file(media_copy_path(dir_.path, video_.names[1]), video_.bytes[1]);
    write_media_file(media_copy_path(dir_.path, video_.names[2]), media_pattern(500, 8));
    // The mirror could serve all three, so the single logged request further down shows that
    // segments 0 and 1 never needed it.
    for (std::size_t i = 0; i < 3; ++i) serve("m", i, video_.bytes[i]);
    auto ss = session(std::move(s));
    ASSERT_TRUE(ss);

    for (std::size_t i = 0; i < 3; ++i) {
        auto got = read_media_segment(*ss, i);
        ASSERT_TRUE(got) << i;
        EXPECT_EQ(*got, video_.bytes[i]) << i;
    }
    // Once per segment: the reader is asked first even where another source ends up serving.
    EXPECT_EQ(reader_calls.load(), 3);
    EXPECT_EQ(media_requests(*service_, "/m/"), std::vector<std::string>{"/m/" + video_.names[2]});
    EXPECT_TRUE(ss->copy_failed());  // segment 2's copy was wrong
    // The segments are numbered 0 to 2, so 3 is the first number past the list.
    EXPECT_EQ(read_media_segment(*ss, 3).error(), MediaReadError::NotFound);
    close_media_session(*ss);
    // The reader still has good bytes for segment 0, but a closed session answers Closed before
    // any source counts.
    EXPECT_EQ(read_media_segment(*ss, 0).error(), MediaReadError::Closed);
    EXPECT_EQ(ss->unusable(content::monotonic_now()), MediaUnusable::Closed);
    EXPECT_FALSE(ss->media_session_state()->state->active.load());
}

// A binding is valid while its session is open and its deadline lies ahead. Both ends are checked
// with instants passed in by the test, so nothing here waits for real time.
TEST_F(MediaSessionTest, GuardsSeeTheSessionEndByCloseOrDeadline) {
    const content::Instant now = content::monotonic_now();
    // The deadline is 60 seconds after now, with the same nanoseconds.
    auto made = MediaSession::make(video_.playlist, indexed(), {"bai-1", 1, {}, true},
                                   content::Instant{now.seconds + 60, now.nanoseconds});
    ASSERT_TRUE(made);
    std::shared_ptr<MediaSession> ss = *made;
    const content::MediaBinding binding = content::MediaServedBinding{ss};
    EXPECT_TRUE(content::session_guard_is_valid(binding, now));
    // Second 61 with no nanoseconds is still past the deadline, because the nanoseconds part is
    // below one second: with now at 100.9 the deadline is 160.9 and this instant is 161.0.
    EXPECT_FALSE(content::session_guard_is_valid(binding, content::Instant{now.seconds + 61, 0}));
    EXPECT_EQ(ss->unusable(content::Instant{now.seconds + 61, 0}), MediaUnusable::Expired);
    // The answer depends on the instant passed in: having reported Expired for a later instant
    // does not make the session unusable for this one.
    EXPECT_FALSE(ss->unusable(now));

    int woken = 0;
    // Binding to a session that is still open must not call the notifier. It runs on the close,
    // and the second close must not run it again.
    content::bind_session_notifier(*ss->media_session_state(), std::make_shared<const std::function<void()>>([&] { ++woken; }),
                                   now);
    EXPECT_EQ(woken, 0);
    close_media_session(*ss);
    close_media_session(*ss);  // once only
    EXPECT_EQ(woken, 1);
    // The same instant was valid above, so it is the close and not the deadline that ends the
    // binding.
    EXPECT_FALSE(content::session_guard_is_valid(binding, now));
}

// One segment is read with a good or tampered local copy, a good or tampered mirror, and downloads
// on or off. With nothing good left the read ends in Unavailable, but in Rejected when downloads
// are off, even though the mirror would have had the right bytes.
TEST_F(MediaSessionTest, EdgeCases) {
    struct Case {
        const char* what;
        bool tamper_copy;
        bool mirror_good;
        bool network_disabled;
        // Empty means that the read must succeed with the original bytes.
        std::optional<MediaReadError> error;
        bool copy_failed;
    };
    const Case cases[] = {
        {"good copy, no download", false, true, false, std::nullopt, false},
        {"tampered copy, mirror serves", true, true, false, std::nullopt, true},
        {"everything tampered", true, false, false, MediaReadError::Unavailable, true},
        {"tampered copy, downloads off", true, true, true, MediaReadError::Rejected, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service_->clear_faults();
        // The pointer difference is the row number, so the folders are e0 to e3. A folder of its
        // own keeps requests of earlier rows out of the check for downloads at the end.
        const std::string folder = std::string("e") + std::to_string(&c - cases);
        serve(folder, 0, c.mirror_good ? video_.bytes[0] : media_pattern(1000, 77));
        MediaSources s = indexed({mirror(folder)});
        s.network_disabled = c.network_disabled;
        s.local_copy = MediaLocalCopy{dir_.path, std::string(kMediaItem), kMediaRevision};
        // All rows share one scratch folder, so each row has to write this file anew over the one
        // left by the row before.
        write_media_file(media_copy_path(dir_.path, video_.names[0]), c.tamper_copy ? media_pattern(1000, 5) : video_.bytes[0]);
        auto ss = session(std::move(s));
        ASSERT_TRUE(ss);
        auto got = read_media_segment(*ss, 0);
        if (c.error) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), *c.error);
        } else {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, video_.bytes[0]);
        }
        // A bad copy stays marked even when the mirror saved the read, as in the second row.
        EXPECT_EQ(ss->copy_failed(), c.copy_failed);
        const bool downloaded = !media_requests(*service_, "/" + folder + "/").empty();
        // A download happens only if the copy is bad and the network may be used: no, yes, yes, no
        // for the four rows.
        EXPECT_EQ(downloaded, c.tamper_copy && !c.network_disabled);
    }
}

// The player skips a segment the server answered 503 for: the session keeps where the
// earliest such segment starts (from the playlist's durations) until a later read serves it;
// a closed session or a number past the list leaves the record alone.
TEST_F(MediaSessionTest, RefusedSegmentsAreKeptWithWhereTheyStartUntilServed) {
    // The durations 2.5, 4.0 and 1.25 seconds put the segment starts at 0, 2'500 and 6'500 ms.
    std::string playlist = "#EXTM3U\n#EXTINF:2.5,intro\n" + video_.names[0] + "\n#EXTINF:4.0,\n" + video_.names[1] +
                           "\n#EXTINF:1.25,\n" + video_.names[2] + "\n#EXT-X-ENDLIST\n";
    // Only segment 0 has a reply so far, so reads of 1 and 2 come back Unavailable.
    serve("g", 0, video_.bytes[0]);
    auto made = MediaSession::make(playlist, indexed({mirror("g")}));
    ASSERT_TRUE(made) << made.error();
    MediaSession& ss = **made;
    EXPECT_FALSE(ss.refused_from_ms());
    ASSERT_TRUE(read_media_segment(ss, 0));
    EXPECT_EQ(read_media_segment(ss, 2).error(), MediaReadError::Unavailable);
    // Segment 2 starts after 2.5 + 4.0 seconds.
    EXPECT_EQ(ss.refused_from_ms(), 6'500u);
    EXPECT_EQ(read_media_segment(ss, 1).error(), MediaReadError::Unavailable);
    EXPECT_EQ(ss.refused_from_ms(), 2'500u);  // the earliest one
    EXPECT_EQ(read_media_segment(ss, 3).error(), MediaReadError::NotFound);
    serve("g", 1, video_.bytes[1]);
    ASSERT_TRUE(read_media_segment(ss, 1));  // served on a retry
    // Serving segment 1 brings back the start of segment 2. The session therefore has to remember
    // each refused segment, not just the smallest start.
    EXPECT_EQ(ss.refused_from_ms(), 6'500u);
    serve("g", 2, video_.bytes[2]);
    ASSERT_TRUE(read_media_segment(ss, 2));
    EXPECT_FALSE(ss.refused_from_ms());
    // Without any replies even segment 0, served earlier, is refused. Its start is 0, which must
    // stay distinct from the empty value that means nothing is refused.
    service_->clear_faults();
    EXPECT_EQ(read_media_segment(ss, 0).error(), MediaReadError::Unavailable);
    close_media_session(ss);
    EXPECT_EQ(read_media_segment(ss, 1).error(), MediaReadError::Closed);
    EXPECT_EQ(ss.refused_from_ms(), 0u);  // kept after the close, which adds nothing

    // Downloads off and no local source: refused as well.
    MediaSources off = indexed();
    off.network_disabled = true;
    auto offline = MediaSession::make(playlist, std::move(off));
    ASSERT_TRUE(offline);
    EXPECT_EQ(read_media_segment(**offline, 1).error(), MediaReadError::Rejected);
    EXPECT_EQ((*offline)->refused_from_ms(), 2'500u);
}

// Each start is the sum of the durations of the segments before it, in milliseconds. In the first
// row b starts at 2'250 and c at 2'250 + 3'000 = 5'250; c's own duration moves nothing, as no
// segment follows.
TEST(MediaSegmentStarts, SumTheDurationsBeforeEachSegmentLine) {
    struct Case {
        const char* playlist;
        // One entry per segment line, so a playlist without segments gives an empty list. In the
        // second row d lasts 1 second, not 9 or 10, so e starts at 1'000.
        std::vector<std::uint32_t> starts;
    };
    const Case cases[] = {
        {"#EXTM3U\n#EXTINF:2.25,\na\n#EXTINF:3,t\n b \n#EXTINF:1.5\nc\n", {0, 2'250, 5'250}},
        // No duration, an unreadable or a negative one count 0; a later tag replaces an earlier.
        {"a\n#EXTINF:x,\nb\n#EXTINF:-4,\nc\n#EXTINF:9,\n#EXTINF:1,\nd\ne\n", {0, 0, 0, 0, 1'000}},
        {"#EXTM3U\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(media_segment_starts_ms(c.playlist), c.starts) << c.playlist;
}

// The account's cache answers for a copy listed whole: offline, an object it cannot give back
// whole (one byte flipped on disk reads as none) marks the copy damaged; online the object is
// simply fetched.
TEST_F(MediaSessionTest, ADamagedCachedObjectOfflineMarksTheCopy) {
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "online");
        const std::string folder = offline ? "d0" : "d1";
        // The mirror has the right bytes in both rounds, so the offline read fails only because
        // downloads are off.
        serve(folder, 0, video_.bytes[0]);
        MediaSources s = indexed({mirror(folder)});
        s.network_disabled = offline;
        // The reader gives nothing back, in the same way in both rounds; only the network switch
        // decides whether that marks the copy.
        s.object_reader = [](const content::IndexedObject&) { return std::optional<std::vector<std::uint8_t>>(); };
        auto ss = session(std::move(s));
        ASSERT_TRUE(ss);
        const auto got = read_media_segment(*ss, 0);
        EXPECT_EQ(got.has_value(), !offline);
        EXPECT_EQ(ss->copy_failed(), offline);
    }
}

TEST_F(MediaSessionTest, UnsafeNamesAreNeverOpenedOrFetched) {
    // Without an index the playlist may name anything; a bad name reaches neither the disk
    // nor a mirror. The files sit where a careless join would find them.
    const std::string long_name(81, 'a');
    // The name "../x" would climb out of the revision folder to this file.
    write_media_file(dir_.path / "store" / std::string(kMediaItem) / "x", media_pattern(10, 1));
    write_media_file(dir_.path / "abs", media_pattern(10, 1));
    MediaSources plain;
    plain.local_copy = MediaLocalCopy{dir_.path, std::string(kMediaItem), kMediaRevision};
    // Making the session succeeds despite the bad names, since there is no index to hold them
    // against; they are turned away when a segment is read.
    auto ss = MediaSession::make("#EXTM3U\n../x\n/abs\n" + long_name + "\n", std::move(plain));
    ASSERT_TRUE(ss);
    for (std::uint64_t n = 0; n < 3; ++n) EXPECT_EQ(read_media_segment(**ss, n).error(), MediaReadError::Unavailable) << n;

    // Asked of the mirrors directly, with mirrors that would answer anything.
    auto indexed_session = session(indexed({mirror("u")}));
    for (const std::string& name : {std::string("../x"), std::string("/abs"), long_name, std::string("a b"), std::string()}) {
        service_->add_fault(reply("/u/" + name, 200, "x", 0));
        EXPECT_FALSE(fetch_segment_from_mirrors(*indexed_session, name)) << name;
    }
    // An empty request log shows that the names were refused before anything was sent, not that an
    // answer was thrown away afterwards.
    EXPECT_TRUE(media_requests(*service_, "/u").empty());
}

// Mirror a fails in a different way each round, while b and c are good. The read must succeed from
// b, leave c alone and keep the cursor on b.
TEST_F(MediaSessionTest, MirrorFaultsFallThroughAndTheCursorStaysOnTheOneThatWorked) {
    struct Fault {
        const char* what;
        devservice::Fault fault;
    };
    // Takes the fault by value, so the path and count are set on a copy and the table row stays as
    // written.
    auto on_a = [&](devservice::Fault f) {
        f.path = "/a/" + video_.names[0];
        f.count = 0;
        return f;
    };
    devservice::Fault unavailable, cut, wrong, empty, huge, lying;
    unavailable.status = 503;
    cut.status = 200;
    cut.body = media_text(video_.bytes[0]);
    cut.early_close = true;
    wrong.status = 200;
    wrong.body = media_text(media_pattern(1000, 44));
    empty.status = 200;
    empty.body = "";
    huge.status = 200;
    // One byte over the largest segment allowed, to hit the limit from just above.
    huge.body_bytes = kMaxMediaSegment + 1;
    lying.status = 200;
    lying.body = media_text(video_.bytes[0]);
    // The body has 1000 bytes but the header says 999, so a client that goes by the header ends up
    // one byte short without seeing a transfer error.
    lying.content_length = "999";
    const Fault faults[] = {{"503", unavailable}, {"cut body", cut},       {"wrong bytes", wrong},
                            {"empty 200", empty}, {"32 MiB + 1", huge},    {"short Content-Length", lying}};
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        service_->clear_faults();
        service_->add_fault(on_a(f.fault));
        serve("b", 0, video_.bytes[0]);
        serve("c", 0, video_.bytes[0]);
        // The log keeps the requests of earlier rounds, so only entries from this position on
        // belong to the current one.
        const std::size_t before = service_->requests().size();
        auto ss = session(indexed({mirror("a"), mirror("b"), mirror("c")}));
        ASSERT_TRUE(ss);
        auto got = read_media_segment(*ss, 0);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, video_.bytes[0]);
        // Mirrors count from 0 in the order given: a is 0, b is 1, c is 2.
        EXPECT_EQ(ss->mirror_cursor(), 1u);
        std::vector<std::string> seen;
        const auto all = service_->requests();
        for (std::size_t i = before; i < all.size(); ++i) seen.push_back(all[i].target.substr(0, 3));
        EXPECT_EQ(seen, (std::vector<std::string>{"/a/", "/b/"}));
        // The next read starts at b.
        ASSERT_TRUE(read_media_segment(*ss, 0));
        EXPECT_EQ(service_->requests().back().target.substr(0, 3), "/b/");
    }
}

TEST_F(MediaSessionTest, MadeOnlyFromWhatCanBeChecked) {
    struct Case {
        const char* what;
        std::string playlist;
        bool with_index;
        std::vector<std::string> mirrors;
        std::string item_id;
        bool reader;
        bool ok;
    };
    const std::string good = video_.playlist;
    const std::string port = std::to_string(service_->port());
    const Case cases[] = {
        {"indexed, public and loopback mirrors", good, true, {"https://cdn.example.com/v/", "http://127.0.0.1:" + port + "/m/"}, std::string(kMediaItem), true, true},
        {"a segment outside the index", good + "zz/zzzzzzzzzzzzzzzzzzzzzzzzzz\n", true, {}, std::string(kMediaItem), false, false},
        {"a segment that is no object name", "#EXTM3U\nseg0.ts\n", true, {}, std::string(kMediaItem), false, false},
        {"no segment at all", "#EXTM3U\n#EXT-X-ENDLIST\n", false, {}, std::string(kMediaItem), false, false},
        {"mirrors without an index", good, false, {"https://cdn.example.com/v/"}, std::string(kMediaItem), false, false},
        {"an object reader without an index", good, false, {}, std::string(kMediaItem), true, false},
        {"plain http mirror", good, true, {"http://cdn.example.com/v/"}, std::string(kMediaItem), false, false},
        {"loopback without a port", good, true, {"http://127.0.0.1/v/"}, std::string(kMediaItem), false, false},
        {"loopback port 0", good, true, {"http://127.0.0.1:0/v/"}, std::string(kMediaItem), false, false},
        {"loopback climbing out", good, true, {"http://127.0.0.1:" + port + "/../v/"}, std::string(kMediaItem), false, false},
        {"localhost by name", good, true, {"http://localhost:" + port + "/v/"}, std::string(kMediaItem), false, false},
        {"lower-case item id", good, true, {}, "01jaaaaaaaaaaaaaaaaaaaaaaa", false, false},
        {"item id that climbs", good, true, {}, "..", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MediaSources s;
        if (c.with_index) s.release = video_.index;
        s.mirrors = c.mirrors;
        s.agent = media_test_agent();
        // Set in every row, so the two bad item ids are refused when the session is made, before
        // they could become part of a path.
        s.local_copy = MediaLocalCopy{dir_.path, c.item_id, 1};
        if (c.reader) s.object_reader = [](const content::IndexedObject&) { return std::optional<std::vector<std::uint8_t>>(); };
        auto made = MediaSession::make(c.playlist, std::move(s));
        EXPECT_EQ(made.has_value(), c.ok);
        if (!made) {
            // A refusal has to come with a reason that can be shown.
            EXPECT_FALSE(made.error().empty());
        }
    }
}

// Real time-outs of the download agent: about a second each.
class MediaSessionSlow : public MediaSessionTest {};

// First a stalled mirror must give way to the next one after the time-out. Then a close during a
// stalled download must end the read with Closed.
TEST_F(MediaSessionSlow, MirrorTimeOutAndCloseDuringAStalledDownload) {
    devservice::Fault stall;
    stall.path = "/a/" + video_.names[0];
    stall.stall = true;
    stall.count = 0;
    service_->add_fault(stall);
    serve("b", 0, video_.bytes[0]);
    MediaSources s = indexed({mirror("a"), mirror("b")});
    s.agent = media_test_agent({std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(2)});
    auto ss = session(std::move(s));
    ASSERT_TRUE(ss);
    auto got = read_media_segment(*ss, 0);  // a times out, b serves
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, video_.bytes[0]);

    // Stalled on a with b gone: closing meanwhile makes the read fail with Closed.
    service_->clear_faults();
    service_->add_fault(stall);
    MediaSources only_a = indexed({mirror("a")});
    only_a.agent = media_test_agent({std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(2)});
    auto stalled = session(std::move(only_a));
    ASSERT_TRUE(stalled);
    // Atomic because the hook sets it while this thread spins on it.
    std::atomic<bool> in_flight{false};
    service_->set_in_flight_hook([&](const devservice::LoggedRequest&) { in_flight = true; });
    // No atomic is needed here: the reader thread writes it and this thread looks at it only after
    // join().
    std::optional<MediaReadError> error;
    std::thread reader([&] {
        auto r = read_media_segment(*stalled, 0);
        if (!r) error = r.error();
    });
    while (!in_flight) std::this_thread::yield();
    // Closing only once the request is in flight makes this a close during a download; an earlier
    // close would be answered before any request was sent.
    close_media_session(*stalled);
    reader.join();
    // A mirror that merely failed would give Unavailable, so Closed shows that the close decided
    // the outcome.
    EXPECT_EQ(error, MediaReadError::Closed);
}

}  // namespace
}  // namespace velqa::storenet
