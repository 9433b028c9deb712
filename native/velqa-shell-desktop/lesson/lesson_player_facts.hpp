// The lesson player view and the lesson board cue from the program's own state: the open
// lesson's board and bundle, the scene session's guard and watermark, the practice origin, the
// lesson view's catalog guard and the learner's settings. Each redraw the view goes to the
// player (its notes column); the cue of the record screen's node times the loop's next wake.
// Main thread.
#pragma once

#include <optional>
#include <string_view>

#include "velqa-account-host/player.hpp"
#include "velqa-shell-desktop/learn/lesson_player_view.hpp"

namespace velqa::shell {

struct App;
struct UiShell;

LessonCueFacts lesson_cue_facts(App& app, const UiShell& shell);
LessonSessionFacts lesson_session_facts(App& app);
PlayerViewFacts player_view_facts(App& app);

// The cue of a record node now.
BoardCue lesson_board_cue(App& app, const UiShell& shell, std::string_view node);
// The view of the open lesson now; none without a lesson board.
std::optional<LessonPlayerView> current_lesson_player_view(App& app, const UiShell& shell);
// What the player's notes column shows of it.
accounthost::PlayerLessonView player_lesson_view(const LessonPlayerView& view);
// Each redraw: the view to the host's player (none once the lesson closed).
void send_lesson_player_view(App& app, const UiShell& shell);
// While the record screen shows a lesson's node: when the cue of that node is due.
std::optional<LessonClock::time_point> lesson_cue_deadline(App& app, const UiShell& shell);

}  // namespace velqa::shell
