// The trainer's frame: content rectangle and layout class, the mode of the frame, the board
// hole, the footer and the dialog layer the modes share.
#include "velqa-screens/opening/opening_screen.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "velqa-screens/opening/openingui_chrome.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/theme_art.hpp"

namespace velqa::screens {

using ui::apply_dialog_content_style;
using ui::Context;
using ui::dialog_header;
using ui::DialogStyle;
using ui::footer_bar;
using ui::FOOTER_DESTINATIONS;
using ui::is_liquid_light;
using ui::load_embedded_icons;
using ui::load_texture_if_absent;
using ui::load_theme_atlases;
using ui::modal_sheet;
using ui::ModalSheetOutput;
using ui::Painter;
using ui::Rect;
using ui::theme_art;
using ui::Ui;
using ui::Vec2;
using ui::wide_layout;

// One set flag is enough to block the board. A dialog or panel whose flag has no term here leaves
// the board taking moves beneath it, so a new covering layer must be added to this list.
bool opening_board_blocked(const OpeningScreenState& s) {
    // The add-branch dialog sits beside the board, which gives it the move.
    return s.battle_dialog_open || s.tree_expanded || s.meta_dialog_open || s.delete_dialog_open || s.leave_editor_dialog_open || s.engine_lines_open || s.engine_empty_open;
}

float trainer_footer_height(bool liquid_light) { return liquid_light ? 74.0f : 88.0f; }

float trainer_rail_inset(float window_width, bool liquid_light, bool rail) {
    if (!liquid_light || !rail || window_width < 700.0f) return 0.0f;
    return window_width < 1280.0f ? 196.0f : 232.0f;
}

TrainerFrame trainer_frame(Rect window, float top_inset, bool liquid_light, bool rail) {
    Rect c = window;
    c.min.y += top_inset;
    c.min.x += trainer_rail_inset(window.width(), liquid_light, rail);
    TrainerFrame f;
    // The width is tested after the inset and the rail but before the margins. A liquid-light
    // window 1096 wide with its 196 rail leaves exactly 900, which is wide, and the content then
    // ends up 868 across.
    f.wide = c.width() >= 900.0f;
    if (f.wide) {
        c = Rect{{c.min.x + 16.0f, c.min.y + 16.0f}, {c.max.x - 16.0f, c.max.y - 16.0f}};
    } else {
        // Under the window's rail or band the footer would be a second navigation.
        f.footer_height = top_inset > 0.0f ? 0.0f : trainer_footer_height(liquid_light);
        // A 400 by 800 jade-dark window with no top inset has a footer of 88, so the content runs
        // from (8, 8) to (392, 708) and stops 4 above the footer.
        c = Rect{{c.min.x + 8.0f, c.min.y + 8.0f}, {c.max.x - 8.0f, c.max.y - 4.0f - f.footer_height}};
    }
    f.content = c;
    return f;
}

// The state starts at 0, which gives 1.14 until an aspect is stored. A NaN fails the comparison
// and gives 1.14 as well.
float trainer_board_aspect(float stored) { return stored > 0.5f ? stored : 1.14f; }

std::array<float, 4> trainer_viewport_fractions(Rect b, Vec2 window) {
    // A window with no size would otherwise divide by zero. In a 1600 by 1000 window, a 400 by 440
    // board at (800, 400) gives 0.5, 0.4, 0.25 and 0.44.
    const float w = std::max(window.x, 1.0f), h = std::max(window.y, 1.0f);
    return {b.min.x / w, b.min.y / h, b.width() / w, b.height() / h};
}

std::vector<Rect> strips_around(Rect page, Rect hole) {
    const Rect h = hole.intersect(page);
    // The upper and lower strips take the full page width and the side strips only the height of
    // the hole, so no point is painted twice. A 100 by 100 page with a hole from (20, 30) to (60,
    // 80) yields areas of 3000, 2000, 1000 and 2000, which is the page less the hole's 2000.
    const std::array<Rect, 4> all{Rect{page.min, {page.max.x, h.min.y}}, Rect{{page.min.x, h.max.y}, page.max},
                                  Rect{{page.min.x, h.min.y}, {h.min.x, h.max.y}},
                                  Rect{{h.max.x, h.min.y}, {page.max.x, h.max.y}}};
    std::vector<Rect> out;
    for (const Rect& r : all)
        if (r.width() > 0.0f && r.height() > 0.0f) out.push_back(r);
    return out;
}

std::optional<std::string> footer_route(std::optional<int> tab) {
    // Negative tabs must leave before the cast below: as an unsigned value, -1 would become a huge
    // index and be taken for the last tab.
    if (!tab || *tab < 0) return std::nullopt;
    // An index past the table is the last tab.
    const std::size_t i = std::min<std::size_t>(std::size_t(*tab), FOOTER_DESTINATIONS.size() - 1);
    const std::string_view key = FOOTER_DESTINATIONS[i].key;
    if (key == "opening") return std::nullopt;
    return std::string(key);
}

void trainer_region(Ui& ui, std::string_view id, Rect rect, const std::function<void(Ui&)>& content) {
    // The parent's cursor is kept and put back at the end, so a region placed at a fixed rectangle
    // does not shift whatever the parent lays out next.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    // ImGui reads a zero or negative child size as "use the remaining space", hence the floor of
    // 1. EndChild must follow whatever BeginChild returns, so its result is not looked at.
    ImGui::BeginChild(ui.id_of(std::string("##trainer-") + std::string(id)),
                      {std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)}, false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
    Ui inner(ui.ctx());
    inner.with_max_width(rect.width(), content);
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(saved);
}

// Does not touch `board_visible`. A page painted only with this keeps the 0 set at the start of
// the frame and so reports no board.
void trainer_backdrop(Ui& ui, const OpeningScreenState& state, Rect rect) {
    Painter p = ui.painter();
    paint_trainer_backdrop(state.atlases, state.top_inset, state.landscape, p, rect);
}

void trainer_board_hole(Ui& ui, OpeningScreenState& state, Rect page, Rect hole) {
    Painter p = ui.painter();
    for (const Rect& strip : strips_around(page, hole)) {
        Painter clipped = p.with_clip_rect(strip.intersect(p.clip_rect()));
        // Each strip paints the backdrop for the whole `page` and lets the clip cut it, so the
        // pieces join into one picture around the hole.
        paint_trainer_backdrop(state.atlases, state.top_inset, state.landscape, clipped, page);
    }
    state.board_visible = 1;
    // The fractions are taken of the whole screen, not of `page`, even when the page covers only
    // part of it.
    state.board_viewport = trainer_viewport_fractions(hole, ui.ctx().screen_size());
}

std::optional<std::string> trainer_footer(Ui& ui, OpeningScreenState& state, const TrainerFrame& frame, Rect window) {
    // The bar appears only where trainer_frame reserved height for it. Drawn anywhere else it
    // would cover content.
    if (frame.wide || frame.footer_height <= 0.0f) return std::nullopt;
    const Rect bar{{window.min.x, window.max.y - frame.footer_height}, window.max};
    return footer_route(footer_bar(ui, state.footer, bar, std::string_view("opening")));
}

void apply_trainer_dialog_style(Ui& ui, std::string_view title) {
    apply_dialog_content_style(ui, DialogStyle::Full);
    dialog_header(ui, title, wide_layout());
}

ModalSheetOutput trainer_dialog(Ui& ui, std::string_view key, std::string_view title,
                                const std::function<void(Ui&)>& content) {
    return modal_sheet(ui.ctx(), title, key, false, [&](Ui& body) {
        // The look is applied to the sheet's own body and before `content`, so callers add only
        // what goes under the header and must not draw a header themselves.
        apply_trainer_dialog_style(body, title);
        content(body);
    });
}

OpeningCommands opening_trainer_screen(Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& ws,
                                       bool engine_busy, const TrainerBookLookup& books) {
    Context& ctx = ui.ctx();
    const Rect window{{0.0f, 0.0f}, ctx.screen_size()};
    const bool light = is_liquid_light();
    TrainerPage page;
    page.window = window;
    page.frame = trainer_frame(window, state.top_inset, light, wide_layout() && state.top_inset > 0.0f);
    page.engine_busy = engine_busy;
    page.books = books;
    // Cleared before any mode runs, so each mode that shows the board has to claim it again every
    // frame. Without this, a page with no hole would keep the last mode's board on screen.
    state.board_visible = 0;
    if (light) load_embedded_icons(state.atlases, ctx);
    if (state.top_inset > 0.0f) load_theme_atlases(state.atlases, ctx);

    // A run wins over an open tree, and it returns before the landscape is loaded.
    if (state.training) return training_run_view(ui, state, page);
    // A picture that does not decode stays absent and is tried again next frame.
    if (!state.landscape)
        load_texture_if_absent(ctx, state.landscape, "opening-landscape", theme_art("opening-landscape.webp"));

    OpeningCommands commands;
    if (!ws.open) {
        // The landing page needs both a wide frame and the shell's top bar. A wide window without
        // the bar gets the column page, which is why that page handles wide frames too.
        if (page.frame.wide && state.top_inset > 0.0f) return opening_trees_page(ui, state, ws, page.frame.content);
        opening_column_trees_page(ui, state, ws, page, commands);
        return commands;
    }
    tree_editor_view(ui, state, ws, page, commands);
    return commands;
}

}  // namespace velqa::screens
