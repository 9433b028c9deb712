// The opening-tree screen's commands and the guard before every screen change. Editor
// commands go to the tree store and the board follows the tree; training commands go to the
// trainer; a few reach the engine, the library and the file dialogs. The guard refuses to
// leave a screen with unsaved record or tree changes, and otherwise gives the board back to
// the personal game before the action goes on. Main thread.
//
// What lies outside the shell (the store, the trainer, the dialogs, the library's imports
// and book lists) is reached through OpeningServices, so tests hand in doubles.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velqa-app/study/opening.hpp"
#include "velqa-app/study/opening_training.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/record/record_board.hpp"
#include "velqa-world/board_steps.hpp"

namespace velqa::shell {

inline constexpr std::string_view kRecordUnsavedGuard = "Có thay đổi chưa lưu — bấm Quay lại để lưu hoặc bỏ bản nháp.";
inline constexpr std::string_view kTreeUnsavedGuard =
    "Cây Binh pháp có thay đổi chưa lưu — bấm Lưu hoặc Trở về để chọn.";
inline constexpr std::string_view kNoTreeOpen = "Chưa mở cây";
inline constexpr std::string_view kTrainUnsavedTree = "Hãy lưu cây trước khi luyện tập hoặc kiểm tra.";
inline constexpr std::string_view kTrainDirtyTree =
    "Cây có thay đổi chưa lưu — bấm Lưu trước khi luyện tập hoặc kiểm tra.";
inline constexpr std::string_view kReviewUnsavedTree = "Hãy mở và lưu một cây trước khi ôn tập.";
inline constexpr std::string_view kReviewDirtyTree = "Cây có thay đổi chưa lưu — bấm Lưu trước khi ôn tập.";
inline constexpr std::string_view kTreeGone = "Không thấy cây";
// Leaving a run that was not over: what became of it.
inline constexpr std::string_view kRunKept = "Đã lưu bài đang làm. Bấm lại Luyện tập hoặc Kiểm tra để làm tiếp.";
inline constexpr std::string_view kRunDropped = "Đã thoát bài; phần đang làm không được lưu.";
inline constexpr std::string_view kMissingFileName = "Thiếu tên tệp";
inline constexpr std::string_view kDeviceImportTitle = "Nhập kỳ phổ thiết bị";
inline constexpr std::string_view kBookListFailedPrefix = "Không đọc được danh sách book: ";
inline constexpr std::string_view kCaptureTreeDescription = "Pháo đầu đối Bình phong mã";

// The record file types the device import offers, in order.
std::span<const std::string_view> device_record_extensions();

// The screen's shell-side commands, named here as the shell's own.
using app::CloseTrees;
using app::ImportBookFromTrees;
using app::ImportDeviceRecords;
using app::ListBookSources;
using app::OpenBooksLibrary;
using app::TrainingCommand;
using app::TreeHint;

// One book source of the active library; `kind` is the BookKind byte.
struct BookSourceLine {
    bool enabled = false;
    std::string name;
    std::uint8_t kind = 0;
};
struct CatalogLibraryLine {
    std::string name;
    std::optional<std::string> positions;  // the "positions" metadata as stored
};
// "Bật · name · family" per source (or the one error line), then "name · N thế" per library.
std::vector<std::string> book_source_lines(const std::expected<std::vector<BookSourceLine>, std::string>& sources,
                                           std::span<const CatalogLibraryLine> libraries);

// The trainer as this screen drives it. Starts answer the node to show (its id text).
struct OpeningTrainerPort {
    std::function<std::expected<std::string, std::string>(const app::OpeningTree&, app::TrainingMode, bool)> start_run;
    std::function<std::expected<std::string, std::string>(const app::OpeningTree&, bool)> today;
    // A fresh run of the active run's kind on its tree.
    std::function<std::expected<std::string, std::string>()> restart;
    std::function<app::AnswerResult(std::string_view uci)> answer;
    std::function<void(bool keep)> finish_run;  // ends the run, keeping an unfinished one saved when `keep`
    // The active run's state (0 waiting, 1 wrong, 2 passed, 3 failed, 4 every branch played);
    // none without a run.
    std::function<std::optional<std::uint8_t>()> feedback;
    std::function<std::optional<std::string>()> take_message;
};

// The port over the study trainer.
OpeningTrainerPort opening_trainer_port(app::OpeningTrainer& trainer);

// The run's state as the run view shows it.
std::uint8_t training_feedback(app::TrainingStatus status);

struct OpeningServices {
    std::function<std::expected<void, std::string>(app::OpeningWorkspace&, const app::OpeningTreeCommand&,
                                                   const std::filesystem::path&)>
        apply_store = app::apply_opening_tree_command;
    OpeningTrainerPort trainer;
    // Title, file types, several files: the chosen paths (empty: cancelled).
    std::function<std::vector<std::filesystem::path>(std::string_view, std::span<const std::string_view>, bool)>
        choose_files;
    std::function<std::expected<std::string, std::string>(const std::filesystem::path&)> read_file;
    // Imports (file name, bytes) pairs into the active library; the import's message.
    std::function<std::string(const std::vector<std::pair<std::string, std::string>>&)> import_records;
    // The library screen's book-import command: its message, or its error.
    std::function<std::expected<std::optional<std::string>, std::string>()> import_book;
    std::function<void()> open_library_screen;
    std::function<std::expected<std::vector<BookSourceLine>, std::string>()> list_book_sources;
    std::function<std::vector<CatalogLibraryLine>()> catalog_libraries;
    std::function<void()> reset_learn_context;
};

// The learner's move on the tree's board: the square it went to and the piece.
struct PendingTrainingAnswer {
    std::uint8_t file = 0, rank = 0, piece = 0;
    friend bool operator==(const PendingTrainingAnswer&, const PendingTrainingAnswer&) = default;
};

// The tree screen's shell-side state beside the store.
struct OpeningScreen {
    std::vector<std::string> source_lines;  // the books and libraries listed
    world::BoardStepQueue steps;
    // Set just before the GoToNode a verdict asks for, so the board plays the learner's move first.
    std::optional<PendingTrainingAnswer> pending_training_answer;
    bool exit_confirm_open = false;  // the leave-run question of the active run
};

// False when the command ended with an error in app.notice.
bool handle_opening_tree_command(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen,
                                 OpeningServices& services, const app::OpeningTreeCommand& command);
// A move the learner played during a training run, as coordinate text: judged by the trainer;
// a taken move is shown first, then the board goes to the node the verdict names; the
// trainer's message replaces the notice.
void answer_training_move(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen,
                          OpeningServices& services, std::string_view uci, PendingTrainingAnswer learner);
// True when the action went on (to the dispatcher or the page switch).
bool guard_and_leave_screen(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen,
                            OpeningServices& services, const screens::UiAction& action);
// "train-edit", "train-practice", "train-pass", "train-wrong": the trainer as captured.
void prepare_training_capture(App& app, UiShell& shell, RecordView& record, OpeningScreen& screen,
                              OpeningServices& services, std::string_view name);

}  // namespace velqa::shell
