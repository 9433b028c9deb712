// Developer galleries of the lesson workspace drawn through the record host on fixture
// lessons (tools/ui-shot): "lesson-video", "lesson-video-practice", "lesson-scene",
// "lesson-scene-empty", "lesson-focus" (wide or narrow by the window's shape),
// "lesson-sheet-moves", "lesson-sheet-review", "lesson-sheet-appearance" and
// "lesson-watermark-0" to "lesson-watermark-3" (the watermark in each corner).
#pragma once
#include <string_view>

#include "velqa-screens/lesson/lesson_workspace.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::shell {

struct App;

// Draws gallery `name` for one frame; false for a name that is not one of these.
bool draw_lesson_gallery(ui::Context& ctx, std::string_view name);

// The galleries' fixture lesson (a video lesson, or a scene lesson) opened in the record
// host's workspace of `app`: no lesson opens in the window yet, so the capture entries show
// the workspace on it.
void open_fixture_lesson(App& app, bool scene);

}  // namespace velqa::shell
