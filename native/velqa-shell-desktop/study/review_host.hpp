// The game review screen in the window: while the play screen's or the shelf's review view
// is open, the interface root shows "Phân tích ván" over the review's own board. Each frame
// the view and the report are built from the review session, the screen's output goes to
// the review board (clicks picked on the 3D board), and the board's rectangle and pieces
// are the scene's. Main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velqa-app/learn/own_study.hpp"
#include "velqa-app/study/review_workspace.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-screens/review/review_view.hpp"
#include "velqa-world/piece_scene.hpp"

namespace velqa::shell {

struct App;
struct UiShell;
struct WindowState;
struct ReviewStudyFiles;

// The drill deck, schedule and weakness profile the review and the drill pass write, read
// from the data directory the first time.
ReviewStudyFiles& study_files(const App& app, WindowState& w);

// The quiz's instruction or grading text of the workspace's exercise.
std::string practice_coach_line(const app::ReviewWorkspace& ws);
// None without a workspace.
std::optional<screens::ReviewView> review_view_of(const app::ReviewSession& session);
// None until the review has run or is running; `notes`: the viewed position's notes.
std::optional<screens::GameReviewReport> review_report_of(const app::ReviewSession& session,
                                                          std::vector<std::string> notes);
// The review's error or the last input's, for the status line.
std::optional<std::string> review_message(const app::ReviewSession& session);

// The play screen's or the shelf's review view is open.
bool review_view_open(const App& app);
// Leaves the review view (a navigation elsewhere).
void close_review_view(App& app);
// The review view shows today's drill pass.
bool drill_pass_open(const App& app);
// The review screen's board rectangle while it is shown.
std::optional<scene::BoardViewport> review_board_viewport(const App& app);
// The review board's pieces while the review screen shows it.
std::optional<world::PieceScene> review_scene(const App& app);

// The number of drill cards a pass for everything due takes now (0 without a window).
std::uint64_t drill_pass_size(const App& app, std::int64_t now_s);
// The person's drill cards and reviewed games for "Học liệu của tôi"; none without a window
// or while that page is not shown.
std::shared_ptr<const app::OwnStudy> own_study_of(const App& app, std::int64_t now_s);

// Fills the root's review screen slot and its output handler.
void install_review_screen(App& app, UiShell& shell);

}  // namespace velqa::shell
