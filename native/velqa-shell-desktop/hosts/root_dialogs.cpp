// The review offer and the notice, shown by the interface root over any screen.
#include <imgui.h>

#include "velqa-ui/controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"

namespace velqa::shell {
namespace {

using ui::Ui;

// Shared by both dialogs, so their text keeps one size and takes its colour from the palette's
// current pick.
void body_text(Ui& ui, std::string_view text) { ui.label(text, ui::FontId{16.0f}, ui::theme_dialog_text.pick()); }

}  // namespace

// Draws nothing without an offer. The click is only recorded while the dialog body runs and is
// applied to the root after it, so the offer stays intact for the whole body.
void review_offer_dialog(ui::Context& ctx, RootState& root, RootOutputs& out) {
    if (!root.review_offer) return;
    const std::string title = root.review_offer->lesson_title;
    // An offer without a target has nothing to review: the hint and "Ôn ngay" are left out and the
    // other button reads "Đóng" instead of "Để sau".
    const auto target = root.review_offer->target;
    std::optional<std::pair<std::string, std::uint8_t>> review_now;
    bool dismissed = false;
    ui::modal_dialog(ctx, "Ôn tập", "lesson-offer", false, [&](Ui& ui) {
        ui::apply_dialog_content_style(ui, ui::DialogStyle::Basic);
        ui::dialog_header(ui, "Ôn tập", ui::wide_layout());
        body_text(ui, title);
        if (target) body_text(ui, "Thẻ nằm trong Ôn hôm nay ở màn Học; có thể ôn ngay bây giờ.");
        ui.horizontal([&](Ui& row) {
            if (target && ui::themed_button(row, "Ôn ngay", ui::kPrimary, true, false)) review_now = *target;
            if (ui::themed_button(row, target ? "Để sau" : "Đóng", ui::kSecondary, true, false)) dismissed = true;
        });
    });
    // Both answers clear the offer so it isn't shown again next frame; only this one also hands
    // the target to carry_out_root_outputs through `out.review_now`.
    if (review_now) {
        root.review_offer.reset();
        out.review_now = std::move(review_now);
    } else if (dismissed) {
        root.review_offer.reset();
    }
}

// Clears the caller's notice once the button is pressed; until then it is drawn on each call.
void notice_dialog(ui::Context& ctx, std::optional<std::string>& notice) {
    if (!notice) return;
    const std::string text = *notice;
    bool closed = false;
    ui::modal_dialog(ctx, "Thông báo", "notice", false, [&](Ui& ui) {
        ui::apply_dialog_content_style(ui, ui::DialogStyle::Basic);
        ui::dialog_header(ui, "Thông báo", ui::wide_layout());
        body_text(ui, text);
        ui.horizontal([&](Ui& row) { closed = ui::themed_button(row, "Đóng", ui::kPrimary, true, false); });
    });
    if (closed) notice.reset();
}

}  // namespace velqa::shell
