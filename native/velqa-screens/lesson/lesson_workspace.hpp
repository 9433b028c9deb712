// The screen of one open lesson: a header, the lecture area (the video's place, or the board
// of a scene lesson) with its playback bar, a practice view with the board, move navigation
// and a progress slider, and a side panel with the lesson's parts and practice buttons.
// It paints around the places where the 3D board and the native video view appear and
// reports them in its state (`board_area`, `video_area`), which the shell reads after the
// call; what the user asks for comes back as lesson player actions. It plays nothing and
// changes no lesson data. Main thread, inside a frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velqa-app/learn/content_watermark.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

struct LessonPart {
    std::string title;
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
};

struct LessonMoveItem {
    std::string label;
    std::optional<std::string> detail;  // not shown by the workspace
    std::uint64_t time_ms = 0;
    bool current = false;  // the first item carrying it is the one the lesson is at
};

// What the shell gives the workspace each frame about the open lesson.
struct LessonWorkspaceView {
    std::string title;
    std::string lesson_key;  // a change resets the workspace state
    std::vector<LessonPart> parts;
    std::vector<LessonMoveItem> moves;
    std::optional<std::string> section_title;  // shown instead of `title` when present
    app::ContentWatermark watermark;           // corner 255: none
    std::uint64_t position_ms = 0;
    std::uint64_t duration_ms = 0;
    std::size_t board_style = 0;
    std::size_t piece_style = 0;
    bool playing = false;
    bool red_to_move = true;
    bool has_position = false;  // the current section has a board position
    bool scene_lesson = false;  // a narrated board timeline rather than a video
};

enum class WorkspaceTab : std::uint8_t { Lecture = 0, Practice = 1 };

// Kept by the shell between frames while a lesson is open in the workspace.
struct LessonWorkspaceState {
    std::optional<std::uint64_t> current_part_start;
    std::string lesson_key;
    std::optional<ui::Rect> board_area;     // where the 3D board shows this frame
    std::optional<ui::Rect> practice_slot;  // the board's place in the practice view
    std::optional<ui::Rect> video_area;     // where the lesson video shows this frame
    float playback_rate = 0.0f;         // 0 read as 1
    WorkspaceTab tab = WorkspaceTab::Lecture;
    bool fullscreen = false;
    bool moves_sheet_open = false;
    bool review_sheet_open = false;
    bool appearance_sheet_open = false;
    bool has_position = false;  // the view's, copied each frame
    std::optional<std::uint64_t> back_pressed_at_ms;  // the lesson's place while "Quay lại" is held
    std::optional<std::uint64_t> shown_position_ms;   // the place the last frame showed

    bool any_sheet_open() const { return moves_sheet_open || review_sheet_open || appearance_sheet_open; }
};

// ---- layout arithmetic --------------------------------------------------------------------

// The page layout: the main column from `left` to `main_right`, content from `content_top`
// for `content_height`; the side panel beside it.
struct WorkspacePageLayout {
    float left = 0, content_top = 0, main_right = 0, content_height = 0, main_width = 0, panel_width = 0;
    ui::Rect main_column() const { return {{left, content_top}, {main_right, content_top + content_height}}; }
    ui::Rect side_panel() const {
        return {{main_right + 16.0f, content_top}, {main_right + 16.0f + panel_width, content_top + content_height}};
    }
};
WorkspacePageLayout workspace_page_layout(ui::Rect screen, bool scene_lesson);
// The board of a scene lesson's lecture, the practice slot and the lecture video; `aspect`
// is the board's height over its width.
ui::Rect lecture_board_rect(const WorkspacePageLayout& l, float aspect);
ui::Rect practice_slot_rect(const WorkspacePageLayout& l, float aspect);
ui::Rect lecture_video_rect(const WorkspacePageLayout& l);

// The focus layout of a scene lesson shown full screen: narrow (panel over the whole screen,
// the board above its playback bar) when the width is at most 1.2 heights, else the panel
// on the right.
struct WorkspaceFocusLayout {
    bool narrow = false;
    ui::Rect board_space;
    ui::Rect panel;
};
WorkspaceFocusLayout workspace_focus_layout(ui::Rect screen);
// The board's rectangle centred in its space.
ui::Rect focus_board_rect(ui::Rect board_space, float aspect);

// The current move item's index plus one, or 0 when no item is current.
std::size_t current_move_number(const std::vector<LessonMoveItem>& moves);
// Seek targets of the navigation row for current number `c`; none when the button is disabled.
struct MoveNavigation {
    std::uint64_t first = 0;
    std::uint64_t previous = 0;
    std::optional<std::uint64_t> next;
    std::optional<std::uint64_t> last;
};
MoveNavigation move_navigation(const std::vector<LessonMoveItem>& moves, std::size_t c);

// ---- the screen -----------------------------------------------------------------------------

// One frame of the workspace: resets the state for a new lesson key, lays out the page (or
// the focus layout), reports `board_area` and `video_area` and returns the actions asked for.
// `atlas` is loaded first; without its icon sheet the buttons show no icons.
std::vector<LessonPlayerAction> lesson_workspace_screen(LessonWorkspaceState& state, ui::Ui& ui,
                                                        ui::ThemeTextures& atlas, const LessonWorkspaceView& view,
                                                        ui::Rect screen, float aspect);

}  // namespace velqa::screens
