// The library manager's frame: background, the library screen in a panel beside the
// navigation chrome, the book-type question and the refresh request.
#include "velqa-shell-desktop/library/library_host.hpp"

#include <fmt/format.h>

#include "velqa-app/books/books.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/library/library_unlock.hpp"
#include "velqa-screens/library/library_wide_layout.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/startup/entry.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/import_dialogs.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::shell {
namespace {

// Indexed directly by the kind number, so the order must follow the BookKind values.
constexpr std::string_view kBookKindLabels[] = {
    "DAT (ElephantEye)", "BIN Intella", "BIN BitStronger", "XOB MoonRiver", "XQB", "OBK", "bookinfo"};

ui::Color32 library_background() { return ui::is_liquid_light() ? ui::opaque(245, 247, 244) : ui::opaque(11, 20, 17); }

// The dialog's state is rebuilt from book_choice on each frame. What the user changes in it
// therefore lasts only if it is written back.
void book_choice_dialog(ui::Context& ctx, ManagerState& m) {
    if (!m.book_choice) return;
    ui::FormatChoiceState state;
    state.title = "Chưa xác định được loại book";
    state.file_name = m.book_choice->name;
    for (std::uint8_t k : m.book_choice->kinds) state.candidates.emplace_back(book_kind_label(k));
    state.selected = m.book_choice->selected;
    std::uint8_t choice = ui::kFormatNone;
    ui::modal_dialog(ctx, state.title, "book-choice", false,
                     [&](ui::Ui& body) { ui::import_format_choice_content(body, state, choice); });
    // Written back before the answer is handled, so an import carries the row selected in this
    // very frame.
    m.book_choice->selected = state.selected;
    if (choice == ui::kFormatImport) {
        // Moving from an optional leaves it engaged, so the reset below is what closes the dialog.
        m.chosen_book = std::move(m.book_choice);
        m.book_choice.reset();
    } else if (choice == ui::kFormatCancel) {
        m.book_choice.reset();
    }
}

}  // namespace

// Kind 6 gives "bookinfo"; kind 7 is past the table and gives an empty label.
std::string_view book_kind_label(std::uint8_t kind) {
    return kind < std::size(kBookKindLabels) ? kBookKindLabels[kind] : std::string_view();
}

// A width of 699 reserves nothing, 700 to just under 1280 reserves 196, and 1280 or more reserves
// 232.
float navigation_width(float window_width) {
    if (window_width < 700.0f) return 0.0f;
    return window_width < 1280.0f ? 196.0f : 232.0f;
}

namespace {

// A result with neither text nor error leaves the current notice as it is.
void show_library_status(App& app, const LibraryJobStatus& done) {
    LibraryHost& lib = root_of(app).library;
    // Whatever the command did, the next frame builds the view from the library again.
    lib.manager.view.cached_view.reset();
    // Every result and failure reaches the person as the window's notice.
    if (!done)
        app.notice = done.error();
    else if (*done)
        app.notice = **done;
}

// A set receiver means a job is in progress, so the dialog appears and goes with it.
void job_dialog(ui::Context& ctx, LibraryJobState& jobs) {
    if (!jobs.receiver) return;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - jobs.started).count();
    ui::modal_dialog(ctx, jobs.title, "library-job", false, [&](ui::Ui& body) {
        ui::apply_dialog_content_style(body, ui::DialogStyle::Basic);
        // Read once per frame, so the text and the button agree. Relaxed order is enough because
        // the flag and the counters only inform each other's reader and publish no other data.
        const bool stopping = jobs.progress && jobs.progress->stop.load(std::memory_order_relaxed);
        body.label(jobs.title, ui::FontId{18.0f}, ui::theme_dialog_text.pick());
        body.label(stopping ? std::string("Đang dừng…") : fmt::format("Đã chạy {} giây", seconds), ui::FontId{16.0f},
                   ui::theme_dialog_text.pick());
        if (jobs.progress)
            if (auto counted = library_job_count_text(jobs.progress->done.load(std::memory_order_relaxed),
                                                      jobs.progress->total.load(std::memory_order_relaxed)))
                body.label(*counted, ui::FontId{16.0f}, ui::theme_dialog_text.pick());
        // Pressing only raises the flag, and the button goes once it is seen raised; the job
        // itself has to notice it. A cancellable job must come with a progress object, since the
        // press dereferences it.
        if (jobs.cancellable && !stopping && ui::themed_button(body, "Hủy", ui::kSecondary, true, true))
            jobs.progress->stop.store(true, std::memory_order_relaxed);
    });
}

}  // namespace

// Until the job delivers its result there is nothing to show. The result then takes the same route
// as that of a command run directly.
void poll_library_jobs(App& app) {
    LibraryHost& lib = root_of(app).library;
    if (auto done = poll_library_job(lib.jobs, lib.manager.view, app.library)) show_library_status(app, *done);
}

// A command passes several gates in order: dismissing a running import, the refusal while a job
// runs, the start as a job, and last the direct run on this thread. Only the direct run reaches
// the book reloads at the end.
void run_library_command(App& app, const LibraryCommand& command) {
    // The notice of a running import is its progress: dismissing it stops the import.
    if (std::holds_alternative<LibraryCommand::DismissNotice>(command.value) && root_of(app).import_run) {
        root_of(app).import_run->cancelled = true;
        return;
    }
    LibraryHost& lib = root_of(app).library;
    if (lib.jobs.receiver) {
        app.notice = fmt::format("{} Đợi xong rồi thử lại.", lib.jobs.title);
        return;
    }
    std::optional<std::string> refused;
    // True means the command was taken over, even if it was then refused with a reason. Either way
    // it must not run a second time below.
    if (start_library_command_job(lib.jobs, lib.manager.view, app.library, command, refused)) {
        if (refused) show_library_status(app, std::unexpected(*refused));
        return;
    }
    const std::filesystem::path books = find_assets_dir() / "books";
    LibraryFileServices sv = workspace_file_services(app.library, books);
    // The host's own dialog replaces the default one set by workspace_file_services.
    sv.dialog = lib.file_dialog;
    // These callbacks capture locals by reference, which holds only because sv is used and
    // destroyed within this call. It must not be stored or handed to a job.
    if (lib.screens.handle_library_command)
        sv.handle_library_command = [&](const LibraryCommand& c) {
            return lib.screens.handle_library_command(lib.manager, app.library, c);
        };
    sv.export_in_background = [&](const std::filesystem::path& target, const std::optional<std::string>& password) {
        return start_export_job(lib.jobs, app.library, target, password);
    };
    sv.close_source_view = [&] { lib.manager.source_view.reset(); };
    sv.open_game = [&](std::string_view key, bool edit) {
        if (lib.open_game) lib.open_game(app, key, edit);
    };
    auto done = run_library_file_command(lib.files, command, sv);
    lib.manager.view.cached_view.reset();
    // done is true for any result that is not an error, even one without text, so only a failed
    // unlock leaves the refresh unrequested. library_manager_panel consumes the flag.
    if (std::holds_alternative<LibraryCommand::UnlockLibrary>(command.value) && done)
        lib.manager.refresh_request = true;
    // The question of an ambiguous book file is the manager's book-type dialog.
    if (lib.files.book_question) lib.manager.book_choice = std::exchange(lib.files.book_question, std::nullopt);
    show_library_status(app, done);
    // The command may have added or changed a book, so the cached moves and the private books are
    // renewed whatever the result was.
    app::clear_book_moves_cache(app.opening_store);
    app::reload_private_books(app.library, books);
}

// Last step of an ambiguous book: run_library_file_command parks the question, book_choice_dialog
// moves the answered one to chosen_book, and this imports it. An answer waits while the library
// has no open storage.
std::optional<std::string> import_chosen_book(LibraryHost& lib, app::LibraryState& library) {
    ManagerState& m = lib.manager;
    // Read once the question is answered; a later question waits until then.
    if (!m.chosen_book || m.book_choice || !library.active.container.storage) return std::nullopt;
    // Taken out before the import runs, so a failing book is tried once and not again on each
    // frame.
    const BookQuestion chosen = *std::exchange(m.chosen_book, std::nullopt);
    if (chosen.selected >= chosen.kinds.size()) return std::nullopt;
    // No assets directory is needed, because only the callback that imports into the library is
    // used.
    lib.files.book_status = workspace_file_services(library, std::nullopt)
                                .import_book_with_report(chosen.name, chosen.bytes, chosen.kinds[chosen.selected]);
    return lib.files.book_status;
}

// Rebuilds the view only when the cache was dropped or the library's stamp has changed, then lets
// the screen draw from it and fill commands. A null model_ms sends the timing to a throwaway
// variable.
void library_manager_content(ui::Ui& ui, ManagerState& m, app::LibraryState& library, const LibraryScreens& screens,
                             ui::Rect area, std::vector<LibraryCommand>& commands, double* model_ms) {
    double unused = 0;
    // Held in an optional so that the reset below ends the measurement before the screen is drawn.
    std::optional<ModelTimer> model(std::in_place, model_ms ? *model_ms : unused);
    // Without an open store (a bare state in tests) there is nothing to read.
    const auto stamp = app::library_change_stamp(library.active);
    if (m.view_stamp != stamp) m.view.cached_view.reset();
    if (!m.view.cached_view) {
        m.view.cached_view = library.active.container.storage ? screens::library_view_build(m.view, library)
                                                              : screens::LibraryView{};
        // Read again after the build rather than reusing the earlier stamp, so a change made by
        // the build itself does not force another rebuild on the next frame.
        m.view_stamp = app::library_change_stamp(library.active);
    }
    // A copy, because the screen also receives m, which owns the cache, and could drop it while
    // still drawing from the snapshot.
    const screens::LibraryView snapshot = *m.view.cached_view;
    model.reset();
    if (screens.library_screen) commands = screens.library_screen(ui, m, area, snapshot);
}

bool manager_page_is_wide(ui::Vec2 screen, bool liquid_light) {
    return screens::wide_page_rect(screen, liquid_light).width() >= screens::kLibraryWideWidth;
}

// Gives a painter on the layer under the wide page, or none when the page is narrow or the library
// is locked. It takes over the caller's opacity, so both fade together, and is clipped to the
// region outside the page as well as to the caller's own clip.
std::optional<ui::Painter> library_under_painter(ui::Ui& ui, const App& app, ui::Rect area) {
    if (!manager_page_is_wide(area.size(), ui::is_liquid_light()) || app.library.needs_password) return std::nullopt;
    const ui::Painter own = ui.painter();
    ui::Painter under = ui.ctx().layer_painter(screens::wide_page_under_layer());
    under.set_opacity(own.opacity());
    const ui::Rect beside = screens::wide_page_outside(area.size(), ui::is_liquid_light());
    return under.with_clip_rect(beside.intersect(own.clip_rect()));
}

void library_manager_panel(ui::Ui& ui, App& app, ui::Rect area, const RootInputs& in, RootOutputs& out) {
    LibraryHost& lib = root_of(app).library;
    ManagerState& m = lib.manager;
    // Runs before the view is built, so a newly imported book is already counted in this frame.
    // The dialog is drawn further down, so an answer given there is imported on the next frame.
    if (auto report = import_chosen_book(lib, app.library)) app.notice = std::move(*report);
    ui::Painter p = ui.painter();
    // Only the liquid light look reserves room here: an area 1000 wide then starts its panel 196
    // to the right, and otherwise at the left edge.
    const float left = ui::is_liquid_light() ? navigation_width(area.width()) : 0.0f;
    const ui::Rect panel{{area.min.x + left, area.min.y + in.top_inset}, area.max};
    // The wide pages lay themselves out on the whole window beside the navigation and paint
    // their own backdrop, leaving the board preview open; the rest gets the plain ground.
    const bool wide = manager_page_is_wide(area.size(), ui::is_liquid_light()) && !app.library.needs_password;
    const ui::Rect page = wide ? screens::wide_page_rect(area.size(), ui::is_liquid_light()) : area;
    if (!wide) {
        p.rect_filled(area, {}, library_background());
    } else {
        // Under everything with the page's backdrop, kept as a picture by the window.
        if (auto under = library_under_painter(ui, app, area)) p = *under;
        // Two strips, one left of the page and one above it, cover the surroundings and leave the
        // page's own area unpainted.
        p.rect_filled({area.min, {page.min.x, area.max.y}}, {}, library_background());
        p.rect_filled({{page.min.x, area.min.y}, {area.max.x, page.min.y}}, {}, library_background());
    }
    std::vector<LibraryCommand> commands;
    // A locked library shows the password prompt alone. The early return keeps the view from being
    // built and the dialogs from being drawn, so the outputs have to be filled here as well.
    if (app.library.needs_password) {
        screens::overlay_window(ui, "library-unlock", panel.shrink(24.0f), [&](ui::Ui& inner) {
            if (auto password = screens::library_unlock_prompt(inner, m.unlock_password))
                commands.push_back(LibraryCommand::UnlockLibrary{std::move(*password)});
        });
        out.library_follow_up = false;
        out.library_commands = std::move(commands);
        return;
    }
    // The narrow arrangement keeps a margin from the navigation and the window's edges; the
    // wide page's window leaves the navigation beside it its pointer.
    const ui::Rect narrow{{panel.min.x + 16.0f, panel.min.y + 12.0f}, {panel.max.x - 16.0f, panel.max.y - 12.0f}};
    screens::overlay_window(ui, "library-manager", wide ? page : narrow, [&](ui::Ui& inner) {
        library_manager_content(inner, m, app.library, lib.screens, panel, commands, &app.perf_log.model_ms);
    });
    // "Về thư viện": back to the shelf; what was typed into the screen's fields goes.
    if (std::exchange(m.screen.leave_requested, false)) {
        root_of(app).library_manager = false;
        screens::library_screen_left(m.screen);
    }
    // "Trang chủ" of the breadcrumb: the way the rail's home goes.
    if (std::exchange(m.screen.home_requested, false))
        out.navigation = screens::UiAction::plain(screens::UiKind::GoHome);
    book_choice_dialog(ui.ctx(), m);
    job_dialog(ui.ctx(), lib.jobs);
    // Handled after the screen and the dialogs, so the dropped view is rebuilt on the next frame.
    // The second part is marked as touched only while a source view is open.
    if (std::exchange(m.refresh_request, false)) {
        m.touched_first = false;
        m.touched_second = m.source_view.has_value();
        m.reload = true;
        m.view.cached_view.reset();
    }
    out.library_follow_up = false;
    // The commands are handed out rather than run here, so they do not change the library in the
    // middle of drawing it.
    out.library_commands = std::move(commands);
}

}  // namespace velqa::shell
