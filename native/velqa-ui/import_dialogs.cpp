/*
 * Draws the import dialogs afresh in each frame and reports the button pressed in that frame. The
 * confirmation and progress dialogs open their own window through modal_dialog, whose content
 * function has finished by the time it returns, so locals captured by reference hold the answer.
 * The format question draws a body alone and leaves the window to its caller. Progress numbers
 * pass through import_progress_view first, so the drawing code works with values already in range.
 */
#include "velqa-ui/import_dialogs.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <algorithm>

#include "velqa-ui/controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::ui {
namespace {

constexpr FontId kBody{16.0f};

void text_row(Ui& ui, std::string_view text) { ui.label(text, kBody, theme_dialog_text.pick()); }
// Emphasised by size: the dialog's text colour, never a surface token, so it reads in both themes.
void strong_row(Ui& ui, std::string_view text) { ui.label(text, FontId{17.0f}, theme_dialog_text.pick()); }

// The bar fills min(done / total, 1) of the row, with the count on it.
void progress_bar(Ui& ui, const ImportProgressView& v) {
    const Rect row = ui.allocate_exact_size({ui.available_width(), 28.0f});
    Painter p = ui.painter();
    const bool light = is_liquid_light();
    p.rect_filled(row, CornerRadius::same(14), light ? opaque(226, 234, 229) : opaque(22, 38, 32));
    if (v.fraction > 0.0f) {
        // A row 400 points wide at fraction 0.25 gets a fill 100 points wide from its left edge.
        const Rect fill{row.min, {row.min.x + row.width() * v.fraction, row.max.y}};
        p.rect_filled(fill, CornerRadius::same(14), dialog_accent());
    }
    p.text(row.center(), Align2::center_center(), v.count_text, FontId{14.0f}, theme_dialog_text.pick());
    // Asks for another frame within about 33 ms, so a new count appears without any input. The
    // requests stop once done reaches total.
    if (v.animated) ui.ctx().request_repaint_after(1.0 / 30.0);
}

}  // namespace

std::string import_names_text(const std::vector<std::string>& names) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(names.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    // Five names a to e give "a, b, c và 2 mục khác". The test also keeps the unsigned subtraction
    // from wrapping for shorter lists.
    if (names.size() > 3) out += fmt::format(" và {} mục khác", names.size() - 3);
    return out;
}

ImportProgressView import_progress_view(std::uint64_t done, std::uint64_t total) {
    ImportProgressView v;
    // Raising total to 1 avoids dividing by zero: (0, 0) shows "0/1 mục" and stays animated, while
    // (7, 5) is limited to "5/5 mục" with fraction 1.
    v.total = std::max<std::uint64_t>(total, 1);
    v.done = std::min(done, v.total);
    v.fraction = std::min(float(double(v.done) / double(v.total)), 1.0f);
    v.count_text = fmt::format("{}/{} mục", v.done, v.total);
    v.animated = v.done < v.total;
    const bool finished = v.done >= v.total;
    // One glyph for each entry of kImportStages, in the same order. Reaching the total ticks the
    // second stage and moves the running mark to the third; the fourth stays pending. The views
    // point at string literals, so copies of the struct remain valid.
    v.glyphs = {"✓", finished ? "✓" : "⟳", finished ? "⟳" : "•", "•"};
    return v;
}

std::uint8_t import_confirm_dialog(Context& ctx, const std::vector<std::string>& names, bool folder_selected,
                                   std::string_view target_folder) {
    std::uint8_t choice = kImportNone;
    modal_dialog(ctx, "Nhập tập kỳ phổ", "import-confirm", false, [&](Ui& ui) {
        apply_dialog_content_style(ui, DialogStyle::Basic);
        // The window carries no title bar: the heading says what the dialog asks.
        dialog_header(ui, "Nhập tập kỳ phổ", wide_layout());
        text_row(ui, "Chọn tệp kỳ phổ để nhập vào thư viện.");
        text_row(ui, folder_selected ? "Thư mục đã chọn" : "Tệp đã chọn");
        strong_row(ui, import_names_text(names));
        text_row(ui, "Tệp được chọn bằng hộp thoại hệ thống.");
        text_row(ui, "Nhập vào thư mục");
        strong_row(ui, target_folder);
        dialog_button_row(ui, [&](DialogButtonRow& row) {
            // The row fills from the right, so this first button stands at the right edge and the
            // next ones to its left.
            if (row.button("Nhập", kPrimary)) choice = kImportGo;
            if (row.button("Đổi tệp…", kSecondary)) choice = kImportOtherFiles;
            if (row.button("Hủy", kSecondary)) choice = kImportCancel;
        });
    });
    return choice;
}

bool import_progress_dialog(Context& ctx, std::uint64_t done, std::uint64_t total) {
    const ImportProgressView v = import_progress_view(done, total);
    bool hide = false;
    modal_dialog(ctx, "Đang nhập", "import-progress", false, [&](Ui& ui) {
        apply_dialog_content_style(ui, DialogStyle::Basic);
        dialog_header(ui, "Đang nhập", wide_layout());
        text_row(ui, "Đang đọc kỳ phổ… Có thể tiếp tục duyệt thư viện.");
        progress_bar(ui, v);
        for (std::size_t i = 0; i < kImportStages.size(); ++i)
            text_row(ui, fmt::format("{} {}", v.glyphs[i], kImportStages[i]));
        hide = themed_button(ui, "Về thư viện", kSecondary, true, true);
    });
    return hide;
}

// Run this as the content of a dialog window: the style values it pushes are popped by the window
// function after the content returns. `choice` is not reset here, so the caller sets it to
// kFormatNone beforehand.
void import_format_choice_content(Ui& ui, FormatChoiceState& state, std::uint8_t& choice) {
    apply_dialog_content_style(ui, DialogStyle::Basic);
    text_row(ui, "Tệp này có thể thuộc nhiều loại định dạng khác nhau.");
    strong_row(ui, "Tên tệp: " + state.file_name);
    text_row(ui, "Nhiều loại cùng khớp. Chọn loại trước khi nhập.");
    for (std::size_t i = 0; i < state.candidates.size(); ++i) {
        // The index in the id keeps rows apart when two candidates have the same text.
        ui.with_id(fmt::format("format-{}", i), [&](Ui& row) {
            if (row.selectable_label(state.selected == i, state.candidates[i]).clicked && state.selected != i)
                state.selected = i;
        });
    }
    dialog_button_row(ui, [&](DialogButtonRow& row) {
        // With no candidates `selected` names nothing, so importing is disabled and cancelling
        // remains possible.
        if (row.button("Nhập theo loại đã chọn", kPrimary, !state.candidates.empty())) choice = kFormatImport;
        if (row.button("Hủy", kSecondary)) choice = kFormatCancel;
    });
    text_row(ui, "Tệp chưa được ghi vào kho.");
}

}  // namespace velqa::ui
