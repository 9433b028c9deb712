// Developer galleries of the review screen (tools/ui-shot): "review-whole", "review-phases",
// "review-replay", "review-sheet" (the details sheet open, at rest) and "review-summary"
// (the end-of-replay dialog), over a short built-in game with a made-up review. Named
// "board-review-…" they are shown over the 3D board.
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

// Galleries whose names start "review-"; false for any other name.
bool draw_review_gallery(ui::Context& ctx, std::string_view name);

}  // namespace velqa::screens
