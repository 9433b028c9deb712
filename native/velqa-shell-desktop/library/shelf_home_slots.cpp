// The shelf screens' wide home, dialog bodies and the narrow home's list, as the shell's
// slots call them.
#include "velqa-shell-desktop/library/shelf_view.hpp"

#include <imgui.h>

#include "velqa-app/library/library.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/shelf/folder_browser.hpp"
#include "velqa-screens/shelf/shelf_dialogs.hpp"
#include "velqa-screens/shelf/shelf_home.hpp"
#include "velqa-screens/shelf/shelf_search.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::shell {
namespace {

// The shelf's library context from the library state alone: its libraries folder lies in
// the data directory, where library-reading.json is kept.
screens::ShelfLibrary shelf_context(app::LibraryState& library) {
    return screens::ShelfLibrary{library.libraries_dir.parent_path(), library};
}

}  // namespace

void shelf_home_slot(ui::Ui& ui, screens::ShelfState& state, ui::Rect, app::LibraryState& library, ui::Rect shelf,
                     bool import_running, std::vector<screens::ShelfCommand>& commands) {
    screens::shelf_home_screen(state, ui, shelf_context(library), shelf, import_running, commands);
}

void shelf_dialog_slot(ui::Ui& ui, std::string_view, bool, screens::ShelfDialog& dialog, app::LibraryState& library,
                       screens::ShelfState& state, ui::Rect, std::vector<screens::ShelfCommand>& commands,
                       std::optional<screens::ShelfDialog>& next, bool& close) {
    // The shell's dialog frame has drawn the title; the body follows it.
    const screens::ShelfLibrary lib = shelf_context(library);
    screens::ShelfDialogContext cx{dialog, close, commands, lib, state, next};
    screens::shelf_dialog_body(cx, ui);
}

void narrow_shelf_list(ui::Ui& ui, screens::ShelfState& s, ShelfHostState& host, app::LibraryState& library,
                       ui::Rect list, bool reset_scroll, bool import_running, bool can_open) {
    const screens::ShelfLibrary lib = shelf_context(library);
    tsb::TsbLibrary& active = library.active;
    app::ShelfListing listing;
    std::optional<screens::ShelfSearchResults> results;
    if (active.container.storage) {
        screens::load_folder_collections(s, library);
        if (s.tab == screens::ShelfTab::MyShelf || s.tab == screens::ShelfTab::Shared)
            listing = app::list_shelf_items(s.collection_cache, active, s.folder, screens::shelf_tab_class(s.tab));
        results = screens::build_shelf_search_results(s, active, ui.ctx().time());
    }
    const bool was_open = s.open_game.has_value();
    screens::overlay_window(ui, "shelf-mobile", list, [&](ui::Ui& inner) {
        ImGui::BeginChild("shelf-mobile", {list.width(), list.height()}, false);
        const float left = inner.cursor().x;
        screens::shelf_folder_browser(inner, s, lib, listing, results, left, inner.available_width(), import_running);
        // The list keeps its own scroll: a new filter's reset must reach it too.
        if (reset_scroll) ImGui::SetScrollY(0.0f);
        host.scroll = reset_scroll ? 0.0f : ImGui::GetScrollY();
        ImGui::EndChild();
    });
    // Without a collection view an open collection would leave a blank shelf: it stays a
    // selection.
    if (!was_open && s.open_game && !can_open) {
        s.selected = app::format_shelf_key(s.open_key);
        s.open_game.reset();
    }
}

}  // namespace velqa::shell
