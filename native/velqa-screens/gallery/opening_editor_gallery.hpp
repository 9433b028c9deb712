// Developer gallery of the opening tree editor for tools/ui-shot, reached through
// draw_gallery: "opening-graph" (the branch graph of a small tree, the current node at a
// fork, with its overview map) and "opening-graph-search" (the same with "pháo" typed in
// its search field and the matches listed); "opening-editor", "opening-editor-expanded",
// "opening-editor-note", "opening-editor-leave" and "opening-editor-delete" (the editor over a
// small tree, wide or narrow by the gallery's size).
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

bool draw_opening_editor_gallery(ui::Context& ctx, std::string_view name);

}  // namespace velqa::screens
