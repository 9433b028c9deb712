// The bar over the game list while games are selected: what applies to all of them at once.
#include "velqa-screens/library/library_narrow.hpp"

#include "velqa-screens/library/library_widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velqa::screens {

using ui::FontId;
using ui::kSecondary;
using ui::menu_button;
using ui::menu_item;
using ui::TextWrap;
using ui::themed_button;
using ui::themed_button_width;
using ui::Ui;
using ui::wrap_line;
using ui::WrapLine;

// A smart folder's scope has the same kind as an ordinary folder's, so the kind is not enough.
// Only an id found among folder_rows is a folder that games can be taken out of.
bool regular_folder_scope(const ListScope& scope, const LibraryView& view) {
    return scope.kind == kScopeFolder && std::any_of(view.folder_rows.begin(), view.folder_rows.end(),
                                                    [&](const FolderRow& r) { return r.id == scope.folder; });
}

void game_move_picker(Ui& ui, const LibraryView& view, Commands& commands, const GameKeys& keys) {
    if (view.folder_rows.empty()) {
        muted_label(ui, "Chưa có thư mục");
        return;
    }
    // The folder id in the label keeps entries apart when two folders have the same name and
    // depth.
    for (const FolderRow& row : view.folder_rows)
        if (menu_item(ui, fmt::format("{}##games-to-{}", indented_folder_name(row), row.id)))
            commands.push_back(LibraryCommand::MoveGamesToFolder{keys, row.id});
}

void selection_bar(Ui& ui, const GameKeys& keys, const ListScope& scope, Commands& commands, Selection& selected,
                   DialogSlot& dialog, const LibraryView& view) {
    wrap_line(ui, [&](WrapLine& line) {
        const std::string count = fmt::format("Đã chọn {}", keys.size());
        line.item(ui.painter().layout(count, FontId{14.0f}, 0.0f, TextWrap::None).size.x,
                  [&](Ui& u) { small_label(u, count); });
        // The click handler runs inside this call, so the references it captures are still valid.
        // A disabled button keeps its width in the line.
        const auto button = [&](std::string_view label, const std::function<void()>& on_click, bool enabled = true) {
            line.item(themed_button_width(ui, label), [&](Ui& u) {
                if (themed_button(u, label, kSecondary, enabled, false)) on_click();
            });
        };
        if (scope.kind == kScopeTrash) {
            // The selected games of the trash, on whichever page they were picked; a live game
            // still selected from another list is none of theirs.
            const GameKeys in_trash = trashed_selection(selected, view);
            // Both trash buttons act on in_trash and not on keys, so they can cover fewer games
            // than the count shows. With no trashed game among the picks they are disabled and no
            // empty list is sent.
            button("Khôi phục", [&] { commands.push_back(LibraryCommand::RestoreGames{in_trash}); }, !in_trash.empty());
            // Purging goes through a confirmation dialog, while restoring is sent straight away.
            button("Xóa hẳn…", [&] { dialog = LibraryDialog::PurgeGames{in_trash}; }, !in_trash.empty());
        } else {
            line.item(themed_button_width(ui, "Chuyển vào thư mục"), [&](Ui& u) {
                menu_button(u, "Chuyển vào thư mục", [&](Ui& m) { game_move_picker(m, view, commands, keys); });
            });
            // Offered only where there is a folder to leave; in the fixed scopes and smart folders
            // the button is absent.
            if (regular_folder_scope(scope, view))
                button("Gỡ khỏi thư mục",
                       [&] { commands.push_back(LibraryCommand::RemoveGamesFromFolder{keys, scope.folder}); });
            button("Gắn tag", [&] { dialog = LibraryDialog::TagGames{keys, ""}; });
            button("Xóa", [&] { commands.push_back(LibraryCommand::TrashGames{keys}); });
        }
        // Empties the caller's selection directly, with no command for the shell.
        button("Bỏ chọn", [&] { selected.clear(); });
    });
}

}  // namespace velqa::screens
