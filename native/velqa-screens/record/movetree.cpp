/*
 * Turns the record's tree into a flat list of rows and draws it as a scrolling list in which the
 * current move is kept in view. record_move_tree runs one frame: it builds the rows, finds the
 * current one, chooses a scroll target before the child window opens, draws the visible rows and
 * then stores where the view came to rest. That stored state decides on the next frame whether to
 * scroll again, so a reader's own scrolling is left alone until the current move changes or the
 * list's height does. Display row 0 is the start position, which puts each tree row one place
 * later on screen than in the list.
 */
#include "velqa-screens/record/movetree.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "velqa-ui/hover_hints.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::align_rect;
using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::hover_tooltip;
using ui::Id;
using ui::is_liquid_light;
using ui::kTransparent;
using ui::make_id;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil;
using ui::palette_deep_accent;
using ui::palette_ink;
using ui::Rect;
using ui::Response;
using ui::RowRange;
using ui::Sense;
using ui::Stroke;
using ui::TextWrap;
using ui::Ui;
using ui::Vec2;
using ui::visible_row_range;
using ui::WidgetRole;

namespace {

using record::NodeId;
using record::RecordNode;

// Half the height gives fully round ends, and the cap keeps the value within a byte. A height of
// 23 gives 11.5, rounded to 12.
std::uint8_t pill_radius(float height) { return std::uint8_t(std::min(255.0f, std::round(height / 2.0f))); }

// Alpha is scaled along with the colour channels, as a premultiplied colour needs when it is
// faded. The factor must lie between 0 and 1 or a channel can leave the byte range.
Color32 times(Color32 c, float f) {
    auto m = [f](std::uint8_t v) { return std::uint8_t(std::lround(float(v) * f)); };
    return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

// The dark theme's colour is the first argument.
Color32 tree_pick(Color32 jade, Color32 light) { return is_liquid_light() ? light : jade; }

// Rows carry the node id in their toolkit id, so equal labels in two variations stay apart.
std::string row_id(std::string_view label, const NodeId& id) { return fmt::format("{}##row-{}", label, id.str()); }

// The label as hover text where the row cut it: a whole one beside itself reads as a stray copy.
void hover_text(Ui& ui, const Response& r, std::string_view label, bool cut) {
    if (cut) hover_tooltip(ui, r, label);
}

}  // namespace

// Lists the moves in reading order: a move, then each alternative to it with its whole line, then
// the move's own continuation. If the root has children A and B, A is followed by C and B by D,
// the rows are A, B, D, C, with B and D at depth 1. The root gets no row. Rows point into the tree
// and are valid only while it is unchanged.
std::vector<MoveTreeRow> move_tree_view_new(const RecordNode& root) {
    struct Expand {
        const RecordNode* node;
        unsigned depth, ply;
    };
    // An explicit stack takes the place of recursion, so a very long game can't exhaust the call
    // stack.
    std::vector<std::variant<Expand, MoveTreeRow>> stack;
    std::vector<MoveTreeRow> rows;
    stack.push_back(Expand{&root, 0, 0});
    while (!stack.empty()) {
        auto entry = std::move(stack.back());
        stack.pop_back();
        if (auto* row = std::get_if<MoveTreeRow>(&entry)) {
            rows.push_back(*row);
            continue;
        }
        const Expand e = std::get<Expand>(entry);
        const auto& c = e.node->children;
        const std::size_t n = c.size();
        // A leaf must stop here: below, c[0] would not exist and n - 1 would wrap around.
        if (n == 0) continue;
        // The stack returns the last entry first, so things are pushed in reverse: what comes
        // after the first child goes in first and is shown last.
        stack.push_back(Expand{&c[0], e.depth, e.ply + 1});
        // Going from the last variation down to the first makes them come out in their stored
        // order. In each pair the row is pushed after its expansion, so it appears above its own
        // moves. With a single child the loop doesn't run.
        for (std::size_t k = n - 1; k >= 1; --k) {
            stack.push_back(Expand{&c[k], e.depth + 1, e.ply + 1});
            stack.push_back(MoveTreeRow{&c[k], e.depth + 1, e.ply + 1, 0, MoveTreeRowKind::VariationStart});
        }
        // Pushed last and so shown first. It carries the number of alternatives, which
        // move_tree_badge turns into a count.
        stack.push_back(MoveTreeRow{&c[0], e.depth, e.ply + 1, unsigned(n - 1), MoveTreeRowKind::Continuation});
    }
    return rows;
}

// Reads the second field of the position text, the side to move. If the field is missing it reads
// as empty, and the answer is false.
bool black_first(std::string_view fen) {
    std::size_t i = 0;
    auto skip_space = [&] {
        while (i < fen.size() && std::isspace(static_cast<unsigned char>(fen[i]))) ++i;
    };
    auto field = [&] {
        const std::size_t start = i;
        while (i < fen.size() && !std::isspace(static_cast<unsigned char>(fen[i]))) ++i;
        return fen.substr(start, i - start);
    };
    skip_space();
    (void)field();
    skip_space();
    return field() == "b";
}

std::string format_move_label(const RecordNode& node, unsigned ply, bool black) {
    // When black starts, the count shifts by one half-move. Ply 1 then gives n = 2 and "1...", and
    // ply 2 gives n = 3 and "2."; when red starts, ply 1 is "1." and ply 2 is "1...".
    const unsigned n = ply + (black ? 1 : 0);
    const unsigned number = (n + 1) / 2;
    const std::string_view move = node.move_san ? std::string_view(*node.move_san) : std::string_view(node.move_uci);
    return fmt::format("{}{} {}", number, n % 2 == 1 ? "." : "...", move);
}

std::optional<std::size_t> current_display_index(const std::vector<MoveTreeRow>& rows, const NodeId& root,
                                                 const NodeId& current) {
    if (current == root) return 0;
    // The extra 1 makes room for the start row. A node found nowhere gives no index, and then the
    // list isn't scrolled.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].node->id == current) return i + 1;
    return std::nullopt;
}

std::optional<std::string> move_tree_badge(const MoveTreeRow& row) {
    // This test comes first, so the head of a variation shows the word and not a number.
    if (row.kind == MoveTreeRowKind::VariationStart) return "Biến";
    if (row.variations > 0) return fmt::format("+{} biến", row.variations);
    return std::nullopt;
}

// Gives the offset to scroll to, or nothing if the view should stay where it is.
std::optional<float> move_tree_scroll_target(Context& ctx, Id widget, const NodeId& current,
                                             std::optional<std::size_t> index, float pitch, float visible) {
    if (!index) return std::nullopt;
    const float row_top = float(*index) * pitch;
    if (const auto* s = ctx.data().get<MoveTreeFollowState>(make_id("move-tree-follow", widget))) {
        // The same node in a view of the same height has been dealt with already. Without this
        // check the list would jump back whenever the reader scrolled away from the current move.
        if (s->node_id == current && std::fabs(visible - s->viewport_height) < 1.0f) return std::nullopt;
        // A new current row that is visible, with room for one more row beneath it, needs no
        // scrolling, so stepping through moves doesn't shift the list each time.
        if (row_top >= s->scroll_offset && row_top + 2.0f * pitch <= s->scroll_offset + visible) return std::nullopt;
    }
    // Puts the row in the middle: for index 20, pitch 40 and a view of 400 this is 800 - 180 =
    // 620, leaving 180 above and below the row. Only the top end is limited here;
    // move_tree_scroll_arrived allows for the bottom end.
    return std::max(0.0f, row_top - (visible - pitch) / 2.0f);
}

// The key must be built as in move_tree_scroll_target. It includes the widget, so two trees don't
// overwrite each other's state.
void store_move_tree_follow(Context& ctx, Id widget, const NodeId& current, float offset, float visible) {
    ctx.data().insert(make_id("move-tree-follow", widget), MoveTreeFollowState{current, offset, visible});
}

bool move_tree_scroll_arrived(float target, float offset, float content, float visible) {
    // A target near the end can't be reached in full. With content 800 and a view of 400 the
    // offset stops at 400, so a target of 620 counts as reached there; otherwise the caller would
    // ask for repaints without end.
    const float reachable = std::min(target, std::max(content - visible, 0.0f));
    return std::fabs(offset - reachable) <= 1.0f;
}

float move_tree_content_height(float pitch, std::size_t count, float spacing) {
    // Spacing lies between rows and not after the last: three rows at pitch 40 with spacing 4 take
    // 116.
    return std::max(0.0f, pitch * float(count) - spacing);
}

float move_tree_guide_spacing(float width, unsigned depth) {
    if (depth == 0) return 0.0f;
    const float levels = float(std::min(depth, 8u));
    // Levels share what is left after 176 is kept for the text, within 10 to 30 each. At width
    // 336, depth 8 gives 160 / 8 = 20, while depth 1 is held to 30. Depths beyond 8 are drawn like
    // 8.
    return std::clamp((width - 176.0f) / levels, 10.0f, 30.0f);
}

float move_tree_text_base(float x0, float width, unsigned depth) {
    if (depth == 0) return x0 + 16.0f;
    return x0 + 16.0f + move_tree_guide_spacing(width, depth) * float(std::min(depth, 8u));
}

// The start row stands at level 0 and the main line at 1; depths of 8 and more all end at level 9.
unsigned record_tree_levels(bool start_row, unsigned depth) { return start_row ? 0 : std::min(depth, 8u) + 1; }

float record_tree_indent(unsigned levels, float width) {
    // Each level moves in by 26 until only 204 of the width would remain. At width 360, seven
    // levels ask for 182 and get 156, so deep rows line up instead of losing their text.
    return std::min(float(levels) * 26.0f, std::max(width - 204.0f, 0.0f));
}

// A null row stands for the start position. The function only reports the click;
// move_tree_list_body turns it into a node id.
bool paint_move_tree_row(Ui& ui, std::string_view label, const MoveTreeRow* row, bool is_current, FontId font,
                         const MoveTreePalette& pal, float h) {
    const NodeId id = row ? row->node->id : NodeId{};
    const Response r = ui.allocate_response({ui.available_width(), h}, Sense::clicks(),
                                            row_id(label, row ? id : NodeId{{'r', 'o', 'o', 't', '-', '-', '-', '-'}}),
                                            WidgetRole::Selectable, is_current);
    Painter p = ui.painter();
    const float x0 = r.rect.min.x, x1 = r.rect.max.x, top = r.rect.min.y, bottom = r.rect.max.y;
    const float mid = (top + bottom) / 2.0f, width = x1 - x0;
    const unsigned d = row ? row->depth : 0;
    const bool variation_start = row && row->kind == MoveTreeRowKind::VariationStart;
    // The current row keeps its own look under the pointer, so hovering doesn't hide which move is
    // shown.
    if (is_current) {
        p.rect_filled(r.rect, CornerRadius::same(8), pal.current_fill);
        p.rect_stroke(r.rect, CornerRadius::same(8), {1.4f, pal.current_stroke});
    } else if (r.hovered) {
        p.rect_filled(r.rect, CornerRadius::same(8), pal.hover_fill);
    }
    const float xt = move_tree_text_base(x0, width, d);
    if (d > 0) {
        const unsigned levels = std::min(d, 8u);
        const float s = move_tree_guide_spacing(width, d);
        // One vertical guide per level, each in the middle of its step. At the head of a variation
        // the innermost one stops at mid-height and turns towards the dot; the others cross the
        // full row so that the line runs on below.
        for (unsigned k = 0; k < levels; ++k) {
            const float x = x0 + 16.0f + s * (float(k) + 0.5f);
            const bool last = k + 1 == levels;
            p.line_segment({x, top}, {x, last && variation_start ? mid : bottom}, {1.2f, pal.guide});
            if (last && variation_start)
                p.line_segment({x, mid}, {x0 + 16.0f + s * float(levels), mid}, {1.2f, pal.guide});
        }
    }
    const Vec2 dot{xt + 6.0f, mid};
    const Color32 dot_colour = d == 0 ? pal.main_dot : pal.variation_dot;
    p.circle(dot, variation_start ? 6.0f : 5.0f, dot_colour, {});
    if (variation_start) p.circle(dot, 9.0f, kTransparent, {1.2f, pal.variation_dot});
    float right = x1;
    if (row) {
        // The badge is laid out before the label because its left edge sets how much room the
        // label has.
        if (const auto badge = move_tree_badge(*row)) {
            const FontId bf{std::max(0.78f * font.size, 11.0f), font.family};
            Galley g = p.layout(*badge, bf, 0.0f, TextWrap::None);
            const Rect pill = Rect::from_min_size({x1 - 28.0f - g.size.x, mid - g.size.y / 2.0f - 3.0f},
                                                  {g.size.x + 16.0f, g.size.y + 6.0f});
            const bool word = row->kind == MoveTreeRowKind::VariationStart;
            if (word)
                p.rect_filled(pill, CornerRadius::same(pill_radius(pill.height())), times(pal.variation_dot, 0.35f));
            else
                p.rect_stroke(pill, CornerRadius::same(pill_radius(pill.height())), {1.0f, pal.current_stroke});
            p.galley(pill.min + Vec2{8.0f, 3.0f}, std::move(g), word ? pal.main_text : pal.current_text);
            right = pill.min.x;
        }
    }
    // The label keeps at least 20 of width even when the badge leaves less, so a narrow row still
    // shows part of the move.
    right = std::max(right - 8.0f, xt + 40.0f);
    const Color32 colour = is_current ? pal.current_text : d == 0 ? pal.main_text : pal.variation_text;
    Galley g = p.layout(label, font, std::max(right - (xt + 20.0f), 1.0f), TextWrap::Truncate);
    // Read now, because the layout is moved into the painter on the next line.
    const bool cut = g.elided;
    p.galley(align_rect(Align2::left_center(), {xt + 20.0f, mid}, g.size).min, std::move(g), colour);
    hover_text(ui, r, label, cut);
    return r.clicked;
}

// Unlike paint_move_tree_row, this one raises the node action itself and takes ready-made values
// instead of a row, so the start position needs no null case.
void paint_record_tree_row(Ui& ui, std::string_view label, unsigned levels, bool is_current, bool is_main,
                           bool is_start, const std::optional<std::string>& badge, const NodeId& id,
                           std::vector<KifuAction>& actions) {
    const Response r = ui.allocate_response({ui.available_width(), kRecordTreeRowHeight}, Sense::clicks(),
                                            row_id(label, id), WidgetRole::Selectable, is_current);
    Painter p = ui.painter();
    const float x0 = r.rect.min.x, x1 = r.rect.max.x, top = r.rect.min.y, mid = r.rect.center().y;
    const Color32 accent = tree_pick(opaque(219, 192, 124), opaque(35, 115, 91));
    const Color32 current_text = tree_pick(opaque(240, 217, 156), opaque(29, 106, 84));
    const Color32 main_text = tree_pick(opaque(239, 230, 207), opaque(24, 61, 52));
    const Color32 variation_text = tree_pick(opaque(180, 171, 144), opaque(70, 98, 90));
    if (is_current) {
        p.rect_filled(r.rect, CornerRadius::same(8), palette_deep_accent());
        p.rect_stroke(r.rect, CornerRadius::same(8), {1.6f, accent});
    } else if (r.hovered) {
        p.rect_filled(r.rect, CornerRadius::same(8), palette_ink());
    }
    // The elbow, marker and label are all offset by this one value, so they keep their distances
    // to each other once the indent reaches its limit.
    const float indent = record_tree_indent(levels, x1 - x0);
    const Stroke elbow{1.0f, palette_accent_veil()};
    p.line_segment({x0 + 10.0f + indent, top}, {x0 + 10.0f + indent, mid}, elbow);
    p.line_segment({x0 + 10.0f + indent, mid}, {x0 + 20.0f + indent, mid}, elbow);
    const Vec2 marker{x0 + 32.0f + indent, mid};
    if (is_start)
        p.rect_stroke(Rect::from_center_size(marker, {24.0f, 24.0f}), CornerRadius::same(4), {1.4f, accent});
    else
        p.circle(marker, 9.0f, is_main ? accent : opaque(150, 150, 150), {});
    float right = x1;
    if (badge) {
        Galley g = p.layout(*badge, FontId{13.0f}, 0.0f, TextWrap::None);
        const Vec2 origin{x1 - 12.0f - g.size.x, mid - g.size.y / 2.0f};
        // The pill ends 12 before the row's edge and has 9 on each side of its text. The text is
        // therefore drawn from the pill's corner below, not from `origin`.
        const Rect pill = Rect::from_min_size(origin + Vec2{-18.0f, -4.0f}, {g.size.x + 18.0f, g.size.y + 8.0f});
        const CornerRadius radius = CornerRadius::same(pill_radius(pill.height()));
        // The variation fill is given premultiplied already.
        if (is_main)
            p.rect_stroke(pill, radius, {1.0f, accent});
        else
            p.rect_filled(pill, radius, Color32{53, 53, 53, 89});
        p.galley(pill.min + Vec2{9.0f, 4.0f}, std::move(g), is_main ? current_text : main_text);
        right = pill.min.x - 8.0f;
    }
    const Color32 colour = is_current ? current_text : is_main ? main_text : variation_text;
    // The offsets 18 and 36 add up to the 54 at which the label starts, so the width runs from
    // there to the badge or the row's edge.
    Galley g = p.layout(label, FontId{16.0f}, std::max(right - (x0 + 18.0f + indent) - 36.0f, 1.0f),
                        TextWrap::Truncate);
    const bool cut = g.elided;
    p.galley(align_rect(Align2::left_center(), {x0 + 54.0f + indent, mid}, g.size).min, std::move(g), colour);
    hover_text(ui, r, label, cut);
    if (r.clicked) actions.push_back(kifu_node(id));
}

namespace {

// Lays out only the visible rows of the current scroll area; `row(i)` draws display row i.
template <class F>
void virtual_rows(float pitch, std::size_t count, F&& row) {
    // The inner rectangle gives the height that can be seen, which together with the scroll offset
    // selects the rows to draw.
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const float start = ImGui::GetCursorPosY();
    const float top = ImGui::GetScrollY(), bottom = top + w->InnerRect.GetHeight();
    const RowRange range = visible_row_range(top - start, bottom - start, pitch, count);
    // Jumps over the rows above the view. This works only if each drawn row moves the cursor by
    // exactly `pitch`, meaning row height plus item spacing.
    ImGui::SetCursorPosY(start + float(range.first) * pitch);
    for (std::size_t i = range.first; i < range.last; ++i) row(i);
    // The cursor goes to where the full list would end, and the empty item makes ImGui count that
    // height. Otherwise the scroll bar would reflect only the rows drawn.
    ImGui::SetCursorPosY(start + move_tree_content_height(pitch, count, ImGui::GetStyle().ItemSpacing.y));
    ImGui::Dummy({0.0f, 0.0f});
}

}  // namespace

std::optional<NodeId> move_tree_list_body(Ui& ui, float pitch, const std::vector<MoveTreeRow>& rows, const NodeId& root,
                                          const NodeId& current, bool black, FontId font,
                                          const MoveTreePalette& palette, float row_height) {
    std::optional<NodeId> clicked;
    // One more than the rows, for the start position at index 0; tree rows are therefore read at i
    // - 1. At most one id comes back, and none when nothing was clicked.
    virtual_rows(pitch, rows.size() + 1, [&](std::size_t i) {
        if (i == 0) {
            if (paint_move_tree_row(ui, "Vị trí đầu", nullptr, current == root, font, palette, row_height))
                clicked = root;
            return;
        }
        const MoveTreeRow& row = rows[i - 1];
        if (paint_move_tree_row(ui, format_move_label(*row.node, row.ply, black), &row, row.node->id == current, font,
                                palette, row_height))
            clicked = row.node->id;
    });
    return clicked;
}

void record_tree_list_body(Ui& ui, float pitch, const std::vector<MoveTreeRow>& rows, const NodeId& root,
                           const NodeId& current, bool black, std::vector<KifuAction>& actions) {
    virtual_rows(pitch, rows.size() + 1, [&](std::size_t i) {
        if (i == 0) {
            paint_record_tree_row(ui, "Vị trí đầu", 0, current == root, true, true, std::nullopt, root, actions);
            return;
        }
        const MoveTreeRow& row = rows[i - 1];
        // Depth 0 is the main line, which decides the marker, the text colour and the style of the
        // badge.
        paint_record_tree_row(ui, format_move_label(*row.node, row.ply, black), record_tree_levels(false, row.depth),
                              row.node->id == current, row.depth == 0, false, move_tree_badge(row), row.node->id,
                              actions);
    });
}

void record_move_tree(Ui& ui, std::string_view id_source, Vec2 size, const OpenRecord& open,
                      std::vector<KifuAction>& actions) {
    // Built anew on each call, so the pointers in the rows don't outlive the frame in which the
    // tree was read.
    const std::vector<MoveTreeRow> rows = move_tree_view_new(open.record.root);
    const NodeId& root = open.record.root.id;
    const auto index = current_display_index(rows, root, open.current_node);
    const float spacing = ui.item_spacing().y;
    const float pitch = kRecordTreeRowHeight + spacing;
    const std::uint32_t wid = ui.id_of(id_source);
    // This has to come before BeginChild, because the scroll set below applies to the next window
    // opened.
    const auto target = move_tree_scroll_target(ui.ctx(), wid, open.current_node, index, pitch, size.y);
    // The negative x leaves horizontal scrolling as it is.
    if (target) ImGui::SetNextWindowScroll({-1.0f, *target});
    ImGui::BeginChild(wid, {size.x, size.y}, false, ImGuiWindowFlags_NoBackground);
    Ui list(ui.ctx());
    list.scope([&](Ui& inner) {
        record_tree_list_body(inner, pitch, rows, root, open.current_node, black_first(open.record.start_fen), actions);
    });
    // Read while the child window is still open; after EndChild the call would answer for the
    // window around it.
    const float offset = ImGui::GetScrollY();
    const float content = move_tree_content_height(pitch, rows.size() + 1, spacing);
    ImGui::EndChild();
    // The view hasn't reached the target yet, so the follow state stays unsaved and the next frame
    // works out the target again. The repaint request makes sure that frame comes even if there is
    // no input.
    if (target && !move_tree_scroll_arrived(*target, offset, content, size.y)) {
        ui.ctx().request_repaint();
        return;
    }
    // Saved on each settled frame, so the offset also follows the reader's own scrolling and the
    // next visibility test uses what is really on screen.
    store_move_tree_follow(ui.ctx(), wid, open.current_node, offset, size.y);
}

}  // namespace velqa::screens
