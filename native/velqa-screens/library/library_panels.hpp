// The panels and dialog bodies the library screen's frame draws. Each draws for one frame
// from the view copy, edits only what it is handed and appends to the frame's command list.
#pragma once

#include "velqa-screens/library/library_screen.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::screens {

using Commands = std::vector<LibraryCommand>;

// ---- dialogs ----
// Nothing but white space (trimming decides whether a confirm button is usable).
bool blank_text(std::string_view s);
// Edits `dialog` in place (the information dialog turns itself into a password dialog).
void library_dialog_body(bool& keep_open, LibraryDialog& dialog, Commands& commands, const LibraryView& view,
                         std::string& repair_password, ui::Ui& ui);
// The confirm button (Primary, usable when `confirm_enabled`) and "Hủy"; true on confirm.
bool dialog_action_row(bool& keep_open, ui::Ui& ui, std::string_view confirm_label, bool confirm_enabled);
void password_pair_fields(std::string& password, std::string& repeat, ui::Ui& ui);

// ---- library information and source bytes ----
void library_format_grid(ui::Ui& ui);
void library_info_grid(ui::Ui& ui, const LibraryView& view);
void library_information_body(bool& keep_open, LibraryDialog& dialog, Commands& commands, const LibraryView& view,
                              std::string& repair_password, ui::Ui& ui);
void source_bytes_controls(std::string& inspect_offset, bool& inspect_expanded, const base::Json& document,
                           const std::string& sha, Commands& commands, ui::Ui& ui);
// "{} (+{} trong Thùng rác)", the garbage ratio as a whole percentage.
std::string games_count_text(const LibraryView& view);
std::string garbage_text(float ratio);

// ---- trash ----
// The selected keys of games in the trash (on any of its pages), sorted: what its actions take.
GameKeys trashed_selection(const std::set<std::string>& selected, const LibraryView& view);
void trash_dialog_body(const LibraryView& view, std::set<std::string>& selected, std::optional<LibraryDialog>& dialog,
                       bool& trash_dismissed, Commands& commands, ui::Ui& ui);
// "{}   ({})" with the date, the title alone without one.
std::string trash_row_label(const GameRow& row);

// ---- import notice and cross-library search ----
void import_notice_panel(ui::Ui& ui, const LibraryNotice& notice, Commands& commands);
void import_notice_dialog_body(ui::Ui& ui, std::string_view title, const LibraryNotice& notice, bool& close);
void search_all_button(ui::Ui& ui, const LibraryFilter& filter, Commands& commands);
void search_hits_list(ui::Ui& ui, const LibraryView& view, Commands& commands);

// ---- inspector and export ----
void inspector_json_view(ui::Ui& ui, const base::Json& document);
// The inspector's document; a repair report is said in a sentence, its data behind
// "Xem chi tiết" (`details` open).
void inspector_dialog_body(ui::Ui& ui, std::string_view title, const base::Json& document,
                           const std::optional<std::string>& note, bool& details, bool& close);
// A repair report in words: how many games were checked, rebuilt, left as they were and in
// conflict, and where the report stays; none for any other document.
std::optional<std::string> repair_report_sentence(const base::Json& document);
inline constexpr std::array<std::string_view, 5> kExportFormatNames{"tsb", "tsm", "pgn", "xqf", "cbl"};
// Whether "Tiếp tục xuất" is usable for the format with `selected` games.
bool export_continue_enabled(std::uint8_t format, std::size_t selected);
void export_dialog_body(ui::Ui& ui, std::string_view title, LibraryScreenState& state, const GameKeys& keys,
                        Commands& commands, bool& close);

// ---- the inspection section of the narrow arrangement ----
void inspection_section(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view, const base::Json& document,
                        Commands& commands);

// A panel of the narrow arrangement: inner margin, dark fill, its content in the dark palette.
void narrow_panel(ui::Ui& ui, float margin, ui::Color32 fill, const std::function<void(ui::Ui&)>& add);

// ---- pages drawn by the frame, each built on its own (the narrow pieces: library_narrow.hpp) ----
void library_manager_page(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view, LibraryFilter& filter,
                          Commands& commands);
void narrow_game_list(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view, LibraryFilter& filter,
                      Commands& commands);
void library_toolbar(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view, LibraryFilter& filter,
                     Commands& commands);
void compact_book_list(LibraryScreenState& state, ui::Ui& ui, const LibraryView& view, Commands& commands);
void book_kind_menu(ui::Ui& ui, Commands& commands);

}  // namespace velqa::screens
