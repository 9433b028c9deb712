// The "Lọc" menu: results, years, ECCO, record type, minimum stars and the position, all
// edited in the working filter, which the screen sends at the end of the frame.
#include "velqa-screens/library/library_narrow.hpp"

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/library/library_widgets.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"

namespace velqa::screens {

using ui::check_box;
using ui::drop_down_menu;
using ui::int_slider;
using ui::kSecondary;
using ui::menu_item;
using ui::themed_button;
using ui::Ui;

namespace {

// Width in points that filter_panel reserves before any row, so the menu does not change size with
// its contents.
constexpr float kPanelWidth = 300.0f;
constexpr float kShortField = 48.0f;
// The drop-down's entries: none first, the unknown type last.
constexpr std::array<std::optional<std::uint8_t>, 7> kRecordTypeEntries{std::nullopt, 1, 2, 3, 4, 5, 0};
// Box i edits filter.results[i], so the order of these labels is the meaning of each slot in the
// results array. Reordering them here alone would make a box switch another result.
constexpr std::array<std::string_view, 4> kResultBoxes{"Đỏ thắng", "Đen thắng", "Hòa", "Chưa rõ"};

}  // namespace

// An empty optional and 0 are different choices: no type at all means every game, while 0 reaches
// the default branch and means games of unknown type. Values above 5 read as unknown too.
std::string_view record_type_label(std::optional<std::uint8_t> type) {
    if (!type) return "Tất cả";
    switch (*type) {
        case 1: return "Toàn ván";
        case 2: return "Khai cuộc";
        case 3: return "Trung cuộc";
        case 4: return "Tàn cuộc";
        case 5: return "Cờ thế";
        default: return "Chưa rõ";
    }
}

// Starts from a default LibraryFilter and copies back only what must survive: the search text, the
// scope and the sort order. A field added to LibraryFilter is therefore cleared unless it is
// copied here. The page returns to 0 because the old page number belonged to another set of
// results.
LibraryFilter cleared_filter(const LibraryFilter& filter) {
    LibraryFilter out;
    out.text = filter.text;
    out.scope = filter.scope;
    out.sort_descending = filter.sort_descending;
    out.sort_key = filter.sort_key;
    out.page = 0;
    out.page_size = kLibraryPageSize;
    return out;
}

void year_range_row(Ui& ui, std::string& date_from, std::string& date_to) {
    ui.horizontal([&](Ui& row) {
        small_label(row, "Năm");
        (void)compact_text_field(row, date_from, "từ", kShortField);
        small_label(row, "–");
        (void)compact_text_field(row, date_to, "đến", kShortField);
    });
}

void ecco_row(Ui& ui, std::string& ecco_prefix) {
    ui.horizontal([&](Ui& row) {
        small_label(row, "ECCO");
        (void)compact_text_field(row, ecco_prefix, "C4", kShortField);
    });
}

void record_type_row(Ui& ui, std::optional<std::uint8_t>& record_type) {
    ui.horizontal([&](Ui& row) {
        small_label(row, "Loại ván");
        // The label is worked out before the menu body runs, so a new pick shows on the button the
        // next time the row is drawn.
        drop_down_menu(row, "Loại ván đã chọn", record_type_label(record_type), 150.0f, [&](Ui& menu) {
            // The comparison is between optionals, so an empty record_type marks only the first
            // entry and 0 marks only the last.
            for (const auto& entry : kRecordTypeEntries)
                if (menu_item(menu, record_type_label(entry), true, entry == record_type)) record_type = entry;
        });
    });
}

void min_stars_row(Ui& ui, std::uint8_t& min_stars) {
    small_label(ui, "Sao tối thiểu");
    // The slider works on a clamped copy. A stored 9 shows as 5, and the filter keeps its 9 until
    // the slider reports a change.
    int value = std::min<int>(min_stars, 5);
    if (int_slider(ui, "Sao tối thiểu##slider", value, 0, 5, "sao")) min_stars = std::uint8_t(value);
}

void position_row(Ui& ui, std::string& position) {
    small_label(ui, "Thế cờ (FEN)");
    (void)compact_text_field(ui, position, "FEN", ui.available_width());
}

void filter_panel(Ui& ui, LibraryFilter& filter, DialogSlot& dialog) {
    (void)ui.allocate_exact_size({kPanelWidth, 0.0f});  // the menu keeps one width
    small_label(ui, "Kết quả");
    for (std::size_t i = 0; i < kResultBoxes.size(); ++i) (void)check_box(ui, filter.results[i], kResultBoxes[i]);
    library_separator(ui);
    year_range_row(ui, filter.date_from, filter.date_to);
    ecco_row(ui, filter.ecco_prefix);
    record_type_row(ui, filter.record_type);
    min_stars_row(ui, filter.min_stars);
    position_row(ui, filter.position);
    library_separator(ui);
    if (themed_button(ui, "Xóa bộ lọc", kSecondary, true, false)) filter = cleared_filter(filter);
    // Asked after every row and the clear button have run, so the menu item and the refusal text
    // below follow the filter as edited in this same frame.
    const bool allowed = smart_folder_allowed(filter);
    if (menu_item(ui, "Lưu thành thư mục thông minh…", allowed)) dialog = LibraryDialog::SaveSmartFolder{};
    if (!allowed) muted_label(ui, kSmartFolderPositionRefusal);
}

}  // namespace velqa::screens
