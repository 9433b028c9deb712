// The opening-tree screen, its trainer and the guard put into the program: the commands of
// the tree screen and of the board reach handle_opening_tree_command over the real trainer,
// the active library, its books and the system file dialogs; every guarded navigation of the
// interface root goes through guard_and_leave_screen; leaving an activity and bringing the
// personal game back run the session switch over the program's calls. One call at start-up,
// after the record screen is installed.
#pragma once

#include <memory>
#include <string_view>

#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/opening_training.hpp"
#include "velqa-shell-desktop/platform/file_dialog.hpp"
#include "velqa-shell-desktop/study/opening_commands.hpp"
#include "velqa-shell-desktop/study/review_refs.hpp"

namespace velqa::app {
struct ReviewSession;
}

namespace velqa::shell {

struct BoardReviewPass;

struct StudyWiring {
    StudyWiring();
    ~StudyWiring();
    UiShell* shell = nullptr;
    std::shared_ptr<UiShell> shell_keep;  // the program's shell, when it owns it
    RecordView* record = nullptr;         // the record screen's view
    OpeningScreen screen;
    app::OpeningTrainer trainer;
    OpeningServices services;
    FileDialog dialog = zenity_file_dialog;
    // The game review of the current game, once started, with its reference lines.
    std::unique_ptr<app::ReviewSession> review;
    // A review pass's cards on the main board, and the drill deck they come from.
    std::shared_ptr<BoardReviewPass> board_pass;
    std::shared_ptr<const app::DrillDeck> board_deck;
    ReferenceCache reference_cache;
    ReviewLearnContext review_learn;
    // A review capture entry waiting for its review to finish before its view is set up.
    std::optional<std::string> capture_review;
    // Runs a step with the shell's page state in place (the program lends it per call).
    std::function<void(const std::function<void()>&)> around_pages;
};

// The real services: the store, the trainer of `wiring`, `dialog`, the active library.
OpeningServices program_opening_services(App& app, StudyWiring& wiring);
// The session switch's calls over the program (session.json, the library view, the record screen).
ActivityCalls program_activity_calls(App& app, UiShell& shell);

std::shared_ptr<StudyWiring> install_study(App& app, UiShell& shell, RecordView& record);
// The engine review of `game` in the review workspace (the current game's, or one the shelf
// hands over); a failure to start is the notice.
void start_review_of(App& app, UiShell& shell, const record::Session& game);

// The review's summary as the view reads it: its status and the reviewed positions.
std::optional<ReviewSummary> review_summary(const StudyWiring& wiring);
// The reference lines of the review's current position while the review view is open.
std::optional<std::vector<std::string>> review_position_lines(App& app);

// Over the installed wiring (nothing, or false, without it).
bool opening_tree_mode(const App& app);
bool opening_training_active(const App& app);
bool run_opening_tree_command(App& app, const app::OpeningTreeCommand& command);
void answer_training_move(App& app, std::string_view uci, PendingTrainingAnswer learner);
// The guard, then the action through the dispatcher; false when the guard refused it.
bool guard_navigation(App& app, const screens::UiAction& action);
// The capture mode's trainer states ("train-edit", "train-practice", "train-pass", "train-wrong").
bool prepare_training_capture(App& app, std::string_view name);

}  // namespace velqa::shell
