// Two panels of the lesson workspace's side panel: the list of the lesson's parts, which
// follows playback and jumps to a part, and the practice panel with the primary practice
// button and the buttons opening the moves and review sheets. Main thread, inside a frame.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/lesson/lesson_workspace.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

// The first part with start <= position < end.
std::optional<std::size_t> current_lesson_part(const std::vector<LessonPart>& parts, std::uint64_t position_ms);
// The part's length as the workspace clock; 00:00 when its end lies before its start.
std::string lesson_part_length_text(const LessonPart& part);
// Moves `current_part_start` to the current part's start (none when no part is current);
// true when the list should scroll to it, the frame a part becomes current.
bool track_current_part(LessonWorkspaceState& state, const LessonWorkspaceView& view);

void lesson_parts_panel(LessonWorkspaceState& state, ui::Ui& ui, const LessonWorkspaceView& view, ui::Rect rect,
                        bool compact, std::vector<LessonPlayerAction>& actions);
// The scroll area's content: one row per part (a click seeks to its start), or a note.
void lesson_parts_list(ui::Ui& ui, ui::Rect list, const LessonWorkspaceView& view, bool scroll_to_current,
                       std::vector<LessonPlayerAction>& actions);

// "Thực hành tại đây" (in place: the practice tab here) or "Tự luyện từ đây" (the shell's
// practice, only with a position), then "Nước đi" and "Ôn tập" (only "Ôn tập" when compact).
void lesson_practice_panel(LessonWorkspaceState& state, ui::Ui& ui, ui::TextureId atlas, ui::Rect rect, bool compact,
                           bool in_place, std::vector<LessonPlayerAction>& actions);

}  // namespace velqa::screens
