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
render::ShelfLibrary shelf_context(app::LibraryState& library) {
    return render::ShelfLibrary{library.libraries_dir.parent_path(), library};
}

}  // namespace

void shelf_home_slot(render::Ui& ui, render::ShelfState& state, render::Rect, app::LibraryState& library,
                     render::Rect shelf, bool import_running, std::vector<render::ShelfCommand>& commands) {
    render::shelf_home_screen(state, ui, shelf_context(library), shelf, import_running, commands);
}

void shelf_dialog_slot(render::Ui& ui, std::string_view, bool, render::ShelfDialog& dialog,
                       app::LibraryState& library, render::ShelfState& state, render::Rect,
                       std::vector<render::ShelfCommand>& commands, std::optional<render::ShelfDialog>& next,
                       bool& close) {
    // The shell's dialog frame has drawn the title; the body follows it.
    const render::ShelfLibrary lib = shelf_context(library);
    render::ShelfDialogContext cx{dialog, close, commands, lib, state, next};
    render::shelf_dialog_body(cx, ui);
}

void narrow_shelf_list(render::Ui& ui, render::ShelfState& s, ShelfHostState& host, app::LibraryState& library,
                       render::Rect list, bool reset_scroll, bool import_running, bool can_open) {
    const render::ShelfLibrary lib = shelf_context(library);
    tsb::TsbLibrary& active = library.active;
    app::ShelfListing listing;
    std::optional<render::ShelfSearchResults> results;
    if (active.container.storage) {
        render::load_folder_collections(s, library);
        if (s.tab == render::ShelfTab::MyShelf || s.tab == render::ShelfTab::Shared)
            listing = app::list_shelf_items(s.collection_cache, active, s.folder, render::shelf_tab_class(s.tab));
        results = render::build_shelf_search_results(s, active, ui.ctx().time());
    }
    const bool was_open = s.open_game.has_value();
    render::overlay_window(ui, "shelf-mobile", list, [&](render::Ui& inner) {
        ImGui::BeginChild("shelf-mobile", {list.width(), list.height()}, false);
        const float left = inner.cursor().x;
        render::shelf_folder_browser(inner, s, lib, listing, results, left, inner.available_width(), import_running);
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
