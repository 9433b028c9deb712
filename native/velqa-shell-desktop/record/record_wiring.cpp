/*
 * Connects the record view's state to the root's screens, so that a record can be opened, drawn,
 * edited and closed. Openers from the shell and the library fill the view, the screen hooks draw
 * straight from it, and the action handler applies what a frame raised. The view's state is the
 * source; the root's host record is a mirror of it, refreshed after each open, action or leave.
 * The installed hooks share ownership of one wiring object, which holds the view, the services and
 * the file dialog.
 */
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/library/library_preview.hpp"

#include "velqa-base/atomic_file.hpp"
#include "velqa-screens/record/record_panels.hpp"
#include "velqa-screens/record/record_screen.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"

namespace velqa::shell {
namespace {

// Before a frame of either record form: the set-up view and edit buffers refreshed, and the back
// button told where leaving goes (the library it was opened over, else the menu).
RecordScreenState& prepared_for_frame(RecordView& view) {
    // The state must exist: both callers return early without one.
    RecordScreenState& st = *view.state;
    sync_kifu_setup_view(st);
    sync_kifu_edit_buffers(st);
    st.ui.back_to_library = view.from_library;
    return st;
}

}  // namespace

// Must run after anything that opens, changes or closes the view, since record_host picks its
// layout from the mirrored fields.
void mirror_record_host(App& app, RecordWiring& w) {
    RootState& root = root_of(app);
    // With the view closed the host record goes too, and record_host then draws nothing.
    if (!w.view.state) {
        root.record.reset();
        return;
    }
    // Created only when absent, so fields not set below, such as the board viewport, survive a
    // refresh.
    if (!root.record) root.record.emplace();
    RecordHostState& rec = *root.record;
    RecordScreenState& st = *w.view.state;
    // The full-window form, below the root's navigation bar in jade-dark.
    st.ui.top_offset = kRecordTopOffset;
    rec.open = {st.session.record, st.session.current};
    rec.compose = st.compose;
    rec.panel_height = 1.0f;  // the full-window form
    rec.editing_text = st.notice;
    root.editing_part = st.compose;
}

// Gives nothing until a record is open and a frame has stored a board area.
std::optional<scene::BoardViewport> record_board_viewport(App& app) {
    if (!app.root || !app.root->record || !app.root->record->screen.board_viewport) return std::nullopt;
    const ui::Rect r = *app.root->record->screen.board_viewport;
    return scene::BoardViewport{r.min.x, r.min.y, r.width(), r.height()};
}

// The hooks hold app and shell by reference, so both must outlive them.
std::shared_ptr<RecordWiring> install_record_screen(App& app, UiShell& shell, RecordLibrary* library) {
    auto w = std::make_shared<RecordWiring>();
    w->library = library;
    w->services = record_view_services(app, shell, w->view);
    // The services live inside the wiring, so they hold a plain pointer: a shared one would make
    // the object own itself and never be freed.
    RecordWiring* raw = w.get();
    w->services.leave = [&app, &shell, raw] {
        close_record_view(app, shell, raw->view);
        mirror_record_host(app, *raw);
    };
    w->services.ask_save_path = [raw](std::string_view title,
                                      std::string_view proposed) -> std::optional<std::filesystem::path> {
        FileDialogRequest req;
        req.kind = FileDialogRequest::Kind::Save;
        req.title = std::string(title);
        req.proposed_name = std::string(proposed);
        const auto chosen = run_file_dialog(raw->file_dialog, req);
        // An empty result means no path was chosen; otherwise the first one is used.
        if (chosen.empty()) return std::nullopt;
        return chosen.front();
    };
    w->services.write_file = base::write_file_atomic;
    w->services.announce = [&app](const std::string& text) { app.notice = text; };

    shell.services.open_empty_record = [w](App& a, UiShell& s) {
        // An empty key with edit set to true: there is no library game to load, and composing is
        // asked for.
        open_record_view(a, s, w->view, w->active(), "", true);
        mirror_record_host(a, *w);
    };
    root_of(app).library.open_game = [w, &shell](App& a, std::string_view key, bool edit) {
        // The record screen lends the personal world, not the manager's preview.
        return_library_board(a, shell);
        open_record_view(a, shell, w->view, w->active(), key, edit);
        mirror_record_host(a, *w);
    };
    shell.services.open_setup_to_play = [w](App& a, UiShell& s, const record::SessionSettings& settings) {
        open_setup_to_play(a, s, w->view, w->active(), settings);
        mirror_record_host(a, *w);
    };

    RootState& root = root_of(app);
    // Looked up on each call, because mirror_record_host may drop the host record and create it
    // again.
    auto root_of_record = [&app]() -> std::optional<RecordHostState>& { return root_of(app).record; };
    root.screens.record_screen = [w, root_of_record](
                                     ui::Ui& ui, RecordHostState&, ui::Rect, bool, bool,
                                     const std::optional<std::string>&) -> std::vector<screens::KifuAction> {
        if (!w->view.state) return {};
        RecordScreenState& st = prepared_for_frame(w->view);
        const screens::OpenRecord open{st.session.record, st.session.current};
        auto actions = screens::record_screen(st.ui, ui, open, st.compose, st.dirty, st.notice);
        // Copied after drawing, so that record_board_viewport reports the board where this frame
        // put it.
        if (auto& rec = root_of_record(); rec) rec->screen.board_viewport = st.ui.board_viewport;
        return actions;
    };
    // The panel form appends to the caller's list, which may already hold key actions, and stores
    // no board viewport.
    root.screens.record_screen_body = [w](ui::Ui& ui, RecordHostState&, ui::Rect, bool, bool,
                                          const std::optional<std::string>&, std::vector<screens::KifuAction>& out) {
        if (!w->view.state) return;
        RecordScreenState& st = prepared_for_frame(w->view);
        const screens::OpenRecord open{st.session.record, st.session.current};
        screens::record_screen_body(ui, st.ui, open, st.compose, st.dirty, st.notice, out);
    };
    root.screens.start_position_body = screens::start_position_dialog_content;
    root.handlers.handle_kifu_action = [w, &shell](App& a, const screens::KifuAction& action) {
        if (!w->view.state) return;
        // If a Save fails in frame 120, a Leave raised after it in frame 120 is dropped, while one
        // raised in frame 121 runs.
        if (w->dropped_frame && w->dropped_frame == a.last_frame) return;
        auto run = [&] {
            const bool ok = apply_record_view_action(a, shell, w->view, w->active(), w->services, action);
            // A failed save drops what the frame raised after it ("Lưu và rời đi" must not leave).
            if (!ok && action.kind == screens::KifuKind::Save) w->dropped_frame = a.last_frame;
        };
        // The wrapper must call run before it returns, since run refers to this call's locals.
        if (w->around_pages)
            w->around_pages(run);
        else
            run();
        mirror_record_host(a, *w);
    };
    return w;
}

}  // namespace velqa::shell
