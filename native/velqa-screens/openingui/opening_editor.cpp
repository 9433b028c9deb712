// The tree editor: the open tree over the 3D board, its branch graph, the next moves, the
// note, the tree list and the editor's dialogs.
#include "velqa-screens/openingui/opening_screen.hpp"

namespace velqa::render {

void tree_editor_view(Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& workspace,
                      const TrainerPage& page, OpeningCommands& commands) {
    // Only the page background so far.
    (void)workspace;
    (void)commands;
    trainer_backdrop(ui, state, page.window);
}

}  // namespace velqa::render
