// The pieces of the library screen's narrow arrangement (below 900 points): the toolbar and
// its menus (filter panel, sort, import encoding, books, export), the folder sidebar, the
// selection bar, the game rows with their header, menus and pager, and the compact book list.
// Each draws for one frame from the view copy, edits only what it is handed (the working
// filter, the selection, the dialog slot) and appends to the frame's command list; none keeps
// state of its own. The pure helpers beside them carry the texts and rules, tested without a
// frame. Main thread, inside the library screen's frame.
#pragma once

#include "velqa-record/record.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/library/library_panels.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::screens {

using Selection = std::set<std::string>;
using DialogSlot = std::optional<LibraryDialog>;

// ---- toolbar ----
inline constexpr float kToolbarChoiceWidth = 132.0f;  // the sort and the encoding areas
// The search field's width from the width left on the line: minus 16, within 120..260.
float toolbar_search_width(float width_left);
// The eight sort keys in menu order, and the label of a key ("Sắp xếp" for one without).
inline constexpr std::array<std::uint8_t, 8> kSortKeys{1, 0, 2, 3, 4, 6, 7, 8};
std::string_view sort_key_label(std::uint8_t key);
// "Tự động" for none, else "Gb18030", "Gbk", "Big5", "Utf8", "Utf16le", "Utf16be".
inline constexpr std::uint8_t kImportEncodings = 6;
std::string_view import_encoding_name(std::optional<std::uint8_t> encoding);
// The selector's face: "Bảng mã tự động" for none, else the encoding's name.
std::string import_encoding_face(std::optional<std::uint8_t> encoding);

// The whole line; see library_panels.hpp for library_toolbar.
void sort_key_choice(ui::Ui& ui, float width, LibraryFilter& filter);
// The drop-down's entries; choosing one sets `encoding`.
void import_encoding_list(ui::Ui& ui, std::optional<std::uint8_t>& encoding);
// The drop-down itself, `width` wide less 8 and the item spacing, its entries the list above.
void import_encoding_selector(ui::Ui& ui, std::optional<std::uint8_t>& encoding, float width);

// ---- filter panel (the "Lọc" menu) ----
// "Tất cả" for none, else "Chưa rõ", "Toàn ván", "Khai cuộc", "Trung cuộc", "Tàn cuộc", "Cờ thế".
std::string_view record_type_label(std::optional<std::uint8_t> type);
// What "Xóa bộ lọc" leaves: text, scope and sort kept, every condition cleared (the position
// too), page 0, 50 rows a page.
LibraryFilter cleared_filter(const LibraryFilter& filter);
// smart_folder_allowed (library_view.hpp) decides whether "Lưu thành thư mục thông minh…" is usable.

void filter_panel(ui::Ui& ui, LibraryFilter& filter, DialogSlot& dialog);
void year_range_row(ui::Ui& ui, std::string& date_from, std::string& date_to);
void ecco_row(ui::Ui& ui, std::string& ecco_prefix);
void record_type_row(ui::Ui& ui, std::optional<std::uint8_t>& record_type);
void min_stars_row(ui::Ui& ui, std::uint8_t& min_stars);
// "Thế cờ (FEN)": a line bound to the filter's position.
void position_row(ui::Ui& ui, std::string& position);

// ---- folder sidebar ----
// Two spaces per depth level, then the name.
std::string indented_folder_name(const FolderRow& row);
// The "Chuyển vào" targets of a folder: the visible folders but itself and its parent.
std::vector<const FolderRow*> folder_move_targets(const FolderRow& folder, const LibraryView& view);

void folder_sidebar(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view, LibraryFilter& filter,
                    Commands& commands);
// The most the sidebar takes of the `available` height, so that the list header, the selection
// bar (while games are selected), some rows and the pager stay in the window; it scrolls in it.
float narrow_sidebar_height(float available, bool selection);
ui::Response scope_row(ui::Ui& ui, LibraryFilter& filter, const ListScope& scope, std::string_view label,
                       std::uint64_t count, std::uint32_t depth);
void folder_header_row(ui::Ui& ui, DialogSlot& dialog);
ui::Response folder_tree_row(ui::Ui& ui, LibraryFilter& filter, const FolderRow& row, Commands& commands);
void folder_context_menu(ui::Ui& ui, const FolderRow& row, const Selection& selected, const LibraryView& view,
                         Commands& commands, DialogSlot& dialog);
void smart_folder_context_menu(ui::Ui& ui, const FolderRow& row, Commands& commands, DialogSlot& dialog);
void folder_move_picker(ui::Ui& ui, const FolderRow& row, const LibraryView& view, Commands& commands);

// ---- selection bar ----
// The scope is a regular folder of the visible tree (not a smart folder).
bool regular_folder_scope(const ListScope& scope, const LibraryView& view);
void selection_bar(ui::Ui& ui, const GameKeys& keys, const ListScope& scope, Commands& commands, Selection& selected,
                   DialogSlot& dialog, const LibraryView& view);
void game_move_picker(ui::Ui& ui, const LibraryView& view, Commands& commands, const GameKeys& keys);

// ---- list body, row actions and pager ----
inline constexpr float kNarrowRowWidth = 640.0f;  // below it a row's actions take a second line
// Every selected key when `key` is selected, else `key` alone.
GameKeys action_targets(const Selection& selected, const std::string& key);
// The muted text of an empty page.
std::string_view empty_list_text(const ListScope& scope, std::uint64_t count_all);
// "Trang {} / {}" with the page counted from 1.
std::string pager_text(std::uint64_t page, std::uint64_t page_count);

void game_list_body(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view, const LibraryFilter& filter,
                    Commands& commands);
void game_row_frame(LibraryScreenState& state, ui::Ui& ui, const GameRow& row, Commands& commands,
                    const LibraryFilter& filter, const LibraryView& view);
void game_row_actions(LibraryScreenState& state, ui::Ui& ui, const LibraryFilter& filter, const GameRow& row,
                      Commands& commands, const LibraryView& view);
void game_row_menu(ui::Ui& ui, const GameRow& row, Commands& commands, LibraryScreenState& state,
                   const LibraryFilter& filter, const LibraryView& view);
void list_pager(ui::Ui& ui, const LibraryView& view, LibraryFilter& filter);

// ---- game rows, list header and preview ----
// "Đỏ thắng", "Đen thắng", "Hòa", "Chưa rõ" (the last for anything past the table).
std::string_view result_text(std::uint8_t result);
// The trimmed title, "(không tên)" when nothing is left.
std::string row_title(const GameRow& row);
// "{red} – {black}", "?" for an empty name, " · {date}" when there is a date.
std::string players_line(const GameRow& row);
// "★★★☆☆" for three stars.
std::string star_text(std::uint8_t stars);
// What a click on star `i` sends: 0 when it is the current rating, else `i`.
std::uint8_t star_click_value(std::uint8_t current, std::uint8_t i);
// Moves in numbered pairs joined by three spaces; "(chưa có nước)" for none.
std::string preview_moves_text(const std::vector<std::string>& moves);
// The record screen's header summary of a record's header (the title is not part of it).
Info clone_library_record_row(const record::RecordMeta& meta);

void game_row_line(LibraryScreenState& state, ui::Ui& ui, const GameRow& row, const LibraryFilter& filter, bool narrow,
                   Commands& commands, const LibraryView& view);
void game_row_summary(ui::Ui& ui, const GameRow& row, LibraryScreenState& state, Commands& commands);
void game_row_details(ui::Ui& ui, const GameRow& row, LibraryScreenState& state, Commands& commands);
void remove_tag_menu(ui::Ui& ui, const GameRow& row, LibraryScreenState& state, Commands& commands);
void game_list_header(ui::Ui& ui, const LibraryView& view, const LibraryFilter& filter, LibraryScreenState& state);
void game_preview_panel(ui::Ui& ui, const GamePreview& preview, Commands& commands);

// ---- export menu ----
// TSM and XQF take exactly one game, PGN and CBL at least one (codes 0 to 3).
bool export_format_enabled(std::uint8_t format, std::size_t selected);
void export_menu(ui::Ui& ui, const LibraryView& view, const Selection& selected, DialogSlot& dialog,
                 Commands& commands);

// ---- opening books: compact list, kind menu, toolbar menu ----
// "{kind} · {rows} dòng".
std::string book_kind_rows_text(const app::BookSource& book);
void book_row_actions(ui::Ui& ui, const app::BookSource& book, bool enabled, Commands& commands);
void intella_orientation_choice(ui::Ui& ui, const app::BookSource& book, Commands& commands);
void book_toolbar_menu(ui::Ui& ui, const LibraryView& view, Commands& commands);
void book_menu_row(ui::Ui& ui, const app::BookSource& book, Commands& commands);
void book_menu_orientation(ui::Ui& ui, const app::BookSource& book, Commands& commands);

}  // namespace velqa::screens
