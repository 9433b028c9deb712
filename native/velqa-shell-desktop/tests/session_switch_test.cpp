#include "velqa-shell-desktop/session_switch.hpp"

#include <gtest/gtest.h>

#include "velqa-shell-desktop/app.hpp"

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
    for (auto [clock, volume] : {std::pair<std::uint8_t, std::uint8_t>{15, 50}, {10, 101}}) {
        auto r = restore_game_session(game, session_with(clock, volume), SessionOwner::Activity);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), kInvalidSessionSettings);
        EXPECT_EQ(game.session.settings.clock_minutes, 10);
        EXPECT_EQ(game.session.library_key, std::optional<std::string>("k"));
    }
}

TEST(SessionSwitch, ActivitiesPlayAtLevelTwentyThePersonalGameAtTheUsersLevel) {
    Game game;
    game.session = session_with(0, 80);
    game.session.library_key = "k";
    record::Session lesson = session_with(30, 100, 3);
    ASSERT_TRUE(record::session_play_move(lesson, "h2e2", std::nullopt));
    auto world = restore_game_session(game, lesson, SessionOwner::Activity);
    ASSERT_TRUE(world.has_value());
    EXPECT_EQ(game.session.settings.level, 20);
    EXPECT_FALSE(game.session.library_key.has_value());
    EXPECT_EQ(world->moves_played, std::vector<std::string>{"h2e2"});
    ASSERT_TRUE(restore_game_session(game, session_with(0, 80, 4), SessionOwner::Personal).has_value());
    EXPECT_EQ(game.session.settings.level, 4);
}

TEST(SessionSwitch, TakeWithoutASavedGameChangesNothing) {
    Game game;
    game.session = session_with(0, 80);
    const record::Session before = game.session;
    auto r = take_game_session(game);
    ASSERT_TRUE(r.has_value());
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

}  // namespace
}  // namespace velqa::shell
