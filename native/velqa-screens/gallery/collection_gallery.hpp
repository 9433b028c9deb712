// Developer gallery of the record-pack viewer for tools/ui-shot, from fixture sessions:
// "pack-reopen", "pack-opening", "pack-failed", "pack-list", "pack-reading" (an empty page),
// "pack-game" (a game with comments at its twelfth move, the watermark over the board),
// "pack-game-note" (a path that cannot be shown). Narrow below 760 points of width.
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

bool draw_collection_gallery(ui::Context& ctx, std::string_view name);

}  // namespace velqa::screens
