// Developer gallery of the opening trainer for tools/ui-shot, reached through draw_gallery:
// "opening-trees-N" (the trees page with N sample trees, 0 to 6: the column page below 900
// points of content width, the wide page from there) and "opening-run-KIND" (the run view:
// "practice", "wrong", "pass", "test", "fail", "done", "exit" with the leave question).
#pragma once
#include <string_view>

#include "velqa-app/study/opening.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

// `n` sample trees (names, sides, levels and a few branching moves each), ids "tree-1"...
std::vector<app::OpeningTree> sample_opening_trees(std::size_t n);

bool draw_opening_gallery(ui::Context& ctx, std::string_view name);

}  // namespace velqa::screens
