// What the frame does with the interface root's outputs after the toolkit's frame.
#include <algorithm>
#include <utility>

#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"

namespace velqa::shell {

// Home never gets the bar. The trainer and the shelf lose it only below kOwnFooterBelow; a width
// exactly at the limit still draws it.
bool root_draws_navigation(RootRoute route, float window_width) {
    if (route == RootRoute::Home) return false;
    const bool own_footer = route == RootRoute::OpeningTrainer || route == RootRoute::Shelf;
    return !(own_footer && window_width < kOwnFooterBelow);
}

// The result keeps a pointer to `status`, so the HomeView must outlive the returned inputs.
RootInputs root_inputs(const App& app, const screens::HomeView& status, double frame_ms,
                       std::optional<float> window_width) {
    RootInputs in;
    in.frame_ms = frame_ms;
    in.status = &status;
    // A width passed in wins over the window's own; with neither, 1280 is used.
    const float width = window_width.value_or(app.win ? app.win->ui.screen_size().x : 1280.0f);
    in.navigation_bar = root_draws_navigation(root_route(app), width);
    // The lesson workspace fills the window with its own header and back control.
    if (app.root && app.root->record && app.root->record->workspace && !app.root->record->lesson_video)
        in.navigation_bar = false;
    // Computed after the workspace override above, so a full-window lesson gets an inset of 0
    // rather than 72.
    in.top_inset = in.navigation_bar ? 72.0f : 0.0f;
    return in;
}

// Returns the text that refuses a navigation, or none to let it pass. Only a dirty opening store
// can refuse, and an open trainer is tested first because its message names different buttons.
std::optional<std::string> navigation_guard(const App& app) {
    if (!app.opening_store.dirty) return std::nullopt;
    if (app.root && app.root->opening_trainer)
        return std::string("Cây Binh pháp có thay đổi chưa lưu — bấm Lưu hoặc Trở về để chọn.");
    if (app.opening_store.open) return std::string("Có thay đổi chưa lưu — bấm Quay lại để lưu hoặc bỏ bản nháp.");
    return std::nullopt;
}

// Closes the root's screens ahead of action `a`, sparing the one that `a` itself opens:
// OpenLibrary keeps the library manager, OpenOpeningTrees the trainer and ComposeRecord the
// record. The review view is closed for every kind.
void leave_root_screens(App& app, const screens::UiAction& a) {
    RootState& root = root_of(app);
    using screens::UiKind;
    close_review_view(app);
    if (a.kind != UiKind::OpenLibrary) {
        // The screen is told it is being left while its state is still in place, and only if the
        // manager was showing.
        if (root.library_manager) screens::library_screen_left(root.library.manager.screen);
        app.library_screen_open = false;
        root.library_manager = false;
    }
    if (a.kind != UiKind::OpenOpeningTrees) root.opening_trainer = false;
    if (a.kind != UiKind::ComposeRecord) root.record.reset();
}

// Starts with fresh test state, replacing that of an earlier run; step_kifu_self_test then
// advances it.
void start_kifu_self_test(App& app) {
    RootState& root = root_of(app);
    root.kifu_test.emplace();
    root.kifu_calls = program_kifu_test_calls(app);
}

void step_kifu_self_test(App& app, std::uint64_t frame) {
    // Does nothing until a test has been started, and then steps only on the frames
    // kifu_test_frame picks.
    if (!app.root || !app.root->kifu_test || !kifu_test_frame(frame)) return;
    kifu_self_test_step(*app.root->kifu_test, app.root->kifu_calls);
}

// True when at least one output that carry_out_root_outputs acts on is set. An output added there
// needs its test here too.
bool has_requests(const RootOutputs& out) {
    return out.review_output || !out.record_actions.empty() || !out.shelf_commands.empty() ||
           !out.opening_commands.empty() || !out.home_actions.empty() || !out.library_commands.empty() ||
           out.library_follow_up || out.navigation || out.review_now;
}

// The order matters: screen commands run first, then home actions, then navigation, so the guard
// sees the opening store as this frame's commands left it. An empty handler slot skips its
// outputs.
void carry_out_root_outputs(App& app, RootOutputs& out,
                            const std::function<void(App&, const std::vector<screens::UiAction>&)>& dispatch) {
    RootState& root = root_of(app);
    const RootHandlers h = root.handlers;  // a handler may replace the slots
    if (out.review_output && h.review_output) h.review_output(app, *out.review_output);
    if (h.handle_kifu_action)
        for (const screens::KifuAction& a : out.record_actions) h.handle_kifu_action(app, a);
    // Each command is moved out, so the entries of `out.shelf_commands` must not be read
    // afterwards.
    if (h.shelf_command)
        for (screens::ShelfCommand& c : out.shelf_commands) h.shelf_command(app, std::move(c));
    // A record the shelf asked for opens like the rail's, then takes the shelf's folder.
    if (auto folder = std::exchange(root.library.shelf_host.compose_in, std::nullopt); folder && dispatch) {
        dispatch(app, {screens::UiAction::plain(screens::UiKind::ComposeRecord)});
        // The record view exists only once the dispatch has opened it, hence the check. Folder 0
        // means no target folder: 0 becomes nullopt, while 7 stays 7.
        if (app.record_wiring && app.record_wiring->view.state)
            app.record_wiring->view.state->target_folder =
                *folder == 0 ? std::nullopt : std::optional<std::uint32_t>(*folder);
    }
    // A footer tab of the trainer goes on only when every command of its frame went through.
    if (auto route = apply_opening_commands(app, out.opening_commands); route && !out.navigation)
        out.navigation = std::move(route);
    if (h.library_command)
        for (const LibraryCommand& c : out.library_commands) h.library_command(app, c);
    if (out.library_follow_up && h.library_follow_up) h.library_follow_up(app);
    if (dispatch && !out.home_actions.empty()) dispatch(app, out.home_actions);
    // A navigate handler replaces the whole default path, so neither the guard nor
    // leave_root_screens runs here for it.
    if (out.navigation && h.navigate) {
        h.navigate(app, *out.navigation);
    } else if (out.navigation) {
        // A refused navigation leaves the screens as they are and shows the reason through the
        // application notice.
        if (auto refused = navigation_guard(app)) {
            app.notice = std::move(*refused);
        } else {
            // Screens are closed before the dispatch, so this cleanup can't undo what the action
            // opens.
            leave_root_screens(app, *out.navigation);
            if (dispatch) dispatch(app, {*out.navigation});
        }
    }
    // Comes last, so the lesson opens after any navigation of the same frame has closed the old
    // screens.
    if (out.review_now && h.review_lesson_now) h.review_lesson_now(app, out.review_now->first, out.review_now->second);
}

}  // namespace velqa::shell
