// The wide manager page ("Quản lý kho"): backdrop around the board preview, header,
// toolbar, the filter and folder panel, then the table and the information panel of their
// own files, and the page's three dialogs.
#include "velqa-screens/library/library_wide_parts.hpp"

#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace velqa::screens {

using ui::Align2;
using ui::apply_dialog_content_style;
using ui::Context;
using ui::DialogStyle;
using ui::gamma_multiply;
using ui::is_liquid_light;
using ui::load_theme_atlases;
using ui::modal_dialog;
using ui::paint_card_panel;
using ui::paint_screen_backdrop;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::theme_focus;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

// The kinds 1 (unfiled) and 3 (trash) are written as plain numbers in the panel's row table
// further down.
constexpr std::uint32_t kAllScope = 0, kSuspectedScope = 2, kFolderKind = 4;

// The label serves both as the text on the button and as the key by which page_toolbar picks the
// action, so the two places must change together.
struct ToolbarButton {
    std::string_view label;
    float width;
    std::uint8_t icon;
};
// With gaps of 12 the buttons start at 0, 182, 374, 516 and 768 from the toolbar's left edge and
// end at 978. A wider label or another button has to fit the toolbar on top of that.
constexpr std::array<ToolbarButton, 5> kToolbar{{{"Về thư viện", 170.0f, 1},
                                                 {"Nhập kỳ phổ", 180.0f, 9},
                                                 {"Xuất", 130.0f, 17},
                                                 {"Thông tin thư viện", 240.0f, 12},
                                                 {"Book khai cuộc", 210.0f, 30}}};

// One shape for the fixed scopes and the folders, so the same drawing and click code handles both
// lists.
struct ScopeRow {
    std::string label;
    ListScope scope;
    std::uint64_t count = 0;
    std::uint8_t icon = kNoIcon;
};

// The folder id counts only for the folder kind; for other kinds a leftover id must not stop the
// row from being shown as selected.
bool same_list_scope(const ListScope& a, const ListScope& b) {
    return a.kind == b.kind && (a.kind != kFolderKind || a.folder == b.folder);
}

// Narrows the view from both ends without copying; text made up of blanks alone comes back empty.
std::string_view wide_trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The hole is the board preview's place, which must stay unpainted. Without one the backdrop goes
// down in a single call.
void paint_page_backdrop(LibraryScreenState& state, Painter& p, Rect page, std::optional<Rect> hole) {
    if (!hole) {
        paint_screen_backdrop(state.atlases, p, page, {0.6f, 0.35f}, 0.55f);
        return;
    }
    // Cutting the hole to the page keeps the bands inside it. For a page of 1000 by 800 and a hole
    // from (600, 200) to (900, 500), the bands are the full width above 200 and below 500, then 0
    // to 600 and 900 to 1000 beside it. They share no area, so nothing is painted twice.
    const Rect h = hole->intersect(page);
    const std::array<Rect, 4> bands{Rect{page.min, {page.max.x, h.min.y}}, Rect{{page.min.x, h.max.y}, page.max},
                                    Rect{{page.min.x, h.min.y}, {h.min.x, h.max.y}},
                                    Rect{{h.max.x, h.min.y}, {page.max.x, h.max.y}}};
    for (const Rect& b : bands) {
        // A hole that touches a page edge leaves a band without area on that side.
        if (b.width() <= 0.0f || b.height() <= 0.0f) continue;
        Painter clipped = p.with_clip_rect(b.intersect(p.clip_rect()));
        // The whole page is passed for each band and only the clip differs, so the picture runs on
        // across the bands instead of being fitted into each one.
        paint_screen_backdrop(state.atlases, clipped, page, {0.6f, 0.35f}, 0.55f);
    }
}

void page_header(LibraryScreenState& state, Ui& ui, const Rect& page) {
    const float L = page.min.x, T = page.min.y;
    const auto crumb =
        chevron_link_choice(ui, state.atlases, {L + 24.0f, T + 6.0f}, {"Trang chủ", "Thư viện", "Quản lý kho"});
    // The crumbs are numbered from the left. The last one, 2, is this page itself and sets
    // nothing; the other two only raise a request in the state.
    if (crumb == 0u) state.home_requested = true;
    if (crumb == 1u) state.leave_requested = true;
    Painter p = ui.painter();
    p.text({L + 26.0f, T + 66.0f}, Align2::left_center(), "Quản lý kho", wide_heading_font(44.0f), theme_focus.pick());
    wide_text(p, {L + 28.0f, T + 108.0f}, Align2::left_center(),
              "Quản lý, tìm kiếm và sắp xếp các kỳ phổ trong thư viện.", 16.0f, wide_muted());
}

void page_toolbar(LibraryScreenState& state, Ui& ui, Commands& commands, const Rect& toolbar) {
    float x = toolbar.min.x;
    for (const ToolbarButton& b : kToolbar) {
        const Rect r = Rect::from_min_size({x, toolbar.min.y}, {b.width, 50.0f});
        x += b.width + 12.0f;
        const bool active = b.label == "Xuất" && state.export_open;
        // The import button has tone 0 at all times, the export button has 2 while its dialog is
        // open, and the rest have 1.
        const GlyphTone tone = b.label == "Nhập kỳ phổ" ? 0 : active ? 2 : 1;
        if (!round_glyph_button(ui, state.atlases, r, b.label, b.icon, tone, true).clicked) continue;
        if (b.label == "Về thư viện") {
            state.leave_requested = true;
        } else if (b.label == "Nhập kỳ phổ") {
            commands.push_back(LibraryCommand::ImportGames{});
        } else if (b.label == "Xuất") {
            // A toggle, and page_dialogs runs later in the same frame, so the dialog appears
            // without a frame's delay.
            state.export_open = !state.export_open;
        } else if (b.label == "Thông tin thư viện") {
            state.dialog.reset();
            state.dialog = LibraryDialog::LibraryInformation{};
        } else {
            // The last branch takes whatever label was not matched above, at present the opening
            // book button. A new entry in the table needs its own branch before this one.
            state.book_page_open = true;
        }
    }
}

// One row of the filter panel: icon, label, the count right-aligned; true when clicked.
bool filter_row(Ui& ui, const ThemeTextures& textures, Rect row, std::string_view label, std::string_view id,
                std::uint64_t count, std::uint8_t icon, bool selected) {
    // Folder names may repeat, so the caller's id, built from the list and the index, keeps the
    // rows apart.
    const std::string key = fmt::format("{}##{}", label, id);
    const Response r = ui.interact(row, ui.id_of(key), Sense::clicks(), key, WidgetRole::Selectable, selected);
    Painter p = ui.painter();
    wide_row_background(p, row, selected, r.hovered);
    float x = row.min.x + 12.0f;
    // With an icon the label starts 40 points from the row's edge (12 + 28), without one at 12. An
    // icon texture that is not loaded is treated as no icon, so no gap is left for it.
    if (icon != kNoIcon && textures.icons) {
        p.image(textures.icons.id(), Rect::from_center_size({x + 9.0f, row.center().y}, {18.0f, 18.0f}),
                icon_cell_uv(icon), selected ? wide_accent() : wide_muted());
        x += 28.0f;
    }
    // The count is drawn first because its measured rectangle decides where the label is cut: 8
    // points to its left, so a long folder name cannot run into the number.
    const Rect count_rect = wide_text(p, {row.max.x - 12.0f, row.center().y}, Align2::right_center(),
                                      fmt::format("{}", count), 14.0f, wide_muted());
    Painter clipped = p.with_clip_rect(Rect{row.min, {count_rect.min.x - 8.0f, row.max.y}}.intersect(p.clip_rect()));
    wide_text(clipped, {x, row.center().y}, Align2::left_center(), label, 15.0f, selected ? wide_accent() : wide_ink());
    return r.clicked;
}

// Scopes and folders are laid out from the top down, while the tag group is anchored to the bottom
// and reserves its height first. What lies between is all the folders get, and there is no
// scrolling.
void wide_filter_panel(LibraryScreenState& state, Ui& ui, const LibraryView& view, LibraryFilter& filter,
                  const Rect& panel) {
    Painter p = ui.painter();
    const float x0 = panel.min.x + 10.0f, x1 = panel.max.x - 10.0f;
    wide_text(p, {panel.min.x + 20.0f, panel.min.y + 26.0f}, Align2::left_center(), "BỘ LỌC", 13.0f, wide_muted());
    // At most four tags are shown, the first ones in the view's order.
    const std::size_t tag_count = std::min<std::size_t>(view.tags.size(), 4);
    const float tag_top = panel.max.y - 14.0f - tag_area_height(view.tags.size());
    float y = panel.min.y + 46.0f;
    // Measures from the running y, which draw_rows moves on through its reference capture, so the
    // test applies to the next row to be drawn.
    const auto fits = [&](float height) { return y + height <= tag_top; };

    std::vector<ScopeRow> rows{{"Tất cả", {kAllScope, 0}, view.count_all, 1},
                               {"Chưa phân loại", {1, 0}, view.count_unfiled, 17},
                               {"Nghi trùng", {kSuspectedScope, 0}, view.count_suspected, 12},
                               {"Thùng rác", {3, 0}, view.count_trash, 2}};
    const auto draw_rows = [&](const std::vector<ScopeRow>& list, std::string_view id) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The first row that would reach into the tag area ends the list, and the false result
            // also keeps the folder section from starting.
            if (!fits(kFilterRowHeight)) return false;
            const ScopeRow& row = list[i];
            const Rect r{{x0, y}, {x1, y + kFilterRowHeight}};
            y += kFilterRowPitch;
            if (filter_row(ui, state.atlases, r, row.label, fmt::format("{}-{}", id, i), row.count, row.icon,
                           same_list_scope(filter.scope, row.scope))) {
                filter.scope = row.scope;
                // The page goes back to 0 with the scope, since the old page number may lie past
                // the end of the newly chosen list.
                filter.page = 0;
            }
        }
        return true;
    };
    bool room = draw_rows(rows, "scope");
    // The section needs rows left over from the scopes and at least one folder of either sort;
    // otherwise neither the line nor the heading is drawn.
    if (room && !(view.folder_rows.empty() && view.smart_folder_rows.empty()) && fits(36.0f + kFilterRowHeight)) {
        p.hline(x0 + 4.0f, x1 - 4.0f, y + 6.0f, {1.0f, gamma_multiply(wide_muted(), 0.4f)});
        wide_text(p, {panel.min.x + 20.0f, y + 24.0f}, Align2::left_center(), "THƯ MỤC", 13.0f, wide_muted());
        y += 40.0f;
        std::vector<ScopeRow> folders;
        // Depth shows as two leading spaces per level, so a folder at depth 2 gets four. Smart
        // folders follow in the same list with the same kind, told apart by id and icon.
        for (const FolderRow& f : view.folder_rows)
            folders.push_back({std::string(2 * f.depth, ' ') + f.name, {kFolderKind, f.id}, f.count, 25});
        for (const FolderRow& f : view.smart_folder_rows)
            folders.push_back({std::string(2 * f.depth, ' ') + f.name, {kFolderKind, f.id}, f.count, 8});
        room = draw_rows(folders, "folder");
    }
    if (tag_count == 0) return;
    wide_text(p, {panel.min.x + 20.0f, tag_top + 30.0f}, Align2::left_center(), "NHÓM TAG", 13.0f, wide_muted());
    const std::string_view text = wide_trimmed(filter.text);
    for (std::size_t i = 0; i < tag_count; ++i) {
        const auto& [tag, count] = view.tags[i];
        // Rows are 36 points high with a pitch of 40: the first spans 50 to 86 below tag_top, the
        // second 90 to 126.
        const Rect r{{x0, tag_top + 50.0f + 40.0f * float(i)}, {x1, tag_top + 86.0f + 40.0f * float(i)}};
        const bool lit = text == tag;
        if (!filter_row(ui, state.atlases, r, tag, fmt::format("tag-{}", i), count, 8, lit)) continue;
        // A tag filters through the search text, so clicking the lit one clears that text again.
        // The scope goes to all games either way.
        filter.text = lit ? std::string() : tag;
        filter.scope = ListScope{kAllScope, 0};
        filter.page = 0;
        // A text change is held for a frame and the next one takes the scope from the applied
        // filter, which would lose "Tất cả": the tag's text counts as typed long enough ago.
        state.search_edited_at = ui.ctx().time() - kSearchHoldSeconds;
    }
}

// Each body reports through a local flag that is applied after the modal has been drawn. The
// export dialog's flag is the state's own and is cleared directly; the notice and the inspector
// come from the read-only view, so closing them is asked for by command.
void page_dialogs(LibraryScreenState& state, Ui& ui, const LibraryView& view, Commands& commands) {
    Context& ctx = ui.ctx();
    if (state.export_open) {
        const GameKeys keys(state.selected.begin(), state.selected.end());
        bool close = false;
        modal_dialog(ctx, "Xuất kỳ phổ", "lib-export", false, [&](Ui& body) {
            apply_dialog_content_style(body, DialogStyle::Full);
            export_dialog_body(body, "Xuất kỳ phổ", state, keys, commands, close);
        });
        if (close) state.export_open = false;
    }
    if (view.notice) {
        bool close = false;
        modal_dialog(ctx, "Kết quả nhập", "lib-report", false, [&](Ui& body) {
            apply_dialog_content_style(body, DialogStyle::Full);
            import_notice_dialog_body(body, "Kết quả nhập", *view.notice, close);
        });
        if (close) commands.push_back(LibraryCommand::DismissNotice{});
    }
    if (view.inspector) {
        bool close = false;
        modal_dialog(ctx, "Dữ liệu nguồn / báo cáo sửa", "lib-inspect", false, [&](Ui& body) {
            apply_dialog_content_style(body, DialogStyle::Full);
            inspector_dialog_body(body, "Dữ liệu nguồn / báo cáo sửa", *view.inspector, view.inspector_note,
                                  state.report_details, close);
        });
        if (close) commands.push_back(LibraryCommand::CloseInspector{});
    }
}

}  // namespace

void library_manager_page(LibraryScreenState& state, Ui& ui, const LibraryView& view, LibraryFilter& filter,
                          Commands& commands) {
    // The backdrop, the header and the panels below draw from these atlases, so loading comes
    // first.
    load_theme_atlases(state.atlases, ui.ctx());
    const Vec2 screen = ui.ctx().screen_size();
    const ManagerGeometry g = manager_geometry(wide_page_rect(screen, is_liquid_light()));

    // The preview's size depends on the focused game, so the focus settles first.
    state.focused_game = settled_focus(state.focused_game, view);
    // Null when the focus matches no row, hence the check before its suspected flag is read.
    const GameRow* focused = find_row(view, state.focused_game);
    const std::optional<Rect> preview = board_preview_rect(g, focused && focused->suspected, view.rows.empty());
    state.board_preview =
        preview ? std::optional(board_preview_fractions(*preview, screen)) : std::optional<BoardPreviewRect>();
    // Lowered at the start and raised again only below, so it is true just for a frame in which
    // the previewed game changed.
    state.preview_changed = false;

    // Under everything and the same from frame to frame: the window keeps its picture.
    Painter under = ui.ctx().layer_painter(wide_page_under_layer());
    // This painter belongs to another layer, so the page's opacity is handed over to let backdrop
    // and cards fade along with the content.
    under.set_opacity(ui.painter().opacity());
    // The same preview rectangle goes to the backdrop and to the information card, so both leave
    // the same opening for the board.
    paint_page_backdrop(state, under, g.page, preview);
    paint_card_panel(under, g.filter, false);
    paint_card_panel(under, g.table, false);
    paint_card_around(under, g.info, preview);

    page_header(state, ui, g.page);
    page_toolbar(state, ui, commands, g.toolbar);
    wide_filter_panel(state, ui, view, filter, g.filter);
    manager_table(state, ui, view, filter, commands, g);
    manager_info_panel(state, ui, view, commands, g, preview);

    // A row clicked in this frame is the focus the board follows.
    if (preview && state.focused_game) {
        // Compared after the table and the information panel have run, because a click there may
        // have moved the focus since the preview rectangle was computed.
        if (state.preview_game != state.focused_game) {
            state.preview_game = state.focused_game;
            state.preview_changed = true;
        }
    } else if (state.preview_game) {
        // Reached without a preview or without a focus. Resetting the game means the flag is
        // raised once for its disappearance and not again on the idle frames that follow.
        state.preview_game.reset();
        state.preview_changed = true;
    }
    page_dialogs(state, ui, view, commands);
}

}  // namespace velqa::screens
