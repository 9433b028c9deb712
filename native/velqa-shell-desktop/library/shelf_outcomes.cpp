// What the shell does after the frame with each shelf command: the library takes it through
// apply_shelf_command, and the outcome left over is carried out here (a message, the import
// pickers feeding the import confirmation, a new record bound for a folder, the collection
// export, the library manager, leaving the shelf).
#include <variant>

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_export.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/library/library_commands.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"

namespace velqa::shell {
namespace {

namespace outcome = screens::shelf_outcome;

// The name the import confirmation shows for the target folder.
std::string target_name(app::LibraryState& library, std::uint32_t folder) {
    if (folder != 0 && library.active.container.storage)
        if (auto f = tsb::get_library_folder(library.active, folder); f && *f) return (*f)->name;
    return "Thư viện kỳ phổ";
}

void pick_for_import(App& app, std::uint32_t folder, bool whole_folder) {
    LibraryHost& lib = root_of(app).library;
    FileDialogRequest req;
    if (whole_folder) {
        req.kind = FileDialogRequest::Kind::Folder;
        req.title = "Nhập thư mục kỳ phổ";
    } else {
        req.title = "Nhập tập kỳ phổ";
        req.multiple = true;
        req.filter_name = "Tệp";
        req.extensions = record_extensions();
    }
    std::vector<std::filesystem::path> chosen = run_file_dialog(lib.shelf_screens.native_dialog, req);
    if (chosen.empty()) return;
    lib.shelf_host.pending_import =
        PendingImport{std::move(chosen), target_name(app.library, folder), 0, whole_folder, folder};
}

// The viewer's pending note goes into the library first; its failure is dropped, the user
// asked to go on.
void flush_viewer(App& app) {
    LibraryHost& lib = root_of(app).library;
    if (std::optional<screens::SaveNote> note = screens::shelf_take_pending_note(lib.shelf);
        note && lib.shelf_screens.apply_command)
        (void)lib.shelf_screens.apply_command(lib.shelf, app.library, std::move(*note));
}

void export_collection(App& app, const outcome::ExportCollection& o) {
    LibraryHost& lib = root_of(app).library;
    FileDialogRequest req;
    req.kind = FileDialogRequest::Kind::Save;
    req.title = "Chia sẻ tập kỳ phổ (.tsb)";
    req.proposed_name = screens::shelf_export_file_name(o);
    req.filter_name = "TSB";
    req.extensions = {"tsb"};
    const std::vector<std::filesystem::path> chosen = run_file_dialog(lib.shelf_screens.native_dialog, req);
    if (chosen.empty()) return;
    auto exported = app::export_collection(app.library, o.folder, chosen.front());
    lib.shelf.dialog = screens::shelf_notice(
        exported ? screens::shelf_export_report(o.title, exported->count, chosen.front().string())
                 : app::export_failure_text(chosen.front(), exported.error()));
}

}  // namespace

void run_shelf_command(App& app, screens::ShelfCommand command) {
    RootState& root = root_of(app);
    LibraryHost& lib = root.library;
    if (!lib.shelf_screens.apply_command) return;
    const screens::ShelfOutcome result = lib.shelf_screens.apply_command(lib.shelf, app.library, std::move(command));
    if (const auto* o = std::get_if<outcome::Failed>(&result)) {
        lib.shelf.dialog = screens::shelf_notice(o->message);
    } else if (const auto* o = std::get_if<outcome::PickFilesToImport>(&result)) {
        pick_for_import(app, o->folder, false);
    } else if (const auto* o = std::get_if<outcome::PickFolderToImport>(&result)) {
        pick_for_import(app, o->folder, true);
    } else if (const auto* o = std::get_if<outcome::ComposeRecord>(&result)) {
        flush_viewer(app);
        lib.shelf_host.compose_in = o->folder;  // opened after the commands, see carry_out_root_outputs
    } else if (const auto* o = std::get_if<outcome::ExportCollection>(&result)) {
        export_collection(app, *o);
    } else if (std::holds_alternative<outcome::ShowLibraryManager>(result)) {
        // The manager comes back where the person left it: folder, page, search and row; a
        // password half typed into its unlock prompt is not kept.
        lib.manager.view.cached_view.reset();
        base::secure_wipe(lib.manager.unlock_password);
        lib.manager.unlock_password.clear();
        root.library_manager = true;
    } else if (std::holds_alternative<outcome::CloseShelf>(result)) {
        flush_viewer(app);
        if (!app.data_dir.empty()) {
            std::vector<screens::ShelfCommand> none;
            screens::flush_shelf_state(lib.shelf, shelf_library(app), none);
        }
        lib.shelf.open_game.reset();
        app.library_screen_open = false;
    }
}

}  // namespace velqa::shell
