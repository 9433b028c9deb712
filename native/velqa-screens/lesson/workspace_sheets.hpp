// The three sheets over the lesson workspace: the board appearance, the lesson's moves and
// the side to review. Each is open while its flag in the workspace state is set; a sheet
// asked for in a frame shows from the next one, slides up over 0.24 s, and closes on its
// scrim, a press outside it, Escape, a choice or "Đóng". Main thread, inside a frame.
#pragma once
#include <string_view>
#include <vector>

#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/lesson/lesson_workspace.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

inline constexpr std::string_view kAppearanceSheetKey = "lesson-workspace-appearance";
inline constexpr std::string_view kMovesSheetKey = "lesson-workspace-moves";
inline constexpr std::string_view kReviewSheetKey = "lesson-workspace-review";
inline constexpr double kSheetSlideSeconds = 0.24;

// The slide's progress `p` after `elapsed` seconds and how far the sheet sits below its
// resting place on a screen `height` high: (1 - p)^2 of half the height.
float sheet_slide_progress(double elapsed);
float sheet_slide_drop(float progress, float height);

// Marks the sheet `key` as opened at interface time `at` (galleries show it at rest).
void mark_workspace_sheet_opened(ui::Context& ctx, std::string_view key, double at);

// `sheet_was_open`: whether any sheet was open when the frame started.
void lesson_workspace_sheets(LessonWorkspaceState& state, ui::Context& ctx, const LessonWorkspaceView& view,
                             bool sheet_was_open, std::vector<LessonPlayerAction>& actions);

void appearance_sheet_body(ui::Ui& ui, const LessonWorkspaceView& view, std::vector<LessonPlayerAction>& actions,
                           bool& close);
void moves_sheet_body(ui::Ui& ui, const LessonWorkspaceView& view, std::vector<LessonPlayerAction>& actions,
                      bool& close);
void moves_sheet_list(ui::Ui& ui, const LessonWorkspaceView& view, std::vector<LessonPlayerAction>& actions,
                      bool& close);
void review_sheet_body(ui::Ui& ui, const LessonWorkspaceView& view, std::vector<LessonPlayerAction>& actions,
                       bool& close);

}  // namespace velqa::screens
