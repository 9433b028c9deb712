// The narrow arrangement's game list: the preview panel, the list header, the selection bar
// while games are selected, the rows in a scroll area and the pager.
#include "velqa-screens/library/library_narrow.hpp"

#include "velqa-ui/form_controls.hpp"

#include <algorithm>

namespace velqa::screens {

using ui::opaque;
using ui::scroll_area;
using ui::Ui;

void narrow_game_list(LibraryScreenState& state, Ui& ui, const LibraryView& view, LibraryFilter& filter,
                      Commands& commands) {
    if (view.preview)
        narrow_panel(ui, 8.0f, opaque(20, 42, 35), [&](Ui& p) { game_preview_panel(p, *view.preview, commands); });
    game_list_header(ui, view, filter, state);
    if (!state.selected.empty()) {
        const GameKeys keys(state.selected.begin(), state.selected.end());
        narrow_panel(ui, 6.0f, opaque(30, 57, 45), [&](Ui& p) {
            selection_bar(p, keys, filter.scope, commands, state.selected, state.dialog, view);
        });
    }
    const float height = std::max(ui.available_rect().height() - 36.0f, 120.0f);
    scroll_area(ui, "library-game-list", height, std::nullopt,
                [&](Ui& list) { game_list_body(state, list, view, filter, commands); });
    list_pager(ui, view, filter);
}

}  // namespace velqa::screens
