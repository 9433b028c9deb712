/*
 * Draws the password prompt and hands the typed password over in the one frame it is submitted, by
 * Enter or by the button. The caller keeps the buffer between frames and gets nullopt until then.
 */
#include "velqa-screens/library/library_unlock.hpp"

#include "velqa-base/wipe.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/controls.hpp"

namespace velqa::screens {

using ui::FontId;
using ui::Key;
using ui::kPrimary;
using ui::Response;
using ui::themed_button;
using ui::Ui;

std::optional<std::string> library_unlock_prompt(Ui& ui, std::string& unlock_password) {
    ui.label("Thư viện có mật khẩu", heading_font(22.0f), home_body.pick());
    ui.add_space(4.0f);
    ui.label("Nhập mật khẩu để mở kho kỳ phổ.", FontId{15.0f}, home_muted.pick());
    ui.add_space(8.0f);
    bool submit = false;
    ui.with_max_width(360.0f, [&](Ui& row) {
        const Response field = themed_password_field(row, unlock_password, "Mật khẩu");
        // Enter in a single-line field ends its editing: the field loses the keyboard then.
        submit = field.lost_focus && row.ctx().key_pressed(Key::Enter);
    });
    ui.add_space(8.0f);
    if (themed_button(ui, "Mở khóa", kPrimary, true, false)) submit = true;
    if (!submit) return std::nullopt;
    // The copy is taken before the wipe, which would otherwise destroy the text to return. The
    // wipe comes before clear, since clear alone need not overwrite the characters.
    std::optional<std::string> out{unlock_password};
    base::secure_wipe(unlock_password);
    unlock_password.clear();
    return out;
}

}  // namespace velqa::screens
