/*
 * Checks how an open lesson ends: closing everything, stopping just the scene, closing the player,
 * and expiring a media session through its deadline or its active flag. Fakes append to a shared
 * log as they are destroyed, so the order of teardown can be compared as a list of strings. The
 * fixture puts both host clocks under the test's control and gives the fake player the host's own
 * slot, through which its closing report reaches the code being tested. A lesson has to be opened
 * with open_player before anything is reported, because that is where the ticket for the reports
 * comes from.
 */
#include "velqa-account-host/host.hpp"

#include <gtest/gtest.h>

namespace velqa::accounthost {
namespace {

// Logs from its destructor, so an entry marks the moment the host let go of the object. The log is
// held by reference and the tests declare it after the fixture, so it dies before the host does:
// the call under test must release whatever still points to it.
struct Released : Held {
    explicit Released(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    ~Released() override { log_.push_back(name_); }
    std::vector<std::string>& log_;
    std::string name_;
};

struct FakeScene : SceneLesson {
    explicit FakeScene(std::vector<std::string>& log) : log_(log) {}
    ~FakeScene() override { log_.push_back("scene dropped"); }
    void report_final_position(app::StoreView&, std::uint64_t now_ms) override { log_.push_back("scene at " + std::to_string(now_ms)); }
    std::vector<std::string>& log_;
};

// A player whose closing sends one last report, as the real one does on teardown.
struct ClosingPlayer : NoLessonPlayer {
    // Same slot object as the host's, so a report made inside close() can be read by the code that
    // called it.
    std::shared_ptr<app::PlayerSessionSlot> slot;
    std::uint64_t ticket = 0;
    double last_position_s = 0, duration_s = 0;
    int closed = 0;
    void close() override {
        ++closed;
        // A last position of 0 means the player closes silently; a test sets it above 0 to get the
        // late report.
        if (last_position_s > 0) slot->on_player_state(ticket, last_position_s, duration_s, 2);
    }
};

struct ClosingFixture {
    AccountHost host;
    std::uint64_t wall_ms = 1'700'000'000'000;
    content::Instant mono{500, 10};
    std::shared_ptr<ClosingPlayer> player = std::make_shared<ClosingPlayer>();
    ClosingFixture() {
        // The clocks read the fields at call time through this, so a test may change them midway,
        // but the fixture must stay where it was built.
        host.clocks = {[this] { return wall_ms; }, [this] { return mono; }};
        player->slot = host.player_slot;
        host.player = player;
    }
    // A lesson in the player with a viewing session of the local media server.
    std::shared_ptr<content::MediaSessionShared> open_player(const std::string& item,
                                                            std::optional<content::Instant> deadline) {
        // Host and player must carry the same ticket, or the report sent on closing would not
        // belong to the lesson the host is closing.
        host.player_ticket = *host.player_slot->begin_job_ticket();
        player->ticket = host.player_ticket;
        host.player_item_id = item;
        auto state = std::make_shared<content::MediaSessionShared>();
        // The host's session and the returned pointer share one state, which lets a test end the
        // session from outside by clearing active.
        host.player_session = PlayerSession{item, state, deadline};
        return state;
    }
};

// A leftover status is reset to the default even with no lesson open, and the player is still told
// to close.
TEST(CloseActiveLesson, NothingOpenLeavesStatusZero) {
    ClosingFixture f;
    f.host.player_status = {1, 40, "old"};
    close_active_lesson(f.host);
    EXPECT_EQ(f.host.player_status, PlayerStatus{});
    EXPECT_TRUE(f.host.store_view.player_closed.empty());
    EXPECT_EQ(f.player->closed, 1);
}

TEST(CloseActiveLesson, EndsSceneSoundPreparationLearnViewAndPlayerInOrder) {
    ClosingFixture f;
    std::vector<std::string> log;
    f.host.scene_session = std::make_unique<FakeScene>(log);
    f.host.scene_audio = std::make_unique<Released>(log, "audio dropped");
    f.host.scene_request = std::make_unique<Released>(log, "request dropped");
    // The flag is shared so that it can still be read after the host has dropped the preparation.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    f.host.scene_prepare = ScenePrepare{cancel, std::make_unique<Released>(log, "prepare dropped")};
    f.host.open_lesson_id = "L1";
    f.host.store_view.open_lesson_id = "L1";
    f.host.media_server = std::make_unique<Released>(log, "server stopped");
    f.open_player("L2", std::nullopt);
    close_active_lesson(f.host);
    // The scene reports its position while it still exists, and its sound goes before it does. The
    // media server stops last.
    const std::vector<std::string> want = {"scene at 1700000000000", "audio dropped", "scene dropped",
                                           "request dropped", "prepare dropped", "server stopped"};
    EXPECT_EQ(log, want);
    EXPECT_TRUE(cancel->load());
    EXPECT_FALSE(f.host.open_lesson_id || f.host.store_view.open_lesson_id || f.host.player_session ||
                 f.host.player_item_id || f.host.scene_prepare);
    // The player never reported, so the position is 0, yet the status names the closed item,
    // unlike the default left when nothing was open.
    EXPECT_EQ(f.host.player_status, (PlayerStatus{3, 0, "L2"}));
    EXPECT_EQ(f.host.player_ticket, 0u);
}

TEST(StopSceneLesson, LeavesThePlayerAndThePreparationAlone) {
    ClosingFixture f;
    std::vector<std::string> log;
    f.host.scene_board = std::make_unique<Released>(log, "board dropped");
    f.host.scene_session = std::make_unique<FakeScene>(log);
    // A null held object keeps the surviving preparation from writing to the log when the fixture
    // is destroyed.
    f.host.scene_prepare = ScenePrepare{std::make_shared<std::atomic<bool>>(false), nullptr};
    f.open_player("L2", std::nullopt);
    stop_scene_lesson(f.host);
    EXPECT_EQ(log, (std::vector<std::string>{"board dropped", "scene at 1700000000000", "scene dropped"}));
    EXPECT_TRUE(f.host.scene_prepare.has_value());
    EXPECT_EQ(f.host.player_item_id, "L2");
    EXPECT_EQ(f.player->closed, 0);
}

TEST(CloseLessonPlayer, TheSecondReadingWinsAndAnEmptyReportSendsNothing) {
    ClosingFixture f;
    f.open_player("L1", std::nullopt);
    f.host.player_slot->on_player_state(f.host.player_ticket, 10.0, 60.0, 0);
    f.player->last_position_s = 12.5;  // reported while the window closes
    f.player->duration_s = 60.0;
    // Copied before closing, since the host's own ticket may be reset by then, as the full close
    // above shows.
    const std::uint64_t ticket = f.host.player_ticket;
    close_lesson_player(f.host);
    ASSERT_EQ(f.host.store_view.player_closed.size(), 1u);
    // The slot held 10.0 s before closing and 12.5 s after it, so the record has 12'500 ms: the
    // position must be read again once close() has returned.
    EXPECT_EQ(f.host.store_view.player_closed[0], (app::StoreView::PlayerClosed{"L1", f.wall_ms, 12'500, 60'000}));
    EXPECT_EQ(f.host.player_status, (PlayerStatus{3, 12'500, "L1"}));
    EXPECT_EQ(f.host.player_slot->read_job_progress(ticket), std::nullopt);  // the slot was cleared

    // With position 0 and no duration there is nothing worth recording, so no closed entry is
    // made, though the status still names L3.
    ClosingFixture g;
    g.open_player("L3", std::nullopt);
    g.host.player_slot->on_player_time_update(g.host.player_ticket, 0.0);  // a position of 0, no duration
    close_lesson_player(g.host);
    EXPECT_TRUE(g.host.store_view.player_closed.empty());
    EXPECT_EQ(g.host.player_status, (PlayerStatus{3, 0, "L3"}));
}

TEST(CloseLessonPlayer, APlayingVideoKeepsWhereTheLearnerPressedToLeave) {
    struct Case {
        const char* name;
        std::uint32_t kind;  // of the player's last report: 0 playing, 1 paused
        std::optional<std::uint32_t> left_at;
        std::uint32_t want;
    };
    // For a video that was playing, the earlier of press and final position wins: 3'400 against
    // 6'200 gives 3'400, while 9'000 gives 6'200. The kind that decides is the one reported before
    // closing, because the closing report carries 2 in all four cases.
    const Case cases[] = {
        {"playing on past the press", 0, 3'400, 3'400},
        {"no press known", 0, std::nullopt, 6'200},
        {"a press later than the player never moves it on", 0, 9'000, 6'200},
        {"paused: the player stands where it was left", 1, 3'400, 6'200},
    };
    for (const Case& c : cases) {
        ClosingFixture f;
        f.open_player("L1", std::nullopt);
        f.host.player_slot->on_player_state(f.host.player_ticket, 5.0, 11.4, c.kind);
        f.player->last_position_s = 6.2;  // where the video had got to by the frame that took the click
        f.player->duration_s = 11.4;
        f.host.player_left_at_ms = c.left_at;
        close_lesson_player(f.host);
        ASSERT_EQ(f.host.store_view.player_closed.size(), 1u) << c.name;
        EXPECT_EQ(f.host.store_view.player_closed[0].position_ms, c.want) << c.name;
        // The press is used up by the close, so it cannot shorten the position of a later lesson.
        EXPECT_EQ(f.host.player_left_at_ms, std::nullopt) << c.name;
    }
}

TEST(ExpireLessonSession, DeadlineOfNowExpiresAndAnItemIsQueuedOnce) {
    struct Case {
        const char* name;
        bool active;
        std::optional<content::Instant> deadline;
        bool expired;
    };
    // The fixture's clock stands at {500, 10}. A deadline equal to it counts as expired, {500, 11}
    // does not, and a cleared active flag expires the session without any deadline.
    const Case cases[] = {
        {"active, no deadline", true, std::nullopt, false},
        {"deadline ahead", true, content::Instant{500, 11}, false},
        {"deadline of now", true, content::Instant{500, 10}, true},
        {"deadline passed", true, content::Instant{499, 0}, true},
        {"ended", false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        ClosingFixture f;
        auto state = f.open_player("L1", c.deadline);
        state->active.store(c.active);
        expire_lesson_session_if_due(f.host);
        EXPECT_EQ(f.host.player_session.has_value(), !c.expired) << c.name;
        EXPECT_EQ(f.host.expired_items.size(), c.expired ? 1u : 0u) << c.name;
        EXPECT_EQ(f.player->closed, c.expired ? 1 : 0) << c.name;
    }

    ClosingFixture f;
    auto state = f.open_player("L1", std::nullopt);
    state->active.store(false);
    expire_lesson_session_if_due(f.host);
    // The state is still inactive, so the second call expires the session again; the queue must
    // keep a single L1.
    f.host.player_session = PlayerSession{"L1", state, std::nullopt};  // the same item again
    expire_lesson_session_if_due(f.host);
    EXPECT_EQ(f.host.expired_items, std::deque<std::string>{"L1"});
}

// The session's item is compared with the one in the player: on a mismatch the session is dropped
// and its item queued, but the lesson now playing is left open.
TEST(ExpireLessonSession, AnItemNoLongerInThePlayerIsOnlyQueued) {
    ClosingFixture f;
    auto state = f.open_player("L1", std::nullopt);
    f.host.player_item_id = "L2";  // the player moved on
    state->active.store(false);
    expire_lesson_session_if_due(f.host);
    EXPECT_EQ(f.player->closed, 0);
    EXPECT_EQ(f.host.player_item_id, "L2");
    EXPECT_EQ(f.host.expired_items, std::deque<std::string>{"L1"});
    EXPECT_FALSE(f.host.player_session);
}

// Snapshots are returned by value but share their state pointer, so a notifier stored through one
// is visible to the test.
struct OneSession : content::MediaSessionSource {
    content::MediaSessionSnapshot snapshot;
    std::optional<content::MediaSessionSnapshot> media_session_state() const override { return snapshot; }
};

// The deadline equals the fixture's clock, so a wake that waited for a later change might not
// come; attaching the notifier has to fire it once. Without a notifier, or with another kind of
// source, nothing is woken.
TEST(WatchLessonSession, TheNotifierWakesAtOnceForASessionAlreadyOver) {
    ClosingFixture f;
    int wakes = 0;
    auto server = std::make_shared<OneSession>();
    server->snapshot.state = std::make_shared<content::MediaSessionShared>();
    server->snapshot.deadline = content::Instant{500, 10};  // now
    const content::MediaBinding binding = content::MediaServedBinding{server};
    watch_lesson_session(f.host, binding);  // no notifier yet: nothing
    EXPECT_EQ(server->snapshot.state->notifier, nullptr);
    f.host.session_notifier = std::make_shared<const std::function<void()>>([&] { ++wakes; });
    watch_lesson_session(f.host, content::OtherMediaSource{});
    EXPECT_EQ(wakes, 0);
    watch_lesson_session(f.host, binding);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(server->snapshot.state->notifier, f.host.session_notifier);
}

}  // namespace
}  // namespace velqa::accounthost
