// Developer galleries: fixed screens of the shared controls and of text, drawn in the
// active theme. Used by tools/ui-shot and the rendering tests.
#pragma once
#include <string_view>

#include "velqa-render/ui/context.hpp"

namespace velqa::render {

// The backdrop a gallery is shown on, opaque, per theme.
Color32 gallery_backdrop();
// Draws gallery `name` ("controls" or "text") for one frame; false for an unknown name.
bool draw_gallery(Context& ctx, std::string_view name);

}  // namespace velqa::render
