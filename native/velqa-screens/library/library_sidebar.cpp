// The folder sidebar of the narrow arrangement: the fixed scopes, the folder tree with its
// menus, the smart folders and the trash. A scope click edits the working filter; the rest
// appends commands or opens a dialog.
#include "velqa-screens/library/library_narrow.hpp"

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/library/library_widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"

#include <fmt/format.h>

namespace velqa::screens {

using ui::context_menu;
using ui::FontId;
using ui::hover_text;
using ui::menu_item;
using ui::Response;
using ui::submenu;
using ui::tree_row;
using ui::TreeRowKey;
using ui::Ui;

namespace {

// The folder id is set to 0 for other kinds, so an old id left in a fixed scope cannot stop its
// row from matching the current filter.
TreeRowKey tree_key(const ListScope& scope) {
    const bool folder = scope.kind == kScopeFolder;
    return {std::uint8_t(scope.kind), folder, folder ? scope.folder : 0};
}

void sidebar_heading(Ui& ui, std::string_view text) { ui.label(text, FontId{11.0f}, kLibraryGold); }

// The command types take a key list, so the set is copied out in its own order.
GameKeys selected_keys(const Selection& selected) { return {selected.begin(), selected.end()}; }

}  // namespace

// Two spaces per level show the nesting in flat menus: a folder at depth 2 gets four spaces before
// its name.
std::string indented_folder_name(const FolderRow& row) {
    return std::string(std::size_t(row.depth) * 2, ' ') + row.name;
}

// Leaves out the folder itself and its present parent, where a move would change nothing. For
// folder 5 under 2, with 2, 5 and 7 in the view, only 7 is offered. The pointers refer into
// view.folder_rows and hold only while that list is unchanged.
std::vector<const FolderRow*> folder_move_targets(const FolderRow& folder, const LibraryView& view) {
    std::vector<const FolderRow*> out;
    for (const FolderRow& r : view.folder_rows)
        if (r.id != folder.id && r.id != folder.parent) out.push_back(&r);
    return out;
}

// The row counts as current when its key equals that of the filter's scope. The filter is edited
// in place, so rows drawn later in the same frame already compare with the new scope. The response
// goes back so that a caller can attach a menu.
Response scope_row(Ui& ui, LibraryFilter& filter, const ListScope& scope, std::string_view label,
                   std::uint64_t count, std::uint32_t depth) {
    const Response r = tree_row(ui, int(depth), label, count, tree_key(scope), tree_key(filter.scope));
    // Also on the scope already shown: the click takes the list back to its first page.
    if (r.clicked) {
        filter.scope = scope;
        filter.page = 0;
    }
    return r;
}

void folder_header_row(Ui& ui, DialogSlot& dialog) {
    ui.horizontal([&](Ui& row) {
        sidebar_heading(row, "THƯ MỤC");
        const Response plus = learn_chip_label(row, "+##new-root-folder");
        hover_text(row, plus, "Tạo thư mục gốc");
        // A NewFolder without a parent is created at the root; the context menu's "Tạo thư mục
        // con" fills the parent in.
        if (plus.clicked) dialog = LibraryDialog::NewFolder{};
    });
}

Response folder_tree_row(Ui& ui, LibraryFilter& filter, const FolderRow& row, Commands& commands) {
    Response out;
    // The arrow has the same label on many rows, so each row gets an id scope of its own from the
    // folder id.
    ui.with_id(fmt::format("folder-row-{}", row.id), [&](Ui& scoped) {
        scoped.horizontal([&](Ui& line) {
            // A folder without children has no arrow. The click only sends a command, and the
            // arrow turns once the view comes back with the new state.
            if (row.has_children && learn_chip_label(line, row.expanded ? "▾" : "▸").clicked)
                commands.push_back(LibraryCommand::ToggleFolderExpanded{row.id});
            // Only the name's response leaves the nested callbacks, so the context menu belongs to
            // the name and not to the arrow.
            out = scope_row(line, filter, {kScopeFolder, row.id}, row.name, row.count, row.depth);
        });
    });
    return out;
}

void folder_move_picker(Ui& ui, const FolderRow& row, const LibraryView& view, Commands& commands) {
    // Parent 0 stands for the root, so a folder already there is not offered the move. In the
    // command the root is given as no target.
    if (row.parent != 0 && menu_item(ui, "(gốc)")) commands.push_back(LibraryCommand::MoveFolder{row.id, std::nullopt});
    for (const FolderRow* target : folder_move_targets(row, view))
        if (menu_item(ui, fmt::format("{}##move-to-{}", indented_folder_name(*target), target->id)))
            commands.push_back(LibraryCommand::MoveFolder{row.id, target->id});
}

// Creating, renaming and deleting open a dialog, with the present name passed on for the last two.
// Moves are sent as commands at once.
void folder_context_menu(Ui& ui, const FolderRow& row, const Selection& selected, const LibraryView& view,
                         Commands& commands, DialogSlot& dialog) {
    if (menu_item(ui, "Tạo thư mục con")) dialog = LibraryDialog::NewFolder{"", row.id};
    if (menu_item(ui, "Đổi tên")) dialog = LibraryDialog::RenameFolder{row.name, row.id};
    submenu(ui, "Chuyển vào", [&](Ui& picker) { folder_move_picker(picker, row, view, commands); });
    // The entry is left out with nothing selected, so no empty move is sent; the number covers the
    // whole selection and not just the rows on screen.
    if (!selected.empty() && menu_item(ui, fmt::format("Đưa {} ván đã chọn vào đây", selected.size())))
        commands.push_back(LibraryCommand::MoveGamesToFolder{selected_keys(selected), row.id});
    if (menu_item(ui, "Xóa thư mục…")) dialog = LibraryDialog::DeleteFolder{row.name, row.id};
}

void smart_folder_context_menu(Ui& ui, const FolderRow& row, Commands& commands, DialogSlot& dialog) {
    if (menu_item(ui, "Đổi tên")) dialog = LibraryDialog::RenameFolder{row.name, row.id};
    // Sent at once, whereas deleting an ordinary folder goes through a dialog first.
    if (menu_item(ui, "Xóa")) commands.push_back(LibraryCommand::DeleteFolder{row.id, false});
}

void folder_sidebar(LibraryScreenState& state, Ui& ui, const LibraryView& view, LibraryFilter& filter,
                    Commands& commands) {
    (void)scope_row(ui, filter, {0, 0}, "Tất cả", view.count_all, 0);
    (void)scope_row(ui, filter, {1, 0}, "Chưa phân loại", view.count_unfiled, 0);
    (void)scope_row(ui, filter, {2, 0}, "Nghi trùng", view.count_suspected, 0);
    folder_header_row(ui, state.dialog);
    // The rows arrive as a flat list in display order; nesting shows only through each row's
    // depth.
    for (const FolderRow& row : view.folder_rows) {
        const Response r = folder_tree_row(ui, filter, row, commands);
        context_menu(ui, r, fmt::format("folder-{}", row.id), [&](Ui& menu) {
            folder_context_menu(menu, row, state.selected, view, commands, state.dialog);
        });
    }
    if (view.folder_rows.empty()) muted_label(ui, "Chưa có thư mục");
    sidebar_heading(ui, "THƯ MỤC THÔNG MINH");
    for (const FolderRow& row : view.smart_folder_rows) {
        // Smart folders share the scope kind of ordinary folders and are drawn at depth 0. The two
        // lists therefore rely on distinct ids, or one click would mark a row in both.
        const Response r = scope_row(ui, filter, {kScopeFolder, row.id}, row.name, row.count, 0);
        context_menu(ui, r, fmt::format("smart-folder-{}", row.id),
                     [&](Ui& menu) { smart_folder_context_menu(menu, row, commands, state.dialog); });
    }
    if (view.smart_folder_rows.empty()) muted_label(ui, "Lọc rồi \"Lưu thành thư mục thông minh\"");
    ui.add_space(6.0f);
    (void)scope_row(ui, filter, {3, 0}, "Thùng rác", view.count_trash, 0);
    muted_label(ui, "Chuột phải / nhấn giữ thư mục để sửa");
}

}  // namespace velqa::screens
