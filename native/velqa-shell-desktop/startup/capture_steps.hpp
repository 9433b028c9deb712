// Named capture entries: the interface action a named entry navigates with on its first
// frame, the way a user's own click would (the dispatcher guards the screen it leaves).
#pragma once

#include <optional>
#include <string_view>

#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {

// "library" opens the library, "opening" the opening trees; entries whose own screen
// navigates them ("review…", "lesson…", "learn-play", "train…", "engine-power",
// "opening-books", "opening-battle") give none; any other name composes a new record.
std::optional<screens::UiAction> capture_navigation(std::string_view name);

struct App;

// The first frame of a named entry: the navigation above, or the entry's own step —
// "opening-books" opens the books library of the tree screen, "opening-battle" the tree
// screen with its book sources listed, "engine-power" the settings page with the engine-power
// dialog open on the current search settings, "learn-play" and "lesson" the learning page,
// "train…" the trainer as captured, "lesson-back" the learning page, "lesson-seek" the seek
// line (no lesson board: 0 ms), "lesson-workspace" and "lesson-workspace-scene" the lesson
// workspace on a fixture video or scene lesson. Entries of the review screen ("review",
// "review-phases", "review-replay") start the engine review of a short built-in game and open
// its view.
void capture_named_step(App& app, std::string_view name);

// While a review entry's review runs: true. Once it is done, the entry's view is set up
// (a move of the game, the phase mode, the replay quiz) and true once more; then false.
bool step_review_capture(App& app);

// Through the program's guard when it is installed; otherwise leaves an open record screen first (a record with unsaved
// changes stays, with the guard's notice, and nothing is navigated), then dispatches the action.
void capture_navigate(App& app, const screens::UiAction& action);

}  // namespace velqa::shell
