/*
 * Plays pointer and key input into the navigation dock frame by frame and checks the state it
 * lands in: the bar, the opened sheet or the hidden pill. The dock keeps that state in the context
 * and gives back a destination key only in the frame where one is chosen. A helper therefore
 * collects the keys over all frames, while the tests ask the context for the state. Settling
 * frames let a slide run out before a resting position is used. The theme is pinned because shapes
 * are recognised by fill colour.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ui_test_support.hpp"
#include "velqa-ui/navigation_dock.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::ui {
namespace {

struct DockThemeGuard {
    std::uint8_t saved = ui_theme();
    explicit DockThemeGuard(std::uint8_t t) { set_ui_theme(t); }
    ~DockThemeGuard() { set_ui_theme(saved); }
};

// The dock over an 800 x 600 screen, driven frame by frame with synthetic input.
struct Dock {
    // Declared first, so the theme is set before the frame harness is built and restored after it
    // is gone.
    DockThemeGuard theme{1};
    testing::Frames f;
    Rect area{{0, 0}, {800, 600}};
    std::string_view active = "library";
    // The keys the dock returned, in order, over all frames; a key reported twice would show up as
    // two entries. These are views, so the keys must outlive the frame.
    std::vector<std::string_view> results;
    std::vector<NavIcon> icons;

    Dock() { f.screen = area.max; }
    void step(std::vector<InputEvent> events = {}) {
        f.frame(
            [&](Ui& ui) {
                if (auto r = navigation_dock(ui, icons, area, active)) results.push_back(*r);
            },
            std::move(events));
    }
    void settle() {
        for (int i = 0; i < 40; ++i) step();
    }
    // The pointer arrives one frame before the press, and the extra step at the end is the frame
    // in which the release is handled.
    void click(Vec2 at) {
        step({InputEvent::pointer_moved(at)});
        step({InputEvent::pointer_button(at, PointerButton::Primary, true),
              InputEvent::pointer_button(at, PointerButton::Primary, false)});
        step();
    }
    // Press, move by dy within one frame, release.
    void drag(Vec2 at, float dy) {
        step({InputEvent::pointer_moved(at)});
        step({InputEvent::pointer_button(at, PointerButton::Primary, true)});
        const Vec2 to{at.x, at.y + dy};
        step({InputEvent::pointer_moved(to)});
        step({InputEvent::pointer_button(to, PointerButton::Primary, false)});
        step({InputEvent::pointer_gone()});
    }
    void key(Key k) {
        step({InputEvent::key_event(k, true)});
        step({InputEvent::key_event(k, false)});
    }
    bool expanded() { return dock_expanded(f.ctx); }
    bool hidden() { return dock_hidden(f.ctx); }
    // In the strip above the buttons: with the bar's top at 600 - 6 - 66 = 528, this is (400,
    // 535).
    Vec2 grab() const { return {400.0f, dock_bar_rect(area, 1.0f).min.y + 7.0f}; }
    float sheet_top() const { return dock_sheet_top(area, 1.0f); }
    // Centre of tile i in a row of five, each 760 / 5 = 152 wide from x 20 on. Tile 3 is at x = 20
    // + 152 * 3.5 = 552, and 22 + 42 = 64 below the sheet's top.
    Vec2 tile(int i) const {
        const float L = 20.0f, c = 760.0f / 5.0f, T = sheet_top() + 22.0f;
        return {L + c * (float(i) + 0.5f), T + 42.0f};
    }
    void open_sheet() {
        click(grab());
        settle();
        ASSERT_TRUE(expanded());
    }
    std::vector<RectShape> rects() const {
        std::vector<RectShape> out;
        for (const auto& [layer, s] : f.ctx.recorded_shapes())
            if (auto* r = std::get_if<RectShape>(&s)) out.push_back(*r);
        return out;
    }
};

TEST(UiNavigationDock, EaseBackOut) {
    EXPECT_FLOAT_EQ(ease_back_out(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(ease_back_out(1.0f), 1.0f);
    // Input outside 0 to 1 is clamped, so an animation past its end rests at 1; the overshoot of
    // about 3 % occurs only inside the range.
    EXPECT_FLOAT_EQ(ease_back_out(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(ease_back_out(2.0f), 1.0f);
    float peak = 0.0f;
    for (int i = 0; i <= 1000; ++i) peak = std::max(peak, ease_back_out(float(i) / 1000.0f));
    EXPECT_NEAR(peak, 1.03f, 0.002f);
}

TEST(UiNavigationDock, NewContextStartsWithTheBarInPlace) {
    Dock d;
    d.step();
    EXPECT_FALSE(d.expanded());
    EXPECT_FALSE(d.hidden());
    const LabelledWidget* home = d.f.ctx.find_widget("Trang chủ");
    ASSERT_NE(home, nullptr);
    const Rect bar = dock_bar_rect(d.area, 1.0f);
    EXPECT_FLOAT_EQ(bar.min.y, 600.0f - 6.0f - 66.0f);
    EXPECT_FLOAT_EQ(home->rect.min.y, bar.min.y + 14.0f);
    EXPECT_EQ(d.f.ctx.find_widget("Soạn phổ"), nullptr);  // no sheet
    EXPECT_NE(d.f.ctx.find_widget("Mở rộng menu điều hướng"), nullptr);
}

TEST(UiNavigationDock, GrabStripDragsPerFrame) {
    struct Case {
        float dy;
        bool expanded, hidden;
    };
    // The drag must exceed 6 points: 7 down hides the dock, 7 up opens the sheet, and 6 either way
    // changes nothing.
    for (const Case c :
         {Case{7.0f, false, true}, Case{6.0f, false, false}, Case{-7.0f, true, false}, Case{-6.0f, false, false}}) {
        Dock d;
        d.settle();
        d.drag(d.grab(), c.dy);
        EXPECT_EQ(d.expanded(), c.expanded) << c.dy;
        EXPECT_EQ(d.hidden(), c.hidden) << c.dy;
        EXPECT_TRUE(d.results.empty());
    }
}

TEST(UiNavigationDock, BarButtonsReturnTheirKeysAndMarkTheActiveOne) {
    Dock d;
    d.settle();
    const auto& widgets = d.f.ctx.last_widgets();
    std::vector<std::string> selected;
    for (const auto& w : widgets)
        if (w.selected) selected.push_back(w.label);
    EXPECT_EQ(selected, std::vector<std::string>{"Thư viện"});
    const Rect lib = d.f.ctx.find_widget("Thư viện")->rect;
    bool washed = false;
    for (const RectShape& r : d.rects())
        if (r.fill == premultiplied(47, 143, 114, 56)) washed = r.rect.min.x == lib.min.x + 2.0f;
    EXPECT_TRUE(washed);
    d.click(d.f.ctx.find_widget("Cài đặt")->rect.center());
    EXPECT_EQ(d.results, std::vector<std::string_view>{"settings"});
    EXPECT_FALSE(d.expanded());

    d.active = "";
    d.step();
    for (const auto& w : d.f.ctx.last_widgets()) EXPECT_FALSE(w.selected) << w.label;
}

TEST(UiNavigationDock, ClosingTheSheet) {
    struct Case {
        const char* what;
        std::function<void(Dock&)> act;
        std::vector<std::string_view> results;
    };
    // Each case starts with the sheet open and must end with the bar, neither expanded nor hidden.
    // Only the tile and the editor row may return a destination.
    const Case cases[] = {
        {"click the veil",
         [](Dock& d) {
             d.click({400, 100});
         },
         {}},
        {"drag the veil down 7",
         [](Dock& d) {
             d.drag({400, 100}, 7.0f);
         },
         {}},
        {"click the handle strip",
         [](Dock& d) {
             d.click({200, d.sheet_top() + 8.0f});
         },
         {}},
        {"drag the handle strip down 6",
         [](Dock& d) {
             // 6 points are enough here, unlike on the bar's grab strip.
             d.drag({200, d.sheet_top() + 8.0f}, 6.0f);
         },
         {}},
        {"Escape", [](Dock& d) { d.key(Key::Escape); }, {}},
        {"the fourth tile", [](Dock& d) { d.click(d.tile(3)); }, {"learn"}},
        {"the editor row",
         [](Dock& d) {
             // Past the 22 points above the tiles and the 84-point tile row, 32 points into the
             // row below.
             d.click({400, d.sheet_top() + 22.0f + 84.0f + 32.0f});
         },
         {"editor"}},
    };
    for (const Case& c : cases) {
        Dock d;
        d.open_sheet();
        c.act(d);
        EXPECT_FALSE(d.expanded()) << c.what;
        EXPECT_FALSE(d.hidden()) << c.what;
        EXPECT_EQ(d.results, c.results) << c.what;
    }
}

TEST(UiNavigationDock, TileClickClosesAndTheBarComesBackNextFrame) {
    Dock d;
    d.open_sheet();
    EXPECT_EQ(d.f.ctx.find_widget("Mở rộng menu điều hướng"), nullptr);  // bar fully away
    const Vec2 at = d.tile(3);
    d.step({InputEvent::pointer_moved(at)});
    d.step({InputEvent::pointer_button(at, PointerButton::Primary, true),
            InputEvent::pointer_button(at, PointerButton::Primary, false)});
    // Press and release came in together, but the dock sees the release one frame later, so there
    // is no key yet.
    EXPECT_TRUE(d.results.empty());
    d.step();  // the release frame
    EXPECT_EQ(d.results, std::vector<std::string_view>{"learn"});
    EXPECT_FALSE(d.expanded());
    EXPECT_NE(d.f.ctx.find_widget("Soạn phổ"), nullptr);  // the sheet is still sliding away
    d.step();
    const LabelledWidget* grab = d.f.ctx.find_widget("Mở rộng menu điều hướng");
    ASSERT_NE(grab, nullptr);
    EXPECT_GT(grab->rect.min.y, dock_bar_rect(d.area, 1.0f).min.y);  // below its resting place
}

TEST(UiNavigationDock, EscapeOnTheBarChangesNothing) {
    Dock d;
    d.settle();
    d.key(Key::Escape);
    EXPECT_FALSE(d.expanded());
    EXPECT_FALSE(d.hidden());
}

TEST(UiNavigationDock, SheetTopAndVeilWhileOpening) {
    Dock d;
    d.settle();
    d.click(d.grab());
    float highest = 1e9f;
    int max_alpha = 0;
    for (int i = 0; i < 40; ++i) {
        d.step();
        for (const RectShape& r : d.rects()) {
            // The veil is the borderless rectangle over the whole area; the sheet is known by its
            // fill.
            if (r.rect == d.area && r.stroke.is_empty()) max_alpha = std::max(max_alpha, int(r.fill.a));
            if (r.fill == premultiplied(251, 253, 251, 144)) highest = std::min(highest, r.rect.min.y);
        }
    }
    EXPECT_EQ(max_alpha, 72);
    const float base = 594.0f;
    // The sheet rises 210 points from 594, to rest at 384. With a peak of 1.03 it briefly reaches
    // 594 - 216.3 = 377.7, within the 4 % limit of 375.6.
    EXPECT_LT(highest, base - 210.0f);          // overshoots on the way up
    EXPECT_GE(highest, base - 210.0f * 1.04f);  // by at most 4 %
    float resting = 0.0f;
    for (const RectShape& r : d.rects())
        if (r.fill == premultiplied(251, 253, 251, 144)) resting = r.rect.min.y;
    EXPECT_FLOAT_EQ(resting, base - 210.0f);
    // 72 times 1.03 would be 74, so the veil is capped at its full alpha while the sheet
    // overshoots; half way gives 36.
    EXPECT_EQ(dock_veil_alpha(1.03f), 72);
    EXPECT_EQ(dock_veil_alpha(0.5f), 36);
}

TEST(UiNavigationDock, HiddenPillFadesInAndWidensOnHover) {
    Dock d;
    d.settle();
    d.drag(d.grab(), 8.0f);
    ASSERT_TRUE(d.hidden());
    // Width of the pill's inner bar, known by its radius of 3 and height of 5; 0 if it was not
    // drawn.
    auto inner_width = [&]() {
        float w = 0.0f;
        for (const RectShape& r : d.rects())
            if (r.radius == CornerRadius::same(3) && r.rect.height() == 5.0f) w = r.rect.width();
        return w;
    };
    d.settle();
    EXPECT_FLOAT_EQ(inner_width(), 44.0f);
    const Vec2 pill{400.0f, 583.0f};
    d.step({InputEvent::pointer_moved(pill)});
    d.step();
    EXPECT_FLOAT_EQ(inner_width(), 54.0f);
    d.step({InputEvent::pointer_button(pill, PointerButton::Primary, true),
            InputEvent::pointer_button(pill, PointerButton::Primary, false)});
    d.step();
    EXPECT_FALSE(d.hidden());
    EXPECT_FALSE(d.expanded());
    // Dragging the pill up 7 brings the bar back too.
    d.settle();
    d.drag(d.grab(), 8.0f);
    d.settle();
    d.drag(pill, -7.0f);
    EXPECT_FALSE(d.hidden());
}

}  // namespace
}  // namespace velqa::ui
