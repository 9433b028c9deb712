/*
 * Puts the interface into a named state for a screenshot. capture_named_step tries the names that
 * need extra work, and capture_navigation reduces the plain ones to a single action, which
 * capture_navigate carries out behind the unsaved-changes guard. A review cannot be finished in
 * one call: the named step starts it and leaves its name in the study wiring, and
 * step_review_capture applies the rest once the analysis has ended. The order of the name tests
 * matters, because several names share a prefix.
 */
#include "velqa-shell-desktop/startup/capture_steps.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include "velqa-ui/context_queries.hpp"
#include "velqa-ui/engine_tuning.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/record/close_guard.hpp"
#include "velqa-shell-desktop/study/opening_commands.hpp"
#include "velqa-shell-desktop/record/lesson_gallery.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-base/shelf_key.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-app/study/review_workspace.hpp"
#include "velqa-record/session.hpp"

namespace velqa::shell {

// An empty result means the name has its own branch in capture_named_step. The prefixes cover
// whole families, so "lesson-seek" and "review-phases" are both left to it, while a name known
// nowhere falls through to composing a record.
std::optional<screens::UiAction> capture_navigation(std::string_view name) {
    using screens::UiAction;
    using screens::UiKind;
    if (name == "library" || name == "library-manager" || name == "library-collection") return UiAction::plain(UiKind::OpenLibrary);
    if (name == "opening") return UiAction::plain(UiKind::OpenOpeningTrees);
    constexpr std::array<std::string_view, 4> kOwnPrefixes{"review", "lesson", "train", "learn-play"};
    for (std::string_view p : kOwnPrefixes)
        if (name.starts_with(p)) return std::nullopt;
    if (name == "engine-power" || name == "opening-books" || name == "opening-battle") return std::nullopt;
    return UiAction::plain(UiKind::ComposeRecord);
}

void capture_named_step(App& app, std::string_view name) {
    using screens::UiAction;
    using screens::UiKind;
    // This and the next name must be tested before capture_navigation, which also maps them to
    // opening the library and would return before the manager flag or the collection is set.
    if (name == "library-manager") {
        capture_navigate(app, UiAction::plain(UiKind::OpenLibrary));
        root_of(app).library_manager = true;
        return;
    }
    if (name == "library-collection") {
        capture_navigate(app, UiAction::plain(UiKind::OpenLibrary));
        RootState& root = root_of(app);
        root.library_manager = false;
        // The first row of the narrow home's list, as a click on it opens it.
        screens::ShelfState& shelf = root.library.shelf;
        // The folders' collections are loaded before listing, so that the rows are built from a
        // filled shelf. An empty list leaves the library home on show.
        screens::load_folder_collections(shelf, app.library);
        const std::vector<app::ShelfItem> items = list_shelf_items(shelf, app.library, 0, 0);
        if (items.empty()) return;
        if (const std::optional<app::ShelfKey> key = base::parse_shelf_key(items.front().key))
            screens::shelf_open_collection(shelf, shelf_library(app), key->kind == app::ShelfKeyKind::Folder ? 0 : 1,
                                           key->number, false, 0, false);
        return;
    }
    if (auto nav = capture_navigation(name)) return capture_navigate(app, *nav);
    if (name.starts_with("review")) {
        StudyWiring* sw = app.study_wiring.get();
        if (!sw || !sw->shell) return;
        // A short opening, scored by the real engine.
        record::Session game = record::new_session(app.game.session.settings, 1);
        // Eight plies, four for each side. The first refused move ends the loop, and the review
        // then runs on the shorter game.
        for (std::string_view uci : {"h2e2", "h9g7", "h0g2", "i9h9", "i0h0", "b9c7", "b0c2", "a9b9"})
            if (!record::session_play_move(game, uci, std::nullopt)) break;
        start_review_of(app, *sw->shell, game);
        sw->shell->review_view_open = true;
        // Kept for step_review_capture, which needs the name after the analysis to choose the
        // phase or replay view.
        sw->capture_review = std::string(name);
        return;
    }
    if (name.starts_with("train")) {
        (void)prepare_training_capture(app, name);
        return;
    }
    if (name == "opening-books" || name == "opening-battle") {
        // Only the battle dialog needs the opening trees on screen first; the books command runs
        // from whatever screen is current.
        if (name == "opening-battle") capture_navigate(app, UiAction::plain(UiKind::OpenOpeningTrees));
        const app::OpeningTreeCommand command = name == "opening-books" ? app::OpeningTreeCommand{app::OpenBooksLibrary{}}
                                                                        : app::OpeningTreeCommand{app::ListBookSources{}};
        (void)run_opening_tree_command(app, command);
        if (name == "opening-battle") {
            // As the trees pages open it: the store's settings copied, the dialog shown.
            screens::OpeningScreenState& st = root_of(app).opening;
            st.battle_edit = app.opening_store.catalog.battle;
            st.battle_dialog_open = true;
        }
        return;
    }
    if (name == "engine-power") {
        capture_navigate(app, UiAction::plain(UiKind::GoHome));
        if (!app.win) return;
        show_screen_now(app.win->home, screens::Screen::Settings);
        app.win->home.instant_switch = false;
        ui::open_engine_tuning_dialog(app.win->ui, ui::engine_search_word(app.settings));
        return;
    }
    // The lesson entries act on the open lesson once it is in (retried until then).
    const bool lesson_open = app.lesson.board && app.lesson.lesson_active && app.win && app.win->ui_shell;
    if (name == "lesson-seek") {
        // Half of the lesson board's length; 0 without a lesson.
        const std::uint64_t half = lesson_open ? lesson_workspace_view(app).duration_ms / 2 : 0;
        // Without an open lesson this returns with capture_requested untouched, so the attempt
        // prints its line but asks for no picture.
        if (!lesson_open) {
            std::printf("[capture] tua tới 0 ms\n");
            // Flushed at once, since stdout going to a pipe or a file would otherwise hold the
            // line back in its buffer.
            std::fflush(stdout);
            return;
        }
        screens::LessonPlayerAction seek{screens::LessonPlayerAction::Kind::Seek, std::size_t(half)};
        lesson_kifu_action(app, *app.win->ui_shell, {screens::KifuKind::Lesson, seek});
        app.win->capture_requested = true;
        std::printf("[capture] tua tới %llu ms\n", static_cast<unsigned long long>(half));
        std::fflush(stdout);
        return;
    }
    if (name == "lesson-back") {
        if (!app.win) return;
        // The lesson is left before the screen changes. Without one the step still shows the
        // learning page and requests the picture.
        if (lesson_open) leave_open_lesson(app, *app.win->ui_shell);
        show_screen_now(app.win->home, screens::Screen::Learn);
        app.win->home.instant_switch = false;
        app.win->capture_requested = true;
        std::printf("[capture] rời ván luyện\n");
        std::fflush(stdout);
        return;
    }
    if (name == "lesson-workspace" || name == "lesson-workspace-scene") {
        // A real lesson when one is being opened (TARSU_SCENE_LESSON), else the fixture.
        if (!app.lesson.board && !app.host.scene_request && !app.host.scene_prepare && !running_scene_session(app.host))
            open_fixture_lesson(app, name.ends_with("-scene"));
        return;
    }
    // Exact names only: another name starting with "lesson" or "learn-play" that matched nothing
    // above ends here with no effect.
    if (name == "learn-play" || name == "lesson") {
        // No test catalog item on this platform: the learning page itself.
        capture_navigate(app, UiAction::plain(UiKind::GoHome));
        if (!app.win) return;
        show_screen_now(app.win->home, screens::Screen::Learn);
        app.win->home.instant_switch = false;
    }
}

// Navigation can be refused, and nothing is returned to say so; callers carry on with their next
// step either way.
void capture_navigate(App& app, const screens::UiAction& action) {
    // The program's one guard when it is installed.
    if (app.study_wiring) {
        (void)guard_navigation(app, action);
        return;
    }
    if (RecordWiring* wiring = app.record_wiring.get(); wiring && wiring->view.state) {
        // Unsaved changes stop the navigation here: the notice is set and the record screen stays.
        // Otherwise its leave service runs before the root screens are left and the action is
        // carried out.
        if (record_has_unsaved_changes(*wiring->view.state)) {
            app.notice = std::string(kRecordUnsavedGuard);
            return;
        }
        if (wiring->services.leave) wiring->services.leave();
    }
    // As a click on the rail would: the library, trainer or record screen is left first.
    leave_root_screens(app, action);
    carry_out_ui_actions(app, {action});
}

}  // namespace velqa::shell

namespace velqa::shell {

// Gives false until a review exists, true while its analysis runs, and true once more on the pass
// that applies the pending step. Later passes find no name and give false.
bool step_review_capture(App& app) {
    StudyWiring* sw = app.study_wiring.get();
    if (!sw || !sw->review) return false;
    if (sw->review->review.run) return true;
    if (!sw->capture_review) return false;
    using K = app::ReviewInputKind;
    app::ReviewSession& s = *sw->review;
    // Taking the name out makes the step run once, so later passes do not reset the board. The
    // dereference relies on the check above.
    const std::string name = *std::exchange(sw->capture_review, std::nullopt);
    app::review_board_input(s, {K::GoToPly, 3});
    if (name == "review-phases") {
        // Without a workspace there is no current phase to read, so the opening phase is selected.
        const auto phase = s.workspace ? s.workspace->phase : app::GamePhase::Opening;
        app::review_board_input(s, {K::SelectPhase, std::int64_t(phase)});
        // Ply 3 is set again after the phase is selected, so the pictured position does not depend
        // on what that selection did to it.
        app::review_board_input(s, {K::GoToPly, 3});
        app::review_board_input(s, {K::SetMode, 1});
    } else if (name == "review-replay") {
        app::review_board_input(s, {K::RetrySequence});
    }
    return true;
}

}  // namespace velqa::shell
