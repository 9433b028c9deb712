#include "velqa-shell-desktop/window_rules.hpp"

#include <gtest/gtest.h>

#include "velqa-shell-desktop/window.hpp"
#include "velqa-world/world.hpp"

namespace velqa::shell {
namespace {

using namespace std::chrono;

TEST(WindowRules, SizeFollowsTheCaptureList) {
    struct Case {
        bool capture;
        const char* screens;
        std::array<std::uint32_t, 2> size;
    };
    const Case cases[] = {
        {true, "menu,review-phases", {1440, 900}},
        {true, "review", {1440, 900}},
        {true, "menu,settings", {1280, 800}},
        {false, "menu,review-phases", {1280, 800}},
    };
    for (const Case& c : cases) {
        CaptureSettings s;
        if (c.capture) s.capture_dir = "/tmp/x";
        s.capture_screens = parse_screen_route(c.screens);
        EXPECT_EQ(window_inner_size(s), c.size) << c.screens << " capture=" << c.capture;
    }
}

TEST(WindowRules, TextureLimitIsClampedAndTooSmallAdaptersFail) {
    EXPECT_EQ(device_texture_limit(16384), 8192u);
    EXPECT_EQ(device_texture_limit(8192), 8192u);
    EXPECT_EQ(device_texture_limit(4096), 4096u);
    EXPECT_EQ(device_texture_limit(2048), 2048u);
    const auto small = device_texture_limit(1024);
    ASSERT_FALSE(small);
    EXPECT_TRUE(small.error().starts_with("device: ")) << small.error();
}

TEST(WindowRules, ClickToleranceIsFivePixels) {
    EXPECT_TRUE(is_click({100, 100}, {100, 100}));
    EXPECT_TRUE(is_click({100, 100}, {105, 100}));
    EXPECT_TRUE(is_click({100, 100}, {103, 104}));
    EXPECT_FALSE(is_click({100, 100}, {105.01, 100}));
    EXPECT_FALSE(is_click({100, 100}, {104, 104}));
}

TEST(WindowRules, BoardPointToSquareRoundsHalvesAwayFromZero) {
    struct Case {
        float x, z;
        std::optional<std::array<int, 2>> square;
    };
    const Case cases[] = {
        {0.0f, 0.0f, std::array{4, 5}},      // z = 0 is halfway between ranks 4 and 5
        {0.03f, -0.03f, std::array{5, 4}},   // file boundary 4|5 picks 5, rank 4 centre
        {-0.24f, -0.27f, std::array{0, 0}},  // corner square
        {0.24f, 0.27f, std::array{8, 9}},    // opposite corner
        {-0.28f, 0.0f, std::nullopt},        // off the board (file -0.67 → -1)
        {0.0f, 0.30f, std::nullopt},         // beyond rank 9
    };
    for (const Case& c : cases) EXPECT_EQ(board_square_of_point(c.x, c.z), c.square) << c.x << "," << c.z;
}

TEST(WindowRules, ReviewDaysBeginAtFiveInTheAfternoonUtc) {
    const std::int64_t day = 20'000 * 86'400;                // a midnight UTC
    const std::int64_t at_1659 = day + 16 * 3600 + 59 * 60;  // 23:59 in UTC+7
    const std::int64_t at_1700 = day + 17 * 3600;            // 00:00 in UTC+7
    EXPECT_EQ(review_day_number(at_1700), review_day_number(at_1659) + 1);
    EXPECT_EQ(review_day_number(at_1659), 20'000);
    EXPECT_EQ(review_day_number(-5), review_day_number(0));
}

TEST(WindowRules, RefusedDropListsEveryExtension) {
    EXPECT_EQ(refused_drop_notice("/home/u/notes.doc"),
              "Không nhận loại file này: /home/u/notes.doc (nhận .tsb .tsm .cbl .cbr .xqf .pgn .cbf .txt .json .mxq "
              ".che .ccm .html .htm .dhtml .dhtmlxq .ubb)");
}

TEST(WindowRules, RedrawWait) {
    using ns = nanoseconds;
    struct Case {
        bool animating, slow;
        std::optional<ns> requested;
        bool second, fifty;
        std::optional<ns> wait;
    };
    const Case cases[] = {
        {true, false, milliseconds(5), true, true, ns(16'666'667)},
        {true, true, std::nullopt, false, false, ns(33'333'333)},
        {false, false, std::nullopt, false, false, std::nullopt},
        {false, false, std::nullopt, true, false, seconds(1)},
        {false, false, seconds(3), true, true, milliseconds(50)},
        {false, false, milliseconds(20), true, true, milliseconds(20)},
        {false, false, seconds(1), true, false, seconds(1)},
        {false, false, seconds(1) + ns(1), true, false, seconds(1)},
        {false, false, ns::max(), false, false, std::nullopt},
        {false, false, seconds(7), false, false, seconds(7)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(redraw_wait(c.animating, c.slow, c.requested, c.second, c.fifty), c.wait) << "case " << i;
    }
}

TEST(WindowRules, NoticeLivesFiveSeconds) {
    const steady_clock::time_point t0{};
    EXPECT_FALSE(notice_expired(t0, t0 + milliseconds(5000)));
    EXPECT_TRUE(notice_expired(t0, t0 + milliseconds(5010)));
}

TEST(WindowRules, CaptureStems) {
    const auto routes = parse_screen_route(
        "menu,setup,appearance,settings,help,library,compose,review,lesson,opening,engine-power,library");
    ASSERT_EQ(routes.size(), 12u);
    EXPECT_EQ(capture_stem(0, routes[0]), "01-Menu");
    EXPECT_EQ(capture_stem(1, routes[1]), "02-Setup");
    EXPECT_EQ(capture_stem(4, routes[4]), "05-Help");
    EXPECT_EQ(capture_stem(11, routes[11]), "12-library");
}

TEST(WindowRules, PerfLevelClampsToTiers) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::uint8_t> tier;
    };
    const Case cases[] = {
        {"3", 3},
        {"+3", 3},
        {"0", 0},
        {"2", 2},
        {"200", 3},
        {"abc", std::nullopt},
        {"-1", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(perf_level_tier(c.text), c.tier) << c.text.value_or("<unset>");
}

TEST(WindowRules, IntroOffsetBlendHoldsAtTheBeat) {
    EXPECT_EQ(intro_offset_blend(0.0), 0.0);
    EXPECT_EQ(intro_offset_blend(3.9), 0.0);
    // 2.25 s is held at 2.2 s; 4.02 s of clock is 3.9 s of intro time.
    EXPECT_EQ(intro_offset_blend(2.25), intro_offset_blend(2.2));
    EXPECT_DOUBLE_EQ(intro_offset_blend(4.02), 0.0);
    EXPECT_NEAR(intro_offset_blend(4.02 + 0.45), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(intro_offset_blend(4.92), 1.0);
    EXPECT_DOUBLE_EQ(intro_offset_blend(10.0), 1.0);
}

TEST(WindowRules, IntroSkipWindow) {
    world::BoardWorld w = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    EXPECT_FALSE(intro_skippable(w));
    w.launch_cine.emplace();
    w.launch_cine->clock = 4.9;
    EXPECT_TRUE(intro_skippable(w));
    w.launch_cine->clock = 4.92;
    EXPECT_FALSE(intro_skippable(w));
}

TEST(WindowRules, EngineToMoveOnlyOnItsOwnTurnOfALiveGame) {
    world::BoardWorld w = world::board_world_new(core::initial_position_pieces(), core::Side::Red, true);
    w.human_side = core::Side::Red;
    EXPECT_FALSE(engine_to_move(w));
    w.side_to_move = core::Side::Black;
    EXPECT_TRUE(engine_to_move(w));
    w.result = world::BoardResult::RedWins;
    EXPECT_FALSE(engine_to_move(w));
    w.result = world::BoardResult::Ongoing;
    w.vs_engine = false;
    EXPECT_FALSE(engine_to_move(w));
}

TEST(WindowRules, SceneTestWorlds) {
    const auto smash = scene_test_world("smash");
    ASSERT_TRUE(smash);
    EXPECT_EQ(smash->pieces.size(), 4u);
    const auto mate = scene_test_world("result_cine");
    ASSERT_TRUE(mate);
    EXPECT_EQ(mate->pieces.size(), 8u);
    EXPECT_FALSE(scene_test_world("Smash"));
    EXPECT_FALSE(scene_test_world("kifu"));
}

}  // namespace
}  // namespace velqa::shell
