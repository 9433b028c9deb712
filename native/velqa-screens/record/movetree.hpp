// The move tree view: every move of a record as one row of a scrolling list, variations
// under the move they branch from, indented by nesting level. Row 0 of the display is the
// start position; display row i >= 1 shows MoveTreeRow i - 1. The list follows the current
// node by itself, remembering per widget id where it last stood so the user can scroll
// freely in between. Two painters share the model: the general one (caller's font, palette
// and row height; the shelf viewer uses it) and the record screen's fixed 46-point one.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-record/record.hpp"
#include "velqa-screens/record/kifuui.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/row_list.hpp"

namespace velqa::screens {

enum class MoveTreeRowKind : std::uint8_t { Continuation = 0, VariationStart = 1 };

struct MoveTreeRow {
    const record::RecordNode* node = nullptr;  // borrowed from the record for the frame
    unsigned depth = 0;                        // variation levels; 0 on the main line
    unsigned ply = 0;                          // moves from the root (1 for its children)
    unsigned variations = 0;                   // Continuation: the node's siblings; else 0
    MoveTreeRowKind kind = MoveTreeRowKind::Continuation;
};

struct MoveTreePalette {
    ui::Color32 main_text, current_text, variation_text, current_fill, current_stroke, hover_fill, main_dot,
        variation_dot, guide;
};

struct MoveTreeFollowState {
    record::NodeId node_id;
    float scroll_offset = 0.0f;
    float viewport_height = 0.0f;
};

// Depth-first with an explicit stack: no recursion, whatever the depth of the record.
std::vector<MoveTreeRow> move_tree_view_new(const record::RecordNode& root);
// True when the second field of the start FEN is exactly "b".
bool black_first(std::string_view start_fen);
// "{number}{. or ...} {san, else uci}".
std::string format_move_label(const record::RecordNode& node, unsigned ply, bool black_first);
// 0 for the root, 1 + the index of the first row of the node, none when it has no row.
std::optional<std::size_t> current_display_index(const std::vector<MoveTreeRow>& rows, const record::NodeId& root,
                                                 const record::NodeId& current);
// "Biến" on a variation's first move, "+{n} biến" on a move with n alternatives, else none.
std::optional<std::string> move_tree_badge(const MoveTreeRow& row);

std::optional<float> move_tree_scroll_target(ui::Context& ctx, ui::Id widget, const record::NodeId& current,
                                             std::optional<std::size_t> current_index, float row_pitch,
                                             float visible_height);
void store_move_tree_follow(ui::Context& ctx, ui::Id widget, const record::NodeId& current, float scroll_offset,
                            float visible_height);
// Whether a requested offset has been reached: within 1 point of the target clamped to the
// content's last position.
bool move_tree_scroll_arrived(float target, float offset, float content_height, float visible_height);

// The rows laid out for the visible range [top, bottom] of the content: visible_row_range
// of the toolkit's row list (velqa-ui/row_list.hpp).
float move_tree_content_height(float row_pitch, std::size_t row_count, float item_spacing);

// Painter geometry. General form: guide levels min(depth, 8) spaced clamp((w - 176) / L,
// 10, 30); the text base x0 + 16 + s L. Record form: levels 0 for the start row, else
// min(depth, 8) + 1; indent min(levels 26, max(w - 204, 0)).
float move_tree_guide_spacing(float row_width, unsigned depth);
float move_tree_text_base(float x0, float row_width, unsigned depth);
unsigned record_tree_levels(bool start_row, unsigned depth);
float record_tree_indent(unsigned levels, float row_width);

// General row; true when clicked with the primary button.
bool paint_move_tree_row(ui::Ui& ui, std::string_view label, const MoveTreeRow* row, bool is_current, ui::FontId font,
                         const MoveTreePalette& palette, float row_height);
// Record screen row, 46 points; a click appends Node(id) to `actions`.
void paint_record_tree_row(ui::Ui& ui, std::string_view label, unsigned levels, bool is_current, bool is_main,
                           bool is_start, const std::optional<std::string>& badge, const record::NodeId& id,
                           std::vector<KifuAction>& actions);

inline constexpr float kRecordTreeRowHeight = 46.0f;

// The list bodies, drawn inside the caller's vertical scroll area: only the visible rows
// (plus one) are laid out. The general form returns the clicked node's id.
std::optional<record::NodeId> move_tree_list_body(ui::Ui& ui, float row_pitch, const std::vector<MoveTreeRow>& rows,
                                                  const record::NodeId& root, const record::NodeId& current,
                                                  bool black_first, ui::FontId font, const MoveTreePalette& palette,
                                                  float row_height);
void record_tree_list_body(ui::Ui& ui, float row_pitch, const std::vector<MoveTreeRow>& rows,
                           const record::NodeId& root, const record::NodeId& current, bool black_first,
                           std::vector<KifuAction>& actions);

// The whole record-screen move tree: rows, follow scrolling and the scroll area of
// `size`, under the widget id `id_source`.
void record_move_tree(ui::Ui& ui, std::string_view id_source, ui::Vec2 size, const OpenRecord& open,
                      std::vector<KifuAction>& actions);

}  // namespace velqa::screens
