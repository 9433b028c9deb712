// Developer galleries of the whole record screen for tools/ui-shot, reached through the
// "kifu-" galleries: "kifu-record-wide" (edit mode, both panels, unsaved), "kifu-record-view"
// (narrow, the information panel in view mode), "kifu-record-narrow" (the move tree tab),
// "kifu-record-setup" (the set-up panel with two messages), "kifu-record-compact",
// "kifu-record-confirm-delete", "kifu-record-confirm-setup", "kifu-record-confirm-leave",
// "kifu-record-noatlas" (the panels without the icon atlas) and "kifu-record-sheet" (the
// sheet form beside the board). Galleries named "board-kifu-record-..." draw the same over
// the 3D board.
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

bool draw_record_gallery(ui::Context& ctx, std::string_view name);

}  // namespace velqa::screens
