/*
 * Draws the record information dialog with immediate-mode widgets, laid out afresh on each call. A
 * call copies the caller's form, lets the text fields and the result drop-down write into that
 * copy, and decides after drawing where the copy goes: out as the return value, away, or back into
 * the form for the next frame. The caller's form is therefore both the text kept between frames
 * and the switch that holds the dialog open. Column count and body height follow from the screen
 * size alone.
 */
#include "velqa-screens/record/record_info.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::dialog_accent;
using ui::dialog_scroll_body;
using ui::FontId;
using ui::is_liquid_light;
using ui::kDialogControlHeight;
using ui::kPrimary;
using ui::kSecondary;
using ui::modal_dialog;
using ui::opaque;
using ui::Painter;
using ui::palette_ink;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::theme_dialog_text;
using ui::themed_button;
using ui::Ui;
using ui::Vec2;

namespace {

using record::GameResult;

Color32 caption_colour() { return is_liquid_light() ? opaque(70, 98, 90) : opaque(169, 184, 173); }

// The caption serves twice, as the visible label and as the name handed to the text field. The
// eight captions in the dialog are distinct; keep them so.
void field(Ui& ui, std::string_view caption, std::string& text) {
    ui.label(caption, FontId{15.0f}, caption_colour());
    themed_text_field(ui, text, caption);
}

// The "Kết quả" drop-down: the current label on a button, the four results in a list.
void result_choice(Ui& ui, GameResult& result) {
    // The caption is painted, not a label: the drop-down itself answers to "Kết quả".
    const Rect caption = ui.allocate_exact_size({ui.available_width(), 18.0f});
    ui.painter().text({caption.min.x, caption.center().y}, Align2::left_center(), "Kết quả", FontId{15.0f},
                      caption_colour());
    const Response r = ui.allocate_response({ui.available_width(), kDialogControlHeight}, Sense::clicks(),
                                            "Kết quả##choice");
    Painter p = ui.painter();
    p.rect(r.rect, CornerRadius::same(is_liquid_light() ? 12 : 4), palette_ink(), {1.0f, dialog_accent()});
    p.text({r.rect.min.x + 12.0f, r.rect.center().y}, Align2::left_center(), record_result_label(result), FontId{16.0f},
           theme_dialog_text.pick());
    p.text({r.rect.max.x - 16.0f, r.rect.center().y}, Align2::center_center(), "▾", FontId{16.0f}, dialog_accent());
    // The popup is opened once, on the click, while BeginPopup runs each frame and returns true as
    // long as it is open. EndPopup may only follow a true return, hence its place inside the
    // block.
    if (r.clicked) ImGui::OpenPopup("record-info-result");
    // Position and size apply to the next window ImGui begins, so both calls must stand directly
    // before BeginPopup. The list hangs 4 points under the button at its width; height 0 lets it
    // fit its rows.
    ImGui::SetNextWindowPos({r.rect.min.x, r.rect.max.y + 4.0f});
    ImGui::SetNextWindowSize({r.rect.width(), 0.0f});
    if (ImGui::BeginPopup("record-info-result")) {
        Ui list(ui.ctx());
        for (GameResult v : {GameResult::Unknown, GameResult::Red, GameResult::Black, GameResult::Draw}) {
            if (list.selectable_label(result == v, record_result_label(v)).clicked) {
                result = v;
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
}

}  // namespace

bool record_info_two_columns(float w) { return w >= 700.0f; }
// A screen 400 high gives 170; one of 300 gives 70, raised to 80; one of 600 gives 370, cut to
// 320.
float record_info_body_height(float h) { return std::clamp(h - 230.0f, 80.0f, 320.0f); }

// Unknown takes the default branch, as would a value outside the enum. The record panels show the
// same labels through result_short_name.
std::string_view record_result_label(GameResult r) {
    switch (r) {
        case GameResult::Red: return "Đỏ thắng";
        case GameResult::Black: return "Xanh thắng";
        case GameResult::Draw: return "Hòa";
        default: return "Chưa rõ";
    }
}

std::optional<Info> record_info_dialog(Context& ctx, std::optional<Info>& form) {
    if (!form) return std::nullopt;
    Info edited = *form;
    bool apply = false, cancel = false;
    const Vec2 screen = ctx.screen_size();
    modal_dialog(ctx, "Thông tin kỳ phổ", "record-info", false, [&](Ui& ui) {
        dialog_body(ui, "Thông tin kỳ phổ", [&](Ui& body) {
            dialog_scroll_body(body, record_info_body_height(screen.y), [&](Ui& b) {
                // The screen's width decides, not the dialog's own. Both branches edit the same
                // eight fields in a different order, so a new field has to go into both.
                if (record_info_two_columns(screen.x)) {
                    // The columns share what one gap leaves: 640 points with a spacing of 8 give
                    // 316 each.
                    const float col = (b.available_width() - b.item_spacing().x) / 2.0f;
                    b.horizontal([&](Ui& row) {
                        row.with_max_width(col, [&](Ui& left) {
                            field(left, "Kỳ thủ Đỏ", edited.red);
                            field(left, "Giải đấu", edited.event);
                            field(left, "Địa điểm", edited.site);
                            field(left, "Tác giả", edited.author);
                        });
                        row.with_max_width(col, [&](Ui& right) {
                            field(right, "Kỳ thủ Đen", edited.black);
                            field(right, "Ngày (YYYY.MM.DD)", edited.date);
                            field(right, "Vòng đấu", edited.round);
                            field(right, "Người bình chú", edited.annotator);
                        });
                    });
                } else {
                    field(b, "Kỳ thủ Đỏ", edited.red);
                    field(b, "Kỳ thủ Đen", edited.black);
                    field(b, "Giải đấu", edited.event);
                    field(b, "Ngày (YYYY.MM.DD)", edited.date);
                    field(b, "Địa điểm", edited.site);
                    field(b, "Vòng đấu", edited.round);
                    field(b, "Tác giả", edited.author);
                    field(b, "Người bình chú", edited.annotator);
                }
                result_choice(b, edited.result);
            });
            // The buttons lie outside the scroll body, so they do not scroll away with the fields.
            body.horizontal([&](Ui& row) {
                apply = themed_button(row, "Áp dụng", kPrimary, true, false);
                cancel = themed_button(row, "Hủy", kSecondary, true, false);
            });
        });
    });
    // The copy is separate from the form, so it survives the reset and includes text typed in this
    // same frame.
    if (apply) {
        form.reset();
        return edited;
    }
    if (cancel)
        form.reset();
    else
        form = std::move(edited);
    return std::nullopt;
}

}  // namespace velqa::screens
