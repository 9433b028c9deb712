// The one frame every dialog is shown in. A dialog is open in each frame its caller calls
// modal_dialog (or modal_sheet) and closed when it stops; the frame never closes anything
// itself (no close box; a click on the scrim is only reported, keys do nothing). A scrim over the whole screen takes every
// pointer event, so nothing behind the dialog reacts; the window above it is centred or a
// sheet along the bottom edge, framed in the active theme; jade-dark lays the carved frame
// over its edge. What the user does reaches the caller through `content`.
//
// Toolkit memory per dialog id: ("dialog-scrim", id), ("dialog", id), ("dialog-ornament", id);
// dialogs with different ids never share window sizes or scroll offsets.
#pragma once
#include <functional>
#include <string_view>

#include "velqa-ui/context.hpp"
#include "velqa-ui/controls.hpp"

namespace velqa::ui {

// The wide-layout flag of the interface thread: set by the shell at start, never cleared.
bool wide_layout();
void set_wide_layout(bool wide);

struct DialogGeometry {
    float width = 0.0f;
    Vec2 anchor;  // a point of the screen
    Vec2 pivot;   // which point of the window sits on the anchor (0..1 per axis)
};
DialogGeometry dialog_geometry(Vec2 screen, bool sheet);
// The window's frame in the active theme and presentation.
FrameStyle dialog_frame_style(bool sheet);
Color32 dialog_scrim_colour();
Color32 dialog_accent();

// What a dialog frame hands back to its caller, which decides itself whether to close.
struct ModalSheetOutput {
    Rect window;                 // the window's outer rectangle in this frame
    bool scrim_clicked = false;  // a primary click (press and release) on the scrim
};
// `drop`: how far below its resting place the window is drawn (a sheet sliding in).
ModalSheetOutput modal_sheet(Context& ctx, std::string_view title, std::string_view dialog_id, bool sheet,
                             const std::function<void(Ui&)>& content, float drop = 0.0f);
// The same window without a scrim, its top-left corner at `place.min` and `place.width()` wide:
// what is not under it (a board beside it) still takes the pointer. Keyboard focus stays in it.
ModalSheetOutput dialog_beside(Context& ctx, std::string_view title, std::string_view dialog_id, Rect place,
                               const std::function<void(Ui&)>& content);
// modal_sheet for callers that need neither the rectangle nor the scrim click.
void modal_dialog(Context& ctx, std::string_view title, std::string_view dialog_id, bool sheet,
                  const std::function<void(Ui&)>& content);
// The window's outer rectangle in its last shown frame (none before).
std::optional<Rect> dialog_window_rect(Context& ctx, std::string_view dialog_id);

// The style block content functions begin with (only inside modal_dialog's content: the
// frame undoes it when the content returns). Basic: spacing 10 x 10, button margins
// 14 x 10, control height 44. Full adds the text, field, selection and widget colours.
enum class DialogStyle : std::uint8_t { Basic, Full };
void apply_dialog_content_style(Ui& ui, DialogStyle style);
inline constexpr float kDialogControlHeight = 44.0f;

// The header title: "mobile-heading" at 26 points (20 in jade-dark when not wide);
// rgb(24,61,52) liquid-light; jade-dark rgb(240,217,156) when wide, else rgb(242,234,214).
// Listed as a label. Sheets call it by its other name.
Response dialog_heading(Ui& ui, std::string_view title, bool wide);
inline constexpr auto* sheet_title_heading = &dialog_heading;
// Heading, 2 points, a 1-point rule in the accent x 0.3, 4 points.
void dialog_header(Ui& ui, std::string_view title, bool wide);
// Labels of a dialog body, wrapped at the available width: a caption at 15 points in the
// soft ink, a message at 16 in the strong ink.
Response dialog_caption(Ui& ui, std::string_view text);
Response dialog_message(Ui& ui, std::string_view text);

// A body as tall as its content up to `height_limit`, scrolling beyond it.
void dialog_scroll_body(Ui& ui, float height_limit, const std::function<void(Ui&)>& add);

// A row of themed buttons laid out right to left: the first button sits at the right edge.
class DialogButtonRow {
public:
    DialogButtonRow(Ui& ui, Rect row) : ui_(&ui), row_(row), right_(row.max.x) {}
    bool button(std::string_view label, ButtonTone tone, bool enabled = true);

private:
    Ui* ui_;
    Rect row_;
    float right_;
};
void dialog_button_row(Ui& ui, const std::function<void(DialogButtonRow&)>& add);

}  // namespace velqa::ui
