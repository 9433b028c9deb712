/*
 * Drives lessons from an open request to the player, or to the active lesson with its board, over
 * the doubles of the fixture. A typical test queues a request, runs passes until the preparer has
 * been asked, answers by item id, then runs passes until the host shows the outcome. Preparing
 * happens on a job thread, so pass_until stands wherever a step depends on it. Failure texts
 * collect in notices, which must stay empty for a request that was left or replaced. The last
 * group hands a ticket straight to open_lesson_player, with no job or pass between.
 */
#include "lesson_fixtures.hpp"

#include "bundle_gen.hpp"
#include "velqa-store-net/media/loopback.hpp"

#include <fcntl.h>

#include <fstream>

namespace velqa::accounthost {
namespace {

using namespace lessontest;

// Opening ---------------------------------------------------------------------------------

TEST(LessonOpening, ALessonOpensInThePlayerWithItsWatermarkAndNotes) {
    LessonHost f;
    f.host.owner_name = std::make_shared<const std::string>("Học viên Lan");
    const auto r = lesson_request(1);
    f.open(r);
    // Shows that the job is waiting in the preparer, so the answer below is what lets it go on.
    ASSERT_TRUE(f.pass_until([&] { return f.preparer.asked_count() == 1; }));
    f.preparer.answer(r.item_id, prepared_for_request(r));
    ASSERT_TRUE(f.pass_until([&] { return !f.player->opened.empty(); }));
    const PlayerOpen& open = f.player->opened[0];
    // The port is not fixed by the test, so just the two ends of the address are compared.
    EXPECT_TRUE(open.media_url.starts_with("http://127.0.0.1:"));
    EXPECT_TRUE(open.media_url.ends_with("/media.m3u8"));
    EXPECT_EQ(open.item_id, r.item_id);
    // The id text has 26 characters, so substr(20) leaves the last six: "000007" for lesson_id(7).
    EXPECT_EQ(open.watermark.text, "Học viên Lan · " + lesson_id(7).substr(20));
    EXPECT_FLOAT_EQ(open.watermark.opacity, 0.18f);
    EXPECT_EQ(open.watermark.period_ms, 30'000u);
    EXPECT_EQ(open.watermark.starting_corner, 0);  // phase 0 at the start
    ASSERT_EQ(f.player->notes.size(), 1u);
    // The format comes from the notes_owner double: service id, a colon, then the account.
    EXPECT_EQ(f.player->notes[0][0], "tarsu-dev:" + lesson_id(7));
    EXPECT_EQ(f.player->notes[0][2], r.item_id);
    EXPECT_NE(f.host.media_server, nullptr);
    EXPECT_EQ(f.host.player_item_id, r.item_id);
    EXPECT_FALSE(f.host.store_view.current_open);
    // The session is also entered where the download poll looks for local copies that failed.
    EXPECT_TRUE(f.host.lessons.downloads.lesson_media_sessions.contains(r.item_id));
    EXPECT_TRUE(f.notices.empty());
}

// A guest (an account the service knows, not signed in) writes as the anonymous owner, so
// its notes are the ones offered for import after signing in.
TEST(LessonOpening, AGuestsNotesAreTheAnonymousOwners) {
    LessonHost f;
    // owner_id stays set, so this shows that the signed-in flag, and not a known account, decides
    // whose notes they are.
    f.host.service.signed_in->store(false);
    const auto r = lesson_request(1);
    f.open(r);
    ASSERT_TRUE(f.pass_until([&] { return f.preparer.asked_count() == 1; }));
    f.preparer.answer(r.item_id, prepared_for_request(r));
    ASSERT_TRUE(f.pass_until([&] { return !f.player->opened.empty(); }));
    ASSERT_EQ(f.player->notes.size(), 1u);
    // Owner and anonymous owner are the same here, as the double writes "0" for a missing account.
    EXPECT_EQ(f.player->notes[0], (std::array<std::string, 3>{"tarsu-dev:0", "tarsu-dev:0", r.item_id}));
}

TEST(LessonOpening, ASecondRequestDropsTheFirstSilently) {
    LessonHost f;
    const auto a = lesson_request(1), b = lesson_request(2);
    f.open(a);
    // One pass starts A's job, so B replaces a request that is already being prepared and not one
    // still queued.
    f.pass();
    f.open(b);
    f.pass();  // A's job is dropped by the stale check; B's starts
    ASSERT_TRUE(f.pass_until([&] { return f.preparer.asked_count() == 2; }));
    // A fails with a kind that has a message of its own, so a notice would appear if its result
    // were still heeded.
    f.preparer.answer(a.item_id, std::unexpected(MediaJobError{kJobNoVerification}));
    f.preparer.answer(b.item_id, prepared_for_request(b));
    ASSERT_TRUE(f.pass_until([&] { return !f.player->opened.empty(); })) << ::testing::PrintToString(f.notices)
        << f.host.lessons.job.prepare.running() << f.host.lessons.job.board.has_value() << f.host.store_view.current_open.has_value();
    EXPECT_EQ(f.player->opened.size(), 1u);
    EXPECT_EQ(f.player->opened[0].item_id, b.item_id);
    EXPECT_TRUE(f.notices.empty());
}

TEST(LessonOpening, FailureMessagesOnlyForTheCurrentRequest) {
    struct Case {
        std::uint8_t kind;
        bool left_first;
        std::optional<std::string_view> notice;
    };
    // A failure gives its notice while the request is current; the same failure after the request
    // was left gives none, and a stopped job is silent even for the current request.
    for (const Case c : {Case{kJobNoVerification, false, kNoVerificationData}, Case{kJobNoVerification, true, {}},
                         Case{kJobStopped, false, {}}, Case{kJobNoResult, false, kOpenFailed}}) {
        LessonHost f;
        const auto r = lesson_request(1);
        f.open(r);
        f.pass();
        // Leaves the request after its job has started, so the failure arrives with no request to
        // report to.
        if (c.left_first) f.host.store_view.current_open.reset();
        // No wait for asked_count() is needed: the answer is kept by item id and the job finds it
        // whenever it gets there.
        f.preparer.answer(r.item_id, std::unexpected(MediaJobError{c.kind}));
        ASSERT_TRUE(f.pass_until([&] { return !f.host.lessons.job.prepare.running(); }))
            << int(c.kind) << c.left_first << f.preparer.asked_count() << f.host.store_view.current_open.has_value();
        std::vector<std::string> want;
        if (c.notice) want.emplace_back(*c.notice);
        EXPECT_EQ(f.notices, want) << int(c.kind) << c.left_first;
        // Holds in each case: the failure itself ends the request where the test did not.
        EXPECT_FALSE(f.host.store_view.current_open);
        EXPECT_TRUE(f.player->opened.empty());
    }
}

TEST(LessonOpening, RefusedRequestsAndLessonsMadeForAnother) {
    // An item id in lower case is not canonical: the start refuses it (kind 0), so a lesson
    // can never be accepted for an id that differs from its own only in case.
    {
        LessonHost f;
        auto r = lesson_request(1);
        // 26 characters, the right length for an id, so the letter case is what gets it refused.
        r.item_id = "01" + std::string(24, 'a');
        f.open(r);
        // The refusal comes from this one pass, whose texts are kept by hand because pass() does
        // not add them to notices.
        f.notices = f.pass();
        EXPECT_EQ(f.notices, std::vector<std::string>{std::string(kOpenFailed)});
        EXPECT_EQ(f.preparer.asked_count(), 0u);
    }
    // A prepared lesson for another reference, another revision or without its release is
    // closed and refused.
    for (int variant = 0; variant < 3; ++variant) {
        LessonHost f;
        const auto r = lesson_request(1);
        // Starts from a lesson that would be accepted, and each variant spoils one field, so the
        // refusal can be put down to that field.
        PreparedLesson p = prepared_for_request(r);
        if (variant == 0) p.lesson_ref = "x" + r.lesson_ref;
        if (variant == 1) p.lesson_number = r.asset_rev + 1;
        if (variant == 2) p.holds_release = false;
        // Kept because p is moved into the answer, and the test must still see that the host
        // closed the session.
        auto session = p.session;
        f.open(r);
        f.pass();
        f.preparer.answer(r.item_id, std::move(p));
        ASSERT_TRUE(f.pass_until([&] { return !f.host.lessons.job.prepare.running(); }));
        EXPECT_EQ(f.notices, std::vector<std::string>{std::string(kOpenFailed)});
        EXPECT_TRUE(session->closed());
        EXPECT_TRUE(f.player->opened.empty());
    }
}

TEST(LessonOpening, ABoardAfterSignOutIsDroppedWithBothStages) {
    LessonHost f;
    // The account signs out while the lesson is prepared: the board comes under a stale guard.
    f.preparer.set_immediate([generation = f.host.service.generation](const app::LessonOpenRequest& req) {
        PreparedLesson p = prepared_for_request(req, true);
        p.bundle = lesson::parse_lesson_bundle(lesson_gen::generate_bundle_text({.seed = 3})).value();
        generation->fetch_add(1);
        return MediaPrepareResult(std::move(p));
    });
    f.open(lesson_request(1));
    // The preparer records the request and runs the function above under one lock, so once the
    // count reads 1 the generation has already moved. The second condition waits for the prepare
    // stage to end.
    ASSERT_TRUE(f.pass_until([&] { return f.preparer.asked_count() == 1 && !f.host.lessons.job.prepare.running(); }));
    f.pass();  // the board stage, stale, goes with whatever it received
    EXPECT_FALSE(f.host.lessons.job.board);
    EXPECT_FALSE(f.host.lessons.job.prepare.running());
    EXPECT_FALSE(f.host.lessons.active);
    EXPECT_TRUE(f.player->opened.empty());
    EXPECT_TRUE(f.notices.empty());
}

TEST(LessonOpening, ALessonWithABundleBecomesTheActiveLessonWithItsBoard) {
    LessonHost f;
    f.preparer.set_immediate([](const app::LessonOpenRequest& req) {
        PreparedLesson p = prepared_for_request(req, true);
        p.bundle = lesson::parse_lesson_bundle(lesson_gen::generate_bundle_text({.seed = 3})).value();
        return MediaPrepareResult(std::move(p));
    });
    f.open(lesson_request(1));
    // A lesson with a board stops at the active lesson; the check on opened below shows that the
    // player is not started for it.
    ASSERT_TRUE(f.pass_until([&] { return f.host.lessons.active.has_value(); }));
    EXPECT_TRUE(f.host.lessons.active->board);
    EXPECT_NE(f.host.lessons.active->session, nullptr);
    EXPECT_TRUE(f.player->opened.empty());
    // The board is also handed on for the learning index, once.
    ASSERT_EQ(f.host.store_view.boards_ready.size(), 1u);
    EXPECT_EQ(f.host.store_view.boards_ready[0].item_id, f.host.lessons.active->ticket.item_id);
    EXPECT_FALSE(f.host.store_view.boards_ready[0].board.bundle.events.empty());
    // Emptied so that the count after the second opening covers that opening alone.
    f.host.store_view.boards_ready.clear();
    // Opened again for the same item: one entry for its session.
    f.open(lesson_request(1));
    // Waiting on active would return at once, since the first opening has already set it; the
    // request being cleared marks the end of the second.
    ASSERT_TRUE(f.pass_until([&] { return !f.host.store_view.current_open; }));
    EXPECT_EQ(f.host.lessons.downloads.lesson_media_sessions.size(), 1u);
    EXPECT_EQ(f.host.store_view.boards_ready.size(), 1u);
}

// The player's messages ---------------------------------------------------------------------

TEST(LessonPlayerOpen, EachMessageFromItsCase) {
    enum class Break { None, SessionClosed, NoWatermark, Mismatch, BrokenSlot, Refused, ExpiresWhileOpening };
    struct Case {
        Break what;
        std::optional<std::string_view> message;
    };
    // One ticket that opens, then the same ticket with a single thing broken per case, so each
    // message is tied to its cause.
    for (const Case c : {Case{Break::None, {}}, Case{Break::SessionClosed, kBindingChanged},
                         Case{Break::NoWatermark, kSessionChanged}, Case{Break::Mismatch, kSessionUnverified},
                         Case{Break::BrokenSlot, kPlayerSessionFailed}, Case{Break::Refused, kPlayerStartFailed},
                         Case{Break::ExpiresWhileOpening, kBindingChanged}}) {
        LessonHost f;
        const auto r = lesson_request(1);
        PreparedLesson p = prepared_for_request(r);
        app::PlayerOpenTicket t = p.ticket;
        // The prepared ticket carries no watermark; without this one, every case would run with
        // the fault meant for NoWatermark.
        t.watermark = content::WatermarkClock{content::new_session_guard(),
                                              std::make_shared<const std::string>("Người học · 000007"), f.mono};
        if (c.what == Break::SessionClosed) storenet::close_media_session(*p.session);
        if (c.what == Break::NoWatermark) t.watermark.reset();
        // The ticket then asks for revision 3 while its session still names 2.
        if (c.what == Break::Mismatch) t.lesson_number += 1;
        if (c.what == Break::BrokenSlot) f.host.player_slot->mark_broken();
        if (c.what == Break::Refused) f.player->answer = 0;
        // The session closes inside open_url, which still answers 1: the player has started, yet
        // the lesson is over when the call returns.
        if (c.what == Break::ExpiresWhileOpening) f.player->while_opening = [s = p.session] { storenet::close_media_session(*s); };
        const auto got = open_lesson_player(f.host, t);
        EXPECT_EQ(got, c.message ? std::optional<std::string>(*c.message) : std::nullopt) << int(c.what);
        const bool opened = c.what == Break::None;
        // The media server remains on the host after a successful opening and in no failing case.
        EXPECT_EQ(f.host.media_server != nullptr, opened) << int(c.what);
        // A failed opening leaves the session closed, except with a broken slot, where it stays
        // open; a successful one keeps it open too.
        EXPECT_EQ(p.session->closed(), !opened && c.what != Break::BrokenSlot) << int(c.what);
        if (c.what == Break::ExpiresWhileOpening) {
            EXPECT_EQ(f.player->closed, 2);  // at the start, then the expired lesson
            EXPECT_FALSE(f.host.player_item_id);
        }
    }
}

TEST(LessonPlayerOpen, LowerCaseItemOpensWithoutNotesAndPhaseTwoStartsBottomRight) {
    LessonHost f;
    const auto r = lesson_request(1);
    PreparedLesson p = prepared_for_request(r);
    app::PlayerOpenTicket t = p.ticket;
    // lesson_id puts letters into the text, so this does change it. The session was built from the
    // upper-case id before. The cast is needed because tolower is undefined for negative char
    // values.
    for (char& ch : t.item_id) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // Three moves of 30 s ago: positions 0, 1, 3, then 2.
    t.watermark = content::WatermarkClock{content::new_session_guard(),
                                          std::make_shared<const std::string>("Người học · 000007"),
                                          content::Instant{f.mono.seconds - 91, 0}};
    // 91 s at 30 s a move is three whole moves, which reaches the fourth position in the order 0,
    // 1, 3, 2. The spare second keeps the time off the exact boundary.
    ASSERT_EQ(content::watermark_phase(t.watermark, f.mono)->phase, 2);
    EXPECT_EQ(open_lesson_player(f.host, t), std::nullopt);
    ASSERT_EQ(f.player->opened.size(), 1u);
    // The player numbers corners differently from the phases: phase 2 arrives as corner 3.
    EXPECT_EQ(f.player->opened[0].watermark.starting_corner, 3);  // bottom-right
    ASSERT_EQ(f.player->notes.size(), 1u);
    // The notes context is still set, with three empty strings, so notes cannot go to an item set
    // earlier.
    EXPECT_EQ(f.player->notes[0], (std::array<std::string, 3>{"", "", ""}));
}

}  // namespace
}  // namespace velqa::accounthost
