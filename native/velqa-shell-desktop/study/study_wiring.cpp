/*
 * Connects the opening trainer, the game review and the lesson hints to the running program by
 * filling tables of callbacks that the shell, the interface root and the review screen call later.
 * install_study builds one StudyWiring, loads its trainer, binds the services to it and hands it
 * back. The functions after it find that object again through app.study_wiring, so the ones that
 * take an App do nothing or answer false or empty until it is stored there. Several callbacks hold
 * plain references to App or StudyWiring, so both must outlive them.
 */
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"

#include "velqa-screens/opening/opening_dialogs.hpp"

#include "velqa-account-host/study/study_host.hpp"
#include "velqa-app/learn/learn_index.hpp"
#include "velqa-core/move_text.hpp"

#include <fmt/format.h>

#include "velqa-app/books/book_detect.hpp"
#include "velqa-app/books/books.hpp"
#include "velqa-app/library/library_import.hpp"
#include "velqa-app/library/library_import_folder.hpp"
#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-app/study/review_workspace.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/import_thread.hpp"
#include "velqa-shell-desktop/library/library_commands.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/startup/session_file.hpp"
#include "velqa-shell-desktop/startup/startup.hpp"

namespace velqa::shell {
namespace {

// A missing file is an error here, not empty text, so a caller can tell it from a file of zero
// bytes. On Failed the bytes field carries the reason for the failure and goes into the message
// instead of being returned as content.
std::expected<std::string, std::string> read_study_file(const std::filesystem::path& p) {
    base::FileRead r = base::read_file_if_present(p);
    using K = base::FileRead::Kind;
    if (r.kind == K::Read) return std::move(r.bytes);
    if (r.kind == K::Failed) return std::unexpected(fmt::format("Không đọc được {}: {}", p.string(), r.bytes));
    return std::unexpected(fmt::format("Không đọc được {}: không có tệp", p.string()));
}

// Borrows the characters without copying them, so the text behind the view has to stay alive as
// long as the span is in use.
std::span<const std::uint8_t> byte_span(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The first property with the key wins. A property that exists with no bytes gives an empty
// string, while a missing one gives nullopt, and callers can rely on that difference.
std::optional<std::string> library_property(const tsb::TsbLibrary& lib, std::string_view key) {
    for (const auto& [k, v] : lib.info.properties)
        if (k == key) return std::string(v.begin(), v.end());
    return std::nullopt;
}

// The library screen's book import: the system dialog, then a private book installed or a
// book file imported into the active library (a file of several possible kinds waits for the
// library screen's question).
std::expected<std::optional<std::string>, std::string> import_books(App& app, StudyWiring& w) {
    // These services live for one call, so the lambdas may capture app by reference. The command
    // handler answers with the ImportBook outcome whatever it is given, which fits because the one
    // command sent below is ImportBook.
    LibraryFileServices sv;
    sv.handle_library_command = [](const LibraryCommand&) -> screens::LibraryResult {
        return LibraryOutcome::ImportBook{};
    };
    sv.dialog = w.dialog;
    // Success and failure leave through the same return type here, so the caller receives one
    // result to show and not an expected value to test.
    sv.install_private_book = [&app](const std::filesystem::path& p) {
        auto r = app::install_private_book(app.library, std::nullopt, p);
        return r ? *r : r.error();
    };
    // Kinds cross this interface as plain numbers. import_book_with_report casts the number back
    // to BookKind, so the two casts have to change together.
    sv.detect_book_kind = [](std::string_view name, std::string_view bytes) {
        std::vector<std::uint8_t> kinds;
        for (books::BookKind k : app::detect_book_file(name, byte_span(bytes)).candidates)
            kinds.push_back(std::uint8_t(k));
        return kinds;
    };
    // Without a kind, k stays empty and the import is left to settle the format itself. The book
    // goes into the active library, unlike a private book, which is installed through app.library.
    sv.import_book_with_report = [&app](std::string_view name, std::string_view bytes,
                                        std::optional<std::uint8_t> kind) {
        std::optional<books::BookKind> k;
        if (kind) k = books::BookKind(*kind);
        auto r = app::import_book_with_report(app.library.active, name, byte_span(bytes), k);
        return r ? *r : r.error();
    };
    return run_library_file_command(root_of(app).library.files, LibraryCommand::ImportBook{}, sv);
}

// Steps return their results through captured variables, because the wrapper's signature has no
// return value. A caller's initial false therefore stands if around_pages does not run the step.
void run_with_pages(StudyWiring& w, const std::function<void()>& step) {
    if (w.around_pages)
        w.around_pages(step);
    else
        step();
}

// The result is a mutable pointer even from a const App, since constness does not pass through the
// shared pointer. It is null until the wiring has been stored, so each caller tests it.
StudyWiring* wiring_of(const App& app) { return app.study_wiring.get(); }

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares
// ReviewSession, and the unique_ptr member needs the complete type to delete it.
StudyWiring::StudyWiring() = default;
StudyWiring::~StudyWiring() = default;

// The result keeps references to app and w. install_study stores it inside that same w, so the
// plain reference avoids the ownership cycle that a captured shared_ptr would create.
OpeningServices program_opening_services(App& app, StudyWiring& w) {
    OpeningServices s;
    s.trainer = opening_trainer_port(w.trainer);
    // w.dialog is read when the user asks for files, not when the services are built, so a dialog
    // replaced later takes effect.
    s.choose_files = [&w](std::string_view title, std::span<const std::string_view> extensions, bool multiple) {
        FileDialogRequest r;
        r.title = std::string(title);
        r.multiple = multiple;
        r.filter_name = "Tệp";
        for (std::string_view e : extensions) r.extensions.emplace_back(e);
        return run_file_dialog(w.dialog, r);
    };
    s.read_file = read_study_file;
    // Names and bytes are copied because the caller's list is const; from there the sources and
    // the batch are moved along. Only the summary of the import goes back to the screen.
    s.import_records = [&app](const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<app::ImportSource> sources;
        for (const auto& [name, bytes] : files) sources.push_back({name, bytes});
        app::ImportBatch batch = app::import_sources(std::move(sources), formats::ParseOptions{});
        return app::import_records_into_folder(app.library, std::move(batch), std::nullopt).summary;
    };
    s.import_book = [&app, &w] { return import_books(app, w); };
    s.open_library_screen = [&app] { root_of(app).library_manager = true; };
    // A failure to list the books is passed on as an error, so an empty list means that the active
    // library has no sources.
    s.list_book_sources = [&app]() -> std::expected<std::vector<BookSourceLine>, std::string> {
        auto entries = app::list_book_sources(app.library.active);
        if (!entries) return std::unexpected(entries.error());
        std::vector<BookSourceLine> lines;
        for (const app::BookEntry& e : *entries) lines.push_back({e.enabled, e.name, std::uint8_t(e.family)});
        return lines;
    };
    // A library without a "positions" property still gets a line, with that field empty.
    s.catalog_libraries = [&app] {
        std::vector<CatalogLibraryLine> lines;
        for (const tsb::TsbLibrary& lib : app.library.catalog_libraries)
            lines.push_back({lib.info.name, library_property(lib, "positions")});
        return lines;
    };
    return s;
}

// The callbacks capture nothing and work on the App and UiShell passed to them, so the table can
// be built afresh for each session switch and dropped afterwards.
ActivityCalls program_activity_calls(App& app, UiShell& shell) {
    ActivityCalls c;
    // The view is left first and mirrored second, so that the host copy reflects the state after
    // leaving. With no record open, neither step runs.
    c.drop_record_screen = [](App& a) {
        if (a.record_wiring && a.record_wiring->view.state) {
            leave_record_view(a, a.record_wiring->view);
            mirror_record_host(a, *a.record_wiring);
        }
    };
    // This one only raises the refresh request, and only when told to; drop_library_game_list also
    // reloads the list and raises the request without a condition.
    c.library_view_refresh = [](App& a, bool must_refresh) {
        if (must_refresh) root_of(a).library.manager.refresh_request = true;
    };
    c.drop_library_game_list = [](App& a) {
        app::refresh_library_game_list(a.library);
        root_of(a).library.manager.refresh_request = true;
    };
    // Both a.writer and the session must be in place, since the writer is dereferenced without a
    // test. The pause state is stored as 1 or 0.
    c.write_session = [](App& a) {
        return save_game_session(a.game.session, a.game.save, a.world.paused ? 1 : 0, a.data_dir, *a.writer);
    };
    c.close_practice_game = [](App& a, UiShell& s) { close_practice_game(a, s); };
    // Frees the review session but keeps the wiring, its trainer and its caches, so a later
    // start_review_of can fill the slot again.
    c.close_review = [](App& a) {
        if (a.study_wiring) a.study_wiring->review.reset();
    };
    c.switch_to_record_node = [](App& a, UiShell& s) { return switch_session_to_record_node(a, s); };
    c.close_active_lesson = [](App& a) { accounthost::close_active_lesson(a.host); };
    c.release_lesson = [](App& a) { accounthost::stop_scene_lesson(a.host); };
    c.lesson_view_ended = [](App& a) { end_lesson_view(a); };
    c.reset_study_session = [](App& a) { accounthost::host_reset_study(a.host); };
    // What the study session sent before the reset belongs to the review that ended.
    c.drop_learn_events = [](App& a) { a.host.study_events.clear(); };
    (void)app;
    (void)shell;
    return c;
}

// Starts over on each call: a review already held is destroyed when the new session takes its
// slot. The game is passed in, so the caller decides whether it is the current one.
void start_review_of(App& a, UiShell& s, const record::Session& game) {
    if (!a.study_wiring) return;
    StudyWiring& sw = *a.study_wiring;
    sw.review = std::make_unique<app::ReviewSession>();
    app::start_review_screen(*sw.review, a.data_dir, game, a.opening_store.catalog.trees, a.library.active);
    // Both flags are set before the status is looked at, so the review opens even when it could
    // not start. The notice appears only if the status is an error and has text.
    s.activity.review_open = s.activity.review_started = true;
    if (sw.review->review.status_is_error && sw.review->review.status) a.notice = *sw.review->review.status;
}

// The wiring is returned, not stored, and the caller must put it in app.study_wiring, where
// wiring_of looks. The pointers to shell and record do not own them. The trainer is loaded before
// the services take their port from it.
std::shared_ptr<StudyWiring> install_study(App& app, UiShell& shell, RecordView& record) {
    auto w = std::make_shared<StudyWiring>();
    w->shell = &shell;
    w->record = &record;
    w->trainer = app::load_opening_trainer(app.data_dir, app.schedule);
    w->services = program_opening_services(app, *w);

    shell.services.leave_activity = [](App& a, UiShell& s) {
        app_leave_activity(a, s, s.activity, program_activity_calls(a, s));
    };
    shell.services.restore_personal_session = [](App& a, UiShell& s) {
        restore_personal_session(a, s, s.activity, program_activity_calls(a, s));
    };
    shell.services.open_opening_trees = [](App& a, UiShell&) { root_of(a).opening_trainer = true; };
    shell.services.start_game_review = [](App& a, UiShell& s) { start_review_of(a, s, a.game.session); };

    // The review's learning context is the application's: the opening trees' positions, the
    // learning index opened once (a failure kept), its notes and segments by position.
    ReviewLearnContext& learn = w->review_learn;
    learn.index_empty = [&app] { return app.learn.tree_index.refs.empty(); };
    learn.build_position_index = [&app] {
        app.learn.tree_index = app::build_tree_position_index(app.opening_store.catalog.trees);
    };
    // Opens the index at most once. Success keeps the index, failure keeps its message, and either
    // one makes the next call skip the block. A failed open is therefore not retried: later calls
    // return the same text, and error_pending is raised only the first time.
    learn.open_learn_index = [&app]() -> std::expected<void, std::string> {
        if (!app.learn.index && !app.learn.open_error) {
            app.learn.index_dir = app.library.libraries_dir;
            auto opened = app::open_learn_index(app.library.libraries_dir);
            if (opened) {
                app.learn.index = std::move(*opened);
            } else {
                app.learn.open_error = opened.error();
                app.learn.error_pending = true;
            }
        }
        if (app.learn.index) return {};
        return std::unexpected(app.learn.open_error.value_or(std::string()));
    };
    // The lookup reads the index itself; no text goes between the two calls.
    learn.read_notes = [](std::string_view) -> std::expected<std::string, std::string> { return std::string(); };
    // Moves on from the position give tree entries and game records, while references to the
    // position itself give game records only. A game named "A" with the note "n" reads "A · n".
    // Nothing removes repeats, so a game found in both lists appears twice.
    learn.lookup = [&app](std::string_view fen, std::string_view) {
        // Kept in a named local because the lookup answers with pointers to references, which must
        // stay valid while the loops below read them.
        const std::vector<app::PositionRef> refs = app::learn_index_references(app.learn, fen);
        const app::PositionLookup found =
            app::learn_index_lookup_position(app.learn.tree_index, fen, app::LookupFilter::all(), refs);
        PositionLookup out;
        for (const app::PositionRef* r : found.next) {
            if (const auto* tree = r->tree()) out.tree_moves.emplace_back(r->move_text, tree->tree_title);
            if (const auto* game = r->game())
                out.records.push_back(game->name + (r->note ? " · " + *r->note : std::string()));
        }
        for (const app::PositionRef* r : found.here)
            if (const auto* game = r->game())
                out.records.push_back(game->name + (r->note ? " · " + *r->note : std::string()));
        out.video_segments = found.videos.size();
        return out;
    };
    // The hint of learning mode: the moves the trees and library games play from here.
    shell.services.lesson_references = [](App& a) {
        std::vector<std::string> moves;
        const record::Session& s = a.game.session;
        std::string fen = s.record.start_fen;
        // Replays the moves from the starting position to the current node, each one resolved
        // against the position the previous one left. If a move cannot be resolved, the list
        // returned is empty, since hints for a half-replayed position would be wrong.
        for (const std::string& m : record::node_path_uci_moves(s.record, s.current)) {
            auto step = core::resolve_move_text(fen, m);
            if (!step) return moves;
            fen = std::move(step->fen_after);
        }
        const std::vector<app::PositionRef> refs = app::learn_index_references(a.learn, fen);
        const app::PositionLookup found =
            app::learn_index_lookup_position(a.learn.tree_index, fen, app::LookupFilter::all(), refs);
        // Two passes put tree moves ahead of library games and keep the found order inside each
        // group. With next holding game a, tree b, game c, the result is b, a, c. References
        // without a uci are skipped and repeated moves stay.
        for (const bool trees : {true, false})
            for (const app::PositionRef* r : found.next)
                if (r->uci && (r->tree() != nullptr) == trees) moves.push_back(*r->uci);
        return moves;
    };

    RootState& root = root_of(app);
    root.handlers.opening_command = [](App& a, const app::OpeningTreeCommand& c) {
        return run_opening_tree_command(a, c);
    };
    root.screens.opening_trainer_screen = screens::opening_trainer_screen;
    root.screens.battle_settings_body = screens::battle_settings_body;
    // The handler slot has no use for the answer, so it is discarded on purpose; direct callers of
    // guard_navigation still get it.
    root.handlers.navigate = [](App& a, const screens::UiAction& action) { (void)guard_navigation(a, action); };
    install_review_screen(app, shell);
    return w;
}

// No review gives nullopt, while a review that has no line yet gives a summary with empty
// positions.
std::optional<ReviewSummary> review_summary(const StudyWiring& w) {
    if (!w.review) return std::nullopt;
    const app::ReviewState& r = w.review->review;
    ReviewSummary s;
    if (r.status) s.texts.push_back(*r.status);
    if (r.line) s.position_fens = r.line->fens;
    return s;
}

// The lines are indexed by ply, and a review without a workspace is read at ply 0. With three
// entries, ply 2 gives the last one and ply 3 gives nullopt.
std::optional<std::vector<std::string>> review_position_lines(App& app) {
    StudyWiring* w = wiring_of(app);
    if (!w || !w->shell) return std::nullopt;
    const auto snapshot = review_view_snapshot(review_summary(*w), w->shell->review_view_open, w->reference_cache,
                                               w->review_learn);
    if (!snapshot || snapshot->references.empty()) return std::nullopt;
    std::size_t ply = 0;
    if (w->review->workspace) ply = w->review->workspace->ply;
    if (ply >= snapshot->references.size()) return std::nullopt;
    return snapshot->references[ply];
}

bool opening_tree_mode(const App& app) {
    const StudyWiring* w = wiring_of(app);
    return w && w->shell && w->shell->opening_tree_mode;
}

bool opening_training_active(const App& app) {
    const StudyWiring* w = wiring_of(app);
    return w && w->trainer.run.has_value();
}

// Shell and record are both dereferenced in the step, so either one missing ends the call with
// false before any page state is touched.
bool run_opening_tree_command(App& app, const app::OpeningTreeCommand& command) {
    StudyWiring* w = wiring_of(app);
    if (!w || !w->shell || !w->record) return false;
    bool ok = false;
    run_with_pages(
        *w, [&] { ok = handle_opening_tree_command(app, *w->shell, *w->record, w->screen, w->services, command); });
    return ok;
}

void answer_training_move(App& app, std::string_view uci, PendingTrainingAnswer learner) {
    StudyWiring* w = wiring_of(app);
    if (!w || !w->shell || !w->record) return;
    // This is not recursion: the longer argument list selects the overload that takes the shell,
    // record view, screen and services.
    run_with_pages(*w, [&] { answer_training_move(app, *w->shell, *w->record, w->screen, w->services, uci, learner); });
}

// False means either that the wiring is incomplete or that the guard refused. The mirror and the
// ply count below run in the refused case too, because the guard may have changed the session
// before it answered.
bool guard_navigation(App& app, const screens::UiAction& action) {
    StudyWiring* w = wiring_of(app);
    if (!w || !w->shell || !w->record) return false;
    bool went_on = false;
    run_with_pages(
        *w, [&] { went_on = guard_and_leave_screen(app, *w->shell, *w->record, w->screen, w->services, action); });
    if (app.record_wiring) mirror_record_host(app, *app.record_wiring);
    if (app.win) app.win->recorded_plies = app.world.moves_played.size();
    return went_on;
}

// The name is checked first, so an unknown one changes nothing. True means that the state was
// requested; the inner call's own outcome is not examined.
bool prepare_training_capture(App& app, std::string_view name) {
    StudyWiring* w = wiring_of(app);
    if (!w || !w->shell || !w->record) return false;
    if (name != "train-edit" && name != "train-practice" && name != "train-pass" && name != "train-wrong") return false;
    run_with_pages(*w, [&] { prepare_training_capture(app, *w->shell, *w->record, w->screen, w->services, name); });
    if (app.record_wiring) mirror_record_host(app, *app.record_wiring);
    return true;
}

}  // namespace velqa::shell
