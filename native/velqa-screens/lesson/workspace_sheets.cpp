/*
 * Runs the workspace's sheets from one table that ties each sheet's key and title to its flag in
 * the state and to the function that fills it. While a flag is set, the loop draws that sheet,
 * offset by a slide computed from the opening time kept in the context's data. The bodies append
 * the user's choices to the action list and ask to be closed through `close`; they never touch the
 * flags. The loop clears a flag after drawing, so a closing sheet is still painted in that frame.
 */
#include "velqa-screens/lesson/workspace_sheets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "velqa-screens/settings/appearance_picker.hpp"
#include "velqa-ui/layout_rules.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/painter.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::apply_dialog_content_style;
using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::dialog_header;
using ui::dialog_scroll_body;
using ui::DialogStyle;
using ui::FontId;
using ui::gamma_multiply;
using ui::Id;
using ui::is_liquid_light;
using ui::kDialogControlHeight;
using ui::Key;
using ui::make_id;
using ui::modal_sheet;
using ui::ModalSheetOutput;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil_soft;
using ui::palette_ink;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::take_sheet_opened_flag;
using ui::text_size;
using ui::ThemePair;
using ui::Ui;
using ui::Vec2;
using ui::wide_layout;
using ui::WidgetRole;

namespace {

constexpr ThemePair kSheetText{opaque(24, 61, 52), opaque(242, 234, 214)};
constexpr ThemePair kSheetAccent{opaque(35, 115, 91), opaque(197, 166, 106)};

// The interface time a sheet opened, kept in the context's data under an id made from the sheet's
// key.
struct SheetOpened {
    double at = 0.0;
};

// A full-width button of the sheet bodies: selected entries carry the accent outline.
bool sheet_button(Ui& ui, std::string_view label, bool selected = false) {
    const bool light = is_liquid_light();
    const FontId font{16.0f};
    // The button grows with its text, 10 above and 10 below, but never gets lower than the
    // dialogs' common control height.
    const float h = std::max(kDialogControlHeight, text_size(ui.ctx().fonts(), label, font).y + 20.0f);
    const Response r = ui.allocate_response({ui.available_width(), h}, Sense::clicks(), label,
                                            WidgetRole::Button, selected);
    Painter p = ui.painter();
    Color32 fill = light ? opaque(241, 246, 243) : palette_ink();
    if (r.hovered) fill = gamma_multiply(fill, 0.93f);
    const Stroke stroke = selected ? Stroke{1.5f, kSheetAccent.pick()}
                                   : Stroke{1.0f, light ? opaque(24, 61, 52) : palette_accent_veil_soft()};
    p.rect(r.rect, CornerRadius::same(10), fill, stroke);
    p.text(r.rect.center(), Align2::center_center(), label, font, kSheetText.pick());
    return r.clicked;
}

void sheet_label(Ui& ui, std::string_view text) { ui.label(text, FontId{16.0f}, kSheetText.pick()); }

// The sheet bodies' common spacing: items 10 apart, buttons padded 14 x 10.
void body_style(Ui& ui, std::string_view title) {
    apply_dialog_content_style(ui, DialogStyle::Basic);
    dialog_header(ui, title, wide_layout());
}

// The pointer to member lets one loop test and clear each sheet's own flag, and all bodies share
// one signature so that they fit the table.
struct Sheet {
    std::string_view key, title;
    bool LessonWorkspaceState::*flag;
    void (*body)(Ui&, const LessonWorkspaceView&, std::vector<LessonPlayerAction>&, bool&);
};

}  // namespace

// Half way at 0.12 s. The clamp holds a time before the opening at 0 and anything past the slide
// at 1.
float sheet_slide_progress(double elapsed) { return float(std::clamp(elapsed / kSheetSlideSeconds, 0.0, 1.0)); }

// The square makes the sheet start fast and settle slowly. On a screen 800 high it begins 400 low,
// is 100 low at half progress and rests at 0.
float sheet_slide_drop(float progress, float height) {
    const float left = 1.0f - std::clamp(progress, 0.0f, 1.0f);
    return left * left * height * 0.5f;
}

void mark_workspace_sheet_opened(Context& ctx, std::string_view key, double at) {
    ctx.data().insert(make_id("sheet-opened", key), SheetOpened{at});
}

void lesson_workspace_sheets(LessonWorkspaceState& state, Context& ctx, const LessonWorkspaceView& view,
                             bool sheet_was_open, std::vector<LessonPlayerAction>& actions) {
    // Returning here also keeps the input that asked for the sheet from counting as a press
    // outside it or an Escape in the same frame.
    if (!sheet_was_open) {
        // A sheet asked for in this frame shows from the next one.
        if (state.any_sheet_open()) ctx.request_repaint();
        return;
    }
    static constexpr Sheet kSheets[] = {
        {kAppearanceSheetKey, "Giao diện bàn cờ", &LessonWorkspaceState::appearance_sheet_open, appearance_sheet_body},
        {kMovesSheetKey, "Nước đi", &LessonWorkspaceState::moves_sheet_open, moves_sheet_body},
        {kReviewSheetKey, "Ôn tập bài học", &LessonWorkspaceState::review_sheet_open, review_sheet_body},
    };
    // Read once for all sheets: if several flags are set, one Escape closes every open sheet.
    const bool escape = ctx.key_pressed(Key::Escape);
    const ImVec2 m = ImGui::GetIO().MousePos;
    // The position test ignores a press when ImGui has no pointer position, which would otherwise
    // lie outside any window.
    const bool pressed = ImGui::IsMouseClicked(0) && m.x > -1e30f;
    const float height = ctx.screen_size().y;
    for (const Sheet& sheet : kSheets) {
        if (!(state.*sheet.flag)) continue;
        const Id marker = make_id("sheet-opened", sheet.key);
        // The first frame of a sheet stores the current time, which gives progress 0; later frames
        // read the same time back and the slide advances.
        const double opened = ctx.data().get_or_insert_with<SheetOpened>(marker, [&] { return SheetOpened{ctx.time()}; }).at;
        const float p = sheet_slide_progress(ctx.time() - opened);
        // Frames are requested only while the sheet is still moving.
        if (p < 1.0f) ctx.request_repaint();
        bool close = false;
        const ModalSheetOutput out = modal_sheet(
            ctx, sheet.title, sheet.key, true, [&](Ui& ui) { sheet.body(ui, view, actions, close); },
            sheet_slide_drop(p, height));
        // Covers presses that miss the sheet's window without being reported as a click on the
        // scrim.
        const bool outside = pressed && !out.window.contains(Vec2{m.x, m.y});
        if (out.scrim_clicked || outside || escape || close) {
            state.*sheet.flag = false;
            take_sheet_opened_flag(ctx, sheet.key);
        }
    }
}

// A choice here leaves `close` alone, so several styles can be tried in a row. The outline follows
// the view's indices and moves once the view carries the new style.
void appearance_sheet_body(Ui& ui, const LessonWorkspaceView& view, std::vector<LessonPlayerAction>& actions,
                           bool& close) {
    using Kind = LessonPlayerAction::Kind;
    body_style(ui, "Giao diện bàn cờ");
    // Fifteen styles do not fit a short window: they scroll, and "Đóng" stays in view.
    dialog_scroll_body(ui, 0.6f * ui.ctx().screen_size().y, [&](Ui& list) {
        sheet_label(list, "Bàn cờ");
        // Boards and pieces each get an id scope of their own, so a name found in both lists still
        // makes two separate buttons.
        list.with_id("board-styles", [&](Ui& in) {
            for (std::size_t i = 0; i < kBoardStyles.size(); ++i)
                if (sheet_button(in, kBoardStyles[i].name, i == view.board_style))
                    actions.push_back({Kind::BoardStyle, i});
        });
        // Takes a row one unit high from the layout for the dividing line, so the label below is
        // placed after it.
        const Rect sep = list.allocate_exact_size({list.available_width(), 1.0f});
        list.painter().hline(sep.min.x, sep.max.x, sep.center().y, {1.0f, palette_accent_veil_soft()});
        sheet_label(list, "Quân cờ");
        list.with_id("piece-styles", [&](Ui& in) {
            for (std::size_t i = 0; i < kPieceStyles.size(); ++i)
                if (sheet_button(in, kPieceStyles[i].name, i == view.piece_style))
                    actions.push_back({Kind::PieceStyle, i});
        });
    });
    // Placed outside the scrolling part, and the one control in this body that closes the sheet.
    if (sheet_button(ui, "Đóng")) close = true;
}

void moves_sheet_body(Ui& ui, const LessonWorkspaceView& view, std::vector<LessonPlayerAction>& actions, bool& close) {
    body_style(ui, "Nước đi");
    // Only the list scrolls, within 55 % of the screen's height; the header and the closing button
    // stay where they are.
    dialog_scroll_body(ui, 0.55f * ui.ctx().screen_size().y,
                       [&](Ui& list) { moves_sheet_list(list, view, actions, close); });
    if (sheet_button(ui, "Đóng")) close = true;
}

void moves_sheet_list(Ui& ui, const LessonWorkspaceView& view, std::vector<LessonPlayerAction>& actions, bool& close) {
    for (std::size_t i = 0; i < view.moves.size(); ++i) {
        const LessonMoveItem& item = view.moves[i];
        // Ids come from the index because labels can repeat: the same move may occur twice in a
        // lesson.
        ui.with_id(fmt::format("move-{}", i), [&](Ui& in) {
            if (sheet_button(in, item.label, item.current)) {
                // Seeks to the move's own time and closes the sheet, so the lesson is in view
                // again at that place.
                actions.push_back({LessonPlayerAction::Kind::Seek, std::size_t(item.time_ms)});
                close = true;
            }
        });
    }
}

// The view is unused but stays in the signature, which the sheet table requires.
void review_sheet_body(Ui& ui, const LessonWorkspaceView&, std::vector<LessonPlayerAction>& actions, bool& close) {
    using Kind = LessonPlayerAction::Kind;
    body_style(ui, "Ôn tập bài học");
    if (sheet_button(ui, "Ôn bên Đỏ")) {
        // The flag names the side to review: true for Red, false for Black. The index has no
        // meaning here and stays 0.
        actions.push_back({Kind::Review, 0, true});
        close = true;
    }
    if (sheet_button(ui, "Ôn bên Đen")) {
        actions.push_back({Kind::Review, 0, false});
        close = true;
    }
    if (sheet_button(ui, "Đóng")) close = true;
}

}  // namespace velqa::screens
