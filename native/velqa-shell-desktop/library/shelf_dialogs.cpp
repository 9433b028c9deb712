// The shelf's one open dialog, then the set import: its progress, or the confirmation
// of the chosen files with its four answers.
#include "velqa-screens/shelf/shelf_dialog_frame.hpp"
#include "velqa-shell-desktop/library/import_thread.hpp"
#include "velqa-shell-desktop/library/library_commands.hpp"
#include "velqa-shell-desktop/library/shelf_view.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/import_dialogs.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::shell {
namespace {

using Kind = screens::ShelfDialog::Kind;

// Draws the open dialog and settles what follows only after the modal call has returned. The body
// reports through `next` (another dialog takes the place) and `close`; with neither set the dialog
// stays for the next frame.
void open_dialog(ui::Ui& ui, screens::ShelfState& s, const ShelfHostState& host, const ShelfScreens& sv,
                 app::LibraryState& library, std::vector<screens::ShelfCommand>& commands) {
    if (!s.dialog) return;
    // The body also receives `s` and may change `s.dialog`, so it works on a copy that stays valid
    // throughout. The copy is dropped on return: what should last has to come back through `next`.
    screens::ShelfDialog copy = *s.dialog;
    const std::string_view title = screens::shelf_dialog_title(copy.kind);
    std::optional<screens::ShelfDialog> next;
    bool close = false;
    ui::modal_dialog(ui.ctx(), title, "shelf", shelf_dialog_is_sheet(copy.kind), [&](ui::Ui& window) {
        // The frame gives the shelf's dialog look, the title and its rule; the body follows.
        screens::shelf_dialog_frame(window, title, ui::wide_layout(), [&](ui::Ui& body) {
            if (sv.dialog_body) {
                sv.dialog_body(body, title, ui::wide_layout(), copy, library, s, host.rect, commands, next, close);
                return;
            }
            // Without the shelf screens' body nothing could close the dialog, and its scrim
            // takes every click: the message and a way out.
            if (!copy.text.empty()) body.label(copy.text, ui::FontId{15.0f}, ui::theme_dialog_text.pick());
            if (ui::themed_button(body, "Đóng", ui::kSecondary, true, false)) close = true;
        });
    });
    // `next` wins when both are set, so a body may close itself and open a follow-up in the same
    // frame.
    if (next)
        s.dialog = std::move(next);
    else if (close)
        s.dialog.reset();
}

// Runs each frame until an answer comes; the default case leaves the pending import untouched.
// `pending_import` must be set, as it is dereferenced unchecked; `shelf_dialogs` tests it before
// the call.
void confirmation(ui::Ui& ui, screens::ShelfState& state, ShelfHostState& s, const ShelfScreens& sv,
                  LibraryImportState& imports) {
    PendingImport& pending = *s.pending_import;
    std::vector<std::string> names;
    for (const std::filesystem::path& p : pending.paths) names.push_back(import_file_name(p));
    switch (ui::import_confirm_dialog(ui.ctx(), names, pending.folder, pending.folder_name)) {
        case ui::kImportGo: {
            // The paths, mode and target are taken out first, because `pending` refers into the
            // optional and is gone once that is reset.
            std::vector<std::filesystem::path> paths = std::move(pending.paths);
            s.import_mode = pending.mode;
            // Target 0 means no particular folder and becomes an empty optional; a target of 7 is
            // passed on as 7.
            imports.import_options.target_folder =
                pending.target == 0 ? std::nullopt : std::optional<std::uint64_t>(pending.target);
            s.pending_import.reset();
            state.import_started = true;
            // Cleared so that a progress dialog dismissed during an earlier import does not hide
            // this one's.
            s.progress_dismissed = false;
            s.refresh_after_import = true;
            start_library_import(imports, std::move(paths));
            break;
        }
        case ui::kImportCancel: s.pending_import.reset(); break;
        case ui::kImportOtherFiles: {
            PendingImport earlier = std::move(pending);
            s.pending_import.reset();
            FileDialogRequest req;
            req.title = "Nhập tập kỳ phổ";
            // The picker asks for the same kind as before, a folder or several files, so `folder`
            // still describes the new paths.
            if (earlier.folder) {
                req.kind = FileDialogRequest::Kind::Folder;
            } else {
                req.multiple = true;
                req.filter_name = "Tệp";
                req.extensions = record_extensions();
            }
            std::vector<std::filesystem::path> chosen = run_file_dialog(sv.native_dialog, req);
            // An empty result keeps the earlier paths. The mode, target and folder name carry over
            // either way, and the confirmation is shown again in the next frame.
            if (!chosen.empty()) earlier.paths = std::move(chosen);
            s.pending_import = std::move(earlier);
            break;
        }
        default: break;
    }
}

}  // namespace

bool shelf_dialog_is_sheet(Kind k) { return k == Kind::Actions || k == Kind::LibraryMenu || k == Kind::AddToLibrary; }

void shelf_dialogs(ui::Ui& ui, screens::ShelfState& state, ShelfHostState& host, const ShelfScreens& sv,
                   app::LibraryState& library, LibraryImportState& imports,
                   std::vector<screens::ShelfCommand>& commands) {
    open_dialog(ui, state, host, sv, library, commands);
    // A waiting confirmation takes precedence, so the progress of a running import is not drawn
    // over it.
    if (host.pending_import) {
        confirmation(ui, state, host, sv, imports);
    } else if (imports.import_receiver && !host.progress_dismissed) {
        // The count is only displayed and no other data is read on the strength of it, so relaxed
        // order is enough. `import_progress` must be set whenever `import_receiver` is.
        if (ui::import_progress_dialog(ui.ctx(), imports.import_progress->load(std::memory_order_relaxed),
                                       imports.import_total))
            host.progress_dismissed = true;
    }
}

}  // namespace velqa::shell
