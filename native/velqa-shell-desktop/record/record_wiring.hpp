// The record screen put into the program: the dispatcher's record openers, the interface
// root's record-screen slots (full-window form, sheet form, start-position body) and its
// record-action handler, all over one RecordView kept alive by the installed functions.
// One call at start-up, after the shell's services and the root exist.
#pragma once

#include <memory>

#include "velqa-shell-desktop/platform/file_dialog.hpp"
#include "velqa-shell-desktop/record/record_board.hpp"

namespace velqa::shell {

// The record screen's top edge in jade-dark: the interface root's navigation bar above it.
inline constexpr float kRecordTopOffset = 72.0f;

struct RecordWiring {
    RecordView view;
    RecordLibrary* library = nullptr;  // the active library's calls; none: no library open
    NoRecordLibrary no_library;
    KifuServices services;
    FileDialog file_dialog = zenity_file_dialog;  // the export's save dialog
    // The frame whose remaining record actions are dropped after a failed save.
    std::optional<Instant> dropped_frame;
    // Runs the handler with the shell's page state in place (the program lends it per call).
    std::function<void(const std::function<void()>&)> around_pages;
    RecordLibrary& active() { return library ? *library : no_library; }
};

// `library` must outlive the installed functions (none: saves and opens fail with
// "Kho chưa được mở để lưu dữ liệu").
std::shared_ptr<RecordWiring> install_record_screen(App& app, UiShell& shell, RecordLibrary* library);

// The board's rectangle while the record screen is shown (fractions of the window).
std::optional<scene::BoardViewport> record_board_viewport(App& app);

// The root's record host state made to mirror the open record (or removed when closed).
void mirror_record_host(App& app, RecordWiring& wiring);

}  // namespace velqa::shell
