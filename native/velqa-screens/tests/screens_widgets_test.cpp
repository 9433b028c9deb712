/*
 * Checks the shared widgets, the new-game page, the outside-network dialog and the record
 * information dialog by drawing them in headless frames and clicking on labels. Small fixtures
 * keep the state that must live from one frame to the next, and gather the actions or commands the
 * page returns. A click usually means drawing first, so that the widget has a known rectangle,
 * then sending the events, then drawing again to collect late results. Widget pointers come from
 * the latest frame and are looked up again after further drawing. Theme and layout width are
 * global, so the tests that depend on them set both through a guard that restores them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui_test_support.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-screens/play/new_game_form.hpp"
#include "velqa-screens/record/record_info.hpp"
#include "velqa-screens/settings/settings_page.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

using ui::Context;
using ui::dialog_window_rect;
using ui::FontAtlas;
using ui::FontId;
using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::modal_dialog;
using ui::opaque;
using ui::Painter;
using ui::PointerButton;
using ui::RawInput;
using ui::Rect;
using ui::Response;
using ui::set_ui_theme;
using ui::set_wide_layout;
using ui::text_size;
using ui::Order;
using ui::TextShape;
using ui::ThemeTextures;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::wide_layout;
using ui::testing::Frames;

namespace {

using ui::testing::Frames;

// Sets theme and layout width for a scope. Both members read the old values in their initialisers,
// which run before the constructor body overwrites the globals; the destructor then puts them
// back, also after a failed ASSERT.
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

// Gives one string for each painted row, in paint order. A wrapped text yields several strings,
// and the start-position test relies on a caption directly following its title.
std::vector<std::string> texts(const Context& ctx) {
    std::vector<std::string> out;
    for (const auto& [layer, s] : ctx.recorded_shapes())
        if (auto* t = std::get_if<TextShape>(&s))
            for (const auto& row : t->galley.rows) out.push_back(row.text);
    return out;
}

// Looks for the text inside single rows, so a phrase that wraps onto a second row is not found.
bool widget_painted(const Context& ctx, std::string_view text) {
    for (const auto& t : texts(ctx))
        if (t.find(text) != std::string::npos) return true;
    return false;
}

// Move, press and release arrive together in one frame. The centre or point passed in must
// therefore come from a layout that is already drawn.
std::vector<InputEvent> widget_click_at(Vec2 c) {
    return {InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
            InputEvent::pointer_button(c, PointerButton::Primary, false)};
}

std::vector<InputEvent> widget_escape() {
    return {InputEvent::key_event(Key::Escape, true), InputEvent::key_event(Key::Escape, false)};
}

// Counts instead of just finding, so that an action sent twice for one click is noticed.
std::size_t count(const std::vector<UiAction>& list, UiKind k) {
    return std::size_t(std::count_if(list.begin(), list.end(), [&](const UiAction& a) { return a.kind == k; }));
}

// The Setup page driven by clicks on labels.
struct SetupPage {
    Frames f;
    HomeState s;
    HomeView v;
    SetupPage() {
        // The size is fixed so that the positions do not depend on a default. The view starts with
        // an engine game at level 8, the value that later tests step up from.
        f.screen = {1280.0f, 900.0f};
        s.screen = Screen::Setup;
        v.settings.vs_ai = true;
        v.settings.level = 8;
    }
    // Draws one frame and returns that frame's actions. The state s lives on between calls, while
    // v is read anew, so a test can change the settings before the first frame.
    std::vector<UiAction> frame(std::vector<InputEvent> events = {}) {
        std::vector<UiAction> got;
        f.frame([&](Ui& ui) { got = home_screen(ui, s, v, 0.0); }, std::move(events));
        return got;
    }
    // Draws twice to have a settled layout, clicks the middle of the widget, then draws twice more
    // so that an action reported late is still returned.
    std::vector<UiAction> click(std::string_view label) {
        frame();
        frame();
        const LabelledWidget* w = f.ctx.find_widget(label);
        EXPECT_NE(w, nullptr) << label;
        // An ASSERT cannot be used in a function that returns a value, so a missing label is
        // reported by the EXPECT and answered with no actions.
        if (!w) return {};
        std::vector<UiAction> all = frame(widget_click_at(w->rect.center()));
        for (int i = 0; i < 2; ++i)
            for (auto& a : frame()) all.push_back(std::move(a));
        return all;
    }
    // The pointer belongs to the frame just drawn; ask again after drawing more.
    const LabelledWidget* widget(std::string_view label) {
        frame();
        return f.ctx.find_widget(label);
    }
};

// ---- shared widgets ----

TEST(ScreensWidgets, GlyphButtonLookArithmetic) {
    EXPECT_EQ(glyph_button_font_size(54.0f), 15.0f);
    EXPECT_EQ(glyph_button_font_size(55.0f), 18.0f);
    // With the last argument true the radius is half the height up to a cap: 40 gives 20, while
    // 120 would give 60 and stops at 44. Style 1 has a lower cap, 22, which a 60-point button
    // reaches. With false it is a flat 4.
    EXPECT_EQ(glyph_button_radius(0, 40.0f, true), 20.0f);  // a full pill
    EXPECT_EQ(glyph_button_radius(1, 60.0f, true), 22.0f);
    EXPECT_EQ(glyph_button_radius(0, 120.0f, true), 44.0f);
    EXPECT_EQ(glyph_button_radius(3, 60.0f, false), 4.0f);
    EXPECT_EQ(glyph_button_icon_size(20.0f), 20.0f);
    EXPECT_EQ(glyph_button_icon_size(100.0f), 32.0f);
    // The icon sheet has 8 columns and 5 rows, counted along the rows: 17 = 2 * 8 + 1.
    const Rect cell = icon_cell_uv(17);  // column 1, row 2
    EXPECT_FLOAT_EQ(cell.min.x, 1.0f / 8.0f);
    EXPECT_FLOAT_EQ(cell.min.y, 2.0f / 5.0f);
    EXPECT_FLOAT_EQ(cell.max.y, 3.0f / 5.0f);
}

TEST(ScreensWidgets, DisabledGlyphButtonNeitherHoversNorClicks) {
    for (std::uint8_t theme : {1, 0}) {
        Switches sw(theme, false);
        Frames f;
        ThemeTextures none;
        const Rect rect{{20.0f, 20.0f}, {200.0f, 64.0f}};
        Response last;
        auto draw = [&](Ui& ui) {
            // The response is kept outside the lambda so that the hover can be read after the
            // click has been tried.
            last = round_glyph_button(ui, none, rect, "Lưu", kNoIcon, 0, false);
            return last.clicked;
        };
        EXPECT_FALSE(f.click_label(draw, "Lưu"));
        EXPECT_FALSE(last.hovered);
        const LabelledWidget* w = f.ctx.find_widget("Lưu");
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->enabled);
        // The same button, now enabled, does click. This shows that the refusal above comes from
        // the flag and not from a missed position.
        auto enabled = [&](Ui& ui) { return round_glyph_button(ui, none, rect, "Lưu", kNoIcon, 0, true).clicked; };
        EXPECT_TRUE(f.click_label(enabled, "Lưu")) << int(theme);
    }
}

// The dark theme's red frame of a low button (the review's 20-px phase tabs) keeps its
// borders to the top and bottom quarters, off the label's line; a tall one keeps 10 px.
TEST(ScreensWidgets, LowDarkFramedButtonsKeepTheFrameOffTheLabel) {
    Switches sw(0, false);
    Frames f;
    ThemeTextures tex;
    // The frame pieces are recognised by their texture, so the atlases must be loaded before the
    // button is drawn.
    ui::load_theme_atlases(tex, f.ctx);
    const auto atlases = ui::theme_atlas_textures();
    ASSERT_TRUE(atlases);
    const ui::TextureId red = (*atlases)[ui::kAtlasFrameRed].id();
    for (const float h : {20.0f, 26.0f, 44.0f}) {
        SCOPED_TRACE(h);
        const Rect rect{{20.0f, 20.0f}, {160.0f, 20.0f + h}};
        f.frame([&](Ui& ui) { (void)round_glyph_button(ui, tex, rect, "Trung cuộc", kNoIcon, 1, true); });
        float top_border = 0.0f;
        int cells = 0;
        for (const auto& [layer, shape] : f.ctx.recorded_shapes()) {
            const auto* r = std::get_if<ui::RectShape>(&shape);
            if (!r || r->texture != red) continue;
            ++cells;
            // The piece that starts at the button's own top left corner is the frame's corner, and
            // its height is the thickness of the top border.
            if (r->rect.min.y == rect.min.y && r->rect.min.x == rect.min.x) top_border = r->rect.height();
        }
        ASSERT_GT(cells, 0);
        // A quarter of the height, at most 10: 20 gives 5, 26 gives 6.5, and 44 would give 11 and
        // is held at 10.
        EXPECT_FLOAT_EQ(top_border, std::min(10.0f, h / 4.0f));
        // The border must end at least 4 points above the middle, where the label runs. For the
        // 20-point button it ends at 25 and the limit is 26.
        EXPECT_LE(rect.min.y + top_border, rect.center().y - 4.0f);
    }
}

TEST(ScreensWidgets, ModalCardShrinksToTheArea) {
    const Rect big = modal_card_rect({{0.0f, 0.0f}, {1280.0f, 800.0f}}, {460.0f, 290.0f});
    EXPECT_EQ(big.size(), (Vec2{460.0f, 290.0f}));
    EXPECT_EQ(big.center(), (Vec2{640.0f, 400.0f}));
    // The card keeps 16 points clear on every side, so a 400 by 300 area leaves 368 by 268 of the
    // 460 by 290 asked for.
    const Rect small = modal_card_rect({{0.0f, 0.0f}, {400.0f, 300.0f}}, {460.0f, 290.0f});
    EXPECT_EQ(small.size(), (Vec2{368.0f, 268.0f}));
}

TEST(ScreensWidgets, ConfirmDialogAnswers) {
    Switches sw(1, false);
    for (auto [label, want] : {std::pair{"Hủy", 0}, std::pair{"Xóa", 1}}) {
        Frames f;
        HomeState s;
        std::vector<int> answers;
        auto draw = [&](Ui& ui) {
            // The answer is 0 for cancel, 1 for the confirming button and 2 while the question is
            // still open. Each frame's answer is kept.
            const int a = confirm_dialog(s, ui, {{0.0f, 0.0f}, f.screen}, "Xóa ván?", "Không thể khôi phục.", "Xóa");
            answers.push_back(a);
            return a != 2;
        };
        EXPECT_TRUE(f.click_label(draw, label));
        EXPECT_EQ(std::count(answers.begin(), answers.end(), want), 1) << label;
        // Together with the check above, this means the choice is reported in exactly one frame; a
        // caller acting on 1 would otherwise delete twice.
        EXPECT_EQ(std::count(answers.begin(), answers.end(), 2), std::ptrdiff_t(answers.size()) - 1) << label;
    }
}

TEST(ScreensWidgets, Breadcrumbs) {
    Switches sw(1, false);
    Frames f;
    ThemeTextures none;
    bool clicked = false;
    auto one = [&](Ui& ui) { return clicked = chevron_link_button(ui, none, {20.0f, 20.0f}, {"Cài đặt"}); };
    f.frame([&](Ui& ui) { one(ui); });
    EXPECT_EQ(f.ctx.find_widget("Cài đặt"), nullptr);  // the current page is no button
    // Clicks are swept along the row, because a crumb that is no button has no widget rectangle to
    // aim at.
    for (float x = 20.0f; x < 200.0f; x += 20.0f) {
        f.frame([&](Ui& ui) { one(ui); }, widget_click_at({x, 34.0f}));
        f.frame([&](Ui& ui) { one(ui); });
        EXPECT_FALSE(clicked) << x;
    }
    auto two = [&](Ui& ui) { return chevron_link_button(ui, none, {20.0f, 20.0f}, {"Trang chủ", "Cài đặt"}); };
    EXPECT_TRUE(f.click_label(two, "Trang chủ"));
    // The icon before the first crumb leads where that crumb does.
    bool home = false;
    // The result is latched, since a frame without a click returns false and would wipe out the
    // one that reported it.
    auto icon = [&](Ui& ui) { home = chevron_link_button(ui, none, {20.0f, 20.0f}, {"Trang chủ", "Cài đặt"}) || home; };
    f.frame(icon, widget_click_at({29.0f, 34.0f}));
    f.frame(icon);
    EXPECT_TRUE(home);
}

TEST(ScreensWidgets, ToastAndShadowedText) {
    for (std::uint8_t theme : {1, 0}) {
        Switches sw(theme, false);
        Frames f;
        HomeView v;
        v.toast = "Đã lưu ván";
        f.frame([&](Ui& ui) {
            bottom_toast(ui, {{0.0f, 0.0f}, {800.0f, 600.0f}}, v);
            Painter p = ui.painter();
            paint_shadowed_text(p, {10.0f, 10.0f}, "Bóng", FontId{14.0f}, opaque(1, 2, 3));
        });
        const auto t = texts(f.ctx);
        EXPECT_EQ(std::count(t.begin(), t.end(), "Đã lưu ván"), 1);
        // Theme 0 paints the text twice, the shadow and the text itself; theme 1 paints it once.
        EXPECT_EQ(std::count(t.begin(), t.end(), "Bóng"), theme ? 1 : 2) << "jade-dark adds a shadow copy";
        // The notice goes over every window of the page, the learning page's scrolled cards too.
        for (const auto& [layer, shape] : f.ctx.recorded_shapes()) {
            const auto* text = std::get_if<TextShape>(&shape);
            if (text && text->galley.rows.at(0).text == "Đã lưu ván") {
                // Any lower layer order could let a window of the page cover the notice.
                EXPECT_EQ(layer.order, Order::Foreground);
            }
        }
    }
}

TEST(ScreensWidgets, LearnSheetTextWithFonts) {
    Frames f;
    f.frame([](Ui&) {});
    const FontAtlas& fonts = f.ctx.fonts();
    const FontId font{14.0f};
    const std::string text = "Pháo đầu đối Bình phong mã";
    EXPECT_EQ(learn_sheet_text(fonts, text, font, 10000.0f), text);
    // When not even one letter fits, the ellipsis is still returned, although it may be wider than
    // the limit.
    EXPECT_EQ(learn_sheet_text(fonts, text, font, 1.0f), "…");
    const std::string cut = learn_sheet_text(fonts, text, font, 80.0f);
    EXPECT_TRUE(cut.ends_with("…")) << cut;
    // A cut that falls just after a word must drop the space before the ellipsis. The ellipsis
    // itself counts toward the 80 points.
    EXPECT_FALSE(cut.ends_with(" …")) << cut;
    EXPECT_LE(text_size(fonts, cut, font).x, 80.0f);
}

// ---- the new-game page and form ----

TEST(ScreensWidgets, SetupCopyFixesTheLevel) {
    Switches sw(1, true);
    // Levels 1 and 20 are the ends of the range and are kept. Values outside it, 0 and 25, become
    // 5 rather than the nearest end.
    for (auto [level, want] : {std::pair{0, 5}, std::pair{25, 5}, std::pair{20, 20}, std::pair{1, 1}}) {
        SetupPage p;
        p.v.settings.level = std::uint8_t(level);
        p.frame();
        // The page's first frame makes its own copy of the settings, which must exist before it is
        // read.
        ASSERT_TRUE(p.s.setup_settings);
        EXPECT_EQ(p.s.setup_settings->level, want) << level;
    }
}

TEST(ScreensWidgets, StartWithoutMovesStartsAtOnce) {
    Switches sw(1, true);
    SetupPage p;
    p.v.saved_game = true;
    // A saved game without moves holds nothing to lose, so no question is asked and the action
    // goes out with the click.
    p.v.saved_game_moves = 0;
    const auto got = p.click("Bắt đầu ván mới");
    ASSERT_EQ(count(got, UiKind::NewGame), 1u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(p.s.replace_pending));
}

TEST(ScreensWidgets, ReplaceConfirmationCarriesTheClickedSettings) {
    Switches sw(1, true);
    SetupPage p;
    p.v.saved_game = true;
    p.v.saved_game_moves = 42;
    // The step to level 9 stays in the page's copy and sends no action.
    EXPECT_TRUE(p.click("+").empty());  // level 9
    EXPECT_TRUE(p.click("Bắt đầu ván mới").empty());
    // The variant says whether a question is open: monostate means none, and session settings mean
    // that a start with exactly these values is waiting for the answer.
    ASSERT_TRUE(std::holds_alternative<record::SessionSettings>(p.s.replace_pending));
    EXPECT_TRUE(widget_painted(p.f.ctx, "Thay ván đang lưu?"));
    EXPECT_TRUE(widget_painted(p.f.ctx, "(42 nước)"));
    // Edits after the question opened do not change what waits.
    p.s.setup_settings->level = 3;
    std::vector<UiAction> got;
    p.frame();
    p.frame();
    const LabelledWidget* yes = nullptr;
    // The page's button and the dialog's have the same label, so the loop runs on and keeps the
    // last match.
    for (const auto& w : p.f.ctx.last_widgets())
        if (w.label == "Bắt đầu ván mới") yes = &w;  // the dialog's button comes last
    ASSERT_NE(yes, nullptr);
    const Vec2 c = yes->rect.center();
    for (auto& a : p.frame(widget_click_at(c))) got.push_back(a);
    for (int i = 0; i < 3; ++i)
        for (auto& a : p.frame()) got.push_back(a);
    ASSERT_EQ(count(got, UiKind::NewGame), 1u);
    // Level 9 was set when the button was clicked and 3 was written afterwards. Getting 9 shows
    // that the waiting settings are a copy and not a look at the page.
    EXPECT_EQ(std::get<record::SessionSettings>(got[0].payload).level, 9);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(p.s.replace_pending));
}

TEST(ScreensWidgets, EscapeClosesTheQuestionBeforeThePage) {
    Switches sw(1, true);
    SetupPage p;
    // The question is opened directly in the state. The first Escape may only close it, and the
    // second is the one that leads to the menu.
    p.s.replace_pending = p.v.settings;
    p.frame(widget_escape());
    p.frame();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(p.s.replace_pending));
    EXPECT_FALSE(p.s.switching());
    p.frame(widget_escape());
    p.frame();
    EXPECT_EQ(Screen(p.s.pending_screen), Screen::Menu);
}

TEST(ScreensWidgets, LevelStepperLimits) {
    Switches sw(1, true);
    // The minus label is the typographic minus sign and not a hyphen; lookups by label need the
    // exact character.
    for (auto [level, label, enabled] :
         {std::tuple{20, "+", false}, std::tuple{19, "+", true}, std::tuple{1, "−", false}, std::tuple{2, "−", true}}) {
        SetupPage p;
        p.v.settings.level = std::uint8_t(level);
        const LabelledWidget* w = p.widget(label);
        ASSERT_NE(w, nullptr) << label;
        EXPECT_EQ(w->enabled, enabled) << level << label;
        // A disabled stepper still has a widget and a rectangle, so the click is really sent and
        // must leave the level as it was.
        p.click(label);
        const int want = enabled ? (label == std::string("+") ? level + 1 : level - 1) : level;
        EXPECT_EQ(p.s.setup_settings->level, want) << level << label;
    }
}

TEST(ScreensWidgets, ClockChoice) {
    Switches sw(1, true);
    SetupPage p;
    // With 15 minutes set, "Không" is shown as selected. Clicking what is already selected must
    // not write over the stored 15.
    p.v.settings.clock_minutes = 15;
    const LabelledWidget* none = p.widget("Không");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->selected);
    p.click("Không");  // already selected: nothing
    EXPECT_EQ(p.s.setup_settings->clock_minutes, 15);
    // The button has a long and a short caption, so the test takes whichever is drawn.
    const std::string ten = p.widget("10 phút") ? "10 phút" : "10 ph";
    p.click(ten);
    EXPECT_EQ(p.s.setup_settings->clock_minutes, 10);
}

TEST(ScreensWidgets, TwoPlayersHideTheEngineParts) {
    Switches sw(1, true);
    SetupPage p;
    // Checked first, so that its absence after switching to two players means that it was removed.
    ASSERT_NE(p.widget("Cầm Đỏ"), nullptr);
    p.click("Hai người");
    ASSERT_FALSE(p.s.setup_settings->vs_ai);
    p.frame();
    for (const char* hidden : {"Cầm Đỏ", "Cầm Đen", "+", "Tắt"})
        EXPECT_EQ(p.f.ctx.find_widget(hidden), nullptr) << hidden;
    EXPECT_TRUE(widget_painted(p.f.ctx, "Đỏ đi trước; mỗi người đi quân của mình khi tới lượt."));
    EXPECT_FALSE(widget_painted(p.f.ctx, "TARSU B"));
    // The clock applies to two players as well, so its choices must stay.
    EXPECT_NE(p.f.ctx.find_widget("Không"), nullptr);
}

TEST(ScreensWidgets, BlackToMoveStartPosition) {
    Switches sw(1, true);
    SetupPage p;
    // The position has two kings and "b" as the side to move, which gives the count of 2 pieces
    // and makes Black the side that goes first.
    p.v.settings.start_fen = "4k4/9/9/9/9/9/9/9/9/4K4 b";
    p.frame();
    const auto t = texts(p.f.ctx);
    // Returns the row painted right after the given one, or an empty string if the name is missing
    // or comes last. It depends on each caption being painted directly after its title.
    auto after = [&](std::string_view name) {
        const auto it = std::find(t.begin(), t.end(), name);
        return it != t.end() && it + 1 != t.end() ? *(it + 1) : std::string();
    };
    EXPECT_EQ(after("Cầm Đỏ"), "Đi sau");
    EXPECT_EQ(after("Cầm Đen"), "Đi trước");
    EXPECT_TRUE(widget_painted(p.f.ctx, "Đã xếp 2 quân · Đen đi trước"));
    const LabelledWidget* custom = p.f.ctx.find_widget("Tự xếp thế");
    ASSERT_NE(custom, nullptr);
    EXPECT_TRUE(custom->selected);
    EXPECT_TRUE(p.click("Tự xếp thế").empty());  // already chosen: no set-up board
    p.click("Thế chuẩn");
    // The standard choice clears the position. Only then is "Tự xếp thế" a new choice again, and
    // its click sends one action that carries the current settings.
    EXPECT_FALSE(p.s.setup_settings->start_fen);
    const auto again = p.click("Tự xếp thế");
    ASSERT_EQ(count(again, UiKind::SetupPosition), 1u);
    EXPECT_EQ(std::get<record::SessionSettings>(again[0].payload).level, 8);
}

// At the default 1280 x 800 window the dark theme's band leaves the form one row short: the
// start-position row is below its area there, the chevron under the form takes the user to
// it, and it then works as in the light theme, where it is in view at once.
TEST(ScreensWidgets, StartPositionRowReachableAtTheDefaultWindowInBothThemes) {
    for (std::uint8_t theme : {1, 0}) {
        SCOPED_TRACE(theme == 1 ? "liquid-light" : "jade-dark");
        Switches sw(theme, true);
        SetupPage p;
        p.f.screen = {1280.0f, 800.0f};
        const float L = theme == 1 ? 232.0f : 0.0f, P = theme == 1 ? 440.0f : 512.0f;
        const float form_bottom = 800.0f - 16.0f - 26.0f - 82.0f;
        // The expected place is worked out from the layout: for the light theme x = 232 + 16 + 220
        // = 468, for the dark one 16 + 256 = 272, and y = 689 in both, 13 points below the form's
        // bottom at 676.
        const Vec2 chevron{L + 16.0f + P / 2.0f, 800.0f - 16.0f - 26.0f - 69.0f};
        // The chevron is there in the page's first frame: a still screen draws no second one.
        p.frame();
        int strokes = 0;
        for (const auto& [layer, shape] : p.f.ctx.recorded_shapes())
            if (const auto* l = std::get_if<ui::LineShape>(&shape))
                if (std::abs(l->a.y - chevron.y) < 8.0f && std::abs(l->a.x - chevron.x) < 12.0f) ++strokes;
        // The chevron is two line strokes. They are recognised by a first end within 12 points
        // across and 8 points down or up of the expected place.
        EXPECT_EQ(strokes, 2);
        const LabelledWidget* row = p.widget("Tự xếp thế");
        ASSERT_NE(row, nullptr);
        if (theme == 1) {
            EXPECT_LE(row->rect.max.y, form_bottom + 4.0f);
        } else {
            EXPECT_GT(row->rect.min.y, form_bottom);  // out of sight
            p.frame(widget_click_at(chevron));
            // The scroll needs a few frames to arrive. The row must be looked up again afterwards,
            // since its rectangle has moved.
            for (int i = 0; i < 3; ++i) p.frame();
            row = p.widget("Tự xếp thế");
            ASSERT_NE(row, nullptr);
            EXPECT_LE(row->rect.max.y, form_bottom);
        }
        ASSERT_NE(p.widget("Thế chuẩn"), nullptr);
        EXPECT_TRUE(p.widget("Thế chuẩn")->selected);
        // The click aims at the row's centre, so it works only if the row is really in view by
        // now.
        EXPECT_EQ(count(p.click("Tự xếp thế"), UiKind::SetupPosition), 1u);
    }
}

// ---- the outside-network dialog ----

struct Network {
    // Hosts the dialog's body in a modal window. The result of the latest frame is overwritten
    // each time, while the commands pile up until a test clears them.
    Frames f;
    OutsideNetworkView net;
    NetworkDialogResult last;
    std::vector<std::uint8_t> commands;
    Network() { f.screen = {1280.0f, 900.0f}; }
    bool draw(Ui& ui) {
        modal_dialog(ui.ctx(), "Mạng", "user-network", false,
                     [&](Ui& body) { last = network_dialog_body(body, "Mạng NNUE ngoài (tự tải)", net); });
        for (auto c : last.commands) commands.push_back(c);
        // Tells click_label whether this frame brought any answer, be it a command, a link or a
        // close request.
        return !last.commands.empty() || last.link || last.close;
    }
};

TEST(ScreensWidgets, NetworkDialogConsentAndSelfTest) {
    Switches sw(1, true);
    Network n;
    auto draw = [&](Ui& ui) { return n.draw(ui); };
    n.f.frame(draw);
    n.f.frame(draw);
    const LabelledWidget* choose = n.f.ctx.find_widget("Chọn tệp mạng NNUE…");
    ASSERT_NE(choose, nullptr);
    // The file button is shown but stays disabled until the warning has been accepted.
    EXPECT_FALSE(choose->enabled);
    EXPECT_TRUE(n.f.click_label(draw, "Tôi đã đọc cảnh báo và đồng ý phần từ chối trách nhiệm"));
    EXPECT_EQ(n.commands, std::vector<std::uint8_t>{1});

    // The dialog only reports the consent as command 1 and does not change the view. Its owner has
    // to set the flag, and here the test takes that part.
    n.net.accepted = true;
    n.commands.clear();
    EXPECT_TRUE(n.f.click_label(draw, "Chọn tệp mạng NNUE…"));
    EXPECT_TRUE(n.f.click_label(draw, "Dùng mạng của Tarsu B"));
    EXPECT_EQ(n.commands, (std::vector<std::uint8_t>{2, 3}));

    // During the self-test the file button gives way to a progress text, but the dialog can still
    // be closed.
    n.net.testing = true;
    n.f.frame(draw);
    EXPECT_EQ(n.f.ctx.find_widget("Chọn tệp mạng NNUE…"), nullptr);
    EXPECT_NE(n.f.ctx.find_widget("Đang tự kiểm mạng (nạp, đi thử, tìm nước chiếu hết)…"), nullptr);
    EXPECT_TRUE(n.f.click_label(draw, "Đóng"));
    EXPECT_TRUE(n.last.close || n.commands.size() == 2);
}

TEST(ScreensWidgets, NetworkDialogLinksAreTheBuildSettings) {
    Switches sw(1, true);
    Network n;
    std::optional<std::string> link;
    auto draw = [&](Ui& ui) {
        const bool any = n.draw(ui);
        // Kept apart because the next frame replaces the last result and the link would be gone.
        if (n.last.link) link = n.last.link;
        return any;
    };
    EXPECT_TRUE(n.f.click_label(draw, "Pikafish — trang chủ"));
    EXPECT_EQ(link, std::string(network_home_link()));
}

TEST(ScreensWidgets, HomeTurnsNetworkCommandsIntoActions) {
    Switches sw(1, true);
    Frames f;
    f.screen = {1280.0f, 900.0f};
    HomeState s;
    s.screen = Screen::Settings;
    s.network_dialog_open = true;
    HomeView v;
    std::vector<UiAction> got;
    auto draw = [&](Ui& ui) {
        auto a = home_screen(ui, s, v, 0.0);
        for (auto& x : a) got.push_back(x);
        return !a.empty();
    };
    EXPECT_TRUE(f.click_label(draw, "Dùng mạng của Tarsu B"));
    ASSERT_EQ(got.size(), 1u);
    // The dialog's command byte travels unchanged inside one action: the same 3 that the dialog
    // test collects for this button.
    EXPECT_EQ(got[0], UiAction::byte(UiKind::ExternalNetwork, 3));
    // Closing is settled in the home state's own flag.
    f.click_label(draw, "Đóng");
    EXPECT_FALSE(s.network_dialog_open);
}

// ---- the record information dialog ----

struct RecordInfo {
    // The form being present means that the dialog is open. The dialog edits it in place and
    // clears it when it ends, while the applied copy is filled when the edits are accepted.
    Frames f;
    std::optional<Info> form;
    std::optional<Info> applied;
    explicit RecordInfo(Vec2 screen) { f.screen = screen; }
    // Runs the context directly because this dialog takes a Context and not a Ui. The clock must
    // be moved by hand, here by a sixtieth of a second.
    void frame(std::vector<InputEvent> events = {}) {
        RawInput in;
        in.screen_size = f.screen;
        in.time = (f.time += 1.0 / 60.0);
        in.events = std::move(events);
        f.ctx.run(std::move(in), [&](Context& c) {
            // Stored only when a result came back, so that the empty answers of later frames do
            // not erase it.
            if (auto got = record_info_dialog(c, form)) applied = got;
        });
    }
    void click(std::string_view label) {
        frame();
        frame();
        const LabelledWidget* w = f.ctx.find_widget(label);
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_NE(w, nullptr) << label;
        // The accessibility press: the drop-down sits at the foot of the scrolling body, maybe hidden.
        frame({InputEvent::activate(std::string(label))});
        frame();
        frame();
    }
};

TEST(ScreensWidgets, RecordInfoApplyAndCancel) {
    Switches sw(1, true);
    for (bool apply : {false, true}) {
        RecordInfo d({1280.0f, 800.0f});
        d.form = Info{"Lý", "Hồ", "", "", "", "", "", "", record::GameResult::Unknown};
        // The first click opens the drop-down list and the second picks from it. The entries exist
        // as widgets only after the first has been drawn.
        d.click("Kết quả");
        d.click("Hòa");
        ASSERT_TRUE(d.form);
        EXPECT_EQ(d.form->result, record::GameResult::Draw) << "edits persist across frames";
        d.click(apply ? "Áp dụng" : "Hủy");
        // Both buttons close the dialog by clearing the form; the difference is whether a copy was
        // handed out.
        EXPECT_FALSE(d.form);
        if (apply) {
            ASSERT_TRUE(d.applied);
            EXPECT_EQ(d.applied->result, record::GameResult::Draw);
            EXPECT_EQ(d.applied->red, "Lý");
        } else {
            EXPECT_FALSE(d.applied);
        }
    }
}

TEST(ScreensWidgets, RecordInfoBackdropKeepsTheDialog) {
    Switches sw(1, true);
    RecordInfo d({1280.0f, 800.0f});
    d.form = Info{};
    d.click("Kết quả");
    d.click("Xanh thắng");
    // This point lies in the corner of the screen, outside the dialog. A click there must not
    // close it, as the edits would be lost.
    d.frame(widget_click_at({10.0f, 10.0f}));
    d.frame();
    ASSERT_TRUE(d.form);
    EXPECT_EQ(d.form->result, record::GameResult::Black);
    EXPECT_FALSE(d.applied);
}

TEST(ScreensWidgets, RecordInfoWidthAndColumns) {
    Switches sw(1, true);
    struct Case {
        Vec2 screen;
        float width;
        bool columns;
    };
    // The width is 560 or the screen less 32, whichever is smaller: 400 gives 368. The two columns
    // depend on the screen and not on the card, since at 700 and 699 the card is 560 wide both
    // times but only 700 has columns.
    const Case cases[] = {{{400.0f, 800.0f}, 368.0f, false},
                          {{2000.0f, 800.0f}, 560.0f, true},
                          {{700.0f, 800.0f}, 560.0f, true},
                          {{699.0f, 800.0f}, 560.0f, false}};
    for (const Case& c : cases) {
        RecordInfo d(c.screen);
        d.form = Info{};
        d.frame();
        d.frame();
        const auto rect = dialog_window_rect(d.f.ctx, "record-info");
        ASSERT_TRUE(rect);
        EXPECT_FLOAT_EQ(rect->width(), c.width) << c.screen.x;
        const LabelledWidget* red = d.f.ctx.find_widget("Kỳ thủ Đỏ");
        const LabelledWidget* black = d.f.ctx.find_widget("Kỳ thủ Đen");
        ASSERT_TRUE(red && black);
        // Two fields in one row have the same top edge; stacked, they differ.
        EXPECT_EQ(red->rect.min.y == black->rect.min.y, c.columns) << c.screen.x;
    }
}

}  // namespace
}  // namespace velqa::screens
