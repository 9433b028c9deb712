// Developer gallery of the learning screens' shared parts for tools/ui-shot, reached through
// draw_gallery: "learning-parts" (headings, note lines, sections, chips, panel labels, the
// radio, the home's area style, the trainer's backdrop, panels, buttons in both states, every
// toolbar icon and a tree preview) and "learning-parts-sheet" (the same under an open sheet).
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

bool draw_learn_gallery(ui::Context& ctx, std::string_view name);

}  // namespace velqa::screens
