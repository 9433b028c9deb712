// What the interface root needs of screens and stores that other parts of the program
// provide: the game review, the opening trainer, the lesson workspace, the record
// screens, the library manager and the shelf. Each is a plain function slot with the
// inputs the root hands it; an empty slot draws nothing and returns nothing, so the root
// keeps working while those screens are still to come, and tests put doubles in that
// record their calls and return scripted actions.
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

#include "velqa-core/rules.hpp"
#include "velqa-record/record.hpp"
#include "velqa-screens/libraryui/library_commands.hpp"
#include "velqa-screens/actions.hpp"
#include "velqa-screens/kifuui.hpp"
#include "velqa-screens/reviewui/review_view.hpp"
#include "velqa-ui/theme_textures.hpp"
#include "velqa-ui/geometry.hpp"

namespace velqa::render {
class Ui;
class Context;
}  // namespace velqa::render

namespace velqa::shell {

struct App;
struct RecordScreenState;

// ---- practice review and the opening trainer ------------------------------------------

struct OpeningAction {
    std::uint8_t kind = 0;
    std::uint64_t value = 0;
    std::string text;
    friend bool operator==(const OpeningAction&, const OpeningAction&) = default;
};

// One entry of the opening-tree catalog.
struct TreeCatalogEntry {
    std::string id, name, description;
};

// The progress store's record of one tree: which modes have a part.
struct TreeProgress {
    bool practice = false;
    bool test = false;
    std::uint32_t count = 0;  // the rank lookup's progress count
    std::uint8_t level = 1;   // 1..10
    std::string title;
};

// The rank of a tree as the learner's rank lookup gives it.
struct RankTitle {
    std::string title;
    std::uint32_t count = 0;
    std::uint8_t level = 1;
};

// The trainer state the header copies from.
struct TrainerState {
    std::optional<std::string> selected_tree;
    std::uint8_t mode = 0;  // 0 practice, 1 test, 2 other
    std::string text;
    std::uint64_t values[3] = {0, 0, 0};
    std::uint8_t byte_a = 0, byte_b = 0, byte_c = 0;
    std::vector<TreeCatalogEntry> catalog;
    std::uint16_t selection = 0;
};

struct OpeningTrainerHeader {
    std::string tree_name, tree_description, trainer_text, rank_title;
    std::uint64_t values[3] = {0, 0, 0};
    std::uint32_t progress = 0;
    std::uint32_t progress_target = 5;
    bool test_mode = false;
    std::uint8_t byte_a = 0;
    bool has_progress = false;
    std::uint8_t byte_b = 0, byte_c = 0;
    std::uint8_t rank_level = 1;
};

// The battle-settings dialog's working copy.
struct BattleSettings {
    std::vector<TreeCatalogEntry> trees;
    std::uint16_t selection = 0;
};

// ---- record and lesson screens --------------------------------------------------------

// A lesson workspace view as the record host reads it.
struct LessonWorkspace {
    std::optional<std::string> watermark;
    std::optional<render::Rect> video_frame;  // reported by the workspace screen each frame
    bool video_visible = false;
    std::uint64_t player_request[2] = {0, 0};
    std::uint32_t player_request_tail = 0;
};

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
    render::OpenRecord open;  // the record (title and tags in its meta) and the current node
    render::KifuScreenState screen;
    std::optional<LessonWorkspace> workspace;
    NodeInfoCache node_info;
    std::optional<render::Info> info_form;         // the record information dialog's copy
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
    render::Vec2 origin, size;  // fractions of the area they are measured in
    std::uint64_t request[2] = {0, 0};
    std::uint32_t request_tail = 0;
};

// ---- library ----------------------------------------------------------------------------

using LibraryCommand = render::LibraryCommand;

// ---- the slots ---------------------------------------------------------------------------

struct RootScreens {
    // The game review screen "Phân tích ván" (render::review_analysis_screen in the program).
    std::function<app::ReviewScreenOutput(render::ReviewScreenState&, render::Ui&, const render::ThemeTextures&,
                                          const render::GameReviewReport*, const render::ReviewView*,
                                          const std::optional<std::string>&)>
        review_analysis_screen;
    std::function<std::vector<OpeningAction>(render::Ui&, App&, render::Rect, TrainerState&, std::uint8_t)>
        opening_trainer_screen;
    // Battle-settings body: title, wide flag, height limit, working copy, trainer, actions, close.
    std::function<void(render::Ui&, std::string_view, bool, float, BattleSettings&, TrainerState&,
                       std::vector<OpeningAction>&, bool&)>
        battle_settings_body;
    std::function<RankTitle(App&, std::string_view tree)> learner_rank_title;

    std::function<std::vector<render::LessonPlayerAction>(render::Ui&, float scale, RecordHostState&, render::Rect area,
                                                          LessonWorkspace&, render::Rect available)>
        lesson_workspace_screen;
    std::function<void(render::Ui&, render::Rect frame, std::string_view watermark)> content_watermark_text;
    std::function<std::vector<render::KifuAction>(render::Ui&, RecordHostState&, render::Rect, bool lesson_video,
                                                  bool editing, const std::optional<std::string>&)>
        record_screen;
    std::function<void(render::Ui&, RecordHostState&, render::Rect, bool lesson_video, bool editing,
                       const std::optional<std::string>&, std::vector<render::KifuAction>&)>
        record_screen_body;
    // Start-position body: title, wide flag, the editable text, actions, close flag.
    std::function<void(render::Ui&, std::string_view, bool, std::string&, std::vector<render::KifuAction>&, bool&)>
        start_position_body;
};

}  // namespace velqa::shell
