/*
 * Checks the engine search settings from three sides: as plain values packed into a word, as a
 * settings section clicked through simulated frames, and as the questions the context answers
 * about open dialogs and windows. The interface tests share a fixture that redraws the section and
 * feeds it pointer events, then read back the dialog state, the widgets found by label and the
 * painted text. State lives in the context between frames, so a test has to draw frames before it
 * looks anything up. A result appears only once the dialog hands back a word.
 */
#include <gtest/gtest.h>

#include "ui_test_support.hpp"
#include "velqa-record/session_settings.hpp"
#include "velqa-ui/context_queries.hpp"
#include "velqa-ui/engine_tuning.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::ui {
namespace {

// Compares with whole laid-out rows, so a text that wraps, is cut short or is only part of a row
// does not count as painted.
bool painted(const Context& ctx, std::string_view text) {
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows)
                if (row.text == text) return true;
    return false;
}

// The argument order is threads, hash, time, depth, while EngineSearch lists hash, time, threads,
// depth, custom: custom_settings(6, 512, 90, 20) corresponds to {512, 90, 6, 20, 1}.
record::SessionSettings custom_settings(std::uint8_t threads, std::uint16_t hash, std::uint16_t time,
                                        std::uint8_t depth) {
    record::SessionSettings s;
    s.search_custom = true;
    s.search_threads = threads;
    s.search_hash_mb = hash;
    s.search_time_s = time;
    s.search_depth = depth;
    return s;
}

// The engine section as the settings page draws it: the threads row, the button, the dialog.
struct Tuning {
    testing::Frames f;
    record::SessionSettings settings;
    // The second number is the thread count the automatic texts show; the first and third bound
    // the threads and the hash.
    MachineLimits machine{8, 4, 256};
    std::optional<EngineSearchWord> result;

    Tuning() { f.screen = {1200.0f, 800.0f}; }
    void draw(Ui& ui) {
        level_twenty_threads_row(ui, settings, machine);
        level_twenty_button(ui, settings);
        // Stored only when the dialog returns a word, so an applied result survives the later idle
        // frames of click(). A test that applies twice has to reset it in between.
        if (auto w = level_twenty_dialog(ui.ctx(), machine)) result = w;
    }
    void frame(std::vector<InputEvent> events = {}) {
        f.frame([&](Ui& ui) { draw(ui); }, std::move(events));
    }
    // Clicks at a point of the widget `label` (fractions of its rectangle).
    bool click(std::string_view label, float fx = 0.5f, float fy = 0.5f) {
        // A dialog sizes itself over its first frames: settle before reading the layout.
        frame();
        frame();
        const LabelledWidget* w = f.ctx.find_widget(label);
        if (!w) return false;
        const Vec2 at{w->rect.min.x + w->rect.width() * fx, w->rect.min.y + w->rect.height() * fy};
        // The move, press and release all arrive in one frame, at a point taken from the layout of
        // the frame before.
        frame({InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true),
               InputEvent::pointer_button(at, PointerButton::Primary, false)});
        // Idle frames let the click's outcome be drawn before the caller reads it. The true
        // returned below means only that the label was found: a disabled widget gives true as
        // well.
        frame();
        frame();
        return true;
    }
    EngineTuningState state() { return engine_tuning_state(f.ctx); }
    // Draws a frame first so that the lookup sees the current settings; null means no widget has
    // that label.
    const LabelledWidget* widget(std::string_view label) {
        frame();
        return f.ctx.find_widget(label);
    }
};

TEST(UiEngineTuning, WordPackingRoundTripsAndCapsEveryField) {
    EXPECT_EQ(unpack_engine_search(kDefaultSearchWord), (EngineSearch{0, 60, 0, 0, 0}));
    const EngineSearch s{1024, 3600, 64, 127, 1};
    // From the low end: hash 1024 is 0x0400 and time 3600 is 0x0e10, 16 bits each; threads 64 is
    // 0x40 and depth 127 is 0x7f, 8 bits each; the custom flag starts at bit 48.
    EXPECT_EQ(pack_engine_search(s), 0x0001'7f40'0e10'0400ull);
    EXPECT_EQ(unpack_engine_search(pack_engine_search(s)), s);
    EXPECT_EQ(pack_engine_search(s) >> 56, 0u);

    struct Case {
        record::SessionSettings settings;
        EngineSearch expected;
    };
    const Case cases[] = {
        {record::SessionSettings{}, {0, 60, 0, 0, 0}},
        {custom_settings(200, 100, 5000, 20), {100, 3600, 64, 20, 1}},
        {custom_settings(255, 65535, 65535, 255), {1024, 3600, 64, 127, 1}},
        {custom_settings(64, 1024, 3600, 127), {1024, 3600, 64, 127, 1}},
    };
    // Stored values are capped field by field: 200 threads become 64 and 5000 seconds become 3600,
    // while a hash of 100 and a depth of 20 pass unchanged.
    for (const Case& c : cases) EXPECT_EQ(unpack_engine_search(engine_search_word(c.settings)), c.expected);
}

TEST(UiEngineTuning, MachineLimitsSliderEndsAndTheMaximumButton) {
    // The low byte 0x0c gives 12, the next byte 0x0a gives 10, and the upper half 0x0400 gives
    // 1024.
    EXPECT_EQ(machine_limits_from_summary(0x0400'0a0cu), (MachineLimits{12, 10, 1024}));
    struct Case {
        MachineLimits m;
        int threads_max, hash_max;
    };
    const Case cases[] = {
        {{1, 0, 16}, 1, 32},
        {{0, 0, 0}, 1, 32},
        {{10, 8, 1024}, 10, 1024},
    };
    // The slider ends have floors of 1 thread and 32 for the hash, so a machine reporting zeros
    // still gets a usable range.
    for (const Case& c : cases) {
        EXPECT_EQ(threads_slider_max(c.m), c.threads_max);
        EXPECT_EQ(hash_slider_max(c.m), c.hash_max);
    }
    // Hash and threads rise to the machine's 1024 and 10, whatever was chosen before; time and
    // depth drop from 90 and 30 to 0.
    const EngineSearch max = max_supported_search({64, 90, 2, 30, 1}, {10, 8, 1024});
    EXPECT_EQ(max, (EngineSearch{1024, 0, 10, 0, 1}));
}

TEST(UiEngineTuning, ThreadsRowTexts) {
    struct Case {
        record::SessionSettings settings;
        MachineLimits m;
        const char* text;
    };
    record::SessionSettings auto_with_threads;
    auto_with_threads.search_threads = 6;  // ignored while custom is off
    const Case cases[] = {
        {record::SessionSettings{}, {1, 0, 16}, "Tự động (1 luồng)"},
        {auto_with_threads, {8, 4, 256}, "Tự động (4 luồng)"},
        {custom_settings(6, 0, 60, 0), {8, 4, 256}, "6 luồng"},
        {custom_settings(12, 0, 60, 0), {8, 4, 256}, "8 luồng"},
        {custom_settings(0, 0, 60, 0), {8, 4, 256}, "Tự động (4 luồng)"},
    };
    // A custom count is cut to the machine's (12 shows as 8), a custom count of 0 reads as
    // automatic, and an automatic count of 0 shows as 1.
    for (const Case& c : cases) EXPECT_EQ(level_twenty_threads_text(c.settings, c.m), c.text);
}

TEST(UiEngineTuning, ThreadsRowIsDisabledAndIgnoresClicks) {
    Tuning t;
    t.machine = {1, 0, 16};
    t.settings = custom_settings(1, 0, 60, 0);
    for (const char* mark : {"‹", "›"}) {
        const LabelledWidget* w = t.widget(mark);
        ASSERT_NE(w, nullptr) << mark;
        EXPECT_FALSE(w->enabled);
        EXPECT_EQ(w->rect.size(), (Vec2{32.0f, 36.0f}));
        ASSERT_TRUE(t.click(mark));
        EXPECT_FALSE(t.state().open) << mark;
        EXPECT_FALSE(t.result);
    }
    EXPECT_TRUE(painted(t.f.ctx, "1 luồng"));
    EXPECT_FALSE(t.widget("Luồng tìm kiếm (bậc 20)")->enabled);
}

TEST(UiEngineTuning, NothingStoredOpensAutomaticAndCloseGivesNothing) {
    Tuning t;
    EXPECT_EQ(t.state(), EngineTuningState{});
    // 0x3c0000 is 60 shifted left by 16 bits: the default time of 60 seconds with the other fields
    // zero.
    EXPECT_EQ(t.state().word, 0x3c0000u);
    ASSERT_TRUE(t.click("Cấp 20 · Tự động tối ưu"));
    EXPECT_EQ(t.state(), (EngineTuningState{0x3c0000, true, false}));
    const LabelledWidget* automatic = t.widget("Tự động tối ưu theo thiết bị");
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->selected);
    // The consent box is not drawn while automatic is selected.
    EXPECT_FALSE(t.f.ctx.find_widget("Tôi hiểu cảnh báo và muốn tùy chỉnh"));
    EXPECT_TRUE(painted(t.f.ctx, "Cấu hình cấp 20"));
    ASSERT_TRUE(t.click("Đóng"));
    EXPECT_FALSE(t.state().open);
    EXPECT_FALSE(t.result);
    EXPECT_FALSE(t.widget("Tự động tối ưu theo thiết bị"));
}

TEST(UiEngineTuning, StoredValuesAboveTheLimitsOpenCapped) {
    Tuning t;
    t.settings = custom_settings(200, 4096, 5000, 200);
    ASSERT_TRUE(t.click("Cấp 20 · Tùy chỉnh công suất"));
    const EngineTuningState s = t.state();
    EXPECT_TRUE(s.open);
    EXPECT_TRUE(s.consent);  // custom settings already accepted the warning
    // Opening caps to the word's own field limits, not to this machine's: 64 threads and a hash of
    // 1024 remain although the machine has 8 and 256.
    EXPECT_EQ(unpack_engine_search(s.word), (EngineSearch{1024, 3600, 64, 127, 1}));
    EXPECT_TRUE(t.widget("Áp dụng")->enabled);
}

TEST(UiEngineTuning, CustomNeedsConsentBeforeApplying) {
    Tuning t;
    ASSERT_TRUE(t.click("Cấp 20 · Tự động tối ưu"));
    ASSERT_TRUE(t.click("Tùy chỉnh để đấu engine"));
    EXPECT_EQ(unpack_engine_search(t.state().word).custom, 1);
    EXPECT_FALSE(t.widget("Áp dụng")->enabled);
    EXPECT_FALSE(t.f.ctx.find_widget("Dùng công suất tối đa được hỗ trợ")->enabled);
    // The button is found, so the click itself succeeds, but without consent it neither yields a
    // result nor closes the dialog.
    ASSERT_TRUE(t.click("Áp dụng"));
    EXPECT_FALSE(t.result);
    EXPECT_TRUE(t.state().open);

    ASSERT_TRUE(t.click("Tôi hiểu cảnh báo và muốn tùy chỉnh"));
    EXPECT_TRUE(t.state().consent);
    EXPECT_TRUE(t.widget("Áp dụng")->enabled);
    ASSERT_TRUE(t.click("Dùng công suất tối đa được hỗ trợ"));
    EXPECT_EQ(unpack_engine_search(t.state().word), (EngineSearch{256, 0, 8, 0, 1}));
    ASSERT_TRUE(t.click("Áp dụng"));
    ASSERT_TRUE(t.result);
    EXPECT_EQ(unpack_engine_search(*t.result), (EngineSearch{256, 0, 8, 0, 1}));
    EXPECT_FALSE(t.state().open);

    // Back to custom from automatic asks for the warning again.
    t.result.reset();
    // The fixture does not write an applied word back into the settings, so the test stores custom
    // values itself; the button's label follows them.
    t.settings = custom_settings(8, 256, 0, 0);
    ASSERT_TRUE(t.click("Cấp 20 · Tùy chỉnh công suất"));
    ASSERT_TRUE(t.click("Tự động tối ưu theo thiết bị"));
    ASSERT_TRUE(t.click("Tùy chỉnh để đấu engine"));
    EXPECT_FALSE(t.state().consent);
}

TEST(UiEngineTuning, AutomaticAppliedKeepsTheOtherFourValues) {
    Tuning t;
    t.settings = custom_settings(6, 512, 90, 20);
    ASSERT_TRUE(t.click("Cấp 20 · Tùy chỉnh công suất"));
    ASSERT_TRUE(t.click("Tự động tối ưu theo thiết bị"));
    ASSERT_TRUE(t.click("Áp dụng"));
    ASSERT_TRUE(t.result);
    // Choosing automatic clears only the custom flag; the four numbers stay in the word for a
    // later return to custom.
    EXPECT_EQ(unpack_engine_search(*t.result), (EngineSearch{512, 90, 6, 20, 0}));
}

TEST(UiEngineTuning, SlidersReachTheirEnds) {
    struct Case {
        MachineLimits m;
        const char* slider;
        float fx;
        EngineSearch expected;
    };
    // The track runs from 10 points in to 120 points short of the right edge.
    const Case cases[] = {
        {{1, 0, 16}, "Luồng tìm kiếm", 0.99f, {0, 60, 1, 0, 1}},
        {{1, 0, 16}, "Luồng tìm kiếm", 0.0f, {0, 60, 0, 0, 1}},
        {{1, 0, 16}, "Hash", 0.99f, {32, 60, 0, 0, 1}},
        {{8, 4, 16}, "Độ sâu tối đa", 0.99f, {0, 60, 0, 127, 1}},
    };
    for (const Case& c : cases) {
        Tuning t;
        t.machine = c.m;
        // A custom word opens the dialog with consent already given, so the sliders can be tried
        // without ticking the box.
        open_engine_tuning_dialog(t.f.ctx, pack_engine_search({0, 60, 0, 0, 1}));
        // The fractions 0.0 and 0.99 land outside the track, before its start and past its end, so
        // the value must stop at the slider's limit.
        ASSERT_TRUE(t.click(c.slider, c.fx));
        EXPECT_EQ(unpack_engine_search(t.state().word), c.expected) << c.slider << " " << c.fx;
    }
}

TEST(UiEngineTuning, TimeFieldDragsAQuarterSecondPerPoint) {
    Tuning t;
    open_engine_tuning_dialog(t.f.ctx, pack_engine_search({0, 60, 0, 0, 1}));
    t.frame();
    const LabelledWidget* w = t.widget("Thời gian mỗi nước");
    ASSERT_NE(w, nullptr);
    Vec2 at = w->rect.center();
    // The button stays down across the following frames, so their moves count as one drag.
    t.frame({InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true)});
    for (int i = 0; i < 10; ++i) {  // 10 moves of 2 points: 20 points, 5 seconds
        at.x += 2.0f;
        t.frame({InputEvent::pointer_moved(at)});
    }
    t.frame({InputEvent::pointer_button(at, PointerButton::Primary, false)});
    // 20 points at a quarter second each add 5 to the starting 60.
    EXPECT_EQ(unpack_engine_search(t.state().word).time_s, 65);
}

TEST(UiContextQueries, OpeningTheTuningDialogDirectly) {
    testing::Frames f;
    const EngineSearchWord custom = pack_engine_search({128, 30, 4, 12, 1});
    open_engine_tuning_dialog(f.ctx, custom);
    // Consent follows the word's custom flag, and reopening with the default word takes it away
    // again.
    EXPECT_EQ(engine_tuning_state(f.ctx), (EngineTuningState{custom, true, true}));
    open_engine_tuning_dialog(f.ctx, kDefaultSearchWord);
    EXPECT_EQ(engine_tuning_state(f.ctx), (EngineTuningState{kDefaultSearchWord, true, false}));
}

TEST(UiContextQueries, ShownDialogOrPressInProgressOwnsThePointer) {
    Tuning t;
    EXPECT_FALSE(open_dialog_ids(t.f.ctx));  // before any frame
    t.frame();
    t.frame();
    EXPECT_FALSE(open_dialog_ids(t.f.ctx));  // only the full-screen panel

    // A press held on the button.
    const Vec2 at = t.f.ctx.find_widget("Cấp 20 · Tự động tối ưu")->rect.center();
    t.frame({InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true)});
    // A held press is enough, though no dialog is shown yet.
    EXPECT_TRUE(open_dialog_ids(t.f.ctx));
    t.frame({InputEvent::pointer_button(at, PointerButton::Primary, false)});
    // The release opens the dialog; one more frame is drawn before the query is expected to see
    // it.
    t.frame();
    // The click opened the dialog, which is now shown.
    ASSERT_TRUE(t.state().open);
    EXPECT_TRUE(open_dialog_ids(t.f.ctx));
    ASSERT_TRUE(t.click("Đóng"));
    EXPECT_FALSE(open_dialog_ids(t.f.ctx));
}

// A floating field keeps only the points it covers; a dialog's scrim keeps every point.
TEST(UiContextQueries, OnlyAFrontWindowOverThePointOwnsIt) {
    testing::Frames f;
    bool dialog = false;
    const auto draw = [&](Ui& ui) {
        (void)ui.label("fond", FontId{14.0f}, Color32{});
        // The field covers x from 100 to 300 and y from 100 to 140, so the point at x 99 misses it
        // by one.
        ui.ctx().area("floating-field", Order::Foreground, {100.0f, 100.0f},
                      [](Ui& a) { (void)a.allocate_exact_size({200.0f, 40.0f}); });
        if (dialog) modal_dialog(ui.ctx(), "Hộp", "queries-dialog", false, [](Ui& body) { (void)body.label("nội dung", FontId{14.0f}, Color32{}); });
    };
    f.frame(draw);
    f.frame(draw);
    const struct {
        Vec2 point;
        bool dialog, owned;
    } cases[] = {
        {{150.0f, 115.0f}, false, true},   // on the field
        {{400.0f, 400.0f}, false, false},  // beside it: the background's
        {{99.0f, 115.0f}, false, false},   // just left of it
        {{400.0f, 400.0f}, true, true},    // the scrim's
    };
    for (const auto& c : cases) {
        // The draw lambda captures this flag by reference, so the next frames add or drop the
        // dialog.
        dialog = c.dialog;
        f.frame(draw);
        f.frame(draw);
        EXPECT_EQ(front_window_at(f.ctx, c.point), c.owned) << c.point.x << ", " << c.point.y << " dialog " << c.dialog;
        // Holds even for the points the field does not cover: this query takes no point, and the
        // floating field alone satisfies it.
        EXPECT_TRUE(open_dialog_ids(f.ctx));
    }
}

}  // namespace
}  // namespace velqa::ui
