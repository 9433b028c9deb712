// The frame governor, the frame-timing log and the screen layout rules: plain arithmetic
// and small state changes, no GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "velqa-base/json.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/frame_governor.hpp"
#include "velqa-ui/frame_timing_log.hpp"
#include "velqa-ui/layout_rules.hpp"
#include "velqa-ui/palette.hpp"

using namespace velqa::scene;
using namespace velqa::ui;

namespace {

// The theme is global. The member's initialiser reads the old value before the constructor body
// sets the new one, and the destructor restores it even when an ASSERT leaves the test early.
struct ThemeScope {
    std::uint8_t saved = ui_theme();
    explicit ThemeScope(ThemeKind k) { set_ui_theme(k); }
    ~ThemeScope() { set_ui_theme(saved); }
};

// An active governor aiming at 16.7 ms. By default only levers 0 and 1, resolution and shadow, may
// move; the other three stay off unless a test asks for them.
FrameGovernor governor(std::array<bool, 5> enabled = {true, true, false, false, false}) {
    FrameGovernor g;
    g.active = true;
    g.target_ms = 16.7f;
    g.enabled = enabled;
    return g;
}

// Feeds one window of 60 equal samples; the decision of its last sample.
GovernorDecision window(FrameGovernor& g, float ms) {
    GovernorDecision d;
    for (int i = 0; i < 60; ++i) {
        d = record_frame_time_sample(g, ms);
        // Expects a governor at the start of a window. Called out of step, the decision would fall
        // on an earlier sample and be reported here.
        if (i < 59) { EXPECT_TRUE(d.none()); }
    }
    return d;
}

TEST(FrameGovernor, FiftyNineSamplesWaitAndTheSixtiethEvaluates) {
    FrameGovernor g = governor();
    for (int i = 0; i < 59; ++i) EXPECT_TRUE(record_frame_time_sample(g, 20).none());
    EXPECT_EQ(g.evaluations, 0u);
    // The decision is ignored: one slow window only raises the count, as the next test shows.
    record_frame_time_sample(g, 20);
    EXPECT_EQ(g.evaluations, 1u);
    EXPECT_EQ(g.since_eval, 0u);
    // With equal samples any percentile is 20, so this only shows that the evaluation stored its
    // result.
    EXPECT_FLOAT_EQ(g.last_p95_ms, 20);
}

TEST(FrameGovernor, SlowFramesDegradeResolutionThenShadow) {
    FrameGovernor g = governor();
    struct Step {
        std::uint64_t lever;
        std::uint8_t level;  // direction 2 when lever is 9
    };
    // One window per row: the first only counts, then every second window moves a lever.
    const Step steps[] = {{9, 0}, {0, 1}, {9, 0}, {0, 2}, {9, 0}, {0, 3},
                          {9, 0}, {1, 1}, {9, 0}, {1, 2}, {9, 0}, {9, 0}};
    int i = 0;
    // Lever 0 reaches level 3 in windows 2, 4 and 6, then lever 1 reaches 2 in windows 8 and 10.
    // Window 12 would be the next turn, but no enabled lever has a level left.
    for (const Step s : steps) {
        const GovernorDecision d = window(g, 20);
        if (s.lever == 9) {
            EXPECT_TRUE(d.none()) << "window " << i;
        } else {
            // The third member is the direction: 0 lowers quality and raises the level, 1 gives
            // quality back and lowers it.
            EXPECT_EQ(d, (GovernorDecision{s.lever, s.level, 0})) << "window " << i;
            EXPECT_EQ(governor_lever_name(d.lever), s.lever == 0 ? "dynamic_resolution" : "shadow");
        }
        ++i;
    }
    EXPECT_EQ(g.levels[0], 3);
    EXPECT_EQ(g.levels[1], 2);
    // Windows 11 and 12 decided nothing, and such windows must not overwrite the last real
    // decision.
    EXPECT_EQ(g.last_decision, (GovernorDecision{1, 2, 0}));
}

TEST(FrameGovernor, FastFramesRaiseQualityAfterThreeWindows) {
    FrameGovernor g = governor();
    // Starts above level 0 so that there is quality to give back; 10 ms is about 0.6 of the
    // target.
    g.levels[0] = 2;
    EXPECT_TRUE(window(g, 10).none());
    EXPECT_TRUE(window(g, 10).none());
    EXPECT_EQ(window(g, 10), (GovernorDecision{0, 1, 1}));
    EXPECT_EQ(g.fast75_windows, 0u);  // counters start again after a decision

    // Inactive: counts, never decides.
    FrameGovernor idle = governor();
    // Same lever state and load as above, yet five windows pass without a decision, two more than
    // the active governor needed.
    idle.active = false;
    idle.levels[0] = 2;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(window(idle, 10).none());
    EXPECT_EQ(idle.evaluations, 5u);
}

TEST(FrameGovernor, RenderPathWaitsForSixtyEvaluations) {
    FrameGovernor g = governor({false, false, false, false, true});
    // Lever 4 is the only one enabled and has one level to give back, so a decision can come from
    // nowhere else.
    g.levels[4] = 1;
    // The frames are far under the target throughout, so the three-window rule alone would have
    // acted long before; here 59 x 60 = 3540 samples pass first.
    for (int i = 0; i < 59; ++i) EXPECT_TRUE(window(g, 1).none()) << "evaluation " << i + 1;
    EXPECT_EQ(window(g, 1), (GovernorDecision{4, 0, 1}));
    EXPECT_EQ(g.evaluations, 60u);
}

TEST(FrameGovernor, P95IndexOfFullAndHalfRing) {
    std::deque<float> ring;
    for (int i = 0; i < 120; ++i) ring.push_front(float(i));  // unsorted on purpose
    // Index 120 * 0.95 = 114 of the sorted samples 0 to 119. The half ring holds 60 to 119, where
    // index 57 is 117.
    EXPECT_FLOAT_EQ(governor_p95(ring), 114);
    ring.resize(60);  // 119..60
    EXPECT_FLOAT_EQ(governor_p95(ring), 60 + 57);
    // An empty ring has no sample to index and gives 0.
    EXPECT_FLOAT_EQ(governor_p95({}), 0);

    // The ring keeps the newest 120.
    FrameGovernor g = governor();
    for (int i = 0; i < 300; ++i) record_frame_time_sample(g, float(i));
    EXPECT_EQ(g.samples.size(), 120u);
    // Of samples 0 to 299 the newest 120 are 180 to 299, with the oldest at the front.
    EXPECT_FLOAT_EQ(g.samples.front(), 180);
}

class FrameTimingLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time off each
        // other's file.
        path_ = std::filesystem::temp_directory_path() / ("velqa-timing-" + std::to_string(::getpid()));
    }
    // Removing a path that does not exist is no error, so this also suits the test that never
    // creates the file.
    void TearDown() override { std::filesystem::remove(path_); }
    std::filesystem::path path_;
};

TEST_F(FrameTimingLogTest, LinesAreSortedObjectsFlushedEverySixty) {
    auto log = open_frame_timing_log(path_.string());
    ASSERT_TRUE(log) << log.error();
    // Supplies two fields only; the other four keys found in the file are added by the log itself.
    auto line = [](double interval) {
        velqa::base::JsonObject o;
        o["surface_px"] = velqa::base::Json(1024u);
        o["interval_ms"] = velqa::base::Json(interval);
        return velqa::base::Json(std::move(o));
    };
    for (int i = 0; i < 59; ++i) write_frame_timing_line(*log, line(16.5));
    EXPECT_EQ(std::filesystem::file_size(path_), 0u);  // still buffered
    write_frame_timing_line(*log, line(16.5));
    const auto after60 = std::filesystem::file_size(path_);
    EXPECT_GT(after60, 0u);
    write_frame_timing_line(*log, velqa::base::Json("not an object"));  // discarded
    flush_frame_timing_log(*log);
    // The flush finds nothing waiting: the sixtieth line had already emptied the buffer and the
    // string left no bytes behind.
    EXPECT_EQ(std::filesystem::file_size(path_), after60);

    std::ifstream in(path_);
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
        ++n;
        auto v = velqa::base::parse_json(text);
        ASSERT_TRUE(v) << text;
        const auto* o = v->if_object();
        ASSERT_NE(o, nullptr);
        std::vector<std::string> keys;
        for (const auto& [k, _] : *o) keys.push_back(k);
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"elapsed_ms", "frame", "interval_ms", "optimized", "os", "surface_px"}));
        // Numbers start at 1 and have no gaps, so each line read must carry its own position.
        EXPECT_EQ(*o->at("frame").if_uint(), std::uint64_t(n));
        EXPECT_EQ(*o->at("os").if_string(), "linux");
        EXPECT_TRUE(*o->at("optimized").if_bool());
        EXPECT_GE(*o->at("elapsed_ms").if_float(), 0.0);
        EXPECT_EQ(text.find(' '), std::string::npos);  // compact
        // Keys in ascending byte order in the text itself.
        EXPECT_LT(text.find("\"elapsed_ms\""), text.find("\"frame\""));
        // Parsing into an object would hide the order written, so it is checked on the raw text.
        EXPECT_LT(text.find("\"os\""), text.find("\"surface_px\""));
    }
    EXPECT_EQ(n, 60);
}

TEST_F(FrameTimingLogTest, AFullDeviceStopsTheLogSilently) {
    // On Linux this device opens normally but fails each write for lack of space, so the error
    // comes after a successful open.
    auto log = open_frame_timing_log("/dev/full");
    ASSERT_TRUE(log) << log.error();
    // Lines are buffered, so the failure shows only when bytes are pushed out. The loop ends as
    // soon as the log drops its writer; 200 lines cover several flushes.
    for (int i = 0; i < 200 && log->writer; ++i)
        write_frame_timing_line(*log, velqa::base::Json(velqa::base::JsonObject{}));
    EXPECT_FALSE(log->writer);
    const auto frames = log->frame;
    // With the writer gone, neither a write nor a flush may crash, and the frame number must stand
    // still.
    write_frame_timing_line(*log, velqa::base::Json(velqa::base::JsonObject{}));
    EXPECT_EQ(log->frame, frames);
    flush_frame_timing_log(*log);
    EXPECT_FALSE(open_frame_timing_log("/nonexistent-dir/timing.jsonl"));
}

TEST(LayoutRules, SidePanelFractionPerThemeAndScreen) {
    struct Case {
        ThemeKind theme;
        std::uint8_t screen;
        float w;
        std::optional<float> want;
    };
    // At width 1000 on screen 0 the light theme adds the dock's 196 to the panel's 380: 576 / 1000
    // = 0.576, against 0.38 for jade. At 699 the dock is gone and 380 remains. Screen 2 gives the
    // same negative fraction in both themes, and a width of zero or less gives no value.
    const Case cases[] = {
        {ThemeKind::LiquidLight, 0, 1000, 0.576f},
        {ThemeKind::JadeDark, 0, 1000, 0.38f},
        {ThemeKind::LiquidLight, 2, 1000, -0.336f},
        {ThemeKind::JadeDark, 2, 1000, -0.336f},
        {ThemeKind::LiquidLight, 0, 2000, 0.376f},
        {ThemeKind::LiquidLight, 1, 1000, (440.0f + 196.0f) / 1000},
        {ThemeKind::LiquidLight, 0, 699, 380.0f / 699},  // no dock below 700
        {ThemeKind::LiquidLight, 0, 1280, (460.8f + 232.0f) / 1280},
        {ThemeKind::JadeDark, 1, 1000, 0.44f},
        {ThemeKind::LiquidLight, 3, 1000, std::nullopt},
        {ThemeKind::LiquidLight, 0, 0, std::nullopt},
        {ThemeKind::LiquidLight, 0, -5, std::nullopt},
    };
    for (const Case& c : cases) {
        ThemeScope theme(c.theme);
        const auto got = side_panel_width_fraction(c.screen, c.w);
        // Both sides must agree on having a value before either is dereferenced below.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << int(c.screen) << " " << c.w;
        if (c.want) { EXPECT_NEAR(*got, *c.want, 1e-6) << int(c.screen) << " " << c.w; }
    }
}

TEST(LayoutRules, PlayBoardViewport) {
    struct Case {
        std::uint8_t screen;
        float w, h;
        std::optional<BoardViewport> want;
    };
    // Results are fractions of the window. The board keeps 16 at the left, 58 above and 16 below:
    // at 800 high it gets 800 - 58 - 16 = 726, or 0.9075, and at 100 high 26, or 0.26.
    const Case cases[] = {
        {2, 1200, 800, BoardViewport{0.013333f, 0.0725f, 0.703333f, 0.9075f}},
        {2, 400, 100, BoardViewport{0.04f, 0.58f, 0.12f, 0.26f}},
        {2, 360, 800, BoardViewport{16.0f / 360, 58.0f / 800, 8.0f / 360, 726.0f / 800}},
        {2, 340, 800, std::nullopt},  // free width 4
        {2, 1200, 74, std::nullopt},  // free height 58 is not above 58
        {0, 1200, 800, std::nullopt},
        {2, 0, 800, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = play_board_viewport(c.screen, c.w, c.h);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.w << "x" << c.h;
        if (!c.want) continue;
        EXPECT_NEAR(got->x, c.want->x, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(got->y, c.want->y, 1e-5);
        EXPECT_NEAR(got->width, c.want->width, 1e-5);
        EXPECT_NEAR(got->height, c.want->height, 1e-5);
    }
}

TEST(LayoutRules, CatalogSectionOfAnItem) {
    // The title "Khai cuộc" stands in both lists, and so does the item "both", which separates the
    // search for an item from the search for the source of its title.
    const CatalogView view{
        {{"Khai cuộc", {{"a1"}, {"both"}}}, {"Trung cuộc", {{"m1"}}}},
        {{"Tàn cuộc", {{"e1"}}}, {"Khai cuộc", {{"both"}, {"x"}}}},
    };
    struct Case {
        const char* id;
        CatalogSelection before;
        CatalogSelection want;
        std::uint8_t source;  // from 0
    };
    const Case cases[] = {
        {"both", {}, CatalogSection{"Khai cuộc"}, 2},  // first list wins; title also in the second
        {"m1", {}, CatalogSection{"Trung cuộc"}, 1},
        {"e1", {}, CatalogSection{"Tàn cuộc"}, 2},
        {"x", {}, CatalogSection{"Khai cuộc"}, 2},
        {"nothing", CatalogSection{"Trung cuộc"}, CatalogSection{"Trung cuộc"}, 0},
        {"m1", CatalogSection{"Trung cuộc"}, CatalogSection{"Trung cuộc"}, 0},  // already selected
        {"A1", {}, {}, 0},                                                      // exact bytes only
    };
    for (const Case& c : cases) {
        CatalogSelection sel = c.before;
        // Starting at 0 makes an untouched source visible: it stays 0 when the item is unknown or
        // its section is already selected. Otherwise 2 means that the second list has the title,
        // and 1 that only the first has it.
        std::uint8_t source = 0;
        find_group_title_by_item_id(sel, source, c.id, view);
        EXPECT_EQ(sel, c.want) << c.id;
        EXPECT_EQ(source, c.source) << c.id;
    }
}

TEST(LayoutRules, BattleSettingsAndSheetMarker) {
    BattleSettingsCopy copy;
    // Filled beforehand to show that opening replaces the old list and does not append to it.
    copy.tree_ids = std::vector<std::string>{"old"};
    open_battle_settings(copy, {"t1", "t2"}, {3, 1});
    EXPECT_EQ(copy.tree_ids, (std::vector<std::string>{"t1", "t2"}));
    // The two numbers are packed into one: 3 in the low byte and 1 in the high, 1 * 256 + 3 = 259.
    EXPECT_EQ(copy.selection, 0x0103);
    EXPECT_TRUE(copy.dialog_open);

    Context ctx;
    // The marker's presence is what counts; its key is built from a fixed word and the sheet's
    // name. Two are stored so that taking one can be seen to leave the other.
    ctx.data().insert<double>(make_id("sheet-opened", "moves"), 1.5);
    ctx.data().insert<double>(make_id("sheet-opened", "notes"), 2.5);
    EXPECT_TRUE(take_sheet_opened_flag(ctx, "moves"));
    EXPECT_FALSE(take_sheet_opened_flag(ctx, "moves")) << "taken once";
    EXPECT_FALSE(take_sheet_opened_flag(ctx, "absent"));
    EXPECT_EQ(ctx.data().get<double>(make_id("sheet-opened", "moves")), nullptr);
    ASSERT_NE(ctx.data().get<double>(make_id("sheet-opened", "notes")), nullptr);
}

TEST(LayoutRules, OutlinePiecesPerKindOfSegment) {
    const auto pts = scene_outline_points();
    ASSERT_EQ(pts.size(), 830u);
    // The constant is a float widened to double, slightly below 0.06. The comparisons below are
    // exact, so expected points must be built from the same value; a plain 0.06 would miss.
    const double c = double(0.06f);
    EXPECT_EQ(c, 0.05999999865889549);
    // 10 ranks x 40, edge file 45, 7 x 2 inner halves x 20, edge file 45, 4 diagonals x 15.
    struct Run {
        std::size_t pieces;
        std::array<double, 2> a, b;
    };
    // The counts follow from the lengths: a rank is 8c = 0.48 in 40 pieces and an edge file 9c =
    // 0.54 in 45, both 0.012 each; a diagonal of about 0.17 in 15 gives 0.0113.
    const Run runs[] = {{40, {-4 * c, -4.5 * c}, {4 * c, -4.5 * c}},
                        {45, {-4 * c, -4.5 * c}, {-4 * c, 4.5 * c}},
                        {20, {-3 * c, -4.5 * c}, {-3 * c, -0.5 * c}},
                        {15, {-c, -4.5 * c}, {c, -2.5 * c}}};
    // Offsets add up the runs before: 10 x 40 = 400 for the ranks, 45 more for the first edge
    // file, and the diagonals are the last 60.
    const std::size_t starts[] = {0, 400, 445, 830 - 60};
    for (std::size_t r = 0; r < 4; ++r) {
        const Run& run = runs[r];
        const std::size_t s = starts[r];
        EXPECT_EQ(pts[s][0], run.a) << r;
        EXPECT_EQ(pts[s + run.pieces - 1][1], run.b) << r;
        // The next run must begin elsewhere, which shows that this one ends at exactly the
        // expected count.
        if (s + run.pieces < pts.size()) { EXPECT_NE(pts[s + run.pieces][0], pts[s + run.pieces - 1][1]) << r; }
        // Each piece starts on the very point where the one before it ended, compared bit for bit,
        // so a run has no gaps.
        for (std::size_t j = 0; j + 1 < run.pieces; ++j) EXPECT_EQ(pts[s + j][1], pts[s + j + 1][0]);
    }
    // Every piece is at most 0.012 long.
    for (const auto& p : pts) EXPECT_LE(std::hypot(p[1][0] - p[0][0], p[1][1] - p[0][1]), 0.012 + 1e-12);
    EXPECT_EQ(400 + 45 + 7 * 40 + 45 + 60, 830);
}

}  // namespace
