// The game-record screen's shared types: the state the shell keeps between frames, the
// record being shown, and the one action type through which the screen asks for every
// change. Frames return actions in the order of `order_kifu_actions`; the record itself is
// never changed here.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-record/record.hpp"
#include "velqa-ui/colour.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/geometry.hpp"
#include "velqa-ui/textures.hpp"
#include "velqa-ui/theme_textures.hpp"

#include "velqa-screens/common/actions.hpp"

namespace velqa::screens {

struct OpenRecord {
    record::CanonicalRecord record;
    record::NodeId current_node;  // the node the board shows
};

std::string_view export_extension(ExportFormat f);  // "tsm", "pgn", "xqf", "cbl"

// Present exactly while set-up mode is on.
struct KifuSetupView {
    std::vector<std::string> messages;  // the shell's, in its order
    int pieces_on_board = 0;            // 0..32
    bool red_to_move = true;
    bool can_undo = false;
    bool can_redo = false;
    bool busy = false;  // copy, paste and finish unavailable now
    bool operator==(const KifuSetupView&) const = default;
};

struct KifuScreenState {
    std::array<ui::TextureId, 2> icon_textures{0, 0};  // theme icon atlas, second theme texture
    ui::ThemeTextures textures;  // the theme atlases the record screen's buttons and headings paint with
    std::string comment_edit;
    std::string title_edit;
    std::string tags_edit;  // comma-separated
    std::optional<KifuSetupView> setup;
    std::optional<Info> info_dialog;
    std::optional<std::string> start_fen_dialog;
    std::optional<ui::Rect> video_rect;      // cleared by the screen at the start of every frame
    std::optional<ui::Rect> board_viewport;  // output: left, top, width, height as screen fractions
    float top_offset = 0.0f;
    bool export_menu_open = false;
    bool confirm_delete_branch = false;
    bool confirm_leave = false;
    bool confirm_new_setup = false;
    bool practice_available = false;
    bool play_setup = false;
    std::uint8_t narrow_tab = 0;  // narrow layout: 0 move tree, 1 record information
    // Where the back button leads, so that its label says so: the library the screen was
    // opened over, else the home menu (a record composed from the navigation).
    bool back_to_library = true;
};

// The back button's label: "Thư viện" back to the library, "Trang chủ" back to the menu.
inline std::string_view kifu_back_label(const KifuScreenState& state) {
    return state.back_to_library ? "Thư viện" : "Trang chủ";
}

// The record screen's actions are the interface's KifuAction (actions.hpp); the tag is the
// position in KifuKind's order, fixed (the shell and tests rely on it).
using KifuTag = KifuKind;
inline constexpr std::size_t kKifuTagCount = kKifuKindCount;

inline KifuAction kifu_of(KifuTag t) { return {t, std::monostate{}}; }
inline KifuAction kifu_next(std::size_t child) { return {KifuTag::Next, child}; }
inline KifuAction kifu_node(record::NodeId id) { return {KifuTag::Node, id}; }
inline KifuAction kifu_text(KifuTag t, std::string s) { return {t, std::move(s)}; }
inline KifuAction kifu_tags(std::vector<std::string> t) { return {KifuTag::Tags, std::move(t)}; }
inline KifuAction kifu_info(Info i) { return {KifuTag::Info, std::move(i)}; }
inline KifuAction kifu_exported(ExportFormat f) { return {KifuTag::Export, f}; }
inline KifuAction kifu_flag(KifuTag t, bool b) { return {t, b}; }

// Tags 7 to 11 (the text edits and dialogs' results) first, each group in raised order.
bool kifu_action_leads(KifuTag t);
void order_kifu_actions(std::vector<KifuAction>& actions);

// The screen's named colours, per theme (liquid-light first in each pair).
struct KifuColourPair {
    ui::Color32 light, dark;
    ui::Color32 pick() const;
};
inline constexpr KifuColourPair kifu_heading{ui::opaque(29, 106, 84), ui::opaque(240, 217, 156)};
inline constexpr KifuColourPair kifu_ink{ui::opaque(24, 61, 52), ui::opaque(239, 230, 207)};
inline constexpr KifuColourPair kifu_label{ui::opaque(70, 98, 90), ui::opaque(180, 171, 144)};
inline constexpr KifuColourPair kifu_accent{ui::opaque(35, 115, 91), ui::opaque(219, 192, 124)};
inline constexpr KifuColourPair kifu_error{ui::opaque(255, 122, 106), ui::opaque(255, 122, 106)};
inline constexpr KifuColourPair kifu_unsaved_dot{ui::opaque(224, 64, 48), ui::opaque(224, 64, 48)};

}  // namespace velqa::screens

// ---- controls (each appends to the frame's action list; none changes the record) ----

namespace velqa::screens {

// The root, every node down to the current one, then the first-child chain from there.
// Only the path when the current node is not in the tree.
std::vector<const record::RecordNode*> current_line(const OpenRecord& open);
// Split at commas, Unicode white space trimmed from both ends, empty pieces dropped.
std::vector<std::string> parse_tags(std::string_view text);
// The san, else the uci, else "Đầu".
std::string kifu_node_label(const record::RecordNode& node);
// " ⚠" for a node with validation errors or blocks, else "*" for a commented node, else "".
std::string_view inline_move_marker(const record::RecordNode& node);

void record_navigation_row(ui::Ui& ui, float width, std::vector<KifuAction>& actions);
void variation_chooser(ui::Ui& ui, const record::RecordNode& current, std::vector<KifuAction>& actions);
void inline_move_list(ui::Ui& ui, float width, const OpenRecord& open, std::vector<KifuAction>& actions);
void record_edit_toolbar(ui::Ui& ui, std::vector<KifuAction>& actions, const std::string& comment_edit,
                         const std::string& title_edit, const std::string& tags_edit);
void title_field(ui::Ui& ui, std::string& title_edit, float width, std::vector<KifuAction>& actions);
void tags_field(ui::Ui& ui, std::string& tags_edit, float width, std::vector<KifuAction>& actions);
bool icon_tile_button(ui::Ui& ui, ui::TextureId atlas, ui::Rect tile, std::string_view label, std::uint8_t icon);
// A selectable tab: selected while `field` equals `value`; a click sets it.
ui::Response record_tab(ui::Ui& ui, std::uint8_t& field, std::uint8_t value, std::string_view label);
void record_panel_tabs(ui::Ui& ui, std::uint8_t& narrow_tab);

}  // namespace velqa::screens
