/*
 * Tests how one game takes the place of another. restore_game_session and take_game_session put a
 * session into a Game and return the world replayed from it; app_leave_activity,
 * finish_review_and_save and restore_personal_session do the larger moves between an activity, a
 * review and the personal game. The Activity fixture fills ActivityCalls with hooks that append to
 * log, so a test compares the order of the calls. Some hooks also note the state of app.world at
 * that moment, which shows on which side of a world swap they ran.
 */
#include "velqa-shell-desktop/play/session_switch.hpp"

#include <gtest/gtest.h>

#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

record::Session session_with(std::uint8_t clock, std::uint8_t volume, std::uint8_t level = 5) {
    record::SessionSettings s;
    s.clock_minutes = clock;
    s.volume = volume;
    s.level = level;
    return record::new_session(s, 9);
}

TEST(SessionSwitch, RefusedSettingsChangeNothing) {
    Game game;
    game.session = session_with(10, 50);
    game.session.library_key = "k";
    // Each pair breaks one rule and keeps the other value valid: a clock of 15 is not an accepted
    // choice, and a volume of 101 is just over the limit of 100.
    for (auto [clock, volume] : {std::pair<std::uint8_t, std::uint8_t>{15, 50}, {10, 101}}) {
        auto r = restore_game_session(game, session_with(clock, volume), SessionOwner::Activity);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), kInvalidSessionSettings);
        // The old clock and library key are still there, so the settings must be checked before
        // the Game is changed.
        EXPECT_EQ(game.session.settings.clock_minutes, 10);
        EXPECT_EQ(game.session.library_key, std::optional<std::string>("k"));
    }
}

TEST(SessionSwitch, ActivitiesPlayAtLevelTwentyThePersonalGameAtTheUsersLevel) {
    Game game;
    game.session = session_with(0, 80);
    game.session.library_key = "k";
    // The lesson asks for level 3 and carries no library key. Under the Activity owner the level
    // becomes 20 whatever the session says, and the key "k" of the earlier game must not stay
    // attached to the lesson.
    record::Session lesson = session_with(30, 100, 3);
    ASSERT_TRUE(record::session_play_move(lesson, "h2e2", std::nullopt));
    auto world = restore_game_session(game, lesson, SessionOwner::Activity);
    ASSERT_TRUE(world.has_value());
    EXPECT_EQ(game.session.settings.level, 20);
    EXPECT_FALSE(game.session.library_key.has_value());
    EXPECT_EQ(world->moves_played, std::vector<std::string>{"h2e2"});
    // The Personal owner keeps the level in the session, so 4 replaces the 20 left by the lesson.
    ASSERT_TRUE(restore_game_session(game, session_with(0, 80, 4), SessionOwner::Personal).has_value());
    EXPECT_EQ(game.session.settings.level, 4);
}

TEST(SessionSwitch, TakeWithoutASavedGameChangesNothing) {
    Game game;
    game.session = session_with(0, 80);
    const record::Session before = game.session;
    auto r = take_game_session(game);
    ASSERT_TRUE(r.has_value());
    // The result has two layers: the outer one tells whether the call failed, the inner one
    // whether there was a saved game to take. An empty slot is a success with nothing inside.
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(game.session.record, before.record);
    game.saved_session = session_with(20, 60);
    ASSERT_TRUE(record::session_play_move(*game.saved_session, "b2e2", std::nullopt));
    r = take_game_session(game);
    ASSERT_TRUE(r.has_value() && r->has_value());
    EXPECT_EQ(game.session.settings.clock_minutes, 20);
    EXPECT_TRUE(game.saved_session.has_value());  // the saved slot still holds it
    EXPECT_EQ((*r)->moves_played, std::vector<std::string>{"b2e2"});
}

// An App with a game of one move and calls that log their names in order.
struct Activity : ::testing::Test {
    App app;
    UiShell shell;
    // A reference into shell, so changes made through either name are the same. Members are
    // initialised in order of declaration, so shell has to stay above it.
    ActivityState& a = shell.activity;
    ActivityCalls calls;
    std::vector<std::string> log;

    Activity() {
        app.settings.level = 4;
        app.game.session = session_with(0, 80, 4);
        EXPECT_TRUE(record::session_play_move(app.game.session, "h2e2", std::nullopt));
        app.world = *world::world_from_session_replay(app.game.session);
        // The returned hook holds its own copy of name, since the parameter is gone by the time
        // the hook runs.
        auto note = [this](std::string name) { return [this, name](App&) { log.push_back(name); }; };
        calls.release_lesson = note("release");
        calls.lesson_view_ended = note("ended");
        calls.close_active_lesson = note("close-lesson");
        calls.keep_record_view_data = note("keep-view");
        calls.drop_record_screen = [this](App& app) {
            // The main world has h2e2 played and the one from start_activity has no moves, so an
            // empty list here means the activity's world is still in place.
            log.push_back(app.world.moves_played.empty() ? "drop-record(activity world)" : "drop-record");
        };
        calls.library_view_refresh = [this](App& app, bool refresh) {
            log.push_back(std::string("library-refresh ") + (refresh ? "1" : "0") +
                          (app.world.moves_played.empty() ? "" : " main"));
        };
        calls.drop_library_game_list = note("drop-list");
        calls.close_review = note("close-review");
        calls.reset_study_session = note("reset-study");
        calls.drop_learn_events = note("drop-events");
        calls.write_session = [this](App& app) -> std::expected<void, std::string> {
            // The pause flag is read at the moment of the write, so the log tells a game paused
            // before saving from one paused afterwards.
            log.push_back(app.world.paused ? "write paused" : "write");
            return {};
        };
        calls.close_practice_game = [this](App&, UiShell&) { log.push_back("close-practice"); };
    }
    // The activity's own world replaces the main one, which is put aside.
    void start_activity() {
        a.replaced_main = true;
        // std::exchange puts a world without moves into app.world and hands back the main one to
        // be kept, in one step.
        a.saved_main_world = std::exchange(app.world, *world::world_from_session_replay(session_with(0, 80)));
        a.title = "Bài học";
        a.notice = "Đang học";
    }
};

TEST_F(Activity, LeavingTearsDownThenDropsTheRecordThenPutsTheMainWorldBackThenTheLibrary) {
    start_activity();
    a.lesson_open = true;
    a.lesson_clock_ms = 900;
    app_leave_activity(app, shell, a, calls);
    // The record screen is dropped while the activity's world is still current, and the library is
    // refreshed only once the main world is back. Swapping those steps would change the "activity
    // world" and "main" marks even if the hook names kept their order.
    EXPECT_EQ(log, (std::vector<std::string>{"release", "ended", "close-lesson", "drop-record(activity world)",
                                             "library-refresh 0 main", "drop-list", "close-practice"}));
    EXPECT_EQ(app.world.moves_played, std::vector<std::string>{"h2e2"});
    EXPECT_FALSE(a.saved_main_world || a.title || a.notice || a.replaced_main || a.lesson_open);
    EXPECT_EQ(a.lesson_clock_ms, 0u);
}

TEST_F(Activity, ARetainedActivityKeepsTheViewDataAndSkipsTheTeardown) {
    start_activity();
    // retain replaces the release, ended, close-lesson and close-practice calls with a single
    // keep-view. The main world is still put back, and library_changed arrives at the refresh hook
    // as 1.
    a.retain = true;
    a.library_changed = true;
    a.library_pending = {"k1"};
    app_leave_activity(app, shell, a, calls);
    EXPECT_EQ(log, (std::vector<std::string>{"keep-view", "drop-record(activity world)", "library-refresh 1 main",
                                             "drop-list"}));
    EXPECT_EQ(a.library_pending, std::vector<std::string>{"k1"});
    // Nothing had replaced the main game: only the record screen and the library list.
    log.clear();
    // The first call put the main world back, so there is nothing to swap now. The refresh
    // argument is 0 this time, though the test has reset only the log in between.
    app_leave_activity(app, shell, a, calls);
    EXPECT_EQ(log, (std::vector<std::string>{"drop-record", "library-refresh 0 main", "drop-list"}));
    EXPECT_EQ(app.world.moves_played, std::vector<std::string>{"h2e2"});
}

TEST_F(Activity, FinishingAReviewClosesItThenSavesAnUnfinishedGamePaused) {
    a.review_open = a.review_started = true;
    a.notice = "Đang xem lại";
    finish_review_and_save(app, a, calls);
    // "write paused" shows that the game is paused before it is written, so the stored game is a
    // paused one.
    EXPECT_EQ(log, (std::vector<std::string>{"close-review", "write paused"}));
    EXPECT_FALSE(a.review_open || a.notice);

    struct Case {
        const char* name;
        bool moves, timed_out, finished;
        bool writes;
    };
    // A game is written only if it has a move, no timeout and no result. The first three rows each
    // fail one of these conditions. "running" must stay last, because the write failure after the
    // loop needs the unfinished game it leaves behind.
    for (const Case& c : {Case{"no move", false, false, false, false}, Case{"timed out", true, true, false, false},
                          Case{"result", true, false, true, false}, Case{"running", true, false, false, true}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        app.game.session = session_with(0, 80);
        if (c.moves) { ASSERT_TRUE(record::session_play_move(app.game.session, "h2e2", std::nullopt)); }
        if (c.timed_out) app.game.session.timeout_red = true;
        app.world = *world::world_from_session_replay(app.game.session);
        // The result is set after the replay, which builds a new world and would overwrite it.
        if (c.finished) app.world.result = world::BoardResult::RedWins;
        finish_review_and_save(app, a, calls);
        EXPECT_EQ(log.size(), c.writes ? 1u : 0u);
        // A game that is not written must not be left paused either.
        EXPECT_EQ(app.world.paused, c.writes);
    }
    calls.write_session = [](App&) -> std::expected<void, std::string> { return std::unexpected("đĩa đầy"); };
    finish_review_and_save(app, a, calls);
    // A failed write is reported in app.notice, with the error text after a fixed prefix.
    EXPECT_EQ(app.notice, std::optional<std::string>("Không lưu được ván: đĩa đầy"));
}

TEST_F(Activity, RestoringThePersonalSessionBringsBackTheSavedGameElseAFreshOneAtTheUsersLevel) {
    app.game.session = session_with(0, 80, 20);  // the lesson's game
    app.world = *world::world_from_session_replay(app.game.session);
    a.practice_context = true;
    a.practice_messages = {"m"};
    a.learn_overlay[0] = a.learn_overlay[1] = true;
    // This flag is what makes the restore replace the current game. There is no saved session yet,
    // so the result is a new game at the user's level, 4 in this fixture, with no moves.
    a.personal_set_aside = true;
    restore_personal_session(app, shell, a, calls);
    EXPECT_EQ(log, (std::vector<std::string>{"reset-study", "drop-events"}));
    EXPECT_EQ(app.game.session.settings.level, 4);  // not the lessons' 20
    EXPECT_TRUE(app.world.moves_played.empty());
    EXPECT_FALSE(a.practice_context || a.learn_overlay[0] || a.learn_overlay[1]);
    EXPECT_TRUE(a.practice_messages.empty());

    app.game.saved_session = session_with(10, 80, 6);
    ASSERT_TRUE(record::session_play_move(*app.game.saved_session, "b2e2", std::nullopt));
    // Set again so that the second restore also replaces the game, this time from the saved slot.
    a.personal_set_aside = true;
    restore_personal_session(app, shell, a, calls);
    EXPECT_EQ(app.game.session.settings.clock_minutes, 10);
    EXPECT_EQ(app.world.moves_played, std::vector<std::string>{"b2e2"});
    // recorded_ply has to follow the world just restored, not the one it replaced.
    EXPECT_EQ(shell.recorded_ply, app.world.plies);
}

// The dispatcher restores before every page change: with nothing set aside, the game being
// played stays, not the saved one.
TEST_F(Activity, WithNothingSetAsideTheCurrentGameStays) {
    // The saved game has level 6 and no moves, so keeping h2e2 and level 4 proves that it was not
    // used. The study hooks run all the same.
    app.game.saved_session = session_with(10, 80, 6);
    restore_personal_session(app, shell, a, calls);
    EXPECT_EQ(app.world.moves_played, std::vector<std::string>{"h2e2"});
    EXPECT_EQ(app.game.session.settings.level, 4);
    EXPECT_EQ(log, (std::vector<std::string>{"reset-study", "drop-events"}));
}

TEST_F(Activity, APracticeOriginAtTheGamesRootSwitchesBackToItsNode) {
    // A practice origin sends the restore through switch_to_record_node. That hook can return an
    // error, an empty optional or a world; the test covers the error and the world.
    a.practice_origin = app.game.session.record.root.id;
    a.personal_set_aside = true;
    const auto world_before = app.world.moves_played;
    calls.switch_to_record_node = [](App&, UiShell&) -> std::expected<std::optional<world::BoardWorld>, std::string> {
        return std::unexpected("không dựng lại được");
    };
    restore_personal_session(app, shell, a, calls);
    EXPECT_EQ(app.notice, std::optional<std::string>("Không khôi phục được phiên cá nhân: không dựng lại được"));
    // When the switch fails, the user gets a notice and the current world and session stay as they
    // were.
    EXPECT_EQ(app.world.moves_played, world_before);
    EXPECT_EQ(app.game.session.settings.level, 4);

    calls.switch_to_record_node = [](App&, UiShell&) -> std::expected<std::optional<world::BoardWorld>, std::string> {
        return std::optional<world::BoardWorld>(*world::world_from_session_replay(session_with(0, 80)));
    };
    a.personal_set_aside = true;
    restore_personal_session(app, shell, a, calls);
    // The hook's world has no moves while the current one has h2e2, so an empty list means the
    // returned world was installed.
    EXPECT_TRUE(app.world.moves_played.empty());
}

}  // namespace
}  // namespace velqa::shell
