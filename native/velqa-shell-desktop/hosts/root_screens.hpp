// What the interface root needs of screens and stores that other parts of the program
// provide: the practice review, the opening trainer, the lesson workspace, the record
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
#include "velqa-app/study/opening.hpp"
#include "velqa-record/record.hpp"
#include "velqa-screens/openingui/opening_screen.hpp"
#include "velqa-screens/libraryui/library_commands.hpp"
#include "velqa-screens/actions.hpp"
#include "velqa-screens/kifuui.hpp"
#include "velqa-ui/geometry.hpp"

namespace velqa::render {
class Ui;
class Context;
}  // namespace velqa::render

namespace velqa::shell {

struct App;
struct RecordScreenState;

// ---- practice review ----------------------------------------------------------------------

// What the practice review screen gives back for the shell's review-result handler.
struct ReviewResult {
    std::uint8_t kind = 0;
    std::uint64_t value = 0;
    friend bool operator==(const ReviewResult&, const ReviewResult&) = default;
};

// Lines about the current position ("Cây của bạn đi: ", "Kỳ phổ (tham khảo): ", and a count
// followed by " đoạn video có nước từ đúng thế này").
struct PositionReferences {
    std::vector<std::string> lines;
};

// The retry state of a practice line: its first status and its panel text.
struct RetryState {
    bool first_status = false;
    std::optional<std::vector<std::string>> panel_lines;  // none: no panel text
};

// The practice board as the review screen's coach reads it.
struct PracticeState {
    std::uint8_t state_tag = 0;
    std::uint64_t state_value = 0;
    std::optional<std::string> prompt;
    std::optional<RetryState> retry;
    bool reinforce = false;
    bool show_hint = false;
    std::vector<core::Piece> hint_pieces;  // the stored piece list of the hint
    std::optional<core::Move> hint_move;
    std::shared_ptr<const void> board;  // the shared board handle
    std::uint8_t flags[2] = {0, 0};
    std::uint64_t values[4] = {0, 0, 0, 0};
    std::uint16_t small_value = 0;
    std::optional<std::string> copied_text;
    std::optional<std::uint64_t> review_value_first, review_value_second;
};

// The practice coach record (built each frame while the practice board exists).
struct PracticeCoach {
    std::uint8_t state_tag = 0;
    std::uint64_t state_value = 0;
    std::string coach_line;
    std::optional<std::string> hint_text;
    std::shared_ptr<const void> board;
    std::uint8_t flags[2] = {0, 0};
    std::uint64_t values[4] = {0, 0, 0, 0};
    std::uint16_t small_value = 0;
    std::optional<std::string> copied_text;
    bool accepted = false;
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
    std::function<std::optional<ReviewResult>(render::Ui&, App&, render::Rect, const std::optional<PositionReferences>&,
                                              const std::optional<PracticeCoach>&, std::uint64_t)>
        review_analysis_screen;
    std::function<std::optional<PositionReferences>(App&)> position_references;
    // The opening trainer: its view state, the opening store, the engine's busy flag and the
    // store's cached book lookup; the frame's commands in order.
    std::function<std::vector<app::OpeningTreeCommand>(render::Ui&, render::OpeningScreenState&,
                                                       const app::OpeningWorkspace&, bool engine_busy,
                                                       const render::TrainerBookLookup&)>
        opening_trainer_screen;
    // The battle settings body: wide flag, height limit of its list, the trainer's state (its
    // working copy `battle_edit`), the store; appends commands, sets `close` to close.
    std::function<void(render::Ui&, bool wide, float height_limit, render::OpeningScreenState&,
                       const app::OpeningWorkspace&, std::vector<app::OpeningTreeCommand>&, bool& close)>
        battle_settings_body;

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
