// The interface root: the one content function the frame gives the toolkit. Each frame it
// draws exactly one screen (practice review, game record, library, opening trainer or
// home, in that precedence), fades the home screen in at the end of the launch intro,
// then draws the navigation rail, the review offer and the notice, and writes what the
// user asked for into RootOutputs. It changes nothing but interface state (dialog flags,
// cached header texts, dismissed offers and notices); the frame carries the outputs out
// after the toolkit's frame, in its own order.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velqa-app/library/library_import_folder.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-shell-desktop/hosts/root_screens.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-shell-desktop/record/kifu_self_test.hpp"

namespace velqa::ui {
struct FullOutput;
}

namespace velqa::shell {

struct App;

// A lesson's cards entered the daily review: the user may start reviewing at once.
struct ReviewOffer {
    std::string lesson_title;
    std::optional<std::pair<std::string, std::uint8_t>> target;  // lesson key and its byte
};

// What the frame does with the outputs; an empty slot drops that output.
struct RootHandlers {
    std::function<void(App&, const app::ReviewScreenOutput&)> review_output;
    std::function<void(App&, const screens::KifuAction&)> handle_kifu_action;
    std::function<void(App&, screens::ShelfCommand)> shelf_command;  // none: dropped
    // One command of the opening trainer; false when it failed (the rest of the list is dropped).
    std::function<bool(App&, const app::OpeningTreeCommand&)> opening_command;
    std::function<void(App&, const LibraryCommand&)> library_command;
    std::function<void(App&)> library_follow_up;
    std::function<void(App&, const std::string& lesson_key, std::uint8_t)> review_lesson_now;
    // A finished library walk's result (the library screen reports it), or a streamed run's
    // walk as it starts (its games are written as they come).
    std::function<void(App&, const ImportRunResult&)> import_finished;
    // A navigation request, guarded (none: navigation_guard, then the dispatch).
    std::function<void(App&, const screens::UiAction&)> navigate;
};

// The interface root's state in App.
struct RootState {
    RootScreens screens;
    RootHandlers handlers;
    // The game review screen's own state and the theme atlases its buttons draw with.
    screens::ReviewScreenState review_screen;
    ui::ThemeTextures review_atlases;
    std::optional<RecordHostState> record;  // present while the game-record screen is open
    bool library_manager = false;           // the library flag itself is App::library_screen_open
    bool opening_trainer = false;
    bool chrome_hidden = false;
    bool first_intro_frame = false;
    std::optional<ReviewOffer> review_offer;

    // The opening trainer's view state.
    screens::OpeningScreenState opening;

    // Record host.
    bool editing_override = false;
    std::optional<bool> editing_part;  // the further optional part of the record state's editing byte
    PlayerFrame player_frame;

    LibraryHost library;
    // The games of a walk going into the library a slice each frame (drive_import_run): a
    // finished walk's, or those the streamed walk has read so far.
    std::optional<app::ImportRun> import_run;
    std::shared_ptr<app::ImportWalk> import_walk;  // the streamed run's walk, until it handed everything over
    // Walks of stopped runs, asked to stop and dropped once their thread is done.
    std::vector<std::shared_ptr<app::ImportWalk>> ending_walks;

    // VELQA_TEST=kifu: the record editing self-test and what it drives.
    std::optional<KifuSelfTest> kifu_test;
    KifuTestCalls kifu_calls;
};

struct RootInputs {
    double frame_ms = 0.0;
    const screens::HomeView* status = nullptr;  // the frame's status texts
    float player_aspect = 0.0f;                // height / width of the lesson video, 0 unknown
    float top_inset = 0.0f;                    // 72 with the navigation bar
    bool navigation_bar = false;
};

struct RootOutputs {
    std::optional<app::ReviewScreenOutput> review_output;
    std::vector<screens::KifuAction> record_actions;
    std::vector<screens::ShelfCommand> shelf_commands;
    std::vector<app::OpeningTreeCommand> opening_commands;
    std::vector<screens::UiAction> home_actions;
    std::vector<LibraryCommand> library_commands;
    bool library_follow_up = false;
    std::optional<screens::UiAction> navigation;
    std::optional<std::pair<std::string, std::uint8_t>> review_now;
    float root_opacity = 1.0f;  // the launch fade; the frame scales the interface's draw data by it
};

// Any request of the frame for the shell (carried out after the frame was drawn).
bool has_requests(const RootOutputs& out);

// The root's state of the application, made on first use.
RootState& root_of(App& app);
// Adds the next games of the running import for about `budget_ms`, shows how far it is in
// the import notice, and finishes it (summary, notice) once its games are in or it was stopped.
void drive_import_run(App& app, double budget_ms = 30.0);
// "Đang nhập 1.234/100.000 ván (1%)"; while the total is not known yet (the walk still reads)
// or nothing is counted, only the games written: "Đang nhập 1.234 ván".
std::string import_progress_text(std::uint64_t done, std::optional<std::uint64_t> total);

enum class RootRoute : std::uint8_t { PracticeReview, Record, LibraryManager, Shelf, OpeningTrainer, Home };
RootRoute root_route(const App& app);

// The rail's highlighted entry for a route (-1: none).
int rail_highlight(RootRoute route);
// The same with the review's origin: the library's entry only over the library, the learning
// tab's for today's drill pass, none over the play screen.
int rail_highlight(const App& app, RootRoute route);
// A chosen rail entry as the navigation request: 0 home, 2 opening trees, 3 library, 4 the
// record editor, 6 the learning tab, 7 the settings tab.
std::optional<screens::UiAction> rail_navigation(std::optional<std::uint8_t> index);

// The launch fade at intro time t (seconds): the smoothstep s of the clock held at 2.2 s for
// 0.12 s; none from 4.92 s on.
std::optional<double> launch_fade(double t);

// Multiplies every vertex colour of the frame's draw data by `opacity` (0..1).
void scale_draw_opacity(ui::FullOutput& out, float opacity);

void ui_root(ui::Ui& ui, App& app, screens::HomeState& home, const RootInputs& in, RootOutputs& out);

// The frame's inputs of ui_root (the navigation bar on every screen the root draws itself).
// `window_width`: the coming frame's width in points (else the last frame's).
RootInputs root_inputs(const App& app, const screens::HomeView& status, double frame_ms,
                       std::optional<float> window_width = std::nullopt);
// Below this window width the opening trainer and the shelf carry their own footer.
inline constexpr float kOwnFooterBelow = 900.0f;
// The root draws its rail or band over the route at this window width: never over the home
// pages (their own), nor over a narrow trainer or shelf (their footer is the navigation).
bool root_draws_navigation(RootRoute route, float window_width);
// The unsaved opening-tree notice that stops a navigation request, or none.
std::optional<std::string> navigation_guard(const App& app);
// Starts the record editing self-test: the record shown and the record action handler of
// the root; no library game opens until the library is the program's.
void start_kifu_self_test(App& app);
// The self-test's step of this frame (frames counted from 1), when it runs.
void step_kifu_self_test(App& app, std::uint64_t frame);
// Leaves the root's own screens for the destination of a navigation request.
void leave_root_screens(App& app, const screens::UiAction& navigation);
// After the frame, in order: the review output, the record actions, the shelf actions, the
// opening actions, the library commands and follow-up, the navigation request (guarded,
// then through `dispatch`) and the review-now request.
void carry_out_root_outputs(App& app, RootOutputs& out,
                            const std::function<void(App&, const std::vector<screens::UiAction>&)>& dispatch);

// ---- the two shell dialogs ----

void review_offer_dialog(ui::Context& ctx, RootState& root, RootOutputs& out);
void notice_dialog(ui::Context& ctx, std::optional<std::string>& notice);
// Whether the window's notice shows as a dialog with "Đóng" (the library, record and trainer
// screens) rather than a toast.
bool notice_in_dialog(const App& app);

// ---- practice review and the opening trainer ----

// The active run as the trainer's run view shows it, none without a run.
std::optional<screens::TrainingView> build_trainer_header(const App& app);
// clamp(window height - 240, 160, 560).
float battle_height_limit(float window_height);
void practice_review_host(ui::Ui& ui, App& app, ui::Rect area, RootOutputs& out);
void opening_trainer_host(ui::Ui& ui, App& app, const RootInputs& in, RootOutputs& out);
// The engine's hint lines, once they arrive while a tree is open, as the store's branch
// suggestions of the current node (the marks of the engine lines start afresh).
void take_engine_lines(App& app, screens::OpeningScreenState& state);
// The trainer's commands in order up to the first that fails (the rest is dropped). When all
// went through, the navigation to the route a footer tab asked for; the route is cleared
// either way.
std::optional<screens::UiAction> apply_opening_commands(App& app, const std::vector<app::OpeningTreeCommand>& commands);
// The rectangle the trainer left to the 3D board this frame, on its route and while shown.
std::optional<scene::BoardViewport> opening_board_viewport(const App& app);
// A footer route as the navigation that reaches it (none for an unknown route).
std::optional<screens::UiAction> route_navigation(std::string_view route);

// ---- record and lesson screens ----

// min(0.45 x window width, 380).
float record_panel_width(float window_width);
// Left, Right, Home, End pressed this frame (each once at most), in that order.
std::vector<screens::KifuAction> record_key_actions(bool left, bool right, bool home, bool end);
// The text edits and dialog results first, each group in its order.
void reorder_record_actions(std::vector<screens::KifuAction>& actions);
void refresh_node_info(RecordHostState& record);
// The record shown: the edited session's record and node, else `open`.
screens::OpenRecord shown_record(const RecordHostState& record);
// The record screen's two forms in the record screen slots; `status` is the screen's
// status text of the frame.
void install_record_screens(RootScreens& screens,
                            std::function<std::optional<std::string>(const RecordHostState&)> status = {});
// The lesson workspace and its watermark in their slots.
void install_lesson_screens(RootScreens& screens);
// The native player's shrink command: the workspace leaves full screen for the lecture tab.
void lesson_player_shrunk(RecordHostState& record);
void record_host(ui::Ui& ui, App& app, ui::ThemeTextures& atlas, ui::Rect area, RootOutputs& out);

}  // namespace velqa::shell
