// The opening trainer ("Binh pháp"): one function the interface root calls every frame on the
// "opening" route. It picks its mode afresh from what it is given (a run: the run view; no
// open tree: the trees page; else the tree editor), paints the page around the rectangle it
// leaves to the 3D board, reports that rectangle in `board_viewport`, and returns the frame's
// commands in the order of the user's actions. It never writes the opening store: the shell
// applies the commands after the frame, up to the first one that fails.
//
// The view state lives in `OpeningScreenState`, kept by the shell for the life of the
// program; the shell writes `training` and `top_inset` before each call and reads
// `requested_route`, `board_visible` and `board_viewport` after it. Layout arithmetic is in
// pure functions below, tested without a toolkit. Main thread, inside a frame.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-app/study/opening.hpp"
#include "velqa-record/record.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/footer_bar.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

using OpeningCommands = std::vector<app::OpeningTreeCommand>;

// One box of the branch graph's cached layout (depth-first pre-order).
struct GraphNode {
    std::optional<std::size_t> parent;
    std::vector<std::size_t> children;
    std::string label;  // the written move, else the coordinate move, else "Gốc"
    std::string uci;
    record::NodeId id;
    ui::Vec2 pos;  // box centre at zoom 1
    unsigned lane = 0;
};

// The active run as the shell describes it each frame.
struct TrainingView {
    std::string tree_title;
    std::string tree_description;
    std::string message;
    std::string rank_title;
    std::uint64_t done_moves = 0;
    std::uint64_t total_moves = 0;
    std::uint64_t attempts = 0;
    std::uint32_t streak = 0;
    std::uint32_t streak_goal = 5;
    bool is_test = false;
    bool human_red = true;
    bool exit_confirm_open = false;
    // 0 waiting, 1 the last move was wrong, 2 passed, 3 failed, 4 and above every branch played.
    std::uint8_t feedback = 0;
    std::uint8_t level = 1;
};

// The graph's overview-map flag at its last fit.
enum class MinimapSeen : std::uint8_t { Unset, Off, On };

struct OpeningScreenState {
    // The branch graph.
    std::optional<std::uint64_t> graph_fingerprint;
    std::string graph_search;
    std::vector<GraphNode> graph_nodes;
    ui::Vec2 graph_pan;
    ui::Vec2 graph_content_size;
    std::optional<ui::Vec2> graph_last_rect_size;
    std::optional<ui::Vec2> graph_press_pos;
    float graph_zoom = 0.0f;  // 0 or less: taken (and stored) as 1
    float graph_drag_distance = 0.0f;
    bool graph_recenter = false;
    std::optional<record::NodeId> graph_last_current;
    MinimapSeen graph_last_minimap = MinimapSeen::Unset;

    ui::ThemeTexture landscape;           // "opening-landscape", decoded on first use
    std::vector<std::string> book_names;  // the books the battle settings list
    std::string tree_search;
    std::string move_input;  // the add-branch dialog's text, kept between openings
    std::string title_edit;
    std::string note_edit;
    std::optional<app::BattleSettings> battle_edit;  // while the battle settings are open
    std::optional<std::string> selected_tree_id;     // the wide trees page's selection
    std::size_t trees_first_row = 0;                 // the wide trees page's first listed row in sight
    std::optional<TrainingView> training;
    std::optional<std::string> requested_route;  // a footer tab's route, read by the shell
    std::optional<std::string> deferred_route;   // the route asked for behind the leave-editor question
    std::optional<std::string> deferred_tree;    // the tree a tree-list row asked for behind that question
    std::set<std::string> engine_line_marks;     // coordinate moves marked in the engine lines
    std::uint32_t board_visible = 0;
    std::array<float, 4> board_viewport{};  // left, top, width, height as fractions of the window
    float top_inset = 0.0f;                 // written by the shell: 72 under its top bar, else 0
    float board_aspect = 0.0f;              // height / width of the narrow board; 1.14 when not above 0.5
    bool battle_dialog_open = false;
    bool tree_expanded = false;
    bool meta_dialog_open = false;
    bool add_dialog_open = false;
    bool delete_dialog_open = false;
    record::NodeId delete_target;
    bool leave_editor_dialog_open = false;
    bool edits_valid = false;
    record::NodeId edits_node;
    std::optional<std::string> edits_tree;  // the open tree's id when the buffers were loaded
    bool engine_request_pending = false;
    bool engine_was_busy = false;
    bool engine_lines_open = false;
    bool engine_empty_open = false;

    // Textures of the toolkit context: the theme's atlases and the footer's sheets.
    ui::ThemeTextures atlases;
    ui::FooterTextures footer;
};

// True while a flag of the screen keeps the 3D board from taking a move.
bool opening_board_blocked(const OpeningScreenState& state);

// ---- colours (liquid-light, jade-dark) ----
inline constexpr ui::ThemePair trainer_heading_ink{ui::opaque(0x18, 0x3d, 0x34), ui::opaque(0xf0, 0xe9, 0xd9)};
inline constexpr ui::ThemePair trainer_title_ink{ui::opaque(0x18, 0x3d, 0x34), ui::opaque(0xef, 0xe6, 0xcf)};
inline constexpr ui::ThemePair trainer_muted_ink{ui::opaque(0x46, 0x62, 0x5a), ui::opaque(0xb4, 0xab, 0x90)};
inline constexpr ui::ThemePair trainer_subtitle_ink{ui::opaque(0x46, 0x62, 0x5a), ui::opaque(0xa9, 0xb8, 0xad)};
inline constexpr ui::ThemePair trainer_accent{ui::opaque(0x23, 0x73, 0x5b), ui::opaque(0xe0, 0xb7, 0x6c)};
inline constexpr ui::ThemePair trainer_error_ink{ui::opaque(0xb4, 0x28, 0x1f), ui::opaque(0xd0, 0x62, 0x55)};
inline constexpr ui::ThemePair trainer_success_ink{ui::opaque(0x23, 0x73, 0x5b), ui::opaque(0xdb, 0xc0, 0x7c)};
inline constexpr ui::ThemePair trainer_track{ui::opaque(0xd4, 0xdc, 0xd7), ui::opaque(0x23, 0x30, 0x2a)};
inline constexpr ui::Color32 trainer_unsaved_mark = ui::opaque(0xf3, 0x5d, 0x70);

// ---- layout ----

// The footer's height in the narrow layout: 74 liquid-light, 88 jade-dark.
float trainer_footer_height(bool liquid_light);
// Left inset for the navigation rail: liquid-light with the rail on from 700 wide, 196 below
// 1280, else 232; otherwise 0.
float trainer_rail_inset(float window_width, bool liquid_light, bool rail);

struct TrainerFrame {
    ui::Rect content;  // after the top inset, the rail and the margins
    bool wide = false;
    float footer_height = 0.0f;  // 0 in the wide layout
};
// The content rectangle and layout class of a window: wide from 900 points of width left
// after the inset and the rail (16 margins), narrow below (8, and 4 + footer at the bottom).
TrainerFrame trainer_frame(ui::Rect window, float top_inset, bool liquid_light, bool rail);

// The stored aspect, or 1.14 when it is not above 0.5.
float trainer_board_aspect(float stored);

// `board` as fractions of `window`: left, top, width, height.
std::array<float, 4> trainer_viewport_fractions(ui::Rect board, ui::Vec2 window);

// The four strips of `page` around `hole` (above, below, left, right), empty ones dropped.
std::vector<ui::Rect> strips_around(ui::Rect page, ui::Rect hole);

// The route of a footer tab (its key), none for "opening" itself or a tab past the table.
std::optional<std::string> footer_route(std::optional<int> tab);

// ---- the screen ----

// The book moves of a position, as the shell's cached lookup answers them.
using TrainerBookLookup = std::function<std::vector<app::BookMove>(std::string_view fen)>;

// What a mode is drawn with.
struct TrainerPage {
    ui::Rect window;
    TrainerFrame frame;
    bool engine_busy = false;
    TrainerBookLookup books;  // empty: no book moves
};

// Draws the trainer for one frame; `ui` covers the window.
OpeningCommands opening_trainer_screen(ui::Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& workspace,
                                       bool engine_busy, const TrainerBookLookup& books = {});

// The page background over `rect` with `hole` left unpainted; sets `board_visible` and
// `board_viewport` to the hole.
void trainer_board_hole(ui::Ui& ui, OpeningScreenState& state, ui::Rect page, ui::Rect hole);
// A child region of `ui` over `rect` (no background, no scrolling) for laid-out controls;
// `id` keeps regions apart.
void trainer_region(ui::Ui& ui, std::string_view id, ui::Rect rect, const std::function<void(ui::Ui&)>& content);
// The page background over the whole of `rect`.
void trainer_backdrop(ui::Ui& ui, const OpeningScreenState& state, ui::Rect rect);

// The narrow layout's footer with "opening" lit; the chosen tab's route, none for "opening".
std::optional<std::string> trainer_footer(ui::Ui& ui, OpeningScreenState& state, const TrainerFrame& frame,
                                          ui::Rect window);

// One dialog of the trainer's layer, keyed `key`: the scrim, a centred window titled `title`
// with the ornament, and `content` inside after the trainer's dialog look. The caller acts on
// a scrim click from the result.
ui::ModalSheetOutput trainer_dialog(ui::Ui& ui, std::string_view key, std::string_view title,
                                    const std::function<void(ui::Ui&)>& content);
// The common look of every trainer dialog body: the dialog frame's full content style, then
// the header (heading, rule) with `title`.
void apply_trainer_dialog_style(ui::Ui& ui, std::string_view title);

// The modes, each in its own file.
void opening_column_trees_page(ui::Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& workspace,
                               const TrainerPage& page, OpeningCommands& commands);
OpeningCommands opening_trees_page(ui::Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& workspace,
                                   ui::Rect rect);
OpeningCommands training_run_view(ui::Ui& ui, OpeningScreenState& state, const TrainerPage& page);
// The tree editor: the open tree over the board, its graph, chips, note and dialogs.
void tree_editor_view(ui::Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& workspace,
                      const TrainerPage& page, OpeningCommands& commands);

}  // namespace velqa::screens
