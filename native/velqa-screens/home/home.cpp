/*
 * Runs one frame of the home interface: it advances the fade between screens, draws the current
 * page and returns the actions for the application to carry out. A switch normally records only
 * its target in HomeState; advance_switch changes the screen later, when the veil is at its
 * darkest. With instant_switch set the screen changes at once. Pages get the content rectangle to
 * the right of the rail, except Play and Learn, which get the whole screen.
 */
#include "velqa-screens/home/home.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/help_page.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-screens/learn/learn_page.hpp"
#include "velqa-screens/play/play_screen.hpp"
#include "velqa-screens/settings/settings_page.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::FontId;
using ui::is_liquid_light;
using ui::kTransparent;
using ui::load_theme_atlases;
using ui::make_id;
using ui::opaque;
using ui::Order;
using ui::paint_card_panel;
using ui::paint_icon_fit;
using ui::paint_screen_backdrop;
using ui::Painter;
using ui::premultiplied;
using ui::Rect;
using ui::rect_gradient_mesh_alt;
using ui::TextWrap;
using ui::ThemeTexture;
using ui::Ui;
using ui::Vec2;
using ui::wide_layout;

namespace {

// Milliseconds. The page changes at the half, where switch_veil_alpha peaks, so the change itself
// is hidden.
constexpr double kHalfFade = 110.0, kFullFade = 220.0;

// Step 5 of a switch only: the page changes, nothing else is reset.
void start_switch(HomeState& s, Screen target) {
    if (s.instant_switch) {
        s.screen = target;
        s.pending_screen = kNoScreen;
    } else {
        // Called during a fade, this restarts the veil from clear and replaces the earlier target.
        s.switch_elapsed_ms = 0.0;
        s.pending_screen = std::uint8_t(target);
    }
}

// During a fade even the screen still showing does not count as reached. Going from Menu to Setup,
// a request for Menu in the first half is therefore accepted and turns the switch back.
bool already_there(const HomeState& s, Screen target) { return target == s.screen && !s.switching(); }

void switch_unless_there(HomeState& s, Screen target) {
    if (!already_there(s, target)) switch_screen(s, target);
}

// Help returns to where it was opened from, the other pages to the menu. The label and the
// destination both come from return_screen and must stay in step.
void side_breadcrumb(Ui& ui, HomeState& state, Rect content, std::string_view current) {
    const bool help = drawn_screen(state.screen) == Screen::Help;
    const Screen back = help ? state.return_screen : Screen::Menu;
    const std::string_view first = help && state.return_screen == Screen::Learn ? "Zuze zuv ed" : "Trang chủ";
    if (chevron_link_button(ui, state.textures, {content.min.x + 24.0f, content.min.y + band_top() + 6.0f},
                            {first, current}))
        switch_screen(state, back);
}

// The buttons only emit actions. The card stays up until the view no longer carries a failure
// detail.
void failure_card(Ui& ui, HomeState& state, const HomeView& view, Rect content, std::vector<UiAction>& actions) {
    Painter p = ui.painter();
    paint_screen_backdrop(state.textures, p, content, {0.6f, 0.35f}, 0.5f);
    const float w = std::min(content.width() - 32.0f, 620.0f);
    const Rect card = Rect::from_center_size(content.center(), {w, 380.0f});
    paint_card_panel(p, card, true);
    const ThemeTexture& emblem = theme_emblem(state.textures);
    paint_icon_fit(p, emblem, {card.center().x, card.min.y + 110.0f}, {120.0f, 120.0f}, opaque(255, 255, 255));
    p.text({card.center().x, card.min.y + 200.0f}, Align2::center_center(), "Không tải được tài nguyên 3D",
           heading_font(30.0f), home_heading.pick());
    p.text({card.center().x, card.min.y + 236.0f}, Align2::center_center(), "Hãy thử lại.", FontId{17.0f},
           home_body.pick());
    if (view.scene_failure_detail)
        p.galley({card.min.x + 30.0f, card.min.y + 256.0f},
                 p.layout(*view.scene_failure_detail, FontId{13.0f}, w - 60.0f, TextWrap::Wrap), home_muted.pick());
    // Two equal buttons with 30 px margins and a 14 px gap: at w = 620 each is 273 wide, and 30 +
    // 273 + 14 + 273 + 30 = 620.
    const float bw = (w - 74.0f) / 2.0f, top = card.max.y - 70.0f;
    const Rect retry = Rect::from_min_size({card.min.x + 30.0f, top}, {bw, 52.0f});
    const Rect home = Rect::from_min_size({retry.max.x + 14.0f, top}, {bw, 52.0f});
    if (round_glyph_button(ui, state.textures, retry, "Thử lại", 29, 0, true).clicked)
        actions.push_back(UiAction::plain(UiKind::RetryScene));
    if (round_glyph_button(ui, state.textures, home, "Về trang chủ", 0, 1, true).clicked)
        actions.push_back(UiAction::plain(UiKind::GoHome));
}

// The position runs from -1 to 1 on both axes with y pointing up, so y is flipped: on a screen 800
// high, y = 0.5 lands at 800 * 0.5 / 2 = 200. A check takes precedence over the opening banner.
void play_banner(Ui& ui, const HomeView& view, Rect screen) {
    const char* text = view.banner_check ? "CHIẾU TƯỚNG" : view.banner_opening ? "KHAI CUỘC" : nullptr;
    if (!text) return;
    const Vec2 at{screen.min.x + screen.width() * (view.banner_pos.x + 1.0f) / 2.0f,
                  screen.min.y + screen.height() * (1.0f - view.banner_pos.y) / 2.0f};
    Painter p = ui.painter();
    p.text({at.x, at.y + 2.0f}, Align2::center_center(), text, heading_font(30.0f), opaque(12, 21, 18));
    p.text(at, Align2::center_center(), text, heading_font(30.0f),
           view.banner_check ? opaque(255, 115, 70) : home_heading.pick());
}

}  // namespace

// Maps only what is drawn; state.screen keeps its raw value, which home_escape tests directly.
Screen drawn_screen(Screen s) { return std::uint8_t(s) > 6 ? Screen::Learn : s; }

// In the wide liquid light layout, 699 gives 0, 1000 gives 196 and 1280 gives 232.
float rail_inset(float width) {
    if (!is_liquid_light() || !wide_layout() || width < 700.0f) return 0.0f;
    return width < 1280.0f ? 196.0f : 232.0f;
}

float band_top() { return is_liquid_light() ? 0.0f : 72.0f; }

void switch_screen(HomeState& s, Screen target) {
    // Leaves before any reset, so asking for Help while already there keeps the current lesson.
    if (already_there(s, target)) return;
    s.replace_pending = std::monostate{};
    if (target == Screen::Help) {
        s.help_lesson = 0;
        // A request made while Help is still the current screen, as during a fade, keeps the
        // earlier origin; otherwise a visit that began in Learn would end at the menu.
        if (s.screen == Screen::Learn)
            s.return_screen = Screen::Learn;
        else if (s.screen != Screen::Help)
            s.return_screen = Screen::Menu;
    }
    // Setup starts from fresh settings on each switch made through here.
    if (target == Screen::Setup) s.setup_settings.reset();
    start_switch(s, target);
}

// Some targets switch the page here, some only return an action and leave the page alone, and 0
// does both. 0 returns GoHome even when the menu is already showing.
std::optional<UiAction> nav_target_action(HomeState& s, std::uint8_t target) {
    switch (target) {
        case 0: switch_unless_there(s, Screen::Menu); return UiAction::plain(UiKind::GoHome);
        case 1: switch_unless_there(s, Screen::Setup); return std::nullopt;
        case 2: return UiAction::plain(UiKind::OpenOpeningTrees);
        case 3: return UiAction::plain(UiKind::OpenLibrary);
        case 4: return UiAction::plain(UiKind::ComposeRecord);
        case 5: switch_unless_there(s, Screen::Help); return std::nullopt;
        case 6: switch_unless_there(s, Screen::Learn); return std::nullopt;
        // Without this case 255 would fall to the default and open Settings.
        case 255: return std::nullopt;
        default: switch_unless_there(s, Screen::Settings); return std::nullopt;
    }
}

void advance_switch(HomeState& s, double elapsed_ms) {
    if (!s.switching()) return;
    // The negated test also catches NaN. A bad time step counts as no time, so the fade pauses
    // instead of jumping.
    if (!(elapsed_ms > 0.0) || !std::isfinite(elapsed_ms)) elapsed_ms = 0.0;
    s.switch_elapsed_ms += elapsed_ms;
    // Both tests run, so one long frame of 300 ms changes the screen and ends the fade. The target
    // must be read before it is cleared.
    if (s.switch_elapsed_ms >= kHalfFade) s.screen = Screen(s.pending_screen);
    if (s.switch_elapsed_ms >= kFullFade) s.pending_screen = kNoScreen;
}

// Rises and falls as a triangle, smoothed by 3a² - 2a³. At 55 ms t is 0.25, a is 0.5 and e is 0.5,
// giving 128; at 110 ms it reaches 255.
std::uint8_t switch_veil_alpha(const HomeState& s) {
    if (!s.switching()) return 0;
    const double t = std::clamp(s.switch_elapsed_ms / kFullFade, 0.0, 1.0);
    const double a = std::clamp(2.0 * (t < 0.5 ? t : 1.0 - t), 0.0, 1.0);
    const double e = a * a * (3.0 - 2.0 * a);
    if (e <= 0.003) return 0;
    return std::uint8_t(std::lround(255.0 * e));
}

// An open confirmation uses up the key press, so leaving the page takes a second one.
void home_escape(HomeState& s) {
    const bool had_confirmation = !std::holds_alternative<std::monostate>(s.replace_pending);
    s.replace_pending = std::monostate{};
    if (had_confirmation) return;
    switch (s.screen) {
        case Screen::Setup:
        case Screen::Appearance:
        case Screen::Settings:
        case Screen::Learn: start_switch(s, Screen::Menu); break;
        // return_screen holds the page Help was opened from, either Learn or the menu.
        case Screen::Help: switch_screen(s, s.return_screen); break;
        default: break;  // Menu, Play and values above 6 stay
    }
}

void home_escape_back(HomeState& s, Ui&) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) home_escape(s);
}

void paint_left_veil(bool force, Ui& ui, Rect rect, float width) {
    if (is_liquid_light() && !force) return;
    const Rect r{{rect.min.x, rect.min.y + band_top()}, {rect.min.x + width, rect.max.y}};
    Painter p = ui.painter();
    rect_gradient_mesh_alt(p, r, premultiplied(12, 21, 18, 216), kTransparent);
}

void page_rail(Ui& ui, HomeState& state, Rect content, std::uint8_t highlighted, std::vector<UiAction>& actions) {
    // The rail is placed in the full screen rectangle, because content begins to its right.
    // home_screen must have set screen_rect before this runs.
    const std::uint8_t target = nav_rail(ui, state.textures, state.screen_rect, highlighted);
    (void)content;
    if (target == kNoTarget) return;
    if (auto a = nav_target_action(state, target)) actions.push_back(std::move(*a));
}

std::vector<UiAction> home_screen(Ui& ui, HomeState& state, const HomeView& view, double elapsed_ms) {
    std::vector<UiAction> actions;
    load_theme_atlases(state.textures, ui.ctx());
    // Runs before the page is chosen, so the page and the veil drawn in this frame belong to the
    // same moment of the fade.
    advance_switch(state, elapsed_ms);
    const Rect screen{{0.0f, 0.0f}, ui.ctx().screen_size()};
    state.screen_rect = screen;
    Rect content = screen;
    content.min.x += rail_inset(screen.width());

    // Fixed for the whole frame. A click can change state.screen while the page draws, and the
    // toast, dialog and banner below must still match the page that was drawn.
    const Screen page = drawn_screen(state.screen);
    switch (page) {
        case Screen::Menu: menu_page(ui, state, view, content, actions); break;
        case Screen::Setup: setup_page(ui, state, view, content, actions); break;
        case Screen::Play:  // the play screen draws itself over the whole screen
            for (UiAction& a : play_screen(state, ui, screen, view)) actions.push_back(std::move(a));
            break;
        case Screen::Appearance:
            home_escape_back(state, ui);
            page_backdrop(state, ui, content);
            page_rail(ui, state, content, 0, actions);
            side_breadcrumb(ui, state, content, "Bàn cờ & quân cờ");
            appearance_page(ui, state, view, content, actions);
            break;
        case Screen::Settings:
            home_escape_back(state, ui);
            page_backdrop(state, ui, content);
            page_rail(ui, state, content, 7, actions);
            side_breadcrumb(ui, state, content, "Cài đặt");
            settings_page(ui, state, view, content, actions);
            break;
        case Screen::Help:
            home_escape_back(state, ui);
            page_backdrop(state, ui, content);
            page_rail(ui, state, content, 6, actions);
            side_breadcrumb(ui, state, content, "Cách chơi");
            help_page(ui, state, content);
            break;
        case Screen::Learn: learn_page(ui, state, view, screen, actions); break;
    }
    if (page == Screen::Appearance || page == Screen::Settings) bottom_toast(ui, content, view);
    if (page == Screen::Settings && state.network_dialog_open) network_dialog(ui, state, view, actions);
    if (page == Screen::Play && !view.result_text) play_banner(ui, view, screen);
    // Goes over whichever page is showing, since it depends on the view and not on the screen.
    if (view.scene_failure_detail)
        overlay_window(ui, "scene-failure", content,
                       [&](Ui& top) { failure_card(top, state, view, content, actions); });
    // Drawn on the foreground layer and only over the content, so the space kept for the rail is
    // not darkened.
    if (const std::uint8_t a = switch_veil_alpha(state); a > 0) {
        Painter veil = ui.ctx().layer_painter({Order::Foreground, make_id("home-veil", "fade")});
        veil.rect_filled(content, {}, premultiplied(12, 21, 18, a));
    }
    return actions;
}

}  // namespace velqa::screens
