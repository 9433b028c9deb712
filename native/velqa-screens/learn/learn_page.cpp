/*
 * Lays out the Learn page and runs the installed hub function inside its scrolling area. Clicks on
 * the navigation and the view buttons are handled first, because they may change the hub's tab and
 * the tab's name forms the scroll area's id. The hub then draws into a child window and leaves its
 * requests in a LearnHubFrame, which are wrapped as UiActions for the caller. A click on another
 * destination is added after them. Theme textures, the tab and the compact flag live in HomeState
 * and are shared with the hub.
 */
#include "velqa-screens/learn/learn_page.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <array>
#include <optional>
#include <utility>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/storage.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::is_liquid_light;
using ui::load_theme_atlases;
using ui::opaque;
using ui::paint_icon_fit;
using ui::paint_screen_backdrop;
using ui::Painter;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::ThemePair;
using ui::ThemeTexture;
using ui::Ui;
using ui::WidgetRole;

namespace {

// The icon is a cell of the icon atlas, and target is the code given to nav_target_action. Neither
// is the entry's position in kEntries, which is what click handling works with.
struct NavEntry {
    std::string_view label;
    std::uint8_t icon, target;
};
constexpr std::array<NavEntry, 6> kEntries{{
    {"Trang chủ", 0, 0},
    {"Zuze zuv ed", 1, 6},
    {"Binh pháp", 23, 2},
    {"Thư viện", 1, 3},
    {"Soạn phổ", 2, 4},
    {"Cài đặt", 3, 7},
}};
// A position in kEntries, like the numbers in the dock's order array. Moving or inserting entries
// means updating both.
constexpr std::size_t kThisPage = 1;

constexpr ThemePair kPageText{opaque(24, 61, 52), opaque(239, 230, 207)};
constexpr ThemePair kPageMuted{opaque(70, 98, 90), opaque(180, 171, 144)};
constexpr ThemePair kPageAccent{opaque(35, 115, 91), opaque(219, 192, 124)};

// The learning home over the shell's listing, until something else is installed.
void learning_home(Ui& ui, HomeState& s, const HomeView& view, LearnHubFrame& frame, bool& compact) {
    // Assigns the list instead of appending to it, which loses nothing because learn_page makes a
    // fresh frame for each call.
    frame.actions = learn_hub_screen(s.learn_hub, ui, view.catalog, compact);
}

// A function-local static, so the default hub is in place at first use whatever the order of
// static initialisation. It returns a reference so that set_learn_hub can swap the stored
// function.
LearnHub& installed_hub() {
    static LearnHub hub = learning_home;
    return hub;
}

// The theme is asked for on each call instead of being kept in a constant, so a theme change shows
// the next time the page is drawn.
Color32 panel_fill() { return is_liquid_light() ? premultiplied(250, 253, 251, 235) : opaque(0, 37, 29); }
Color32 panel_line() { return is_liquid_light() ? premultiplied(85, 124, 106, 70) : opaque(43, 81, 67); }

void icon(Painter& p, const HomeState& s, std::uint8_t cell, Rect r, Color32 tint) {
    // Without an icon texture nothing is drawn, and the entry keeps its label and its click area.
    if (s.textures.icons) p.image(s.textures.icons.id(), r, icon_cell_uv(cell), tint);
}

bool framed_button(Ui& ui, Rect rect, std::string_view label) {
    bool clicked = false;
    centered_column(ui, rect, [&](Ui& col) {
        const Response r = col.allocate_response(rect.size(), Sense::clicks(), label);
        Painter p = col.painter();
        p.rect(r.rect, CornerRadius::same(9), panel_fill(), Stroke{1.0f, panel_line()});
        p.text(r.rect.center(), Align2::center_center(), label, FontId{14.0f}, kPageText.pick());
        clicked = r.clicked;
    });
    return clicked;
}

}  // namespace

// An empty function is allowed: learn_page tests it before the call and leaves the content area
// blank. The returned value lets a caller put the previous hub back.
LearnHub set_learn_hub(LearnHub hub) { return std::exchange(installed_hub(), std::move(hub)); }

// The Store tab with state byte 0 gives "learn-Store-0". For a course or pack the row's id is part
// of the name, so two courses scroll independently.
std::string learn_scroll_id(const LearnTab& tab, std::uint8_t state_byte) {
    return fmt::format("learn-{}-{}", learn_tab_name(tab), state_byte);
}

void learn_page(Ui& ui, HomeState& s, const HomeView& view, Rect S, std::vector<UiAction>& actions) {
    home_escape_back(s, ui);
    // Must run before the backdrop, the emblem and the icons, which read s.textures.
    load_theme_atlases(s.textures, ui.ctx());
    const bool light = is_liquid_light();
    Painter p = ui.painter();
    p.rect_filled(S, {}, light ? opaque(239, 245, 242) : opaque(0, 30, 24));
    if (light) paint_screen_backdrop(s.textures, p, S, {0.5f, 0.5f}, 0.9f);

    // Below this width the side list gives way to the bottom dock and the hub goes narrow.
    s.learn_compact = S.width() < kLearnCompactBelow;
    // The frame around the hub follows this copy. The hub is handed s.learn_compact itself by
    // reference and could write to it.
    const bool compact = s.learn_compact;
    const float side = compact ? 0.0f : 228.0f;
    if (!compact) {
        p.rect_filled({S.min, {S.min.x + side, S.max.y}}, {}, panel_fill());
        // The half pixel centres the 1 pixel line inside the last column of the side panel, so it
        // does not spill into the content.
        p.line_segment({S.min.x + side - 0.5f, S.min.y}, {S.min.x + side - 0.5f, S.max.y}, Stroke{1.0f, panel_line()});
    }
    const ThemeTexture& emblem = theme_emblem(s.textures);
    if (emblem) paint_icon_fit(p, emblem, {S.min.x + 42.0f, S.min.y + 34.0f}, {48.0f, 40.0f}, opaque(255, 255, 255));
    p.text({S.min.x + 76.0f, S.min.y + 28.0f}, Align2::left_center(), "TARSU", heading_font(23.0f), kPageText.pick());
    p.text({S.min.x + 76.0f, S.min.y + 49.0f}, Align2::left_center(), "Cờ tướng · Ngọc & Thạch", FontId{10.0f},
           kPageMuted.pick());

    std::optional<std::size_t> clicked;
    if (compact) {
        const Rect toggle = Rect::from_min_size({S.max.x - 94.0f, S.min.y + 13.0f}, {82.0f, 44.0f});
        const bool owned = s.learn_hub.tab.is<LearnTab::Owned>();
        // Only Owned leads back to Store; from Explore, a course or a pack the button goes to
        // Owned. The label names the view that a click will open.
        if (framed_button(ui, toggle, owned ? "Kho học" : "Của tôi"))
            s.learn_hub.tab = owned ? LearnTab{LearnTab::Store{}} : LearnTab{LearnTab::Owned{}};
        const Rect dock{{S.min.x + 8.0f, S.max.y - 68.0f}, {S.max.x - 8.0f, S.max.y - 4.0f}};
        p.rect(dock, CornerRadius::same(12), panel_fill(), Stroke{1.0f, panel_line()});
        // Holds positions in kEntries in the order they are shown. Entry 4 is left out, so the
        // dock has five tabs and the width is divided by 5; changing the count means changing the
        // array, the divisor and the loop together.
        constexpr std::size_t order[] = {0, 3, 2, 1, 5};
        const float tw = dock.width() / 5.0f;
        for (std::size_t k = 0; k < 5; ++k) {
            const std::size_t i = order[k];
            const Rect tab{{dock.min.x + tw * float(k), dock.min.y}, {dock.min.x + tw * float(k + 1), dock.max.y}};
            const std::string id = fmt::format("learn-tab-{}", i);
            const Response r = ui.interact(tab, ui.id_of(id), Sense::clicks(), kEntries[i].label);
            const Color32 c = i == kThisPage ? kPageAccent.pick() : kPageMuted.pick();
            icon(p, s, kEntries[i].icon,
                 Rect::from_center_size({tab.center().x, dock.center().y - 9.0f}, {24.0f, 24.0f}), c);
            p.text({tab.center().x, dock.center().y + 18.0f}, Align2::center_center(), kEntries[i].label, FontId{10.0f},
                   c);
            if (r.clicked) clicked = i;
        }
    } else {
        for (std::size_t i = 0; i < kEntries.size(); ++i) {
            // Rows are 52 high and start 60 apart. The sixth runs from 412 to 464 below the top,
            // clear of the button at 492; a seventh would end at 524 and overlap it.
            const Rect row = Rect::from_min_size({S.min.x + 12.0f, S.min.y + 112.0f + 60.0f * float(i)},
                                                 {204.0f, 52.0f});
            const std::string id = fmt::format("learn-row-{}", i);
            const Response r = ui.interact(row, ui.id_of(id), Sense::clicks(), kEntries[i].label, WidgetRole::Button,
                                           i == kThisPage);
            const bool here = i == kThisPage;
            if (here) {
                p.rect_filled(row, CornerRadius::same(9), light ? premultiplied(135, 191, 170, 65) : opaque(8, 48, 37));
                p.rect_filled({{row.min.x, row.min.y + 5.0f}, {row.min.x + 2.0f, row.max.y - 5.0f}}, {},
                              kPageAccent.pick());
            }
            const Color32 c = here ? kPageAccent.pick() : kPageText.pick();
            icon(p, s, kEntries[i].icon, Rect::from_min_size({row.min.x + 14.0f, row.min.y + 14.0f}, {24.0f, 24.0f}),
                 c);
            p.text({row.min.x + 50.0f, row.center().y}, Align2::left_center(), kEntries[i].label, FontId{15.0f}, c);
            if (r.clicked) clicked = i;
        }
        if (framed_button(ui, Rect::from_min_size({S.min.x + 24.0f, S.min.y + 492.0f}, {180.0f, 44.0f}),
                          "Học liệu của tôi"))
            s.learn_hub.tab = LearnTab::Owned{};
    }
    // An empty optional never equals a value, so this needs a real click. It leads from an open
    // course or pack back to Store, and has to happen before the scroll id is built for the new
    // view to appear in this frame.
    if (clicked == kThisPage) s.learn_hub.tab = LearnTab::Store{};

    const float inset = compact ? 12.0f : 30.0f;
    // For a 1000 by 700 screen at the origin, the wide area spans 258 to 970 across and 26 to 690
    // down. For 400 by 700 the compact one spans 12 to 388 and 64 to 618, ending 14 above the
    // dock.
    const Rect area{{S.min.x + side + inset, S.min.y + (compact ? 64.0f : 26.0f)},
                    {S.max.x - inset, S.max.y - (compact ? 82.0f : 10.0f)}};
    LearnHubFrame hub;
    hub.area = area;
    const std::string scroll_id = learn_scroll_id(s.learn_hub.tab, hub.state_byte);
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({area.min.x, area.min.y});
    // Sizes are kept at 1 or more because ImGui reads zero or a negative child size as relative to
    // the space left, which would make a tiny window produce a large area.
    ImGui::BeginChild(ui.id_of(scroll_id), {std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)}, false,
                      ImGuiWindowFlags_NoBackground);
    ui.ctx().note_area(scroll_id);
    if (const LearnHub& h = installed_hub()) {
        // The page keeps the scroll bar's width free even without the bar: were the bar to
        // narrow it, a page whose form follows its width (the course page) could stop
        // needing the bar and take turns with it from frame to frame.
        Ui inner(ui.ctx());
        inner.with_max_width(std::max(area.width() - ImGui::GetStyle().ScrollbarSize, 1.0f),
                             [&](Ui& page) { h(page, s, view, hub, s.learn_compact); });
        // The bar follows the last frame's page height: a page that changed asks for one more
        // frame, or a bar would stay over a page that shrank until the next input.
        struct Height {
            float last = -1.0f;
        };
        // Stored per scroll id, so each view compares with its own last height. The start value of
        // -1 matches no real height, so the first showing of a view asks for one extra frame.
        Height& seen = ui.ctx().data().get_or_insert_with<Height>(ui::make_id("learn-page-height", scroll_id),
                                                                  [] { return Height{}; });
        // Reads the size of the last ImGui item, which here is the page just drawn. Submitting
        // another item between the two would measure that one instead.
        const float height = ImGui::GetItemRectSize().y;
        if (height != seen.last) ui.ctx().request_repaint();
        seen.last = height;
    }
    // ImGui wants EndChild for each BeginChild whatever that returned, so this stays outside the
    // test for an installed hub.
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(saved);
    // The requests are moved out in the order the hub raised them, ahead of any navigation action
    // from this frame.
    for (StoreAction& a : hub.actions) actions.push_back(UiAction::store(std::move(a)));

    // This page's own entry was dealt with above by changing the tab. For the others
    // nav_target_action may return nothing, and then no action is added.
    if (clicked && *clicked != kThisPage)
        if (auto a = nav_target_action(s, kEntries[*clicked].target)) actions.push_back(std::move(*a));
    bottom_toast(ui, S, view);
}

}  // namespace velqa::screens
