/*
 * Tests the home screen in two ways: its state functions and layout sums are called directly, and
 * whole pages are drawn frame by frame with synthetic clicks and keys. A drawn frame returns the
 * actions meant for the rest of the program, while a page change stays inside the state as a
 * pending screen that elapsed time carries through. Tests therefore check either a returned action
 * or pending_screen. Theme and wide layout are global, so tests that depend on them hold a guard
 * that puts the old values back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui_test_support.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-screens/play/new_game_form.hpp"
#include "velqa-screens/record/record_info.hpp"
#include "velqa-screens/settings/settings_page.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Color32;
using ui::Context;
using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::opaque;
using ui::pack_engine_search;
using ui::PointerButton;
using ui::RectShape;
using ui::set_ui_theme;
using ui::set_wide_layout;
using ui::SettingsEdit;
using ui::SettingsEditKind;
using ui::TextShape;
using ui::ThemeTexture;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::wide_layout;
using ui::testing::Frames;

namespace {

using ui::testing::Frames;

// The member initialisers read the global theme and layout before the constructor body overwrites
// them, and the destructor writes them back. Guards can therefore be nested, the inner one
// returning to the outer one's values. The guard needs a name, since an unnamed temporary would
// restore at once.
struct Switches {
    std::uint8_t theme = ui_theme();
    bool wide = wide_layout();
    Switches(std::uint8_t t, bool w) {
        set_ui_theme(t);
        set_wide_layout(w);
    }
    ~Switches() {
        set_ui_theme(theme);
        set_wide_layout(wide);
    }
};

// Gives the text row by row, so a wrapped text appears as several entries and a phrase broken
// across rows is not found whole.
std::vector<std::string> texts(const Context& ctx) {
    std::vector<std::string> out;
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows) out.push_back(row.text);
    return out;
}

bool painted(const Context& ctx, std::string_view text) {
    for (const auto& t : texts(ctx))
        if (t.find(text) != std::string::npos) return true;
    return false;
}

// The move, press and release go into one frame. The move comes first so that the pointer is
// already over the target when the button goes down.
std::vector<InputEvent> click_at(Vec2 c) {
    return {InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
            InputEvent::pointer_button(c, PointerButton::Primary, false)};
}

std::vector<InputEvent> escape() {
    return {InputEvent::key_event(Key::Escape, true), InputEvent::key_event(Key::Escape, false)};
}

// The home screen driven frame by frame with synthetic input.
struct Home {
    Frames f;
    HomeState s;
    HomeView v;

    explicit Home(Vec2 screen = {1280.0f, 800.0f}) { f.screen = screen; }

    // The default of 16 ms moves a running switch on a little, while 0 freezes it. The result
    // holds the actions of this frame alone.
    std::vector<UiAction> frame(std::vector<InputEvent> events = {}, double elapsed_ms = 16.0) {
        std::vector<UiAction> got;
        f.frame([&](Ui& ui) { got = home_screen(ui, s, v, elapsed_ms); }, std::move(events));
        return got;
    }
    // Lays the page out, clicks the widget of `label` and collects the actions that follow.
    std::vector<UiAction> click(std::string_view label) {
        // Widgets are looked up in the frame drawn before, so the page is laid out first. Time
        // stands still throughout click(), so a switch it starts is still pending when the test
        // looks at it.
        frame({}, 0.0);
        frame({}, 0.0);
        const LabelledWidget* w = f.ctx.find_widget(label);
        // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
        // recorded here and the next line leaves before the null pointer is read.
        EXPECT_NE(w, nullptr) << label;
        if (!w) return {};
        std::vector<UiAction> all = frame(click_at(w->rect.center()), 0.0);
        // Two more frames pick up actions that appear only after the frame of the click.
        for (int i = 0; i < 2; ++i)
            for (auto& a : frame({}, 0.0)) all.push_back(std::move(a));
        return all;
    }
    // The pointer belongs to the last drawn frame; look the widget up again after drawing another.
    const LabelledWidget* widget(std::string_view label) { return f.ctx.find_widget(label); }
    // A switch takes 220 ms, so one step of 250 passes both the page change at 110 and the end.
    void settle() { frame({}, 250.0); }
};

std::size_t count(const std::vector<UiAction>& list, UiKind k) {
    return std::size_t(std::count_if(list.begin(), list.end(), [&](const UiAction& a) { return a.kind == k; }));
}

// ---- switching ----

TEST(ScreensHome, SwitchTimeline) {
    HomeState s;
    switch_screen(s, Screen::Setup);
    // Negative, NaN and infinite steps must leave the timer alone. A NaN that got in would stay
    // there and the switch could not finish.
    for (double bad : {-5.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
        advance_switch(s, bad);
        EXPECT_EQ(s.switch_elapsed_ms, 0.0) << bad;
    }
    // The first switch is dropped half-way to its page change. After the restart 109 ms still show
    // the menu, 110 bring the settings, and 220 end the switch.
    advance_switch(s, 50.0);
    switch_screen(s, Screen::Settings);  // a second switch restarts the timer
    EXPECT_EQ(s.switch_elapsed_ms, 0.0);
    advance_switch(s, 109.0);
    EXPECT_EQ(s.screen, Screen::Menu);
    advance_switch(s, 1.0);
    EXPECT_EQ(s.screen, Screen::Settings);  // the first target is never shown
    EXPECT_TRUE(s.switching());
    advance_switch(s, 110.0);
    EXPECT_FALSE(s.switching());

    HomeState instant;
    instant.instant_switch = true;
    switch_screen(instant, Screen::Help);
    EXPECT_EQ(instant.screen, Screen::Help);
    EXPECT_FALSE(instant.switching());
}

TEST(ScreensHome, VeilFollowsTheSmoothstep) {
    HomeState s;
    EXPECT_EQ(switch_veil_alpha(s), 0);
    switch_screen(s, Screen::Setup);
    struct Case {
        double at_ms;
        int alpha;
    };
    // t = at/220, a = 2 min(t, 1 - t), e = a^2 (3 - 2a).
    const Case cases[] = {{0.0, 0}, {55.0, 128}, {110.0, 255}, {165.0, 128}, {1.0, 0}, {5.0, 2}};
    for (const Case& c : cases) {
        // The time is set directly, so the curve is tested without advance_switch, which would
        // change the page at the middle.
        s.switch_elapsed_ms = c.at_ms;
        EXPECT_EQ(switch_veil_alpha(s), c.alpha) << c.at_ms;
    }
}

// Asking for the page already shown must not lose an open question or the half-filled setup form.
// Leaving for another page does drop the question; monostate stands for no question.
TEST(ScreensHome, SwitchToTheCurrentPageKeepsEverything) {
    HomeState s;
    s.screen = Screen::Setup;
    s.replace_pending = record::SessionSettings{};
    s.setup_settings = record::SessionSettings{};
    switch_screen(s, Screen::Setup);
    EXPECT_FALSE(std::holds_alternative<std::monostate>(s.replace_pending));
    EXPECT_TRUE(s.setup_settings);
    EXPECT_FALSE(s.switching());
    switch_screen(s, Screen::Menu);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(s.replace_pending));
}

TEST(ScreensHome, HelpRemembersWhereItCameFrom) {
    struct Case {
        Screen from;
        Screen return_before;
        Screen want;
    };
    // The return page starts out different from the wanted one, so a value merely left over fails.
    // Coming from Settings, an old Learn must be replaced by Menu.
    const Case cases[] = {{Screen::Learn, Screen::Menu, Screen::Learn},
                          {Screen::Settings, Screen::Learn, Screen::Menu},
                          {Screen::Menu, Screen::Learn, Screen::Menu}};
    for (const Case& c : cases) {
        HomeState s;
        s.screen = c.from;
        s.return_screen = c.return_before;
        // Any lesson but the first would do; it shows that opening the help starts again at lesson
        // 0.
        s.help_lesson = 3;
        switch_screen(s, Screen::Help);
        EXPECT_EQ(s.return_screen, c.want) << int(c.from);
        EXPECT_EQ(s.help_lesson, 0u);
    }
}

TEST(ScreensHome, NavigationTargets) {
    struct Case {
        std::uint8_t target;
        std::optional<UiKind> action;
        Screen page;  // pending afterwards (Menu: none)
    };
    // A target either returns an action or starts a switch, not both. 254 leads to the settings
    // just as 7 does.
    const Case cases[] = {
        {1, std::nullopt, Screen::Setup},       {2, UiKind::OpenOpeningTrees, Screen::Menu},
        {3, UiKind::OpenLibrary, Screen::Menu}, {4, UiKind::ComposeRecord, Screen::Menu},
        {5, std::nullopt, Screen::Help},        {6, std::nullopt, Screen::Learn},
        {7, std::nullopt, Screen::Settings},    {254, std::nullopt, Screen::Settings},
    };
    for (const Case& c : cases) {
        HomeState s;
        const auto a = nav_target_action(s, c.target);
        EXPECT_EQ(a ? std::optional(a->kind) : std::nullopt, c.action) << int(c.target);
        // pending_screen is read only while a switch runs; otherwise Menu stands in for no page.
        EXPECT_EQ(s.switching() ? Screen(s.pending_screen) : Screen::Menu, c.page) << int(c.target);
    }
    // "Trang chủ" on the menu itself still asks to go home.
    HomeState s;
    const auto home = nav_target_action(s, 0);
    ASSERT_TRUE(home);
    EXPECT_EQ(home->kind, UiKind::GoHome);
    EXPECT_FALSE(s.switching());
}

TEST(ScreensHome, EscapeClosesAConfirmationFirst) {
    HomeState s;
    s.screen = Screen::Setup;
    s.replace_pending = record::SessionSettings{};
    // One Escape does one thing: the first takes away the question and leaves the page, and the
    // second starts the way back to the menu.
    home_escape(s);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(s.replace_pending));
    EXPECT_FALSE(s.switching());
    home_escape(s);
    EXPECT_EQ(Screen(s.pending_screen), Screen::Menu);

    // The play screen's own question closes the same way, and the page stays.
    HomeState play;
    play.screen = Screen::Play;
    play.replace_pending = NewGameConfirm{};
    home_escape(play);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(play.replace_pending));
    // Unlike the setup page, the play page is not left by an Escape with no question open.
    home_escape(play);
    EXPECT_FALSE(play.switching());

    struct Case {
        Screen page;
        Screen return_screen;
        std::uint8_t pending;
    };
    // Help goes back to its return page, and Learn to the menu. A page that would lead to itself,
    // and the unknown number 9, start no switch, so kNoScreen stays.
    const Case cases[] = {
        {Screen::Help, Screen::Learn, std::uint8_t(Screen::Learn)},
        {Screen::Help, Screen::Menu, std::uint8_t(Screen::Menu)},
        {Screen::Help, Screen::Help, kNoScreen},  // back to itself with nothing running
        {Screen::Menu, Screen::Menu, kNoScreen},
        {Screen(9), Screen::Menu, kNoScreen},
        {Screen::Learn, Screen::Menu, std::uint8_t(Screen::Menu)},
    };
    for (const Case& c : cases) {
        HomeState h;
        h.screen = c.page;
        h.return_screen = c.return_screen;
        home_escape(h);
        EXPECT_EQ(h.pending_screen, c.pending) << int(c.page);
    }
}

TEST(ScreensHome, LayoutArithmetic) {
    Switches on(1, true);
    // Both sides of each limit are tested: no rail at 699, 196 from 700 to 1279, and 232 from
    // 1280.
    EXPECT_EQ(rail_inset(699.0f), 0.0f);
    EXPECT_EQ(rail_inset(700.0f), 196.0f);
    EXPECT_EQ(rail_inset(1279.0f), 196.0f);
    EXPECT_EQ(rail_inset(1280.0f), 232.0f);
    EXPECT_EQ(nav_tab_width(0.0f, 1279.0f), 140.0f);
    EXPECT_EQ(nav_tab_width(0.0f, 1280.0f), 160.0f);
    EXPECT_LT(nav_tab_width(0.0f, 800.0f), 140.0f);
    {
        // The inner block ends the guard, so the wide layout is back on for the checks that
        // follow.
        Switches off(1, false);
        EXPECT_EQ(nav_rail_width(1280.0f), 0.0f);
        EXPECT_EQ(rail_inset(1280.0f), 0.0f);
    }
    {
        // The rail belongs to theme 1; theme 0 takes no width at the side even with the wide
        // layout on.
        Switches jade(0, true);
        EXPECT_EQ(rail_inset(1280.0f), 0.0f);
    }
    EXPECT_EQ(menu_panel_width(900.0f), 380.0f);
    EXPECT_EQ(menu_panel_width(2000.0f), 520.0f);
    // Little height shrinks the menu to 0.72 with gaps of 8, and plenty of height brings full size
    // with gaps of 22.
    const MenuRhythm tight = menu_rhythm(0.0f, 200.0f);
    EXPECT_FLOAT_EQ(tight.scale, 0.72f);
    EXPECT_FLOAT_EQ(tight.gap, 8.0f);
    const MenuRhythm roomy = menu_rhythm(0.0f, 900.0f);
    EXPECT_FLOAT_EQ(roomy.scale, 1.0f);
    EXPECT_FLOAT_EQ(roomy.gap, 22.0f);
    EXPECT_EQ(setup_panel_width(900.0f), 440.0f);
    // One point of width decides between the short label and the full word.
    EXPECT_EQ(clock_labels(299.0f)[1], "10 ph");
    EXPECT_EQ(clock_labels(300.0f)[1], "10 phút");
    // 15 falls back to the first segment rather than to the one next to it, while 20 has its own.
    EXPECT_EQ(clock_segment(15), 0u);
    EXPECT_EQ(clock_segment(20), 2u);
    EXPECT_TRUE(record_info_two_columns(700.0f));
    EXPECT_FALSE(record_info_two_columns(699.0f));
    // The three values fit the height less 230, held between 80 and 320: 500 gives 270, 300 would
    // give 70 and is raised to 80, and 1000 is cut to 320.
    EXPECT_EQ(record_info_body_height(1000.0f), 320.0f);
    EXPECT_EQ(record_info_body_height(300.0f), 80.0f);
    EXPECT_EQ(record_info_body_height(500.0f), 270.0f);
}

// ---- the frame ----

TEST(ScreensHome, ValuesAboveSixDrawTheLearnPage) {
    // An unknown screen number must still draw a page, so that a bad value does not leave the
    // window empty.
    EXPECT_EQ(drawn_screen(Screen(7)), Screen::Learn);
    EXPECT_EQ(drawn_screen(Screen(200)), Screen::Learn);
    EXPECT_EQ(drawn_screen(Screen::Help), Screen::Help);
}

TEST(ScreensHome, TheDarkBandsBrandNeverRunsUnderItsTabs) {
    Switches sw(0, true);
    for (const float width : {760.0f, 1280.0f}) {
        Home h({width, 800.0f});
        h.s.screen = Screen::Settings;
        h.settle();
        h.frame({}, 0.0);
        const LabelledWidget* home = h.widget("Trang chủ");
        ASSERT_NE(home, nullptr) << width;
        for (const auto& [layer, shape] : h.f.ctx.recorded_shapes())
            if (auto* t = std::get_if<TextShape>(&shape))
                for (const auto& row : t->galley.rows)
                    if (row.text == "TARSU" || row.text.starts_with("Cờ tướng · Ngọc")) {
                        // The right edge is that of the whole text block, so its widest row
                        // counts. It is compared with the first tab from the same frame.
                        const float right = t->pos.x + t->galley.size.x;
                        EXPECT_LE(right, home->rect.min.x) << width << " " << row.text;
                    }
    }
}

TEST(ScreensHome, BannerOnlyWhileThereIsNoResult) {
    Switches sw(1, true);
    Home h;
    h.s.screen = Screen::Play;
    h.v.banner_check = true;
    h.frame();
    EXPECT_TRUE(painted(h.f.ctx, "CHIẾU TƯỚNG"));
    // The check flag stays set here, so the banner's disappearance is due to the result alone.
    h.v.result_text = "Đỏ thắng";
    h.frame();
    EXPECT_FALSE(painted(h.f.ctx, "CHIẾU TƯỚNG"));
    h.v.result_text.reset();
    h.v.banner_check = false;
    h.v.banner_opening = true;
    h.frame();
    EXPECT_TRUE(painted(h.f.ctx, "KHAI CUỘC"));
}

TEST(ScreensHome, FailureCardOffersRetryAndHome) {
    Switches sw(1, true);
    Home h;
    h.s.screen = Screen::Play;
    h.v.scene_failure_detail = "thiếu tệp";
    // The failure text stays in the view after this click, so the card is still there for the
    // second button.
    const auto retry = h.click("Thử lại");
    ASSERT_EQ(retry.size(), 1u);
    EXPECT_EQ(retry[0].kind, UiKind::RetryScene);
    const auto home = h.click("Về trang chủ");
    ASSERT_EQ(home.size(), 1u);
    EXPECT_EQ(home[0].kind, UiKind::GoHome);
    EXPECT_TRUE(painted(h.f.ctx, "Không tải được tài nguyên 3D"));
}

TEST(ScreensHome, HelpPageGoesBackWhereItCameFrom) {
    Switches sw(1, true);
    Home esc;
    esc.s.screen = Screen::Help;
    esc.s.return_screen = Screen::Learn;
    // Two frames of 16 ms come to at most 32, well short of 110, so the target is still pending
    // when it is checked.
    esc.frame(escape());
    esc.frame();
    EXPECT_EQ(Screen(esc.s.pending_screen), Screen::Learn);

    Home crumb({690.0f, 700.0f});  // no rail: its "Zuze zuv ed" entry would switch too
    crumb.s.screen = Screen::Help;
    crumb.s.return_screen = Screen::Learn;
    crumb.click("Zuze zuv ed");
    EXPECT_EQ(Screen(crumb.s.pending_screen), Screen::Learn);

    Home menu;  // Escape on the menu does nothing
    menu.frame(escape());
    menu.frame();
    EXPECT_FALSE(menu.s.switching());
}

TEST(ScreensHome, AppearanceDoneReturnsToTheMenu) {
    Switches sw(0, true);
    Home h;
    h.s.screen = Screen::Appearance;
    EXPECT_TRUE(h.click("Xong").empty());
    EXPECT_EQ(Screen(h.s.pending_screen), Screen::Menu);
}

TEST(ScreensHome, SettingsBodyEditsBecomeSettingChanges) {
    using K = SettingChange::Kind;
    struct Case {
        SettingsEdit edit;
        std::optional<SettingChange> want;
    };
    // A switch fills the flag and a volume the number, with the other left at its default. The
    // packed search word must come back as the same four numbers, 256, 10, 4 and 12. An empty edit
    // gives no change at all.
    const Case cases[] = {
        {SettingsEdit::of(SettingsEditKind::Sound, 1), SettingChange{K::Sound, true}},
        {SettingsEdit::of(SettingsEditKind::Music, 0), SettingChange{K::Music, false}},
        {SettingsEdit::of(SettingsEditKind::Volume, 73), SettingChange{K::Volume, false, 73}},
        {SettingsEdit::of(SettingsEditKind::AutoSaveFinished, 1), SettingChange{K::AutoSaveFinished, true}},
        {SettingsEdit::engine(pack_engine_search({256, 10, 4, 12, 1})),
         SettingChange{K::SearchLimits, false, 0, {true, 256, 10, 4, 12}}},
        {SettingsEdit{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(setting_change_of(c.edit), c.want) << c.edit.word;
}

TEST(ScreensHome, SettingsPageOpensAppearance) {
    Switches sw(1, true);
    Home h;
    h.s.screen = Screen::Settings;
    // The button leads to another page of the home screen, so no action may come out.
    EXPECT_TRUE(h.click("Bàn cờ & quân cờ").empty());
    EXPECT_EQ(Screen(h.s.pending_screen), Screen::Appearance);
}

// ---- rail and band ----

TEST(ScreensHome, RailAndBandHighlightAndClick) {
    // Theme 1 draws the rail and theme 0 the band, and both must offer the same labels and behave
    // alike.
    for (std::uint8_t theme : {1, 0}) {
        Switches sw(theme, true);
        Home h;
        h.s.screen = Screen::Settings;
        h.frame();
        h.frame();
        const LabelledWidget* gear = h.widget("Cài đặt");
        ASSERT_NE(gear, nullptr) << int(theme);
        EXPECT_TRUE(gear->selected) << int(theme);
        const auto lib = h.click("Thư viện");
        // Exactly one: an entry handled twice, by the navigation and by the page under it, would
        // show up here.
        EXPECT_EQ(count(lib, UiKind::OpenLibrary), 1u) << int(theme);

        Home setup;
        setup.s.screen = Screen::Setup;
        setup.frame();
        setup.frame();
        // The setup page has no entry in the navigation, so these three must not look selected
        // while it is open.
        for (const auto& w : setup.f.ctx.last_widgets())
            if (w.label == "Trang chủ" || w.label == "Cài đặt" || w.label == "Thư viện") {
                EXPECT_FALSE(w.selected) << w.label << " theme " << int(theme); }
    }
}

TEST(ScreensHome, NoRailBelow700OrWithTheLayoutOff) {
    // Two separate reasons for having no rail: a window one point too narrow, and a wide window
    // with the layout turned off.
    for (auto [width, wide] : {std::pair{699.0f, true}, std::pair{1280.0f, false}}) {
        Switches sw(1, wide);
        Home h({width, 700.0f});
        h.s.screen = Screen::Settings;
        h.frame();
        h.frame();
        EXPECT_EQ(h.widget("Thư viện"), nullptr) << width;
        // Where the rail's second row would be, a click reaches nothing of it.
        const auto got = h.frame(click_at({100.0f, 170.0f}), 0.0);
        EXPECT_EQ(count(got, UiKind::OpenLibrary), 0u) << width;
    }
}

TEST(ScreensHome, NarrowTabsShowLabelsOnly) {
    Switches sw(0, true);
    for (auto [width, icons] : {std::pair{800.0f, false}, std::pair{1280.0f, true}}) {
        Home h({width, 700.0f});
        h.s.screen = Screen::Settings;
        h.frame();
        h.frame();
        // Without the icon sheet no icon could be drawn, and the narrow case would pass for the
        // wrong reason.
        ASSERT_TRUE(h.s.textures.icons) << "icon sheet";
        const LabelledWidget* tab = h.widget("Binh pháp");
        ASSERT_NE(tab, nullptr);
        int icons_in_tab = 0;
        for (const auto& [layer, shape] : h.f.ctx.recorded_shapes())
            if (auto* r = std::get_if<RectShape>(&shape))
                if (r->texture == h.s.textures.icons.id() && tab->rect.contains(r->rect.center())) ++icons_in_tab;
        EXPECT_EQ(icons_in_tab > 0, icons) << width;
    }
}

// ---- menu ----

TEST(ScreensHome, MenuWithoutASavedGame) {
    Switches sw(1, true);
    Home h;
    h.frame();
    EXPECT_TRUE(painted(h.f.ctx, "Chưa có ván lưu"));
    const LabelledWidget* row = h.widget("Tiếp tục ván");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->enabled);
    // click() sends the pointer events to a disabled row too, so this shows that the row ignores
    // them.
    EXPECT_TRUE(h.click("Tiếp tục ván").empty());

    // The same page is kept and only the view changes, so the row must follow the view from frame
    // to frame.
    h.v.saved_game = true;
    h.v.saved_game_moves = 12;
    const auto resume = h.click("Tiếp tục ván");
    EXPECT_EQ(count(resume, UiKind::ResumeGame), 1u);
    EXPECT_TRUE(painted(h.f.ctx, "Ván đang chơi · 12 nước"));
}

// WCAG contrast ratio of two opaque colours.
double contrast(Color32 a, Color32 b) {
    // The channels are made linear before they are weighted, since the stored values are not
    // proportional to light. Black on white gives 1.05 / 0.05, or 21, and the larger value goes on
    // top, so the order of the colours does not matter.
    const auto lum = [](Color32 c) {
        const auto ch = [](std::uint8_t v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the first recorded text with a row containing the words, so a short fragment is enough
// to find a longer text. The pointer is good until the next frame.
const TextShape* text_shape(const Context& ctx, std::string_view text) {
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows)
                if (row.text.find(text) != std::string::npos) return t;
    return nullptr;
}

// At 1280 x 800 the texts of the menu's cards, continue row and buttons end above the frame's
// bottom border (the light theme's outline is thin).
TEST(ScreensHome, MenuTextsEndInsideTheirFramesInBothThemes) {
    for (std::uint8_t theme : {1, 0}) {
        SCOPED_TRACE(theme == 1 ? "liquid-light" : "jade-dark");
        Switches sw(theme, true);
        Home h;
        h.frame();
        h.frame();
        // The jade-dark frame picture's border is drawn 10 px wide, its inner line within 14 px;
        // the tall cards' row of studs lies within 20, and a text that reaches it reads as cut.
        const bool dark = theme == 0;
        // Pairs a widget with a piece of its lowest text and the depth of the dark frame's border
        // there.
        const struct {
            const char* widget;
            const char* text;
            float border;
        } rows[] = {{"Thư viện kỳ phổ", "danh", 20.0f},
                    {"Soạn kỳ phổ", "tưởng", 20.0f},
                    {"Tiếp tục ván", "Chưa có ván lưu", 14.0f},
                    {"Binh pháp", "Binh pháp", 14.0f},
                    {"Bàn cờ & quân cờ", "Bàn cờ & quân cờ", 14.0f}};
        for (const auto& row : rows) {
            SCOPED_TRACE(row.widget);
            const LabelledWidget* w = h.widget(row.widget);
            const TextShape* t = text_shape(h.f.ctx, row.text);
            ASSERT_NE(w, nullptr);
            ASSERT_NE(t, nullptr);
            // The light theme takes no border off, so there the text only has to end within the
            // widget.
            const float border = dark ? row.border : 0.0f;
            EXPECT_LE(t->pos.y + t->galley.size.y, w->rect.max.y - border);
        }
    }
}

// On the jade-dark frame of "Tiếp tục ván" the title's marks stay below the frame's 10 px
// border and the second line above its inner line, at the heights the menu's rhythm shrinks.
TEST(ScreensHome, TheResumeRowsLinesStayInsideTheDarkFrame) {
    Switches sw(0, true);
    // The heights go from roomy to tight, since lines that fit at 1080 can collide once the menu
    // shrinks.
    for (const float height : {1080.0f, 800.0f, 720.0f}) {
        SCOPED_TRACE(height);
        Home h({1280.0f, height});
        h.frame();
        h.frame();
        const LabelledWidget* w = h.widget("Tiếp tục ván");
        const TextShape* title = text_shape(h.f.ctx, "Tiếp tục ván");
        const TextShape* sub = text_shape(h.f.ctx, "Chưa có ván lưu");
        ASSERT_NE(w, nullptr);
        ASSERT_NE(title, nullptr);
        ASSERT_NE(sub, nullptr);
        EXPECT_GE(title->pos.y, w->rect.min.y + 10.0f) << "the marks touch the frame";
        // One point of overlap between the two text boxes is tolerated.
        EXPECT_LE(title->pos.y + title->galley.size.y, sub->pos.y + 1.0f) << "the lines overlap";
        EXPECT_LE(sub->pos.y + sub->galley.size.y, w->rect.max.y - 14.0f);
        // Keeps the lines from being made to fit simply by shrinking the title out of reading
        // size.
        EXPECT_GE(title->galley.font.size, 17.0f);
    }
}

// The set-up page's crumbs lie on the dark veil in both themes and read on it.
TEST(ScreensHome, SetupCrumbsReadOnTheDarkVeil) {
    for (std::uint8_t theme : {1, 0}) {
        SCOPED_TRACE(theme == 1 ? "liquid-light" : "jade-dark");
        Switches sw(theme, true);
        Home h;
        h.s.instant_switch = true;
        switch_screen(h.s, Screen::Setup);
        h.frame();
        h.frame();
        // The crumbs' row: both texts on one line near the top of the page.
        const float top = theme == 1 ? 0.0f : 72.0f;
        int crumbs = 0;
        for (const auto& [layer, shape] : h.f.ctx.recorded_shapes()) {
            auto* t = std::get_if<TextShape>(&shape);
            if (!t || t->galley.rows.empty()) continue;
            const std::string& text = t->galley.rows.front().text;
            // Takes the exact texts in a strip 30 points high, so the same words elsewhere on the
            // page are left out.
            if ((text != "Trang chủ" && text != "Ván cờ mới") || t->pos.y < top || t->pos.y > top + 30.0f) continue;
            ++crumbs;
            // 4.5 is the WCAG minimum for normal text, measured here against a dark colour given
            // in the test.
            EXPECT_GE(contrast(t->color, opaque(12, 21, 18)), 4.5) << text;
        }
        // The count makes sure both crumbs were found; with none found, the contrast check above
        // would not run at all.
        EXPECT_EQ(crumbs, 2);
    }
}

TEST(ScreensHome, MenuRowsActOrSwitch) {
    Switches sw(1, true);
    Home h;
    EXPECT_EQ(count(h.click("Thư viện kỳ phổ"), UiKind::OpenLibrary), 1u);
    EXPECT_EQ(count(h.click("Soạn kỳ phổ"), UiKind::ComposeRecord), 1u);
    const auto appearance = h.click("Bàn cờ & quân cờ");
    EXPECT_TRUE(appearance.empty());
    // The click passes no time, so the menu is still shown until settle() carries the switch
    // through.
    EXPECT_EQ(h.s.screen, Screen::Menu);
    h.settle();
    EXPECT_EQ(h.s.screen, Screen::Appearance);

    Home start;
    // Filled in beforehand, so the check below shows that the button clears the old form when it
    // starts the switch.
    start.s.setup_settings = record::SessionSettings{};
    EXPECT_TRUE(start.click("Bắt đầu ván mới").empty());
    EXPECT_EQ(Screen(start.s.pending_screen), Screen::Setup);
    EXPECT_FALSE(start.s.setup_settings) << "the setup page starts again from the settings";
    Home learn({690.0f, 800.0f});  // no rail, so the label is the learning card's
    EXPECT_TRUE(learn.click("Zuze zuv ed").empty());
    EXPECT_EQ(Screen(learn.s.pending_screen), Screen::Learn);
}

TEST(ScreensHome, NextMissingCover) {
    const std::vector<std::string> wanted{"a", "b", "c", "d"};
    const std::set<std::string, std::less<>> store{"a"};
    std::map<std::string, ThemeTexture> loaded;
    // An empty texture counts as loaded, because the key's presence decides. A cover with such an
    // entry is not asked for again.
    loaded["b"] = {};
    // The iterator is moved on by the calls, so a cover is offered once per pass: "a" is in the
    // store and "b" is loaded, then "c" and "d" come out, and at the end nothing. The list must
    // not change during the pass.
    auto it = wanted.cbegin();
    EXPECT_EQ(next_missing_cover(it, wanted.cend(), store, loaded), "c");
    EXPECT_EQ(next_missing_cover(it, wanted.cend(), store, loaded), "d");
    EXPECT_EQ(next_missing_cover(it, wanted.cend(), store, loaded), std::nullopt);
}

}  // namespace
}  // namespace velqa::screens
