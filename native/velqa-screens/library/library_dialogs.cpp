// The bodies of the library dialogs, the library information dialog with the source-bytes
// controls, and the trash dialog's body.
#include "velqa-base/text.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/library/library_panels.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace velqa::screens {

using ui::Align2;
using ui::check_box;
using ui::dialog_button_row;
using ui::DialogButtonRow;
using ui::FontId;
using ui::kDanger;
using ui::kPrimary;
using ui::kSecondary;
using ui::masked_field;
using ui::opaque;
using ui::Painter;
using ui::path_chip_row;
using ui::Rect;
using ui::scroll_area;
using ui::theme_text;
using ui::theme_text_muted;
using ui::themed_button;
using ui::ThemePair;
using ui::Ui;
using ui::WidgetRole;

namespace {

using D = LibraryDialog;
using Cmd = LibraryCommand;

constexpr ThemePair kWarning{opaque(154, 90, 18), opaque(232, 150, 120)};

// The label used in the password dialogs both for the fixed data-loss notice and for the mismatch
// hint.
void warning(Ui& ui, std::string_view text) { ui.label(text, FontId{15.0f}, kWarning.pick()); }

// Moves the typed password out of the field, which is left empty.
std::string take_password(std::string& field) {
    // The wipe has to come before clear(): clear() only drops the length and need not overwrite
    // the characters. The returned copy goes into a command, whose destructor wipes it in turn.
    std::string out = field;
    base::secure_wipe(field);
    field.clear();
    return out;
}

// Label on the left, value on the right; both listed as labels.
void grid_row(Ui& ui, std::string_view label, std::string_view value) {
    const Rect row = ui.allocate_exact_size({ui.available_width(), 24.0f});
    Painter p = ui.painter();
    // The value column starts at 40% of the row, but no further than 150 units in: a row 300 wide
    // splits at 120, one 500 wide at 150.
    const float split = row.min.x + std::min(150.0f, row.width() * 0.4f);
    p.text({row.min.x, row.center().y}, Align2::left_center(), label, FontId{15.0f}, theme_text_muted.pick());
    p.text({split, row.center().y}, Align2::left_center(), value, FontId{15.0f}, theme_text.pick());
    // Text drawn through the painter is not a widget, so both halves are registered by hand, with
    // rectangles that meet at the split.
    ui.ctx().note_widget({std::string(label), WidgetRole::Label, Rect{row.min, {split, row.max.y}}, true, false, 0});
    ui.ctx().note_widget({std::string(value), WidgetRole::Label, Rect{{split, row.min.y}, row.max}, true, false, 0});
}

void dialog_text_field(Ui& ui, std::string& text, std::string_view id) {
    // The field has no visible label, so the id scope is what names it. Dialogs pass a fixed id so
    // that the field stays the same one from frame to frame.
    ui.with_id(id, [&](Ui& u) { (void)themed_text_field(u, text, ""); });
}

}  // namespace

// True for an empty text as well, since nothing is found in it either. Only ASCII white space
// counts as blank. The dialogs use this to enable their confirm button.
bool blank_text(std::string_view s) { return s.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos; }

// Returns true in the frame where the confirm button is pressed. Cancelling only clears keep_open;
// closing after a confirmation is the caller's job, and this function never sets keep_open to
// true.
bool dialog_action_row(bool& keep_open, Ui& ui, std::string_view confirm_label, bool confirm_enabled) {
    bool confirmed = false;
    dialog_button_row(ui, [&](DialogButtonRow& row) {
        confirmed = row.button(confirm_label, kPrimary, confirm_enabled);
        if (row.button("Hủy", kSecondary)) keep_open = false;
    });
    return confirmed;
}

// Draws the two fields and the hint but decides nothing. The caller must itself require a
// non-empty, matching pair before it enables its confirm button.
void password_pair_fields(std::string& password, std::string& repeat, Ui& ui) {
    themed_label(ui, "Mật khẩu mới:");
    (void)masked_field(ui, password, "Mật khẩu", "library-password");
    themed_label(ui, "Nhập lại mật khẩu:");
    (void)masked_field(ui, repeat, "Nhập lại", "library-password-repeat");
    // An empty second field gives no warning, so the hint does not appear while the user is still
    // typing the first one.
    if (!repeat.empty() && repeat != password) warning(ui, "Hai mật khẩu chưa khớp");
}

void library_dialog_body(bool& keep_open, LibraryDialog& dialog, Commands& commands, const LibraryView& view,
                         std::string& repair_password, Ui& ui) {
    // One command per frame at most: a confirmed dialog is gone in the next frame.
    auto confirm = [&](LibraryCommand c) {
        // Queues the command and closes the dialog together, so the branches below need not
        // remember to do both.
        commands.push_back(std::move(c));
        keep_open = false;
    };
    // The alternative is visited by reference: the text fields and the check box write straight
    // into the dialog, which is how typed input survives to the next frame.
    std::visit(
        [&](auto& d) {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, D::NewFolder>) {
                themed_label(ui, d.parent ? "Tên thư mục con" : "Tên thư mục");
                dialog_text_field(ui, d.name, "folder-name");
                if (dialog_action_row(keep_open, ui, "Tạo", !blank_text(d.name))) confirm(Cmd::CreateFolder{d.name, d.parent});
            } else if constexpr (std::is_same_v<T, D::RenameFolder>) {
                dialog_text_field(ui, d.name, "folder-name");
                if (dialog_action_row(keep_open, ui, "Đổi tên", !blank_text(d.name)))
                    confirm(Cmd::RenameFolder{d.name, d.folder});
            } else if constexpr (std::is_same_v<T, D::DeleteFolder>) {
                themed_label(ui, fmt::format("Xóa \"{}\" và mọi thư mục con. Còn các ván trong đó thì sao?", d.name));
                // The else-if chain lets one button act per frame. The first two differ only in
                // trash_orphans: false just takes the games out of the folders, true also trashes
                // those left without a folder.
                if (themed_button(ui, "Chỉ gỡ ván khỏi thư mục", kSecondary, true, true))
                    confirm(Cmd::DeleteFolder{d.folder, false});
                else if (themed_button(ui, "Đưa ván không còn thư mục nào vào Thùng rác", kDanger, true, true))
                    confirm(Cmd::DeleteFolder{d.folder, true});
                else if (themed_button(ui, "Hủy", kSecondary, true, true))
                    keep_open = false;
            } else if constexpr (std::is_same_v<T, D::PurgeGames>) {
                themed_label(ui, fmt::format("Xóa vĩnh viễn {} ván. Thao tác này không thể hoàn tác.", d.keys.size()));
                dialog_button_row(ui, [&](DialogButtonRow& row) {
                    if (row.button("Xóa vĩnh viễn", kDanger)) confirm(Cmd::PurgeGames{d.keys});
                    if (row.button("Hủy", kSecondary)) keep_open = false;
                });
            } else if constexpr (std::is_same_v<T, D::EmptyTrash>) {
                // The number comes from the current view, not from the moment the dialog was
                // opened. The command carries no keys; its handler gathers the trash again when it
                // runs.
                themed_label(ui, fmt::format("Xóa hẳn {} ván trong Thùng rác? Không khôi phục được.", view.count_trash));
                if (dialog_action_row(keep_open, ui, "Dọn sạch", true)) confirm(Cmd::EmptyTrash{});
            } else if constexpr (std::is_same_v<T, D::SaveSmartFolder>) {
                themed_label(ui, "Lưu tìm kiếm + bộ lọc hiện tại thành thư mục thông minh");
                dialog_text_field(ui, d.name, "smart-folder-name");
                if (dialog_action_row(keep_open, ui, "Lưu", !blank_text(d.name))) confirm(Cmd::SaveSmartFolder{d.name});
            } else if constexpr (std::is_same_v<T, D::TagGames>) {
                themed_label(ui, fmt::format("Tag cho {} ván", d.keys.size()));
                dialog_text_field(ui, d.tag, "tag-name");
                if (dialog_action_row(keep_open, ui, "Gắn", !blank_text(d.tag))) confirm(Cmd::AddTag{d.keys, d.tag});
            } else if constexpr (std::is_same_v<T, D::ExportStore>) {
                check_box(ui, d.use_password, "Đặt mật khẩu cho file xuất");
                if (d.use_password) password_pair_fields(d.password, d.repeat, ui);
                // Without the tick the fields are ignored, even if they hold text. With it, "ab"
                // and "ab" pass, while "ab" and "a" do not, and neither do two empty fields.
                const bool usable = !d.use_password || (!d.password.empty() && d.password == d.repeat);
                if (dialog_action_row(keep_open, ui, "Xuất", usable))
                    confirm(Cmd::ExportStore{d.use_password ? std::optional<std::string>(d.password) : std::nullopt});
            } else if constexpr (std::is_same_v<T, D::SetPassword>) {
                warning(ui, "Mất mật khẩu là mất dữ liệu — ứng dụng không lưu và không khôi phục được mật khẩu.");
                password_pair_fields(d.password, d.repeat, ui);
                // An empty password is refused here because removing the password is a request of
                // its own, sent by the RemovePassword dialog.
                if (dialog_action_row(keep_open, ui, "Áp dụng", !d.password.empty() && d.password == d.repeat))
                    confirm(Cmd::SetPassword{d.password});
            } else if constexpr (std::is_same_v<T, D::RemovePassword>) {
                // No value in SetPassword means that the password is removed.
                if (dialog_action_row(keep_open, ui, "Gỡ mật khẩu", true)) confirm(Cmd::SetPassword{std::nullopt});
            } else {
                // The information dialog is the case left over. It receives the whole dialog
                // because it may replace it with another alternative; that ends the life of d, so
                // nothing may use d after this call.
                library_information_body(keep_open, dialog, commands, view, repair_password, ui);
            }
        },
        dialog.value);
}

// With 120 games and 3 in the trash this reads "120 (+3 trong Thùng rác)".
std::string games_count_text(const LibraryView& view) {
    return fmt::format("{} (+{} trong Thùng rác)", view.count_all, view.count_trash);
}

// Rounds to a whole percent, halves away from zero: a ratio of 0.125 becomes 12.5 and reads "13%".
std::string garbage_text(float ratio) {
    return fmt::format("{}%", static_cast<long long>(std::lround(static_cast<double>(ratio) * 100.0)));
}

void library_format_grid(Ui& ui) {
    grid_row(ui, "Định dạng:", "TSB v3");
    grid_row(ui, "Vị trí:", "Trên thiết bị");
}

void library_info_grid(Ui& ui, const LibraryView& view) {
    grid_row(ui, "Tên kho", view.library_name);
    grid_row(ui, "Số ván", games_count_text(view));
    // Uses the same formatter as the message after an optimization, so the two sizes can be
    // compared directly.
    grid_row(ui, "Dung lượng", library_size_text(view.file_size));
    grid_row(ui, "Tỉ lệ rác", garbage_text(view.garbage_ratio));
    grid_row(ui, "Bảo vệ", view.protection);
}

// Draws the information grids and then the actions from top to bottom. Each action returns at
// once, so one press leads to one command or one change of dialog, and the rows below it are not
// drawn in that frame.
void library_information_body(bool& keep_open, LibraryDialog& dialog, Commands& commands, const LibraryView& view,
                              std::string& repair_password, Ui& ui) {
    library_format_grid(ui);
    library_info_grid(ui, view);
    themed_label(ui, "Sửa kỳ phổ trên bản sao, giữ file gốc để đối chứng.");
    // One field serves the active library and the catalogued ones, so it appears as soon as any of
    // them opens with a password.
    const bool any_password =
        view.password_protected || std::any_of(view.catalog_libraries.begin(), view.catalog_libraries.end(),
                                               [](const app::CatalogEntry& e) { return e.open_with == "password"; });
    if (any_password) (void)masked_field(ui, repair_password, "Mật khẩu kho để mở lại bản sửa", "repair-password");
    if (themed_button(ui, "Sửa kho trên bản sao", kPrimary, true, true)) {
        // The typed password is taken only when the active library is protected. Otherwise the
        // command carries none and the field keeps its text.
        commands.push_back(Cmd::StartRepair{view.password_protected ? std::optional(take_password(repair_password))
                                                                    : std::nullopt});
        keep_open = false;
        return;
    }
    for (const app::CatalogEntry& e : view.catalog_libraries) {
        // The entry with the default role gets no repair button of its own.
        if (e.role == "default") continue;
        // The uuid after the name keeps the labels different when two libraries share a name.
        if (themed_button(ui, fmt::format("Sửa bản sao: {}##{}", e.name, e.uuid), kSecondary, true, true)) {
            // Whether a password is sent depends on this entry's own way of opening, not on the
            // active library. Taking it also empties the field.
            commands.push_back(Cmd::RepairLibrary{
                e.uuid, e.open_with == "password" ? std::optional(take_password(repair_password)) : std::nullopt});
            keep_open = false;
            return;
        }
    }
    if (themed_button(ui, "Xem báo cáo sửa", kSecondary, true, true)) {
        commands.push_back(Cmd::ShowRepairReport{});
        keep_open = false;
        return;
    }
    if (path_chip_row(ui, "Tối ưu thư viện", true, false)) {
        commands.push_back(Cmd::OptimizeLibrary{});
        keep_open = false;
        return;
    }
    // The password rows turn this dialog into the password dialog; it stays open.
    if (view.password_protected) {
        if (path_chip_row(ui, "Đổi mật khẩu…", true, false)) {
            // This assignment destroys the alternative the caller is visiting, so the function has
            // to return right after it. keep_open is left alone so that the password dialog shows
            // next.
            dialog = D::SetPassword{};
            return;
        }
        if (path_chip_row(ui, "Gỡ mật khẩu…", true, true)) {
            dialog = D::RemovePassword{};
            return;
        }
    } else if (path_chip_row(ui, "Đặt mật khẩu…", true, false)) {
        dialog = D::SetPassword{};
        return;
    }
    if (themed_button(ui, "Đóng", kSecondary, true, false)) keep_open = false;
}

void source_bytes_controls(std::string& inspect_offset, bool& inspect_expanded, const base::Json& document,
                           const std::string& sha, Commands& commands, Ui& ui) {
    // A document that is not a JSON object has no source to read from, so no controls are drawn.
    const auto* o = document.if_object();
    if (!o) return;
    // Points into the document and is used only during this call. It stays null when the entry is
    // missing or is not a string.
    const std::string* expanded = nullptr;
    if (auto it = o->find("expanded_sha"); it != o->end()) expanded = it->second.if_string();
    ui.horizontal([&](Ui& row) {
        row.label("Offset byte", FontId{15.0f}, theme_text.pick());
        row.with_max_width(160.0f, [&](Ui& f) { dialog_text_field(f, inspect_offset, "inspect-offset"); });
        if (expanded) check_box(row, inspect_expanded, "Payload giải nén");
        if (themed_button(row, "Đọc 256 byte", kSecondary, true, false)) {
            // Both conditions are needed: inspect_expanded may still be ticked from an earlier
            // document that had expanded data, and then the plain sha must be used.
            const std::string& source = expanded && inspect_expanded ? *expanded : sha;
            // The offset is passed on as typed, without being parsed here. An empty field stands
            // for the start of the data.
            commands.push_back(Cmd::InspectSourceBytes{source, inspect_offset.empty() ? "0" : inspect_offset});
        }
    });
}

std::string trash_row_label(const GameRow& row) {
    return row.date.empty() ? row.title : fmt::format("{}   ({})", row.title, row.date);
}

// Narrows the selection to keys that are in the trash. The result follows the order of the set, so
// it is sorted and has no duplicates.
GameKeys trashed_selection(const std::set<std::string>& selected, const LibraryView& view) {
    GameKeys keys;
    // Without the list of trash keys nothing can be confirmed as trashed, so the result is empty
    // and the purge and restore buttons stay disabled.
    if (!view.trash_keys) return keys;
    for (const std::string& key : selected)
        if (std::ranges::binary_search(*view.trash_keys, key)) keys.push_back(key);
    return keys;
}

void trash_dialog_body(const LibraryView& view, std::set<std::string>& selected, std::optional<LibraryDialog>& dialog,
                       bool& trash_dismissed, Commands& commands, Ui& ui) {
    themed_label(ui, "Các ván đã xóa sẽ lưu tại đây trong thời gian chờ xử lý.");
    if (view.rows.empty()) themed_label(ui, "Thùng rác trống.");
    scroll_area(ui, "library-trash", 260.0f, std::nullopt, [&](Ui& list) {
        for (const GameRow& row : view.rows) {
            // The check box works on a local copy, and the shared selection is updated only when
            // the box reports a change. Ticks from other pages are therefore untouched.
            bool ticked = selected.contains(row.key);
            // The key after the label tells apart rows with the same title and date.
            if (check_box(list, ticked, fmt::format("{}##{}", trash_row_label(row), row.key))) {
                if (ticked)
                    selected.insert(row.key);
                else
                    selected.erase(row.key);
            }
        }
    });
    // Games ticked on other pages count; live ones still selected from another list do not,
    // so the purge's confirmation names what it removes.
    const GameKeys keys = trashed_selection(selected, view);
    dialog_button_row(ui, [&](DialogButtonRow& row) {
        // Purging only opens a confirmation that holds these keys, while restoring sends its
        // command at once. Both are disabled when none of the selected games lie in the trash.
        if (row.button("Xóa vĩnh viễn", kDanger, !keys.empty())) dialog = D::PurgeGames{keys};
        if (row.button("Khôi phục", kPrimary, !keys.empty())) commands.push_back(Cmd::RestoreGames{keys});
    });
    dialog_button_row(ui, [&](DialogButtonRow& row) {
        // Closing is reported through a flag for the caller, as this body has no keep_open of its
        // own.
        if (row.button("Đóng", kSecondary)) trash_dismissed = true;
        if (row.button("Dọn sạch Thùng rác", kSecondary)) dialog = D::EmptyTrash{};
    });
}

}  // namespace velqa::screens
