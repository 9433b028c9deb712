// Two questions the shell puts to the interface between frames, on the main thread: does
// the interface own the pointer (so the board ignores it), and open the level-20 tuning
// dialog with given values.
#pragma once
#include "velqa-ui/context.hpp"
#include "velqa-ui/engine_tuning.hpp"

namespace velqa::ui {

// True while a press, drag or click is in progress on a widget, or when a window or popup
// was shown in front of the background in the last frame (the full-screen panel and
// background areas do not count).
bool open_dialog_ids(Context& ctx);

// True while a press, drag or click is in progress on a widget, or when a window or popup
// shown in front of the background in the last frame covers `point` (in points). A dialog's
// scrim covers the whole window; a floating field covers only itself.
bool front_window_at(Context& ctx, Vec2 point);

// Replaces the tuning dialog's state: `word`, open, and consent equal to its custom byte.
void open_engine_tuning_dialog(Context& ctx, EngineSearchWord word);

}  // namespace velqa::ui
