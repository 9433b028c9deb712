// Around the game rows: the framed rows or the empty-page text, each row's actions and its
// "⋯" menu, the rule of which games an action takes, and the pager.
#include "velqa-screens/library/library_narrow.hpp"

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/library/library_widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velqa::screens {

using ui::Color32;
using ui::CornerRadius;
using ui::FrameStyle;
using ui::kSecondary;
using ui::Margin;
using ui::menu_button;
using ui::menu_item;
using ui::Stroke;
using ui::submenu;
using ui::themed_button;
using ui::Ui;

namespace {

// The channels 69, 58 and 41 all stay below the alpha of 89, as premultiplied colour requires;
// straight channel values put here would draw a brighter line than intended.
constexpr Color32 kRowOutline{69, 58, 41, 89};  // already premultiplied

// The scope kind alone does not settle it: the row must also list that folder among its own, or
// the menu would offer to remove a game from a folder it is not filed in.
bool in_scope_folder(const GameRow& row, const LibraryFilter& filter) {
    return filter.scope.kind == kScopeFolder &&
           std::find(row.folders.begin(), row.folders.end(), filter.scope.folder) != row.folders.end();
}

}  // namespace

// With a, b and c ticked, acting on b yields a, b, c in the set's order, while acting on an
// unticked d yields d alone and leaves the ticks out of it. The result holds at least one key
// either way.
GameKeys action_targets(const Selection& selected, const std::string& key) {
    if (selected.contains(key)) return {selected.begin(), selected.end()};
    return {key};
}

// The scope is tested before the count because an empty duplicate list or trash says nothing about
// the library. For other scopes, a count of 0 gives the import hint, while 12 games with no row on
// the page gives the "no match" text.
std::string_view empty_list_text(const ListScope& scope, std::uint64_t count_all) {
    if (scope.kind == kScopeSuspected) return "Không có ván nghi trùng";
    if (scope.kind == kScopeTrash) return "Thùng rác trống";
    return count_all == 0 ? "Thư viện trống — bấm Nhập để thêm kỳ phổ" : "Không có ván khớp";
}

// Page 2 of 7 reads "Trang 3 / 7", and page 0 of 0 reads "Trang 1 / 1" because the total is raised
// to at least 1.
std::string pager_text(std::uint64_t page, std::uint64_t page_count) {
    return fmt::format("Trang {} / {}", page + 1, std::max<std::uint64_t>(page_count, 1));
}

void game_row_menu(Ui& ui, const GameRow& row, Commands& commands, LibraryScreenState& state,
                   const LibraryFilter& filter, const LibraryView& view) {
    // The early return keeps the two sets of entries apart: a trashed row gets restore and purge,
    // and the entries for live games below are not reached.
    if (row.in_trash) {
        // A ticked row takes the selection's games of the trash: never a live game ticked elsewhere.
        const auto targets = [&] {
            return state.selected.contains(row.key) ? trashed_selection(state.selected, view) : GameKeys{row.key};
        };
        if (menu_item(ui, "Khôi phục")) commands.push_back(LibraryCommand::RestoreGames{targets()});
        // Restoring is queued at once, but purging only fills the dialog slot, with the keys fixed
        // at the moment of the click.
        if (menu_item(ui, "Xóa hẳn…")) state.dialog = LibraryDialog::PurgeGames{targets()};
        return;
    }
    if (row.suspected) {
        // These two weigh this copy against its twin: never the rest of the selection.
        if (menu_item(ui, "Giữ cả hai")) commands.push_back(LibraryCommand::KeepBothDuplicates{{row.key}});
        if (menu_item(ui, "Xóa bản này")) commands.push_back(LibraryCommand::TrashGames{{row.key}});
        library_separator(ui);
    }
    // The && order matters: without a source the entry is not drawn at all.
    if (row.has_source && menu_item(ui, "Bằng chứng nguồn"))
        commands.push_back(LibraryCommand::InspectGameSource{row.key, 0});
    if (menu_item(ui, "Nhân bản")) commands.push_back(LibraryCommand::DuplicateGame{row.key});
    if (menu_item(ui, "Gắn tag…")) state.dialog = LibraryDialog::TagGames{action_targets(state.selected, row.key), ""};
    if (!row.tags.empty()) submenu(ui, "Gỡ tag", [&](Ui& tags) { remove_tag_menu(tags, row, state, commands); });
    // Testing the scope first is what makes filter.scope.folder meaningful as the folder to remove
    // from.
    if (in_scope_folder(row, filter) && menu_item(ui, "Gỡ khỏi thư mục này"))
        commands.push_back(
            LibraryCommand::RemoveGamesFromFolder{action_targets(state.selected, row.key), filter.scope.folder});
    // Unlike the suspected copy's own entry above, this one follows the ticks: with a and b
    // ticked, it sends both from either row.
    if (menu_item(ui, "Đưa vào Thùng rác"))
        commands.push_back(LibraryCommand::TrashGames{action_targets(state.selected, row.key)});
}

void game_row_actions(LibraryScreenState& state, Ui& ui, const LibraryFilter& filter, const GameRow& row,
                      Commands& commands, const LibraryView& view) {
    ui.horizontal([&](Ui& line) {
        // The row key after "##" gives each row's menu its own identity, since the visible face is
        // the same on all rows.
        menu_button(line, fmt::format("⋯##row-menu-{}", row.key),
                    [&](Ui& menu) { game_row_menu(menu, row, commands, state, filter, view); });
        // This leaves the lambda, so a trashed row keeps its menu but shows neither the edit nor
        // the open chip.
        if (row.in_trash) return;
        if (learn_chip_label(line, "Sửa").clicked) commands.push_back(LibraryCommand::EditGame{row.key});
        if (learn_chip_label(line, "Mở").clicked) commands.push_back(LibraryCommand::OpenGame{row.key});
    });
}

void game_row_frame(LibraryScreenState& state, Ui& ui, const GameRow& row, Commands& commands,
                    const LibraryFilter& filter, const LibraryView& view) {
    // One measurement serves both the row line and the second line below, so the two agree on the
    // arrangement. A width of exactly 640 counts as wide.
    const bool narrow = ui.available_width() < kNarrowRowWidth;
    game_row_line(state, ui, row, filter, narrow, commands, view);
    if (narrow)
        ui.horizontal([&](Ui& line) {
            line.add_space(28.0f);
            game_row_actions(state, line, filter, row, commands, view);
        });
}

void game_list_body(LibraryScreenState& state, Ui& ui, const LibraryView& view, const LibraryFilter& filter,
                    Commands& commands) {
    if (view.rows.empty()) {
        ui.add_space(20.0f);
        muted_label(ui, empty_list_text(filter.scope, view.count_all));
        return;
    }
    FrameStyle style;
    style.inner_margin = Margin::same(6.0f);
    style.corner_radius = CornerRadius::same(6);
    style.stroke = Stroke{0.5f, kRowOutline};
    // Identities come from the game's key rather than its position, so a row's widgets stay tied
    // to the game when the list shifts.
    for (const GameRow& row : view.rows)
        ui.with_id(row.key, [&](Ui& keyed) {
            keyed.frame(style, [&](Ui& inner) {
                // The 12 is the 6 point inner margin on both sides: 400 points outside leave 388
                // for the row. The floor of 0 covers widths under 12.
                inner.with_max_width(std::max(0.0f, ui.available_width() - 12.0f),
                                     [&](Ui& col) { game_row_frame(state, col, row, commands, filter, view); });
            });
        });
}

void list_pager(Ui& ui, const LibraryView& view, LibraryFilter& filter) {
    const std::uint64_t pages = std::max<std::uint64_t>(view.page_count, 1);
    ui.horizontal([&](Ui& row) {
        // The view's page is the one on screen and the filter's page is the one asked for. The
        // button is disabled on page 0, where the unsigned subtraction would wrap.
        if (themed_button(row, "◀", kSecondary, view.page > 0, false)) filter.page = view.page - 1;
        small_label(row, pager_text(view.page, pages));
        // Pages count from 0, so with 3 pages the last is 2 and 2 + 1 < 3 turns the button off. An
        // empty list has pages raised to 1, which disables both arrows.
        if (themed_button(row, "▶", kSecondary, view.page + 1 < pages, false)) filter.page = view.page + 1;
    });
}

}  // namespace velqa::screens
