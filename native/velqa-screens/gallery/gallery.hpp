// Developer galleries: fixed screens of the shared controls and of text, drawn in the
// active theme. Used by tools/ui-shot and the rendering tests.
#pragma once
#include <optional>
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::screens {

// The backdrop a gallery is shown on, opaque, per theme.
ui::Color32 gallery_backdrop();
// Draws gallery `name` for one frame; false for an unknown name. Galleries are added with
// one line in its dispatch.
bool draw_gallery(ui::Context& ctx, std::string_view name);
// Galleries named "board-..." are shown over the 3D board at the start position: the tool
// builds the scene and publishes the glass backdrop before each frame.
// So are the lesson workspace's ("lesson-..."), which report the board's place each frame.
inline bool gallery_over_board(std::string_view name) {
    return name.starts_with("board-") || name.starts_with("lesson-");
}
// The board's place a gallery reported for its last frame, as fractions of the screen (none:
// the whole screen).
void set_gallery_board_viewport(std::optional<ui::Rect> fractions);
std::optional<ui::Rect> gallery_board_viewport();

}  // namespace velqa::screens
