// What the interface root needs of screens and stores that other parts of the program
// provide: the game review, the opening trainer, the lesson workspace, the record
// screens, the library manager and the shelf. Each is a plain function slot with the
// inputs the root hands it. The program fills every slot; an empty slot draws nothing and
// returns nothing, so a test fills only the screens it needs, with doubles that record
// their calls and return scripted actions.
//
// The value types here are the narrow forms the root passes through unchanged; the
// screens that read them own their meaning.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velqa-app/study/opening.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-record/record.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/lesson/lesson_workspace.hpp"
#include "velqa-screens/library/library_commands.hpp"
#include "velqa-screens/opening/opening_screen.hpp"
#include "velqa-screens/record/kifuui.hpp"
#include "velqa-screens/review/review_view.hpp"
#include "velqa-ui/geometry.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::ui {
class Ui;
class Context;
}  // namespace velqa::ui

namespace velqa::shell {

struct App;
struct RecordScreenState;

// ---- record and lesson screens --------------------------------------------------------

// The node information cache of the record host.
struct NodeInfoCache {
    std::optional<std::pair<record::NodeId, std::size_t>> key;  // (current node, nodes - 1)
    std::uint32_t marks[2] = {0, 0};
    std::string comment, title, tag_line;
};

// The record screen's state as the host uses it (the record screen keeps its own beside it).
struct RecordHostState {
    // The record view's editing state, when the record screen edits one (owned by the
    // record view, which outlives every frame it is shown in); else `open` is shown.
    RecordScreenState* edit = nullptr;
    screens::OpenRecord open;  // the record (title and tags in its meta) and the current node
    screens::KifuScreenState screen;
    // Present while a lesson is open in the workspace; `lesson_view` is what it shows, built
    // by the shell from the open lesson each frame.
    std::optional<screens::LessonWorkspaceState> workspace;
    screens::LessonWorkspaceView lesson_view;
    std::uint64_t player_request[2] = {0, 0};  // handed to the player frame unchanged
    std::uint32_t player_request_tail = 0;
    NodeInfoCache node_info;
    std::optional<screens::Info> info_form;        // the record information dialog's copy
    std::optional<std::string> pending_start_fen;  // the start-position dialog's text
    float panel_height = 0.0f;
    float workspace_scale = 0.0f;
    bool lesson_video = false;
    bool compose = false;  // the record's own editing byte
    std::optional<std::string> editing_text;
};

// The lesson player's placement, read by the shell when it places the native player.
struct PlayerFrame {
    bool visible = false;
    ui::Vec2 origin, size;  // fractions of the area they are measured in
    std::uint64_t request[2] = {0, 0};
    std::uint32_t request_tail = 0;
};

// ---- library ----------------------------------------------------------------------------

using LibraryCommand = screens::LibraryCommand;

// ---- the slots ---------------------------------------------------------------------------

struct RootScreens {
    // The game review screen "Phân tích ván" (screens::review_analysis_screen in the program).
    std::function<app::ReviewScreenOutput(screens::ReviewScreenState&, ui::Ui&, const ui::ThemeTextures&,
                                          const screens::GameReviewReport*, const screens::ReviewView*,
                                          const std::optional<std::string>&)>
        review_analysis_screen;
    // The opening trainer: its view state, the opening store, the engine's busy flag and the
    // store's cached book lookup; the frame's commands in order.
    std::function<std::vector<app::OpeningTreeCommand>(ui::Ui&, screens::OpeningScreenState&,
                                                       const app::OpeningWorkspace&, bool engine_busy,
                                                       const screens::TrainerBookLookup&)>
        opening_trainer_screen;
    // The battle settings body: wide flag, height limit of its list, the trainer's state (its
    // working copy `battle_edit`), the store; appends commands, sets `close` to close.
    std::function<void(ui::Ui&, bool wide, float height_limit, screens::OpeningScreenState&,
                       const app::OpeningWorkspace&, std::vector<app::OpeningTreeCommand>&, bool& close)>
        battle_settings_body;

    // State, ui, atlas, view, screen, board aspect (height over width).
    std::function<std::vector<screens::LessonPlayerAction>(screens::LessonWorkspaceState&, ui::Ui&, ui::ThemeTextures&,
                                                           const screens::LessonWorkspaceView&, ui::Rect screen,
                                                           float aspect)>
        lesson_workspace_screen;
    std::function<void(ui::Ui&, ui::Rect area, const app::ContentWatermark&)> content_watermark_text;
    std::function<std::vector<screens::KifuAction>(ui::Ui&, RecordHostState&, ui::Rect, bool lesson_video, bool editing,
                                                   const std::optional<std::string>&)>
        record_screen;
    std::function<void(ui::Ui&, RecordHostState&, ui::Rect, bool lesson_video, bool editing,
                       const std::optional<std::string>&, std::vector<screens::KifuAction>&)>
        record_screen_body;
    // Start-position body: title, wide flag, the editable text, actions, close flag.
    std::function<void(ui::Ui&, std::string_view, bool, std::string&, std::vector<screens::KifuAction>&, bool&)>
        start_position_body;
};

}  // namespace velqa::shell
