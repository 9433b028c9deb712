// The game-record screen's state in the shell and what its actions do to it: walking the
// move tree, composing (comments, title, tags, information, start position, branches,
// undo and redo), the set-up board, saving into the active library and exporting.
//
// The screens only raise KifuActions; apply_kifu_edit_action carries one out on the main
// thread and tells the caller what to do next (rebuild the board, leave, write an export).
// A failure is the Vietnamese message to show; it leaves the state as it stood at the
// failing step (earlier steps of the same action stay done).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "velqa-record/session.hpp"
#include "velqa-screens/record/kifuui.hpp"
#include "velqa-shell-desktop/library/library_calls.hpp"
#include "velqa-world/setup_board.hpp"

namespace velqa::shell {

inline constexpr std::string_view kComposeToEdit = "Chuyển sang Soạn để sửa kỳ phổ";
inline constexpr std::string_view kComposeToSetup = "Chuyển sang Soạn để xếp thế";
inline constexpr std::string_view kPagedNoCompose =
    "Cây lớn đang đọc theo trang; dùng ghi chú của từng nước trong thư viện";
inline constexpr std::string_view kSetupPendingSave = "Bấm Xong hoặc Hủy xếp thế trước khi lưu";
inline constexpr std::string_view kTargetFolderGone = "Thư mục đích không còn tồn tại";
inline constexpr std::string_view kBadGameKey = "Khóa kỳ phổ không hợp lệ";
inline constexpr std::string_view kWholeTreeMissing = "Không tìm thấy toàn bộ cây kỳ phổ";
inline constexpr std::string_view kSavedNotice = "Đã lưu vào thư viện";
inline constexpr std::string_view kCopiedFenPrefix = "Đã chép FEN: ";
inline constexpr std::string_view kPastedFenNotice = "Đã dán thế cờ từ FEN. Hoàn tác nếu muốn quay lại thế cũ.";
inline constexpr std::string_view kPasteFenFailedPrefix = "Không dán được FEN: ";
// The warning of a first back with unsaved changes, naming the back button by its label.
inline std::string unsaved_back_notice(std::string_view back_label) {
    return "Có thay đổi chưa lưu — bấm \"← " + std::string(back_label) + "\" lần nữa để bỏ";
}

// What the set-up panel shows, recomputed from the set-up board after its input.
struct SetupStatus {
    std::vector<std::string> messages;  // one per stored problem, in order
    int pieces_on_board = 0;
    bool red_to_move = true;
    bool can_undo = false;
    bool can_redo = false;
    // Copied from the board for the panel: a drag in progress makes copy, paste and finish wait.
    bool busy = false;
    world::TrayLayout tray_layout;
    friend bool operator==(const SetupStatus&, const SetupStatus&) = default;
};

struct RecordScreenState {
    std::optional<world::SetupBoard> setup;      // present while the set-up board is open
    std::optional<std::uint32_t> target_folder;  // 0 counts as none
    std::optional<std::string> notice;
    std::string library_key;  // empty: never saved
    record::Session session;
    bool compose = false;
    bool dirty = false;
    bool back_armed = false;
    bool close_armed = false;  // the window's close warned once: the next one discards
    std::optional<SetupStatus> setup_status;
    screens::KifuScreenState ui;  // the screen's own fields between frames
    // The node the edit buffers were filled for; none: fill all of them again (the record
    // changed other than through them).
    std::optional<record::NodeId> edits_node;
};

struct KifuEditOutcome {
    enum class Kind : std::uint8_t { Nothing, Changed, Leave, Export };
    Kind kind = Kind::Nothing;
    std::string extension;  // Export: "tsm", "pgn", "xqf" or "cbl"
    std::string data;       // Export: the file's bytes
    friend bool operator==(const KifuEditOutcome&, const KifuEditOutcome&) = default;
};

std::expected<KifuEditOutcome, std::string> apply_kifu_edit_action(RecordScreenState& state, RecordLibrary& library,
                                                                   const screens::KifuAction& action);

// Sets dirty, clears back_armed, close_armed and the notice.
void mark_record_changed(RecordScreenState& state);
// setup_status from the set-up board (none without one).
void refresh_setup_status(RecordScreenState& state);

// The screen's view of the set-up board's status.
screens::KifuSetupView kifu_setup_view(const SetupStatus& status);
// Before a frame: the status recomputed and handed to the screen (`ui.setup` present exactly
// while the set-up board is open).
void sync_kifu_setup_view(RecordScreenState& state);
// Before a frame: the comment box holds the current node's own comment, refilled whenever the
// current node changes; title and tags are refilled with it when `edits_node` was cleared.
void sync_kifu_edit_buffers(RecordScreenState& state);

}  // namespace velqa::shell
