#include "velqa-shell-desktop/record/close_guard.hpp"

#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/platform/window.hpp"

namespace velqa::shell {

bool record_has_unsaved_changes(const RecordScreenState& state) {
    return state.dirty || (state.setup && state.setup->changed);
}

bool record_close_allowed(RecordScreenState* state) {
    // Its own warning: one given by the back button says nothing of closing the window.
    if (!state || !record_has_unsaved_changes(*state) || state->close_armed) return true;
    state->close_armed = true;
    state->notice = std::string(kUnsavedOnClose);
    return false;
}

bool record_close_allowed(App& app) {
    if (!app.win) return true;
    RecordWiring* wiring = app.record_wiring.get();
    RecordScreenState* state = wiring ? wiring->view.state.get() : nullptr;
    if (record_close_allowed(state)) return true;
    mirror_record_host(app, *wiring);
    // The record screen's hint line is absent with its compact navigation (most window sizes):
    // the window's notice says why the window stayed open, as it confirms a save or an export.
    app.notice = *state->notice;
    schedule_next_redraw(app);
    return false;
}

bool tree_close_allowed(const app::OpeningWorkspace& store, std::optional<record::CanonicalRecord>& warned) {
    if (!store.dirty || !store.open) {
        warned.reset();
        return true;
    }
    if (warned && *warned == store.open->record) return true;
    warned = store.open->record;
    return false;
}

bool tree_close_allowed(App& app) {
    if (!app.win) return true;
    if (tree_close_allowed(app.opening_store, app.win->tree_close_warned)) return true;
    app.notice = std::string(kUnsavedOnClose);
    schedule_next_redraw(app);
    return false;
}

bool shelf_close_allowed(const std::optional<std::string>& failure, bool& stayed_open_last) {
    const bool allowed = !failure || stayed_open_last;
    stayed_open_last = !allowed;
    return allowed;
}

bool shelf_close_allowed(App& app) {
    if (!app.win || !app.win->commit_shelf_on_close) return true;
    WindowState& w = *app.win;
    const std::optional<std::string> failure = w.commit_shelf_on_close(app);
    if (shelf_close_allowed(failure, w.shelf_close_failed)) return true;
    schedule_next_redraw(app);
    return false;
}

}  // namespace velqa::shell
