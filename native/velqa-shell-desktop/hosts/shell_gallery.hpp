// Developer galleries of the shell's own interface (tools/ui-shot): the interface root's
// dialogs over a stand-in record screen, the skip hint of the launch intro and the shelf's
// narrow home on a fixture library, and the library manager with its prompt, dialogs, notice
// and inspector ("library-locked", "library-info", "library-trash", "library-export",
// "library-notice", "library-inspector"), and the lesson workspace's ("lesson-…",
// record/lesson_gallery.hpp).
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::shell {

// Draws gallery `name` for one frame; false for a name that is not the shell's.
bool draw_shell_gallery(ui::Context& ctx, std::string_view name);

}  // namespace velqa::shell
