// The first line of the narrow arrangement: folder toggle, search, filter menu, sort and
// direction, import encoding, import, books, export and the library information.
#include "velqa-screens/library/library_narrow.hpp"

#include "velqa-screens/common/widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velqa::screens {

using ui::drop_down_menu;
using ui::FontId;
using ui::TextWrap;
using ui::kSecondary;
using ui::menu_button;
using ui::menu_item;
using ui::themed_button;
using ui::themed_button_width;
using ui::Ui;
using ui::wrap_line;
using ui::WrapLine;

namespace {

constexpr std::string_view kSearchHint = "Tìm (không cần dấu)…";
// Entry i is the name of encoding i, the number kept in state.import_encoding and sent with
// SetImportEncoding, so the order is part of the meaning.
constexpr std::array<std::string_view, kImportEncodings> kEncodingNames{"Gb18030", "Gbk",     "Big5",
                                                                         "Utf8",    "Utf16le", "Utf16be"};

float choice_width(Ui& ui, std::string_view face) {
    // Wide enough for its face and arrow, so "Bảng mã tự động" is read whole.
    const float text = ui.painter().layout(fmt::format("{}  ▾", face), FontId{15.0f}, 0.0f, TextWrap::None).size.x;
    // The closing 8 and item spacing are taken off again by sort_key_choice and
    // import_encoding_selector before they pass a width to drop_down_menu. With a text of 120,
    // padding of 10 and spacing of 8 the sum is 156, of which the menu gets 140, unless
    // kToolbarChoiceWidth is larger.
    return std::max(kToolbarChoiceWidth, text + 2.0f * ui.button_padding().x + 8.0f + ui.item_spacing().x);
}

}  // namespace

// 16 is kept back before clamping: 200 left gives 184, 100 gives the minimum of 120 and 400 the
// maximum of 260. The minimum can exceed what is left.
float toolbar_search_width(float width_left) { return std::clamp(width_left - 16.0f, 120.0f, 260.0f); }

// library_view_build casts the same number to tsb::SortField, so a case must keep its value; a key
// with no case, such as 5, reads as the generic title.
std::string_view sort_key_label(std::uint8_t key) {
    switch (key) {
        case 1: return "Ngày";
        case 0: return "Tiêu đề";
        case 2: return "Đỏ";
        case 3: return "Đen";
        case 4: return "Giải";
        case 6: return "Số nước";
        case 7: return "Sửa gần nhất";
        case 8: return "Sao";
        default: return "Sắp xếp";
    }
}

std::string_view import_encoding_name(std::optional<std::uint8_t> encoding) {
    // A number past the table reads as automatic instead of indexing beyond kEncodingNames.
    if (!encoding || *encoding >= kImportEncodings) return "Tự động";
    return kEncodingNames[*encoding];
}

std::string import_encoding_face(std::optional<std::uint8_t> encoding) {
    return encoding ? std::string(import_encoding_name(encoding)) : std::string("Bảng mã tự động");
}

void sort_key_choice(Ui& ui, float width, LibraryFilter& filter) {
    const float w = std::max(1.0f, width - 8.0f - ui.item_spacing().x);
    drop_down_menu(ui, "Thứ tự sắp xếp", sort_key_label(filter.sort_key), w, [&](Ui& menu) {
        for (std::uint8_t key : kSortKeys)
            if (menu_item(menu, sort_key_label(key), true, key == filter.sort_key)) filter.sort_key = key;
    });
}

void import_encoding_list(Ui& ui, std::optional<std::uint8_t>& encoding) {
    // An empty optional is unequal to every i, so at most one entry is marked: automatic when
    // empty, otherwise the encoding held.
    if (menu_item(ui, "Tự động", true, !encoding)) encoding.reset();
    for (std::uint8_t i = 0; i < kImportEncodings; ++i)
        if (menu_item(ui, kEncodingNames[i], true, encoding == i)) encoding = i;
}

void import_encoding_selector(Ui& ui, std::optional<std::uint8_t>& encoding, float width) {
    const float w = std::max(1.0f, width - 8.0f - ui.item_spacing().x);
    drop_down_menu(ui, "Bảng mã nhập", import_encoding_face(encoding), w,
                   [&](Ui& menu) { import_encoding_list(menu, encoding); });
}


void library_toolbar(LibraryScreenState& state, Ui& ui, const LibraryView& view, LibraryFilter& filter,
                     Commands& commands) {
    wrap_line(ui, [&](WrapLine& line) {
        const auto button = [&](std::string_view label, const std::function<void()>& on_click) {
            line.item(themed_button_width(ui, label), [&](Ui& u) {
                if (themed_button(u, label, kSecondary, true, false)) on_click();
            });
        };
        const auto menu = [&](std::string_view label, const std::function<void(Ui&)>& items) {
            line.item(themed_button_width(ui, label), [&](Ui& u) { menu_button(u, label, items); });
        };
        button(state.folders_visible ? "Ẩn thư mục" : "Thư mục",
               [&] { state.folders_visible = !state.folders_visible; });
        // line.left() has to be read after the folder button is placed, because the search takes
        // what that button leaves. The same number goes to item and with_max_width, so the field
        // is held to its slot.
        const float search = toolbar_search_width(line.left());
        line.item(search, [&](Ui& u) {
            u.with_max_width(search, [&](Ui& field) { (void)themed_text_field(field, filter.text, kSearchHint); });
        });
        menu("Lọc", [&](Ui& m) { filter_panel(m, filter, state.dialog); });
        const float sort_width = choice_width(ui, sort_key_label(filter.sort_key));
        line.item(sort_width, [&](Ui& u) { sort_key_choice(u, sort_width, filter); });
        // The label names the direction in force, and a click switches to the other;
        // sort_descending is a number, with any nonzero value meaning descending.
        button(filter.sort_descending ? "Giảm ↓" : "Tăng ↑",
               [&] { filter.sort_descending = filter.sort_descending ? 0 : 1; });
        const float encoding_width = choice_width(ui, import_encoding_face(state.import_encoding));
        line.item(encoding_width, [&](Ui& u) {
            // The list writes straight into state.import_encoding, so the old value is kept to
            // tell a change from picking the same entry again; only a change queues a command.
            const std::optional<std::uint8_t> before = state.import_encoding;
            import_encoding_selector(u, state.import_encoding, encoding_width);
            if (state.import_encoding != before)
                commands.push_back(LibraryCommand::SetImportEncoding{state.import_encoding});
        });
        button("Nhập", [&] { commands.push_back(LibraryCommand::ImportGames{}); });
        menu("Book khai cuộc", [&](Ui& m) { book_toolbar_menu(m, view, commands); });
        menu("Xuất", [&](Ui& m) { export_menu(m, view, state.selected, state.dialog, commands); });
        button("Thông tin", [&] { state.dialog = LibraryDialog::LibraryInformation{}; });
    });
}

}  // namespace velqa::screens
