/*
 * Pins the decisions a desktop window takes, as functions from plain values to plain results:
 * sizes, picked squares, waits, notice lifetimes, intro timing, sound softening and the capture
 * schedule. Many tests are tables whose rows sit on either side of a threshold, walked by one loop
 * that prints the failing row. Times and clocks are passed in as arguments, so no test sleeps.
 * There is no fixture: each test builds its own inputs, and they can run in any order.
 */
#include "velqa-shell-desktop/platform/window_rules.hpp"

#include <gtest/gtest.h>

#include "velqa-record/session_settings.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-world/sound_recipes.hpp"
#include "velqa-world/world.hpp"

namespace velqa::shell {
namespace {

using namespace std::chrono;

// The larger size needs two things at once: a capture directory, and a review entry somewhere in
// the route. "menu,review-phases" gives 1440x900 while capturing and 1280x800 when not, so the
// route alone changes nothing.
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
        // Setting the directory is what turns capture on here; the route is filled in for both
        // kinds of row, so the false row differs from the first in this alone.
        if (c.capture) s.capture_dir = "/tmp/x";
        s.capture_screens = parse_screen_route(c.screens);
        EXPECT_EQ(window_inner_size(s), c.size) << c.screens << " capture=" << c.capture;
    }
}

// The adapter's own limit is used up to a ceiling of 8192: 16384 comes down to 8192, while 4096
// and 2048 pass unchanged. An adapter offering 1024 gets an error rather than a smaller limit.
TEST(WindowRules, TextureLimitIsClampedAndTooSmallAdaptersFail) {
    EXPECT_EQ(device_texture_limit(16384), 8192u);
    EXPECT_EQ(device_texture_limit(8192), 8192u);
    EXPECT_EQ(device_texture_limit(4096), 4096u);
    EXPECT_EQ(device_texture_limit(2048), 2048u);
    const auto small = device_texture_limit(1024);
    // This has to stop the test, since the next line reads error(), which may only be read when
    // the result holds no value.
    ASSERT_FALSE(small);
    EXPECT_TRUE(small.error().starts_with("device: ")) << small.error();
}

// The tolerance is straight-line distance and includes the limit itself. A move of (3, 4) is
// exactly 5 and still a click; (4, 4) is about 5.66 and is not, though neither axis moved more
// than 5.
TEST(WindowRules, ClickToleranceIsFivePixels) {
    EXPECT_TRUE(is_click({100, 100}, {100, 100}));
    EXPECT_TRUE(is_click({100, 100}, {105, 100}));
    EXPECT_TRUE(is_click({100, 100}, {103, 104}));
    EXPECT_FALSE(is_click({100, 100}, {105.01, 100}));
    EXPECT_FALSE(is_click({100, 100}, {104, 104}));
}

// Squares are 0.06 apart and the board is centred on the origin, so file = x / 0.06 + 4 and rank =
// z / 0.06 + 4.5, each then rounded. For z = 0 that is 4.5, which must give 5; rounding halves to
// even would give 4. The range check comes after rounding: z = 0.30 gives 9.5, so 10, which is off
// the board.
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
        {-0.25f, -0.27f, std::array{0, 0}},  // just left of file 0's centre: still file 0, not -1
        {-0.02f, -0.27f, std::array{4, 0}},  // just left of file 4's centre: 4, where a floor gives 3
        {0.0f, 0.30f, std::nullopt},         // beyond rank 9
    };
    for (const Case& c : cases) EXPECT_EQ(board_square_of_point(c.x, c.z), c.square) << c.x << "," << c.z;
}

TEST(WindowRules, AClickOnAPiecesTopPicksThatPiece) {
    // A piece on file 4 rank 6 (centre x 0, z 0.09). The ray over its top face meets the
    // board plane a square further back, where another piece may stand.
    const std::vector<core::Piece> pieces = {{core::Side::Red, core::PieceKind::Soldier, 1, 4, 6},
                                             {core::Side::Red, core::PieceKind::Rook, 2, 4, 5}};
    using P = std::optional<std::array<float, 2>>;
    // The top point wins only if it lies on the face of a piece standing there; otherwise the
    // plane point decides. In the first row it is 0.02 from the soldier's centre and picks it,
    // though the plane point, z = 0.04, falls on the rook's rank 5. In the third it is about 0.032
    // away, a miss, so the plane gives rank 5. Either point may be absent, and with neither usable
    // there is no square.
    const struct {
        P top, plane;
        std::optional<std::array<int, 2>> want;
    } cases[] = {
        {std::array{0.0f, 0.11f}, std::array{0.0f, 0.04f}, std::array{4, 6}},    // the top face: the piece
        {std::array{0.0f, 0.085f}, std::array{0.0f, 0.10f}, std::array{4, 6}},  // straight down
        {std::array{0.025f, 0.11f}, std::array{0.025f, 0.04f}, std::array{4, 5}},  // beside the face: the plane
        {std::array{0.24f, 0.09f}, std::array{0.24f, 0.06f}, std::array{8, 6}},  // no piece there: the plane
        {std::nullopt, std::array{0.0f, 0.09f}, std::array{4, 6}},
        {std::array{0.0f, 0.09f}, std::nullopt, std::array{4, 6}},
        {std::array{0.6f, 0.09f}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_board_square(c.top, c.plane, pieces), c.want);
    EXPECT_NEAR(board_piece_top_height(), 0.017f, 1e-6f);
}

// The day number counts whole days after a shift of seven hours: 17:00 plus 7 h reaches the next
// multiple of 86,400 s, while 16:59 stays 60 s short of it.
TEST(WindowRules, ReviewDaysBeginAtFiveInTheAfternoonUtc) {
    const std::int64_t day = 20'000 * 86'400;                // a midnight UTC
    const std::int64_t at_1659 = day + 16 * 3600 + 59 * 60;  // 23:59 in UTC+7
    const std::int64_t at_1700 = day + 17 * 3600;            // 00:00 in UTC+7
    EXPECT_EQ(review_day_number(at_1700), review_day_number(at_1659) + 1);
    EXPECT_EQ(review_day_number(at_1659), 20'000);
    // A time just before the epoch shares the epoch's day, because that day began at 17:00 UTC the
    // evening before; no boundary lies at zero.
    EXPECT_EQ(review_day_number(-5), review_day_number(0));
}

TEST(WindowRules, RefusedDropListsEveryExtension) {
    // The whole sentence is compared, full path and extension order included, so accepting another
    // file type means extending this string as well.
    EXPECT_EQ(refused_drop_notice("/home/u/notes.doc"),
              "Không nhận loại file này: /home/u/notes.doc (nhận .tsb .tsm .cbl .cbr .xqf .pgn .cbf .txt .json .mxq "
              ".che .ccm .html .htm .dhtml .dhtmlxq .ubb)");
}

// Animation comes first: it fixes the wait at a 60th of a second, or a 30th when slow, and ignores
// even a shorter request of 5 ms. Otherwise the shortest candidate wins among the request, one
// second if `second` is set and 50 ms if `fifty` is set. With no candidate the result is empty,
// and a request of ns::max() counts as none.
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
    // The rows carry no name, so the index is what identifies a failing one.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(redraw_wait(c.animating, c.slow, c.requested, c.second, c.fifty), c.wait) << "case " << i;
    }
}

// A running clock shown to the nearest second: the wake-up as the shown second changes, or as
// the flag falls, a millisecond past either.
TEST(WindowRules, AClockWakesAsItsShownSecondChangesAndAsItsFlagFalls) {
    struct Case {
        double left_s;
        double wait_s;
    };
    const Case cases[] = {
        {600.0, 0.5},    // "10:00" until 599.5 s
        {570.3, 0.8},    // "09:30" until 569.5 s
        {599.5, 0.0},    // on the boundary: the next frame shows "09:59"
        {0.3, 0.3},      // "00:00" already: the flag at 0
        {0.7, 0.2},      // "00:01" until 0.5 s
        {0.0, 0.0},      // fallen
        {-2.0, 0.0},
    };
    for (const Case& c : cases) {
        // The extra millisecond puts the wake-up past the change, not on it. At 599.5 s left the
        // wait is 1 ms, after which 599.499 s rounds to the new second.
        const auto want = duration_cast<nanoseconds>(duration<double>(c.wait_s)) + milliseconds(1);
        // The margin is 1e3 ns, one microsecond: differences such as 570.3 - 569.5 are not exact
        // in binary, and the cast to nanoseconds cuts off the fraction.
        EXPECT_NEAR(double(clock_tick_wait(c.left_s).count()), double(want.count()), 1e3) << c.left_s;
    }
}

TEST(WindowRules, NoticeLivesFiveSeconds) {
    // A fixed starting point is enough, since only the difference between the two times matters.
    const steady_clock::time_point t0{};
    // At exactly five seconds the notice is still alive; it expires only once that time has been
    // passed.
    EXPECT_FALSE(notice_expired(t0, t0 + milliseconds(5000)));
    EXPECT_TRUE(notice_expired(t0, t0 + milliseconds(5010)));
    // A dialog stays until closed (a click on its "Đóng" never finds it gone); a toast goes by
    // its time, an import's counts long enough to read them.
    EXPECT_EQ(notice_life(false, true), std::nullopt);
    EXPECT_EQ(notice_life(false, false), kNoticeLife);
    // The second flag, the dialog, outranks the first, the import: an import's dialog has no time
    // limit either.
    EXPECT_EQ(notice_life(true, true), std::nullopt);
    // The value is dereferenced next, so an empty result must end the test here.
    ASSERT_TRUE(notice_life(true, false));
    // Only a lower bound is set for an import's toast: it must still be there after 12 s, well
    // past the ordinary life.
    EXPECT_FALSE(notice_expired(t0, t0 + milliseconds(12000), *notice_life(true, false)));
}

// Parsing comes before clamping. The text must first fit an unsigned byte, so "200" is read and
// lowered to tier 3, while "300" and "-1" give no tier at all instead of the nearest one. A
// leading plus sign is accepted.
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
        {"300", std::nullopt},  // no byte
        {"abc", std::nullopt},
        {"-1", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(perf_level_tier(c.text), c.tier) << c.text.value_or("<unset>");
}

// The hold at the beat leaves intro time 0.12 s behind the clock from then on. The blend runs over
// intro time 3.9 to 4.8, that is clock 4.02 to 4.92, is half done 0.45 s in, and stays at 1
// afterwards.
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

// Skipping needs a launch_cine that is still running. It ends at clock 4.92, the same moment at
// which intro_offset_blend reaches 1.
TEST(WindowRules, IntroSkipWindow) {
    world::BoardWorld w = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    EXPECT_FALSE(intro_skippable(w));
    // The optional must be filled before its clock is set; writing through an empty one is
    // undefined.
    w.launch_cine.emplace();
    w.launch_cine->clock = 4.9;
    EXPECT_TRUE(intro_skippable(w));
    w.launch_cine->clock = 4.92;
    EXPECT_FALSE(intro_skippable(w));
}

// The loading card's time runs the intro's opening, up to its beat: a slow start does not add
// the whole intro after it, nor skip the generals' landing and the closing phrase.
TEST(WindowRules, TheIntroBeginsWhileLoadingEnds) {
    // Loading time is limited to 0 through 2.2, the beat. NaN needs its own row because
    // comparisons with it are false, so a plain clamp would let it through as the clock.
    const std::pair<double, double> cases[] = {{0.0, 0.0}, {-1.0, 0.0}, {1.3, 1.3}, {2.2, 2.2}, {9.0, 2.2},
                                               {std::nan(""), 0.0}};
    for (const auto& [loading, clock] : cases) EXPECT_DOUBLE_EQ(intro_clock_after_loading(loading), clock) << loading;
}

// Three conditions must hold together: an engine game, a result still Ongoing, and the side to
// move not being the human's. Each step below changes one of them.
TEST(WindowRules, EngineToMoveOnlyOnItsOwnTurnOfALiveGame) {
    world::BoardWorld w = world::board_world_new(core::initial_position_pieces(), core::Side::Red, true);
    w.human_side = core::Side::Red;
    EXPECT_FALSE(engine_to_move(w));
    w.side_to_move = core::Side::Black;
    EXPECT_TRUE(engine_to_move(w));
    w.result = world::BoardResult::RedWins;
    EXPECT_FALSE(engine_to_move(w));
    // The result is put back first, so that the last check can fail only because of vs_engine.
    w.result = world::BoardResult::Ongoing;
    w.vs_engine = false;
    EXPECT_FALSE(engine_to_move(w));
}

// Scene names match exactly, case included: "smash" gives a world, "Smash" and an unknown name
// give none.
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

namespace velqa::shell {
namespace {

// Boxwood is wooden on its own, even beside cream. Classic and wood count only while cream, moss
// and imperial are all off, as any of those three replaces the wooden look. With no flag set the
// answer is false.
TEST(WindowRules, WoodenPieceSets) {
    struct Case {
        const char* name;
        bool boxwood, classic, wood, cream, moss, imperial;
        bool wooden;
    };
    const Case cases[] = {
        {"jade (none set)", false, false, false, false, false, false, false},
        {"boxwood", true, false, false, false, false, false, true},
        {"boxwood beside cream", true, false, false, true, false, false, true},
        {"classic", false, true, false, false, false, false, true},
        {"wood", false, false, true, false, false, false, true},
        {"classic with cream", false, true, false, true, false, false, false},
        {"wood with moss", false, false, true, false, true, false, false},
        {"classic with imperial", false, true, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        // Fresh settings for each row keep one row's flags out of the next.
        record::SessionSettings s;
        s.boxwood_pieces = c.boxwood;
        s.classic_pieces = c.classic;
        s.wood_pieces = c.wood;
        s.cream_pieces = c.cream;
        s.moss_pieces = c.moss;
        s.imperial_pieces = c.imperial;
        EXPECT_EQ(wooden_piece_set(s), c.wooden) << c.name;
    }
}

TEST(WindowRules, WoodSoftensPartialsNoiseAndLowSamples) {
    world::SoundRecipe cue;
    cue.layers = {{1, 1.0f, 1.0f}, {5, 1.0f, 1.0f}};
    cue.partials = {{100.0f, 0.5f, 0.4f, 0.0f, 0}, {1000.0f, 0.1f, 0.2f, 0.01f, 1}};
    cue.noise_bands = {{0.2f, 0.5f, 3000.0f, 7.0f, 0.0f}};
    // Softening edits the recipe in place, so a copy is softened and the original stays as the
    // reference for what must not change.
    world::SoundRecipe soft = cue;
    soften_for_wood(soft);
    EXPECT_FLOAT_EQ(soft.layers[0].gain, 0.75f);
    EXPECT_FLOAT_EQ(soft.layers[0].rate, 0.9f);
    EXPECT_EQ(soft.layers[1], cue.layers[1]) << "sample 5 and up keep their level";
    // Pitch and amplitude both drop, 100 to 42 and 0.5 to 0.22, while this partial keeps its
    // length.
    EXPECT_FLOAT_EQ(soft.partials[0].frequency, 42.0f);
    EXPECT_FLOAT_EQ(soft.partials[0].amplitude, 0.22f);
    EXPECT_FLOAT_EQ(soft.partials[0].length, 0.4f);
    EXPECT_FLOAT_EQ(soft.partials[1].length, 0.02f) << "a triangle partial dies four times sooner";
    EXPECT_FLOAT_EQ(soft.partials[1].onset, 0.01f);
    // Noise gets shorter, quieter and duller, its cutoff falling from 3000 to 960; its decay is
    // left alone.
    EXPECT_FLOAT_EQ(soft.noise_bands[0].length, 0.13f);
    EXPECT_FLOAT_EQ(soft.noise_bands[0].amplitude, 0.4f);
    EXPECT_FLOAT_EQ(soft.noise_bands[0].cutoff, 960.0f);
    EXPECT_FLOAT_EQ(soft.noise_bands[0].decay, 7.0f);

    // A cue with sub-layers keeps its recorded layers; the score still softens.
    cue.sub_layers.emplace_back();
    // Start again from the untouched cue: softening the same recipe twice would compound, taking
    // the 42 down to 17.64.
    soft = cue;
    soften_for_wood(soft);
    EXPECT_EQ(soft.layers, cue.layers);
    EXPECT_FLOAT_EQ(soft.partials[0].frequency, 42.0f);
}

// Ordinary entries navigate on frame 1 and are shot from frame 90, or later if a review is still
// pending. The lesson entries navigate at frame 30 and again at 90 if nothing has been requested,
// are shot from 240 once ready, and at 3600 regardless, so a lesson that never loads cannot stall
// the run. "lesson-practice" keeps the ordinary schedule, so the "lesson" prefix alone does not
// decide.
TEST(WindowRules, CaptureFramesOfEachKindOfEntry) {
    using A = CaptureAct;
    struct Case {
        const char* name;
        std::uint32_t frame;
        CaptureFrameFacts facts;
        CaptureAct act;
    };
    // `none` relies on every field of CaptureFrameFacts having a default; a new field without one
    // would stop this const object from compiling.
    const CaptureFrameFacts none, review_busy{.review_pending = true}, ready{.lesson_ready = true},
        asked{.lesson_requested = true};
    const Case cases[] = {
        {"", 1, none, A::Navigate},
        {"", 89, none, A::Wait},
        {"", 90, none, A::Shoot},
        {"library", 90, none, A::Shoot},
        {"library", 30, none, A::Wait},
        {"review", 1, none, A::Navigate},
        {"review-phases", 90, review_busy, A::Wait},
        {"review-phases", 400, review_busy, A::Wait},
        {"review-phases", 401, none, A::Shoot},  // once its board is there
        {"review", 89, none, A::Wait},
        {"lesson", 30, none, A::Navigate},
        {"lesson", 31, none, A::Wait},
        {"lesson", 60, asked, A::Wait},
        {"lesson", 90, none, A::Navigate},  // not shot at 90
        {"lesson-seek", 239, ready, A::Wait},
        {"lesson-seek", 240, ready, A::Shoot},
        {"lesson-back", 3599, none, A::Wait},
        {"lesson", 3600, none, A::Shoot},  // never ready: shot at 3600
        {"lesson-practice", 90, none, A::Shoot},
    };
    for (const Case& c : cases) EXPECT_EQ(capture_act(c.name, c.frame, c.facts), c.act) << c.name << " @" << c.frame;
}

}  // namespace
}  // namespace velqa::shell
