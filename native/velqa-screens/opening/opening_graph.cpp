/*
 * Lays out, draws and handles the branch graph of an opening tree. Each frame `show_opening_graph`
 * refreshes the cached nodes when the tree's fingerprint changed, settles zoom and pan, reads the
 * pointer, and then draws with the resulting view. Nodes are kept in preorder, parents before
 * children and each subtree in one unbroken run of indices, and the colouring and the x placement
 * rely on that. The view, the cached nodes and the press in progress live in `OpeningScreenState`
 * between frames. Moving to another node is not done here: it is appended to the caller's list as
 * a `GoToNode` command.
 */
#include "velqa-screens/opening/opening_graph.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <limits>

#include "velqa-base/text.hpp"
#include "velqa-screens/opening/opening_lists.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/text_editors.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::CubicBezierShape;
using ui::FontId;
using ui::FrameStyle;
using ui::Galley;
using ui::Margin;
using ui::opaque;
using ui::Order;
using ui::Painter;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::scroll_area;
using ui::Sense;
using ui::Stroke;
using ui::StrokeKind;
using ui::text_line_editor;
using ui::TextEditorLook;
using ui::TextWrap;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

namespace {

constexpr Color32 kGold = opaque(224, 183, 108);
constexpr Color32 kCurrentFill = opaque(12, 65, 54);
constexpr Color32 kNodeFill = opaque(4, 31, 27);
constexpr Color32 kLabelInk = opaque(240, 233, 217);

constexpr float kMapWidth = 136.0f, kMapHeight = 100.0f, kMapEdge = 6.0f, kMapInset = 10.0f;
constexpr float kSearchRowHeight = 44.0f, kSearchListHeight = 240.0f;

Color32 with_alpha(Color32 c, std::uint8_t a) { return premultiplied(c.r, c.g, c.b, a); }

// A 64-bit hash fed by words (only equality between frames matters): each word is mixed in
// with a multiply and a rotate, texts as their length then 8-byte pieces.
struct ShapeHash {
    std::uint64_t h = 0x243f6a8885a308d3ull;
    void word(std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ull;
        h *= 0xff51afd7ed558ccdull;
        // A multiply carries differences only towards the high bits; the rotate brings them back
        // down so that the next multiply spreads them again.
        h = (h << 29) | (h >> 35);
    }
    void bytes(std::string_view s) {
        word(s.size());
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t v;
            std::memcpy(&v, s.data() + i, 8);
            word(v);
        }
        // The last 0 to 7 bytes are padded with zeros. The length mixed in first keeps a text
        // apart from the same text with zero bytes after it. A length divisible by 8 still feeds
        // one zero word.
        std::uint64_t tail = 0;
        std::memcpy(&tail, s.data() + i, s.size() - i);
        word(tail);
    }
};

// SAN first, then UCI, then the root's caption for a node with neither. A SAN that is present but
// empty is returned as it is, and `draw_label` then draws nothing.
std::string node_label(const record::RecordNode& n) {
    if (n.move_san) return *n.move_san;
    if (!n.move_uci.empty()) return n.move_uci;
    return "Gốc";
}

// `origin` is where content point (0, 0) lands on screen, and `pos` is the centre of the box, not
// its corner.
Rect node_box(Vec2 origin, float zoom, Vec2 pos) {
    return Rect::from_center_size(origin + pos * zoom, {kGraphBoxWidth * zoom, kGraphBoxHeight * zoom});
}

// Touching edges count as meeting, so a box that just reaches the border is still drawn.
bool meets(Rect a, Rect b) { return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y; }

std::optional<std::size_t> index_of_id(const std::vector<GraphNode>& nodes, const record::NodeId& id) {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id == id) return i;
    return std::nullopt;
}

std::optional<Vec2> pointer_pos() {
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid(&io.MousePos)) return std::nullopt;
    return Vec2{io.MousePos.x, io.MousePos.y};
}

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

struct GraphPress {
    bool pressed = false;  // held on the diagram
    bool clicked = false;  // keyboard activation
};

// The diagram's region. Controls drawn over it later in the frame (the zoom buttons) take the
// pointer: the region counts as hovered only when nothing else was on the frame before.
GraphPress graph_region(Ui& ui, Rect rect) {
    ImGuiContext& g = *GImGui;
    const ImGuiID id = ui.id_of("opening-graph");
    const ImRect bb({rect.min.x, rect.min.y}, {rect.max.x, rect.max.y});
    GraphPress out;
    // An item ImGui reports as clipped takes no input this frame, so both flags stay false.
    if (!ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_NoNav)) return out;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held,
                                               ImGuiButtonFlags_PressedOnClickRelease | ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    out.pressed = held;
    // `ButtonBehavior` reports a completed mouse click as pressed too. Comparing the activation id
    // leaves mouse taps to `graph_pointer`, which judges them by travel.
    out.clicked = pressed && g.NavActivateId == id;
    return out;
}

// Press, drag, release, click, wheel and Ctrl+wheel over the diagram; the tap it leaves.
std::optional<Vec2> graph_pointer(OpeningScreenState& s, Ui& ui, Rect rect, bool minimap) {
    const Rect map = graph_minimap_box(rect);
    // Uses the press stored by an earlier frame, so a drag begun on the map stays the map's even
    // after the pointer leaves it. On the frame of a new press the value is not needed: that frame
    // takes the branch that only records the press.
    const bool in_map_press = minimap && s.graph_press_pos && map.contains(*s.graph_press_pos);
    const GraphPress r = graph_region(ui, rect);
    const ImGuiIO& io = ImGui::GetIO();
    const std::optional<Vec2> at = pointer_pos();
    std::optional<Vec2> tap;
    if (r.pressed && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        s.graph_press_pos = Vec2{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
        s.graph_drag_distance = 0.0f;
    } else if (r.pressed && s.graph_press_pos && !in_map_press) {
        const Vec2 d{io.MouseDelta.x, io.MouseDelta.y};
        // Adds up the path travelled, not the distance from the press, so moving away and back
        // still counts as a drag. Panning begins with the movement that crosses the limit; the
        // travel before it is not made up.
        s.graph_drag_distance += length(d);
        if (s.graph_drag_distance > kGraphTapTravel) s.graph_pan = s.graph_pan + d;
    }
    // Does not ask for `r.pressed`, because the region is no longer held on the frame of the
    // release. The tap is placed where the press began, and the press is forgotten whether it was
    // a tap or a drag.
    if (s.graph_press_pos && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        if (s.graph_drag_distance <= kGraphTapTravel) tap = s.graph_press_pos;
        s.graph_press_pos.reset();
    } else if (r.clicked && at) {
        tap = at;  // keyboard activation
    }
    // Also filters keyboard activation, which uses the pointer's position wherever it happens to
    // be.
    if (tap && (!rect.contains(*tap) || (minimap && map.contains(*tap)))) tap.reset();

    const bool hovering = at && rect.contains(*at) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (hovering && (io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f)) {
        const Vec2 scroll{io.MouseWheelH * kGraphScrollPointsPerNotch, io.MouseWheel * kGraphScrollPointsPerNotch};
        if (scroll.y != 0.0f && (io.KeyCtrl || io.KeySuper)) {
            // The exponential makes equal scrolls up and down cancel out, except where the clamp
            // cuts in: 50 points multiply the zoom by exp(0.1), about 1.105, and -50 divide it by
            // the same.
            const float zoom = std::clamp(s.graph_zoom * std::exp(0.002f * scroll.y), kGraphMinZoom, kGraphMaxZoom);
            // Must run before the new zoom is stored, since it needs both the old and the new one.
            s.graph_pan = graph_zoom_about(rect, s.graph_content_size, s.graph_zoom, zoom, s.graph_pan, at.value_or(rect.center()));
            s.graph_zoom = zoom;
        } else {
            s.graph_pan = s.graph_pan + scroll;
        }
    }
    return tap;
}

// An S-curve that leaves the parent and reaches the child vertically, as both control points lie
// at half height: from (100, 60) to (160, 110) they are (100, 85) and (160, 85). The faint wide
// stroke goes first to make a glow under the thin line.
void draw_edge(Painter& p, Vec2 from, Vec2 to, Color32 colour) {
    const float m = (from.y + to.y) * 0.5f;
    const Vec2 pts[4] = {from, {from.x, m}, {to.x, m}, to};
    p.add(CubicBezierShape{{pts[0], pts[1], pts[2], pts[3]}, false, {}, {4.0f, with_alpha(colour, 31)}});
    p.add(CubicBezierShape{{pts[0], pts[1], pts[2], pts[3]}, false, {}, {1.25f, colour}});
    p.circle(from, 2.4f, colour, {});
    p.circle(to, 2.4f, colour, {});
}

void draw_label(Painter& p, Rect box, Rect rect, std::string_view text, float zoom) {
    if (text.empty()) return;
    // The label follows the zoom only between 9 and 20 points: zoom 0.5 would give 6 and is raised
    // to 9, zoom 2 would give 24 and is cut to 20.
    const FontId font{std::clamp(12.0f * zoom, 9.0f, 20.0f)};
    Galley g = p.layout(text, font, std::max(1.0f, box.width() - 8.0f), TextWrap::Wrap);
    // Each wrapped row is centred separately within the widest one; centring the galley alone
    // would leave the shorter rows at its left.
    for (auto& row : g.rows) row.offset.x = (g.size.x - row.width) * 0.5f;
    const Vec2 at = box.center() - g.size * 0.5f;
    // Clipped to both rectangles, so a long label spills neither out of its box nor out of the
    // graph's area.
    Painter clipped = p.with_clip_rect(box.intersect(rect));
    clipped.galley(at, std::move(g), kLabelInk);
}

void draw_minimap(OpeningScreenState& s, Painter& p, Rect rect, Vec2 origin, const GraphColouring& colours,
                  std::optional<std::size_t> current) {
    const Rect box = graph_minimap_box(rect);
    p.rect(box, CornerRadius::same(8), kNodeFill, {1.0f, kGold}, StrokeKind::Inside);
    const GraphMinimapScale m = graph_minimap_scale(rect, s.graph_content_size);
    auto at = [&](Vec2 c) { return m.origin + c * m.k; };
    const auto& nodes = s.graph_nodes;
    // A large tree puts thousands of nodes on one spot of the map: a line or a mark whose
    // ends fall in the same quarter-point cells, in the same colour, as one already drawn
    // is not drawn again.
    auto cell = [&](Vec2 q) {
        // Offsets from the map's corner in quarter points, x above y: 10.0 and 10.1 both round to
        // 40, while 10.2 gives 41. For points inside the 136 by 100 map the values stay within 544
        // and 400, so y fits in the 16 bits below x.
        return (std::uint64_t(std::uint32_t(std::lround((q.x - box.min.x) * 4.0f))) << 16) ^
               std::uint64_t(std::uint32_t(std::lround((q.y - box.min.y) * 4.0f)));
    };
    std::unordered_set<std::uint64_t> lines, marks;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const bool is_current = current == i;
        const unsigned index = colours.index_of(i);
        const Color32 colour = branch_colour(index);
        const Vec2 q = at(nodes[i].pos);
        const std::uint64_t here = cell(q);
        if (nodes[i].parent) {
            const Vec2 from = at(nodes[*nodes[i].parent].pos);
            // The key holds both end cells and the colour, so lines of different branches between
            // the same cells are each drawn.
            if (lines.insert((here * 0x9e3779b97f4a7c15ull) ^ (cell(from) << 1) ^ (std::uint64_t(index) << 56)).second)
                p.line_segment(from, q, {0.7f, with_alpha(colour, 128)});
        }
        // The test for the current node comes first, so its mark is drawn even when an equal cell
        // is already taken.
        if (is_current || marks.insert(here ^ (std::uint64_t(index) << 40)).second)
            p.rect_filled(Rect::from_center_size(q, {5.0f, 3.0f}), CornerRadius::same(1), is_current ? kGold : colour);
    }
    const Rect inner = box.shrink(kMapInset);
    const float zoom = s.graph_zoom;
    // The inverse of the node placement: the corners of the visible area go from screen to content
    // coordinates, then through `at` onto the map. It divides by the zoom, which `graph_fit` has
    // made positive earlier in the frame.
    const Vec2 c0 = (rect.min - origin) * (1.0f / zoom), c1 = (rect.max - origin) * (1.0f / zoom);
    // Panned far away, the view may miss the map altogether; the size test below then leaves the
    // frame out.
    const Rect view = Rect{at(c0), at(c1)}.intersect(inner);
    if (view.width() > 0.0f && view.height() > 0.0f) p.rect_stroke(view, CornerRadius::same(1), {1.0f, kLabelInk});
}

void graph_search_field(OpeningScreenState& s, Ui& ui, Rect rect, std::vector<app::OpeningTreeCommand>& commands) {
    const GraphSearchPlacement place = graph_search_placement(rect);
    ui.ctx().area("opening-graph-search", Order::Foreground, place.pos, [&](Ui& layer) {
        const Rect field = layer.allocate_exact_size({place.width, 40.0f});
        Painter p = layer.painter();
        p.rect(field, CornerRadius::same(6), kNodeFill, {1.0f, kGold}, StrokeKind::Inside);
        TextEditorLook look;
        look.text_size = 14.0f;
        look.text = kLabelInk;
        look.hint = with_alpha(kLabelInk, 140);
        text_line_editor(layer, s.graph_search, "opening-graph-search",
                         Rect{{field.min.x + 10.0f, field.min.y}, {field.max.x - 10.0f, field.max.y}}, "Tìm tên nước / UCI",
                         look);
        // The editor sat where the field is; the cursor goes back under the field.
        ImGui::SetCursorScreenPos({field.min.x, field.max.y + layer.item_spacing().y});
        const std::string_view query = base::trim_white_space(s.graph_search);
        if (query.empty()) return;
        const std::vector<std::size_t> matches = graph_search_matches(s.graph_nodes, query);
        FrameStyle frame;
        frame.fill = kNodeFill;
        frame.stroke = {1.0f, kGold};
        frame.corner_radius = CornerRadius::same(6);
        frame.inner_margin = Margin::same(6.0f);
        layer.frame(frame, [&](Ui& list) {
            // The frame adds a margin of 6 on either side, so the list comes out exactly as wide
            // as the field: 198 + 12 = 210.
            const float width = place.width - 12.0f;
            if (matches.empty()) {
                list.with_max_width(width, [&](Ui& u) {
                    u.allocate_exact_size({width, 0.0f});
                    u.label("Không có nước phù hợp", FontId{14.0f}, kLabelInk);
                });
                return;
            }
            std::optional<std::size_t> chosen;
            list.with_max_width(width, [&](Ui& u) {
                scroll_area(u, "opening-graph-search-results", kSearchListHeight, std::nullopt, [&](Ui& rows) {
                    // The clipper places rows by this step, so it must include the spacing the
                    // layout adds after each row; otherwise the rows drawn would drift from the
                    // scroll position in a long list.
                    const float step = kSearchRowHeight + rows.item_spacing().y;
                    ImGuiListClipper clipper;
                    clipper.Begin(int(matches.size()), step);
                    while (clipper.Step()) {
                        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                            const GraphNode& n = s.graph_nodes[matches[std::size_t(i)]];
                            const Rect row = rows.allocate_exact_size({width, kSearchRowHeight});
                            const Response r = rows.interact(row, rows.id_of("graph-search-row/" + std::to_string(i)),
                                                             Sense::clicks(), n.label, WidgetRole::Button);
                            Painter rp = rows.painter();
                            if (r.hovered) rp.rect_filled(row, CornerRadius::same(4), with_alpha(kGold, 40));
                            rp.with_clip_rect(row.intersect(rp.clip_rect()))
                                .text({row.min.x + 8.0f, row.center().y}, Align2::left_center(), n.label, FontId{14.0f},
                                      kLabelInk);
                            if (r.clicked) chosen = matches[std::size_t(i)];
                        }
                    }
                    clipper.End();
                });
            });
            // Left until the list is finished, because choosing clears `graph_search`, the text
            // that `query` is a view of. Neither may be relied on after this call.
            if (chosen) graph_choose_search_result(s, rect, *chosen, commands);
        });
    });
}

}  // namespace

// Covers what `layout_opening_graph` reads: ids, move texts, order and shape. An edit to anything
// else in a node, such as its note, keeps the cached layout. The walk uses its own stack, so a
// long line of moves does not deepen the call stack.
std::uint64_t opening_graph_fingerprint(const record::RecordNode& root) {
    ShapeHash h;
    struct Item {
        const record::RecordNode* node;
        std::uint32_t depth;
    };
    std::vector<Item> stack{{&root, 0}};
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        const record::RecordNode& n = *it.node;
        h.word(n.id.packed());
        // Tells a missing SAN from an empty one, which produce different labels.
        h.word(n.move_san ? 1 : 0);
        if (n.move_san) h.bytes(*n.move_san);
        h.bytes(n.move_uci);
        h.word((std::uint64_t(it.depth) << 32) | n.children.size());
        // Pushed in reverse so that the first child is popped first, which gives preorder.
        for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) stack.push_back({&*c, it.depth + 1});
    }
    return h.h;
}

// Two passes. The first writes the nodes in preorder with depth, lane and child indices; the
// second runs backwards, so children have their x before their parent needs it. Leaves take one
// column each and a parent sits midway between its first and last child.
GraphLayout layout_opening_graph(const record::RecordNode& root) {
    GraphLayout out;
    struct Item {
        const record::RecordNode* node;
        std::optional<std::size_t> parent;
        std::uint32_t depth;
        unsigned lane;
    };
    std::vector<Item> stack{{&root, std::nullopt, 0, 0}};
    float deepest = kGraphRootY;
    std::size_t leaves = 0;
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        const std::size_t at = out.nodes.size();
        GraphNode g;
        g.parent = it.parent;
        g.label = node_label(*it.node);
        g.uci = it.node->move_uci;
        g.id = it.node->id;
        g.lane = it.lane;
        g.pos.y = kGraphRootY + kGraphRow * float(it.depth);
        deepest = std::max(deepest, g.pos.y);
        out.nodes.push_back(std::move(g));
        if (it.parent) out.nodes[*it.parent].children.push_back(at);
        const auto& kids = it.node->children;
        if (kids.empty()) ++leaves;
        for (std::size_t i = kids.size(); i-- > 0;) {
            // A fork gives each child its place as lane, while an only child keeps its parent's,
            // so a line holds one colour until it forks again.
            const unsigned lane = kids.size() >= 2 ? unsigned(i) : it.lane;
            stack.push_back({&kids[i], at, it.depth + 1, lane});
        }
    }
    // Walking backwards meets the leaves from right to left. For a root with A (leaves A1, A2) and
    // leaf B, B gets column 2, A2 column 1 and A1 column 0; A lands at 0.5 and the root at (0.5 +
    // 2) / 2 = 1.25.
    std::size_t leaf = leaves;
    for (std::size_t i = out.nodes.size(); i-- > 0;) {
        GraphNode& g = out.nodes[i];
        if (g.children.empty())
            g.pos.x = kGraphFirstX + kGraphColumn * float(--leaf);
        else
            g.pos.x = (out.nodes[g.children.front()].pos.x + out.nodes[g.children.back()].pos.x) * 0.5f;
    }
    // At least one column wide and one box high even for a lone root, as the fit and the minimap
    // scale divide by this size.
    out.content_size = {std::max(kGraphColumn * float(leaves), kGraphColumn), std::max(kGraphBoxHeight, deepest + 30.0f)};
    return out;
}

// Shrinks to fit but not below the floor, and does not enlarge past 1. Content 1000 by 400 in 600
// by 500 would fit at 0.6; it gets 0.7 with the minimap and 0.8 without, and the rest is reached
// by panning.
float graph_fit_zoom(Vec2 content, Vec2 rect_size, bool minimap) {
    const float floor = minimap ? 0.7f : 0.8f;
    const float fits = std::min(rect_size.x / content.x, rect_size.y / content.y);
    return std::min(1.0f, std::max(floor, fits));
}

// With no pan the content is centred across and hangs from the top gap. Drawing, hit testing,
// zooming and centring share this placement, so a change here must be carried into
// `graph_pan_centring` and `graph_pan_for_map_point`, which solve it for the pan.
Vec2 graph_origin(Rect rect, Vec2 content, float zoom, Vec2 pan) {
    return {rect.center().x - content.x * zoom * 0.5f + pan.x, rect.min.y + kGraphTopGap + pan.y};
}

// Keeps the content point under `at` in place. In x, with the centre at 200, content 300 wide and
// zoom 1 to 2, the origin goes from 50 to -100; the point at 100 would land at -100 + 50 * 2 = 0,
// so the pan grows by 100.
Vec2 graph_zoom_about(Rect rect, Vec2 content, float zoom, float new_zoom, Vec2 pan, Vec2 at) {
    const Vec2 o = graph_origin(rect, content, zoom, pan);
    const Vec2 o2 = graph_origin(rect, content, new_zoom, pan);
    return pan + at - (o2 + (at - o) * (new_zoom / zoom));
}

// Returns a whole new pan, not a change to the old one. In x it comes to (half the content - pos)
// * zoom: content 300 and pos 250 at zoom 1 give -100.
Vec2 graph_pan_centring(Rect rect, Vec2 content, float zoom, Vec2 pos) {
    const Vec2 c = rect.center();
    return c - Vec2{c.x - content.x * zoom * 0.5f, rect.min.y + kGraphTopGap} - pos * zoom;
}

// A rebuild replaces the node list, so indices taken earlier no longer hold; across frames a node
// is remembered by its id. Zoom and pan are left as they are.
void graph_update_layout(OpeningScreenState& s, const record::RecordNode& root) {
    const std::uint64_t f = opening_graph_fingerprint(root);
    if (s.graph_fingerprint == f) return;
    GraphLayout layout = layout_opening_graph(root);
    s.graph_nodes = std::move(layout.nodes);
    s.graph_content_size = layout.content_size;
    s.graph_fingerprint = f;
}

void graph_fit(OpeningScreenState& s, Vec2 rect_size, bool minimap) {
    if (s.graph_zoom <= 0.0f) s.graph_zoom = 1.0f;
    const MinimapSeen seen = minimap ? MinimapSeen::On : MinimapSeen::Off;
    // Refits after a resize, a switch of the minimap or a request to recentre. Otherwise the
    // user's own zoom and pan stand.
    if (s.graph_last_minimap == seen && s.graph_last_rect_size == rect_size && !s.graph_recenter) return;
    s.graph_zoom = graph_fit_zoom(s.graph_content_size, rect_size, minimap);
    s.graph_pan = {};
    s.graph_recenter = false;
    // Forgetting the last node makes `graph_keep_in_view`, called next, check the current node
    // against the fresh pan.
    s.graph_last_current.reset();
    s.graph_last_rect_size = rect_size;
    s.graph_last_minimap = seen;
}

// Acts when the current node changes and not on every frame, so the user can pan away from it
// without being pulled back.
void graph_keep_in_view(OpeningScreenState& s, Rect rect, const record::NodeId& current) {
    if (s.graph_last_current == current) return;
    s.graph_last_current = current;
    const auto at = index_of_id(s.graph_nodes, current);
    if (!at) return;
    const float zoom = s.graph_zoom;
    const Vec2 content = s.graph_content_size;
    // A tree that fits whole at this zoom is not moved.
    if (rect.width() >= content.x * zoom && kGraphTopGap + content.y * zoom <= rect.height()) return;
    const Vec2 pos = s.graph_nodes[*at].pos;
    const Rect box = node_box(graph_origin(rect, content, zoom, s.graph_pan), zoom, pos);
    const Rect inside = rect.shrink(6.0f);
    const bool within = box.min.x >= inside.min.x && box.max.x <= inside.max.x && box.min.y >= inside.min.y &&
                        box.max.y <= inside.max.y;
    // A box even partly outside the inner area is centred, not just nudged to the edge.
    if (!within) s.graph_pan = graph_pan_centring(rect, content, zoom, pos);
}

std::optional<std::size_t> graph_hit_test(const std::vector<GraphNode>& nodes, Vec2 origin, float zoom, Rect rect,
                                          Vec2 tap) {
    std::optional<std::size_t> best;
    float best_d = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Rect box = node_box(origin, zoom, nodes[i].pos);
        // Judged by the drawn box: a node out of sight must not catch a tap through its enlarged
        // hit area.
        if (!meets(box, rect)) continue;
        const Vec2 c = box.center();
        // Small boxes keep a minimum target when zoomed out. Such targets can overlap, so the
        // nearest centre wins, and on an exact tie the earlier node.
        const Rect hit = Rect::from_center_size(c, {std::max(box.width(), kGraphHitSide), std::max(box.height(), kGraphHitSide)});
        if (!hit.contains(tap)) continue;
        const float d = length(tap - c);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Finds the range of indices below the current node. The node list is held by pointer, so it must
// outlive this object and not be rebuilt meanwhile.
GraphColouring::GraphColouring(const std::vector<GraphNode>& nodes, std::optional<std::size_t> current)
    : nodes_(&nodes), current_(current) {
    if (!current || *current >= nodes.size()) {
        current_.reset();
        return;
    }
    // The subtree ends where the next sibling of the node or of its nearest ancestor begins.
    end_ = nodes.size();
    // Climbs until some ancestor has a later sibling. With root 0, A 1, A1 2, A2 3 and B 4,
    // current A ends at 4 directly, and current A2 ends at 4 by way of A. Finding none, the
    // subtree runs to the end of the list.
    std::size_t x = *current;
    while (nodes[x].parent) {
        const auto& sib = nodes[*nodes[x].parent].children;
        auto it = std::find(sib.begin(), sib.end(), x);
        if (it != sib.end() && it + 1 != sib.end()) {
            end_ = *(it + 1);
            break;
        }
        x = *nodes[x].parent;
    }
}

// Below the current node the colour is that of the next move leading there; elsewhere, and for the
// current node itself, it is the stored lane. With current A = 1 and children 2 and 3, node 3
// gives 2 - 1 = 1. A node inside the range implies a first child at or before it, so the result
// cannot go below zero.
unsigned GraphColouring::index_of(std::size_t node) const {
    const auto& nodes = *nodes_;
    if (!current_ || node <= *current_ || node >= end_) return nodes[node].lane;
    const auto& kids = nodes[*current_].children;
    // The last child starting at or before the node is the branch it descends through.
    auto it = std::upper_bound(kids.begin(), kids.end(), node);
    return unsigned(std::distance(kids.begin(), it) - 1);
}

Rect graph_minimap_box(Rect rect) {
    return {{rect.max.x - kMapWidth - kMapEdge, rect.max.y - kMapHeight - kMapEdge}, {rect.max.x - kMapEdge, rect.max.y - kMapEdge}};
}

// One scale for both axes, the smaller, so the tree keeps its proportions. The inset leaves 116 by
// 80: content 1160 by 400 gives k = 0.1 and a drawing 116 by 40, centred in height.
GraphMinimapScale graph_minimap_scale(Rect rect, Vec2 content) {
    const Rect inner = graph_minimap_box(rect).shrink(kMapInset);
    GraphMinimapScale m;
    m.k = std::min(inner.width() / content.x, inner.height() / content.y);
    m.origin = inner.center() - content * (m.k * 0.5f);
    return m;
}

// Turns the map point back into content coordinates and returns the pan that puts it at the centre
// of the graph. Points in the map's margin are not clamped, so they can lead beyond the content.
Vec2 graph_pan_for_map_point(Rect rect, Vec2 content, float zoom, Vec2 p) {
    const GraphMinimapScale m = graph_minimap_scale(rect, content);
    const Vec2 c = (p - m.origin) * (1.0f / m.k);
    return {content.x * zoom * 0.5f - c.x * zoom, rect.center().y - (rect.min.y + kGraphTopGap) - c.y * zoom};
}

// The query and the labels are lower-cased, while `uci` is compared as stored. Matches are indices
// in preorder; a blank query matches nothing.
std::vector<std::size_t> graph_search_matches(const std::vector<GraphNode>& nodes, std::string_view query) {
    const std::string q = base::lower_case(base::trim_white_space(query));
    std::vector<std::size_t> out;
    if (q.empty()) return out;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (base::lower_case(nodes[i].label).find(q) != std::string::npos || nodes[i].uci.find(q) != std::string::npos)
            out.push_back(i);
    return out;
}

// The field is 40 high and sits 42 above the diagram, leaving 2 between them. In a wide graph it
// ends 54 before the right edge, clear of the 44 wide zoom buttons. In a narrow one it leaves 64
// of the width free: 370 gives 306.
GraphSearchPlacement graph_search_placement(Rect rect) {
    if (rect.width() >= 500.0f) return {{rect.max.x - 264.0f, rect.min.y - 42.0f}, 210.0f};
    return {{rect.min.x, rect.min.y - 42.0f}, std::clamp(rect.width() - 64.0f, 90.0f, 320.0f)};
}

void graph_choose_search_result(OpeningScreenState& s, Rect rect, std::size_t node,
                                std::vector<app::OpeningTreeCommand>& commands) {
    if (node >= s.graph_nodes.size()) return;
    commands.push_back(app::GoToNode{s.graph_nodes[node].id});
    s.graph_search.clear();
    // Zooms in to at least 1 but does not undo a closer zoom. The pan below depends on the zoom,
    // so it is worked out afterwards.
    s.graph_zoom = std::max(s.graph_zoom, 1.0f);
    s.graph_pan = graph_pan_centring(rect, s.graph_content_size, s.graph_zoom, s.graph_nodes[node].pos);
}

void show_opening_graph(OpeningScreenState& s, Ui& ui, Rect rect, const record::RecordNode& root,
                        const record::NodeId& current, bool minimap, std::vector<app::OpeningTreeCommand>& commands) {
    // The order matters: the fit needs the new content size, and keeping the node in view needs
    // both the new nodes and the fitted zoom.
    graph_update_layout(s, root);
    graph_fit(s, rect.size(), minimap);
    graph_keep_in_view(s, rect, current);

    // The map's region goes first, so that a press inside it is the map's and not a pan.
    const Rect map = graph_minimap_box(rect);
    if (minimap) {
        const Response r = ui.interact(map, ui.id_of("opening-graph-map"), Sense::click_and_drag(), "Điều hướng cây");
        // `pressed` makes the view follow the pointer for as long as the map is held.
        if (r.clicked || r.pressed)
            if (const auto p = pointer_pos())
                s.graph_pan = graph_pan_for_map_point(rect, s.graph_content_size, s.graph_zoom, *p);
    }
    const std::optional<Vec2> tap = graph_pointer(s, ui, rect, minimap);

    // Read after the map and the pointer have had their say, so this frame already shows their pan
    // and zoom, and the tap is tested against what is drawn.
    const float zoom = s.graph_zoom;
    const Vec2 origin = graph_origin(rect, s.graph_content_size, zoom, s.graph_pan);
    const auto& nodes = s.graph_nodes;
    const std::optional<std::size_t> cur = index_of_id(nodes, current);
    const GraphColouring colours(nodes, cur);
    Painter p = ui.painter().with_clip_rect(rect);
    const float half = kGraphBoxHeight * 0.5f * zoom;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const GraphNode& n = nodes[i];
        const Vec2 at = origin + n.pos * zoom;
        const Rect box = node_box(origin, zoom, n.pos);
        const bool box_shown = meets(box, rect);
        std::optional<Vec2> up;
        if (n.parent) {
            up = origin + nodes[*n.parent].pos * zoom;
            // The curve stays within the box spanned by its ends, from the parent's lower edge to
            // the child's upper edge; the extra 3 covers its stroke and end dots. An edge may
            // cross the view while both of its nodes lie outside, hence a test of its own.
            const Rect span{{std::min(up->x, at.x), up->y + half}, {std::max(up->x, at.x), at.y - half}};
            if (!meets(span.expand(3.0f), rect)) up.reset();
        }
        if (!box_shown && !up) continue;
        const Color32 colour = branch_colour(colours.index_of(i));
        if (up) draw_edge(p, {up->x, up->y + half}, {at.x, at.y - half}, colour);
        if (!box_shown) continue;
        const bool is_current = cur == i;
        p.rect_stroke(box.expand(3.0f), CornerRadius::same(6),
                      is_current ? Stroke{4.0f, with_alpha(kGold, 41)} : Stroke{2.0f, with_alpha(colour, 41)},
                      StrokeKind::Outside);
        p.rect(box, CornerRadius::same(6), is_current ? kCurrentFill : kNodeFill, {1.0f, is_current ? kGold : colour},
               StrokeKind::Inside);
        draw_label(p, box, rect, n.label, zoom);
    }
    // A tap on the current node adds no command.
    if (tap)
        if (const auto hit = graph_hit_test(nodes, origin, zoom, rect, *tap); hit && nodes[*hit].id != current)
            commands.push_back(app::GoToNode{nodes[*hit].id});
    // The minimap comes after the nodes so that it lies over them.
    if (minimap) draw_minimap(s, p, rect, origin, colours, cur);
    graph_search_field(s, ui, rect, commands);
}

}  // namespace velqa::screens
