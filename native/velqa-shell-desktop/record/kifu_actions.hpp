// The record screen's action handler: one KifuAction applied to the open record with the
// active library, and what follows from the outcome (the board rebuilt, leaving, the export
// written, the clipboard for the set-up board's FEN, the status line and the log). The
// lesson, practice and review variants are handed to their own hooks first.
//
// A frame's list is applied in order; a failed Save drops the rest of that frame's list,
// so "Lưu và rời đi" never leaves with the edits unsaved.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/common/actions.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"

namespace velqa::shell {

inline constexpr std::string_view kExportDialogTitle = "Xuất kỳ phổ";
inline constexpr std::string_view kExportFailedPrefix = "Không xuất được kỳ phổ: ";
inline constexpr std::string_view kExportedPrefix = "Đã xuất → ";

// What the handler reaches outside the record; every member may be left empty (then that
// effect is skipped: no clipboard, no export dialog, no board).
struct KifuServices {
    std::function<std::optional<std::string>()> read_clipboard;
    std::function<void(const std::string&)> write_clipboard;
    // The save dialog: title and proposed file name; none when cancelled.
    std::function<std::optional<std::filesystem::path>(std::string_view, std::string_view)> ask_save_path;
    std::function<std::expected<void, std::string>(const std::filesystem::path&, std::string_view)> write_file;
    std::function<void(RecordScreenState&)> rebuild_board;  // after Changed
    std::function<void()> leave;                            // after Leave
    std::function<void()> clear_book_cache;                 // after a save
    std::function<void(const screens::KifuAction&)> other;  // Lesson, Practice, ReviewLesson
    std::function<void(const screens::KifuAction&)> lesson_node;  // a Node, before it is navigated to
    std::function<void()> after_save;                              // a save done
    std::function<void(const std::string&)> log;            // one line; stdout when empty
    // The export's outcome, shown whatever the layout (the hint line is not always drawn).
    std::function<void(const std::string&)> announce;
};

// The result for the frame loop: false when the action failed.
bool handle_kifu_action(RecordScreenState& state, RecordLibrary& library, KifuServices& services,
                        const screens::KifuAction& action);

// The frame's list in order, stopping after a Save that failed. Returns how many ran.
std::size_t apply_kifu_actions(RecordScreenState& state, RecordLibrary& library, KifuServices& services,
                               const std::vector<screens::KifuAction>& actions);

// The clipboard of the window system (SDL); none when it holds no text.
std::optional<std::string> system_clipboard_text();
void set_system_clipboard_text(const std::string& text);

}  // namespace velqa::shell
