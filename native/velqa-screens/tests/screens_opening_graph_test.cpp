/*
 * Tests the opening graph at two levels. The first group calls the free functions directly
 * (layout, colours, fingerprint, fit, keep-in-view, hit test, zoom, search) on small trees built
 * by TreeMaker. The second group draws whole frames through GraphFrames, feeds them pointer and
 * wheel input, and reads back the screen state, the emitted commands and the recorded shapes.
 * Nodes are addressed by their index in the pre-order node list, so the shape of a test's tree
 * fixes the numbers it expects. State must have gone through graph_update_layout, directly or in a
 * drawn frame, before its graph_nodes can be indexed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui_test_support.hpp"
#include "velqa-screens/opening/opening_graph.hpp"
#include "velqa-screens/opening/opening_lists.hpp"

namespace velqa::screens {

using ui::Color32;
using ui::InputEvent;
using ui::LabelledWidget;
using ui::Modifiers;
using ui::opaque;
using ui::PointerButton;
using ui::Rect;
using ui::RectShape;
using ui::TextShape;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;
using ui::testing::Frames;

namespace {

using record::NodeId;
using record::RecordNode;
using ui::testing::Frames;

// Nodes numbered in the order they are made, so ids are distinct within a test.
struct TreeMaker {
    std::uint64_t next = 0;
    // Arguments are evaluated before the body runs, so children take their numbers before their
    // parent: in forked_tree A1 gets 0, A2 1, A 2, B 3 and the root 4. Ids therefore differ from
    // positions in the laid-out list, where the root is 0.
    RecordNode node(std::optional<std::string> san, std::string uci, std::vector<RecordNode> children = {}) {
        RecordNode n;
        n.id = record::node_id_from_number(next++);
        n.move_san = std::move(san);
        n.move_uci = std::move(uci);
        n.children = std::move(children);
        return n;
    }
    RecordNode root(std::vector<RecordNode> children = {}) { return node(std::nullopt, "", std::move(children)); }
    // The coordinate move stays empty, so a leaf can only be labelled or found through its written
    // move.
    RecordNode leaf(std::string san) { return node(std::move(san), "", {}); }
};

// Keeps the order of the nodes, so comparing the result checks the traversal order as well as the
// texts.
std::vector<std::string> labels(const std::vector<GraphNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.label);
    return out;
}

// Returns the first match as a reference into the caller's vector, which must outlive it.
const GraphNode& by_label(const std::vector<GraphNode>& nodes, std::string_view label) {
    for (const auto& n : nodes)
        if (n.label == label) return n;
    // ADD_FAILURE marks the test as failed but lets it run on, so some node must still be
    // returned. This needs a non-empty list, which holds because even a lone root is laid out as
    // one node.
    ADD_FAILURE() << "no node " << label;
    return nodes.front();
}

// Root, A (A1, A2), B: the shape of most cases here.
RecordNode forked_tree(TreeMaker& m) {
    // Laid out in pre-order this gives Gốc 0, A 1, A1 2, A2 3 and B 4. The tests below use these
    // indices directly, so a change of shape here means renumbering them.
    return m.root({m.node("A", "h2e2", {m.leaf("A1"), m.leaf("A2")}), m.node("B", "b0c2")});
}

TEST(ScreensOpeningGraph, LayoutPositionsAndContentSize) {
    struct Case {
        const char* name;
        std::function<RecordNode(TreeMaker&)> tree;
        std::vector<std::pair<std::string, Vec2>> at;
        Vec2 content;
    };
    // Each leaf takes a column 122 wide and each level lies 74 lower, starting at y 22. A parent
    // is centred between its first and last child: A is at (61 + 183) / 2 = 122, the root at (122
    // + 305) / 2 = 213.5. Three leaves give a width of 366, and two levels below the root give a
    // height of 22 + 2 * 74 + 30 = 200.
    const Case cases[] = {
        // The formula gives 22 + 30 = 52 high for a root alone (not the 44 a lone box is).
        {"root alone", [](TreeMaker& m) { return m.root(); }, {{"Gốc", {61, 22}}}, {122, 52}},
        {"two leaves", [](TreeMaker& m) { return m.root({m.leaf("L"), m.leaf("R")}); },
         {{"L", {61, 96}}, {"R", {183, 96}}, {"Gốc", {122, 22}}}, {244, 126}},
        {"A1, A2 and B", forked_tree,
         {{"A1", {61, 170}}, {"A2", {183, 170}}, {"B", {305, 96}}, {"A", {122, 96}}, {"Gốc", {213.5f, 22}}},
         {366, 200}},
    };
    for (const Case& c : cases) {
        TreeMaker m;
        const GraphLayout g = layout_opening_graph(c.tree(m));
        for (const auto& [label, pos] : c.at) EXPECT_EQ(by_label(g.nodes, label).pos, pos) << c.name << " " << label;
        EXPECT_EQ(g.content_size, c.content) << c.name;
    }
    TreeMaker m;
    const GraphLayout g = layout_opening_graph(forked_tree(m));
    EXPECT_EQ(labels(g.nodes), (std::vector<std::string>{"Gốc", "A", "A1", "A2", "B"})) << "pre-order, first child first";
    // Links between nodes are indices into the flat list, not record ids: A's children sit at 2
    // and 3, and B points back to the root at 0.
    EXPECT_EQ(g.nodes[1].children, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(g.nodes[4].parent, 0u);
    EXPECT_EQ(graph_fit_zoom(g.content_size, {2000, 2000}, true), 1.0f) << "a fit never enlarges";
}

TEST(ScreensOpeningGraph, LabelsFromWrittenThenCoordinateMove) {
    TreeMaker m;
    // The middle child has no written move at all, so its coordinate move is shown. The first
    // child has an empty one, which still counts as present and hides "h2e2".
    const RecordNode root = m.root({m.node("", "h2e2"), m.node(std::nullopt, "b0c2"), m.node("Pháo 2 bình 5", "h2e2")});
    EXPECT_EQ(labels(layout_opening_graph(root).nodes), (std::vector<std::string>{"Gốc", "", "b0c2", "Pháo 2 bình 5"}))
        << "a present but empty written move shows an empty box";
}

TEST(ScreensOpeningGraph, LanesAndColourIndexAtAFork) {
    // root - A (only child) - fork B1, B2, B3; B2 - C (only child) - fork D1, D2.
    TreeMaker m;
    // A lane is the child's position at the nearest fork above, handed down through only children.
    // It is not added up: D1 is back in lane 0 although its parent C is in lane 1.
    const RecordNode root = m.root({m.node("A", "a", {m.leaf("B1"),
                                                       m.node("B2", "b", {m.node("C", "c", {m.leaf("D1"), m.leaf("D2")})}),
                                                       m.leaf("B3")})});
    const auto nodes = layout_opening_graph(root).nodes;
    // The checks below index up to 7, so the test must stop here if the list has another length or
    // order.
    ASSERT_EQ(labels(nodes), (std::vector<std::string>{"Gốc", "A", "B1", "B2", "C", "D1", "D2", "B3"}));
    EXPECT_EQ(nodes[1].lane, 0u) << "an only child keeps its parent's lane";
    EXPECT_EQ(nodes[3].lane, 1u) << "the second child of a fork";
    EXPECT_EQ(nodes[4].lane, 1u);
    EXPECT_EQ(nodes[6].lane, 1u);
    EXPECT_EQ(nodes[7].lane, 2u);

    // The expected colours are listed by node index: Gốc, A, B1, B2, C, D1, D2, B3.
    struct Case {
        std::size_t current;
        std::vector<unsigned> want;
    };
    const Case cases[] = {
        // At the fork A: the branches below take their child's position.
        {1, {0, 0, 0, 1, 1, 1, 1, 2}},
        // At B2: everything below descends through its one child, colour 0, whatever the lanes.
        {3, {0, 0, 0, 1, 0, 0, 0, 2}},
        // At the fork C: D1 0, D2 1; the rest their lanes.
        {4, {0, 0, 0, 1, 1, 0, 1, 2}},
        // A leaf: every node its lane.
        {7, {0, 0, 0, 1, 1, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        // Only nodes below the current one are recoloured, by which of its children they descend
        // from; the current node itself and the rest keep their lanes. With A current, D1 (index
        // 5) turns from lane 0 to colour 1, because it hangs under A's second child B2.
        const GraphColouring colours(nodes, c.current);
        std::vector<unsigned> got;
        for (std::size_t i = 0; i < nodes.size(); ++i) got.push_back(colours.index_of(i));
        EXPECT_EQ(got, c.want) << "current " << nodes[c.current].label;
    }
}

TEST(ScreensOpeningGraph, BranchColours) {
    // The frame test compares strokes with branch_colour itself, so this table is what ties the
    // indices 0 to 7 to actual colours.
    const std::pair<std::size_t, Color32> cases[] = {
        {0, opaque(28, 218, 203)},  {1, opaque(243, 182, 73)}, {2, opaque(243, 93, 112)}, {3, opaque(174, 120, 245)},
        {4, opaque(79, 200, 137)},  {5, opaque(241, 141, 71)}, {6, opaque(224, 131, 31)}, {7, opaque(31, 224, 187)},
    };
    for (const auto& [i, want] : cases) EXPECT_EQ(branch_colour(i), want) << i;
}

TEST(ScreensOpeningGraph, FingerprintFollowsShapeOnly) {
    TreeMaker m;
    const RecordNode base = forked_tree(m);
    // The reference value that each edited copy is compared with.
    const std::uint64_t f = opening_graph_fingerprint(base);
    struct Case {
        const char* name;
        std::function<void(RecordNode&)> edit;
        bool same;
    };
    // Whatever can alter a label, an id, the links or the order of branches must alter the
    // fingerprint; notes and marks must not. The added move is a copy of A1, id included, so a
    // repeated id does not hide it. The id 999 lies far beyond the five numbers forked_tree has
    // used, so it is a real change.
    const Case cases[] = {
        {"a comment", [](RecordNode& r) { r.children[0].comment_mine = "note"; }, true},
        {"an evaluation mark", [](RecordNode& r) { r.children[1].nags = {1}; }, true},
        {"a move added", [](RecordNode& r) { r.children[1].children.push_back(r.children[0].children[0]); }, false},
        {"a move removed", [](RecordNode& r) { r.children[0].children.pop_back(); }, false},
        {"a written move changed", [](RecordNode& r) { r.children[0].move_san = "A'"; }, false},
        {"a written move dropped", [](RecordNode& r) { r.children[0].move_san.reset(); }, false},
        {"a coordinate move changed", [](RecordNode& r) { r.children[1].move_uci = "b0a2"; }, false},
        {"an id changed", [](RecordNode& r) { r.children[1].id = record::node_id_from_number(999); }, false},
        {"branches reordered", [](RecordNode& r) { std::swap(r.children[0], r.children[1]); }, false},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy, so the edits never add up.
        RecordNode t = base;
        c.edit(t);
        EXPECT_EQ(opening_graph_fingerprint(t) == f, c.same) << c.name;
    }
    // The cached layout stays when only a comment changed, and is rebuilt for a move.
    OpeningScreenState s;
    graph_update_layout(s, base);
    // A marker no layout would produce: if it survives the next call the cached nodes were kept,
    // and if it turns back into "Gốc" they were rebuilt.
    s.graph_nodes[0].label = "kept";
    RecordNode commented = base;
    commented.comment_mine = "x";
    graph_update_layout(s, commented);
    EXPECT_EQ(s.graph_nodes[0].label, "kept");
    RecordNode grown = base;
    // The same TreeMaker goes on counting, so the new leaf has an id not yet used in the tree.
    // Five nodes become six.
    grown.children[1].children.push_back(m.leaf("B1"));
    graph_update_layout(s, grown);
    EXPECT_EQ(s.graph_nodes.size(), 6u);
    EXPECT_EQ(s.graph_nodes[0].label, "Gốc");
}

TEST(ScreensOpeningGraph, FitZoomBounds) {
    struct Case {
        Vec2 content, rect;
        bool minimap;
        float zoom;
    };
    // The zoom is the smaller of the two side ratios, held between a floor and 1. The floor is 0.7
    // with the map and 0.8 without. For 1220 in 600 the ratio is about 0.49, so the floor applies;
    // for 800 in 600 it is 0.75, which stands with the map but is raised to 0.8 without it; for
    // 500 in 450 the height decides, giving 0.9.
    const Case cases[] = {
        {{122, 52}, {600, 400}, true, 1.0f},     {{1220, 400}, {600, 400}, true, 0.7f},
        {{1220, 400}, {600, 400}, false, 0.8f},  {{800, 100}, {600, 400}, true, 0.75f},
        {{800, 100}, {600, 400}, false, 0.8f},   {{400, 500}, {600, 450}, false, 0.9f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(graph_fit_zoom(c.content, c.rect, c.minimap), c.zoom)
            << c.content.x << "x" << c.content.y << " in " << c.rect.x << "x" << c.rect.y << " map " << c.minimap;
}

TEST(ScreensOpeningGraph, RefitOnSizeMapFlagOrRecenter) {
    TreeMaker m;
    OpeningScreenState s;
    graph_update_layout(s, forked_tree(m));
    // Records the size and map flag that the cases below either repeat or change.
    graph_fit(s, {600, 400}, true);
    EXPECT_EQ(s.graph_zoom, 1.0f) << "zoom 0 at start is a fit";
    struct Case {
        const char* name;
        std::function<void(OpeningScreenState&)> change;
        Vec2 size;
        bool minimap;
        bool refits;
    };
    const Case cases[] = {
        {"nothing changed", [](OpeningScreenState&) {}, {600, 400}, true, false},
        {"another size", [](OpeningScreenState&) {}, {601, 400}, true, true},
        {"map flag off", [](OpeningScreenState&) {}, {600, 400}, false, true},
        {"◎", [](OpeningScreenState& st) { st.graph_recenter = true; }, {600, 400}, true, true},
    };
    for (const Case& c : cases) {
        OpeningScreenState t = s;
        // Pan, zoom and last current node all get values a fit would not leave, so each of them
        // shows whether a refit took place. The tree is 366 x 200 and fits every size used here,
        // so a refit gives zoom 1.
        t.graph_pan = {40, -30};
        t.graph_zoom = 2.5f;
        t.graph_last_current = s.graph_nodes[1].id;
        c.change(t);
        graph_fit(t, c.size, c.minimap);
        EXPECT_EQ(t.graph_pan == Vec2{}, c.refits) << c.name;
        EXPECT_EQ(t.graph_zoom == 1.0f, c.refits) << c.name;
        // A refit also forgets the last current node, so the next keep-in-view call treats the
        // current node as new.
        EXPECT_EQ(!t.graph_last_current, c.refits) << c.name;
        // The recentre request is used up by the call that serves it; if it stayed set, every
        // later frame would refit and undo the user's pan and zoom.
        EXPECT_FALSE(t.graph_recenter) << c.name;
    }
}

TEST(ScreensOpeningGraph, KeepCurrentNodeInView) {
    // Ten leaves under the root: 1220 wide, wider than the 600-point rectangle at zoom 1.
    TreeMaker m;
    std::vector<RecordNode> kids;
    // Leaf Li ends up at index i + 1, because the root is 0, and its centre lies at x = 61 + 122 *
    // i.
    for (int i = 0; i < 10; ++i) kids.push_back(m.leaf("L" + std::to_string(i)));
    const RecordNode root = m.root(std::move(kids));
    const Rect rect{{100, 100}, {700, 500}};
    OpeningScreenState s;
    graph_update_layout(s, root);
    // Set by hand, because a fit with the map would choose its floor of 0.7 for this width and the
    // numbers below assume zoom 1.
    s.graph_zoom = 1.0f;
    s.graph_last_rect_size = rect.size();
    s.graph_last_minimap = MinimapSeen::On;
    const Vec2 pan{10, 0};
    // Maps a node from layout to screen coordinates: positions are scaled by the zoom and then
    // moved by the origin, which already contains the pan.
    auto centre_of = [&](const OpeningScreenState& t, std::size_t i) {
        return graph_origin(rect, t.graph_content_size, t.graph_zoom, t.graph_pan) + t.graph_nodes[i].pos * t.graph_zoom;
    };
    // L4 (x 549) and L5 (x 671) sit near the middle; L0 (x 61) is far outside.
    struct Case {
        std::size_t node;
        bool centred;
    };
    // With pan 10 the origin is at x -200, so the four centres fall at 349 (L4), 471 (L5), -139
    // (L0) and 959 (L9). The first two lie inside the rectangle from 100 to 700; the others must
    // be brought to its centre.
    for (const Case c : {Case{5, false}, Case{6, false}, Case{1, true}, Case{10, true}}) {
        OpeningScreenState t = s;
        t.graph_pan = pan;
        // Naming the root as the last current node makes the tested node count as a change, which
        // is what triggers the check.
        t.graph_last_current = s.graph_nodes[0].id;
        graph_keep_in_view(t, rect, t.graph_nodes[c.node].id);
        if (c.centred)
            EXPECT_EQ(centre_of(t, c.node), rect.center()) << t.graph_nodes[c.node].label;
        else
            EXPECT_EQ(t.graph_pan, pan) << t.graph_nodes[c.node].label;
        // The same current node again: the user's pan is never undone.
        t.graph_pan = {-300, 0};
        // Pan -300 puts L4's centre at 549 - 510 = 39, outside the rectangle, so a second check of
        // the position would centre it again. The pan survives because the node is the one already
        // remembered.
        graph_keep_in_view(t, rect, t.graph_nodes[c.node].id);
        EXPECT_EQ(t.graph_pan, (Vec2{-300, 0}));
    }
    // The box must lie inside the rectangle less 6 points: L4's box starts at origin + 495,
    // the origin at pan - 210; at pan -179 it starts at 106 (kept), at -180 at 105 (centred).
    for (const auto& [px, centred] : {std::pair{-179.0f, false}, std::pair{-180.0f, true}}) {
        OpeningScreenState t = s;
        t.graph_pan = {px, 0};
        graph_keep_in_view(t, rect, t.graph_nodes[5].id);
        if (centred)
            EXPECT_EQ(centre_of(t, 5), rect.center()) << px;
        else
            EXPECT_EQ(t.graph_pan, (Vec2{px, 0})) << px;
    }
    // A drawing that fits whole keeps the pan.
    OpeningScreenState small;
    graph_update_layout(small, forked_tree(m));
    small.graph_zoom = 1.0f;
    small.graph_pan = {500, 0};
    // At 366 x 200 the drawing is smaller than the 600 x 400 rectangle. Pan 500 moves A1's centre
    // to x 778, past the right edge at 700, and it is still left alone.
    graph_keep_in_view(small, rect, small.graph_nodes[2].id);
    EXPECT_EQ(small.graph_pan, (Vec2{500, 0}));
}

TEST(ScreensOpeningGraph, HitAreasAtLeast44NearestWins) {
    TreeMaker m;
    const auto nodes = layout_opening_graph(m.root({m.leaf("L"), m.leaf("R")})).nodes;
    const Rect rect{{0, 0}, {800, 600}};
    // At zoom 0.25 the boxes are 27 x 11 and 30.5 apart: hit areas of 44 overlap.
    const float z = 0.25f;
    const Vec2 o{100, 100};
    // The centres come out at (115.25, 124) and (145.75, 124). The root's own hit area, around
    // (130.5, 105.5), covers both of them too, so even a tap straight on L relies on the nearest
    // centre winning.
    const Vec2 l = o + nodes[1].pos * z, r = o + nodes[2].pos * z;
    struct Case {
        const char* name;
        Vec2 tap;
        std::optional<std::size_t> want;
    };
    // The halfway point between L and R is 15.25 from each, which is why 14 to the right still
    // picks L and 16 picks R. Below L the limit is 22, half of 44, so 20 hits and 23 misses.
    const Case cases[] = {
        {"on L", l, 1},
        {"20 below L, outside its box", l + Vec2{0, 20}, 1},
        {"23 below L, outside 44", l + Vec2{0, 23}, std::nullopt},
        {"nearer R in the overlap", l + Vec2{16, 0}, 2},
        {"nearer L in the overlap", l + Vec2{14, 0}, 1},
        {"halfway: the earlier node", (l + r) * 0.5f, 1},
        {"nothing", {700, 500}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(graph_hit_test(nodes, o, z, rect, c.tap), c.want) << c.name;
    // The rectangle now ends at x 110. R's box starts at 132.25 and the root's at 117, so both are
    // skipped, although the tap is on R's centre. L is partly inside, but its hit area ends at
    // 137.25.
    EXPECT_EQ(graph_hit_test(nodes, o, z, Rect{{0, 0}, {110, 600}}, r), std::nullopt) << "a box outside is not tested";
}

TEST(ScreensOpeningGraph, ZoomAboutAPointKeepsIt) {
    const Rect rect{{100, 50}, {900, 650}};
    const Vec2 content{1000, 600};
    const Vec2 pan{30, -20};
    const Vec2 at{300, 200};
    for (float nz : {0.25f, 1.5f, 3.0f}) {
        const Vec2 np = graph_zoom_about(rect, content, 1.0f, nz, pan, at);
        // The content point under the pointer is (pointer - origin) / zoom. Here the origin is at
        // x 30, so content x 270 lies under pointer x 300. For zoom 0.25 the new pan must put the
        // origin at 300 - 270 * 0.25 = 232.5.
        const Vec2 before = (at - graph_origin(rect, content, 1.0f, pan)) * (1.0f / 1.0f);
        const Vec2 after = (at - graph_origin(rect, content, nz, np)) * (1.0f / nz);
        EXPECT_NEAR(before.x, after.x, 1e-3) << nz;
        EXPECT_NEAR(before.y, after.y, 1e-3) << nz;
    }
}

TEST(ScreensOpeningGraph, SearchMatchesAndPlacement) {
    TreeMaker m;
    const RecordNode root = m.root({m.node("Pháo 2 bình 5", "h2e2", {m.node("Mã 8 tiến 7", "h9g7")}),
                                    m.node("Pháo 8 bình 5", "b2e2")});
    const auto nodes = layout_opening_graph(root).nodes;
    struct Case {
        const char* query;
        std::vector<std::size_t> want;
    };
    // Case is ignored, accented letters included, and blanks around the query are dropped. The
    // coordinate move is searched even when the label shows the written one, so "e2" finds both
    // h2e2 and b2e2. A blank query gives no match rather than every node.
    const Case cases[] = {
        {"PHÁO", {1, 3}}, {"pháo 2", {1}}, {"h2e2", {1}}, {"H2E2", {1}}, {"  e2 ", {1, 3}},
        {"gốc", {0}},     {"   ", {}},      {"", {}},      {"xe", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(graph_search_matches(nodes, c.query), c.want) << "'" << c.query << "'";

    struct Place {
        float width;
        Vec2 pos;
        float field;
    };
    // The field sits 42 above the rectangle at every width: 100 - 42 = 58. The widths 499 and 500
    // pin the switch from the left edge with a 320 field to x 246 with a 210 field.
    for (const Place p : {Place{120, {10, 58}, 90}, Place{400, {10, 58}, 320}, Place{499, {10, 58}, 320},
                          Place{500, {246, 58}, 210}}) {
        const GraphSearchPlacement got = graph_search_placement(Rect::from_min_size({10, 100}, {p.width, 300}));
        EXPECT_EQ(got.pos, p.pos) << p.width;
        EXPECT_EQ(got.width, p.field) << p.width;
    }
}

TEST(ScreensOpeningGraph, ChoosingAResult) {
    TreeMaker m;
    const RecordNode root = forked_tree(m);
    const Rect rect{{100, 100}, {700, 500}};
    // Choosing a result raises a zoom below 1 to 1 and leaves a larger one as it is.
    for (const auto& [zoom, want] : {std::pair{0.5f, 1.0f}, std::pair{2.0f, 2.0f}}) {
        OpeningScreenState s;
        graph_update_layout(s, root);
        s.graph_zoom = zoom;
        s.graph_search = "A2";
        std::vector<app::OpeningTreeCommand> out;
        graph_choose_search_result(s, rect, 3, out);
        // out[0] is read next, so an empty list has to end the test here.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(std::get<app::GoToNode>(out[0]).id, s.graph_nodes[3].id);
        EXPECT_EQ(s.graph_zoom, want);
        EXPECT_TRUE(s.graph_search.empty());
        // Uses the zoom after the call: the pan must be worked out for the raised zoom, or the
        // node would land off centre whenever the zoom changed.
        const Vec2 c = graph_origin(rect, s.graph_content_size, s.graph_zoom, s.graph_pan) + s.graph_nodes[3].pos * s.graph_zoom;
        EXPECT_EQ(c, rect.center()) << zoom;
    }
}

// ---- the diagram in frames, driven by synthetic pointer input ---------------------------

struct GraphFrames {
    // Members are initialised in this order, and the constructor depends on it: root is built with
    // m, and current is read from root.
    Frames f;
    TreeMaker m;
    RecordNode root;
    NodeId current;
    OpeningScreenState s;
    Rect rect{{40, 80}, {760, 560}};
    bool minimap = true;
    // Commands pile up over all frames and are never applied, so a tap does not change current; a
    // test that wants another current node sets it itself.
    std::vector<app::OpeningTreeCommand> out;

    GraphFrames() : root(forked_tree(m)), current(root.id) {
        f.screen = {800, 600};
        // Fills s with the layout and the first fit. Until a frame has been drawn graph_nodes is
        // empty and centre_of has nothing to index.
        frame();
        frame();
    }
    void frame(std::vector<InputEvent> events = {}) {
        f.frame([&](Ui& ui) { show_opening_graph(s, ui, rect, root, current, minimap, out); }, std::move(events));
    }
    Vec2 centre_of(std::size_t i) const {
        return graph_origin(rect, s.graph_content_size, s.graph_zoom, s.graph_pan) + s.graph_nodes[i].pos * s.graph_zoom;
    }
    // Press at `from`, move by `by` in steps of 1 point, release.
    void drag(Vec2 from, Vec2 by) {
        frame({InputEvent::pointer_moved(from), InputEvent::pointer_button(from, PointerButton::Primary, true)});
        // The longer axis sets the number of steps. With no movement this is 0, the loop is
        // skipped and nothing is divided by it, so a drag by {} is a plain tap.
        const float steps = std::max(std::abs(by.x), std::abs(by.y));
        for (int i = 1; i <= int(steps); ++i) frame({InputEvent::pointer_moved(from + by * (float(i) / steps))});
        frame({InputEvent::pointer_button(from + by, PointerButton::Primary, false)});
        frame();
    }
    // Picks out the GoToNode commands alone; tests that want no command of any kind check out
    // itself.
    std::vector<NodeId> gone_to() const {
        std::vector<NodeId> ids;
        for (const auto& c : out)
            if (auto* g = std::get_if<app::GoToNode>(&c)) ids.push_back(g->id);
        return ids;
    }
};

TEST(ScreensOpeningGraph, TwelvePointsTapThirteenPan) {
    struct Case {
        float travel;
        bool tap;
    };
    for (const Case c : {Case{0, true}, Case{12, true}, Case{13, false}}) {
        // A new fixture for each distance, since both the pan and the list of commands carry over.
        GraphFrames g;
        // A1 is not the current node, so a tap on it must produce a command.
        const Vec2 a1 = g.centre_of(2);
        const Vec2 pan = g.s.graph_pan;
        g.drag(a1, {c.travel, 0});
        if (c.tap) {
            EXPECT_EQ(g.gone_to(), (std::vector<NodeId>{g.s.graph_nodes[2].id})) << c.travel;
            EXPECT_EQ(g.s.graph_pan, pan) << "the first 12 points do not move the drawing";
        } else {
            EXPECT_TRUE(g.gone_to().empty()) << c.travel;
            EXPECT_EQ(g.s.graph_pan.x, pan.x + 1.0f) << "only travel past 12 points pans";
        }
        EXPECT_FALSE(g.s.graph_press_pos) << "forgotten at release";
    }
}

TEST(ScreensOpeningGraph, TapOnCurrentNodeOrNothingAddsNothing) {
    GraphFrames g;
    g.drag(g.centre_of(0), {});
    g.drag({g.rect.min.x + 5, g.rect.max.y - 5}, {});
    EXPECT_TRUE(g.out.empty());
    // The diagram learns of the new current node, B, when it is next drawn, so a frame has to come
    // before the tap.
    g.current = g.s.graph_nodes[4].id;
    g.frame();
    g.drag(g.centre_of(4), {});
    // The root was ignored while it was current; now that B is current, the same tap yields the
    // single command expected.
    g.drag(g.centre_of(0), {});
    EXPECT_EQ(g.gone_to(), (std::vector<NodeId>{g.s.graph_nodes[0].id}));
}

TEST(ScreensOpeningGraph, WheelPansCtrlWheelZoomsAboutThePointer) {
    GraphFrames g;
    const Vec2 at{300, 300};
    const Vec2 pan = g.s.graph_pan;
    g.frame({InputEvent::pointer_moved(at), InputEvent::scrolled({0, -1})});
    EXPECT_EQ(g.s.graph_pan, (pan + Vec2{0, -kGraphScrollPointsPerNotch}));
    EXPECT_EQ(g.s.graph_zoom, 1.0f);

    // No division by the zoom is needed here, because it was just checked to be 1.
    const Vec2 content_before = (at - graph_origin(g.rect, g.s.graph_content_size, g.s.graph_zoom, g.s.graph_pan));
    Modifiers ctrl;
    ctrl.ctrl = true;
    g.frame({InputEvent::pointer_moved(at), InputEvent::scrolled({0, 2}, ctrl)});
    // Two notches give e^0.2, so each notch multiplies the zoom by e^0.1.
    EXPECT_NEAR(g.s.graph_zoom, std::exp(0.2f), 1e-5);
    const Vec2 content_after =
        (at - graph_origin(g.rect, g.s.graph_content_size, g.s.graph_zoom, g.s.graph_pan)) * (1.0f / g.s.graph_zoom);
    EXPECT_NEAR(content_before.x, content_after.x, 1e-3);
    EXPECT_NEAR(content_before.y, content_after.y, 1e-3);

    Modifiers command;
    command.command = true;
    // Far more notches than the range holds, so the zoom must stop exactly at its limit. Zooming
    // in uses the command key and out the ctrl key, which shows that both count.
    for (int i = 0; i < 20; ++i) g.frame({InputEvent::pointer_moved(at), InputEvent::scrolled({0, 5}, command)});
    EXPECT_EQ(g.s.graph_zoom, kGraphMaxZoom);
    for (int i = 0; i < 40; ++i) g.frame({InputEvent::pointer_moved(at), InputEvent::scrolled({0, -5}, ctrl)});
    EXPECT_EQ(g.s.graph_zoom, kGraphMinZoom);
    // Outside the diagram the wheel does nothing to it.
    const OpeningScreenState before = g.s;
    // The diagram's rectangle starts at (40, 80), so this pointer lies outside it.
    g.frame({InputEvent::pointer_moved({20, 20}), InputEvent::scrolled({0, 3}, ctrl)});
    EXPECT_EQ(g.s.graph_zoom, before.graph_zoom);
    EXPECT_EQ(g.s.graph_pan, before.graph_pan);
}

TEST(ScreensOpeningGraph, DragInTheMapMovesTheViewThroughIt) {
    GraphFrames g;
    const Rect map = graph_minimap_box(g.rect);
    const Vec2 start = map.center();
    g.drag(start, {-20, 0});
    const Vec2 end = start + Vec2{-20, 0};
    EXPECT_EQ(g.s.graph_pan, graph_pan_for_map_point(g.rect, g.s.graph_content_size, g.s.graph_zoom, end))
        << "the view follows the map point, not the pointer's travel";
    EXPECT_TRUE(g.out.empty()) << "no tap in the map";
    // The content point under the map point now lies at the centre of the diagram.
    const GraphMinimapScale k = graph_minimap_scale(g.rect, g.s.graph_content_size);
    // Undoes the map's scale: subtracting its origin and dividing by k turns a map point back into
    // a content point.
    const Vec2 c = (end - k.origin) * (1.0f / k.k);
    const Vec2 on_screen = graph_origin(g.rect, g.s.graph_content_size, g.s.graph_zoom, g.s.graph_pan) + c * g.s.graph_zoom;
    EXPECT_NEAR(on_screen.x, g.rect.center().x, 1e-3);
    EXPECT_NEAR(on_screen.y, g.rect.center().y, 1e-3);
    ASSERT_NE(g.f.ctx.find_widget("Điều hướng cây"), nullptr);
    EXPECT_EQ(g.f.ctx.find_widget("Điều hướng cây")->rect, map);
    // Without the map, no such region.
    g.minimap = false;
    g.frame();
    g.frame();
    EXPECT_EQ(g.f.ctx.find_widget("Điều hướng cây"), nullptr);
}

TEST(ScreensOpeningGraph, DrawsCurrentNodeInGoldAndChildrenInTheirColours) {
    GraphFrames g;
    g.current = g.s.graph_nodes[1].id;  // A, a fork of A1 and A2
    g.frame();
    std::vector<RectShape> boxes;
    // Node boxes are picked by exact width and opaque fill. The width matches because 366 x 200
    // fits the 720 x 480 rectangle at zoom 1. The boxes are recorded in node order, so boxes[1] is
    // A and 2 and 3 are its children.
    for (const auto& [layer, shape] : g.f.ctx.recorded_shapes())
        if (auto* r = std::get_if<RectShape>(&shape); r && r->rect.width() == kGraphBoxWidth && r->fill.a == 255)
            boxes.push_back(*r);
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[1].fill, opaque(12, 65, 54));
    EXPECT_EQ(boxes[1].stroke.color, opaque(224, 183, 108));
    EXPECT_EQ(boxes[2].stroke.color, branch_colour(0));
    EXPECT_EQ(boxes[3].stroke.color, branch_colour(1));
    EXPECT_EQ(boxes[0].fill, opaque(4, 31, 27));
}

TEST(ScreensOpeningGraph, SearchFieldListAndChoice) {
    GraphFrames g;
    // Reads the shapes of the latest frame on each call; text wrapped over several rows comes back
    // as separate strings.
    auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& [layer, shape] : g.f.ctx.recorded_shapes())
            if (auto* t = std::get_if<TextShape>(&shape))
                for (const auto& row : t->galley.rows) out.push_back(row.text);
        return out;
    };
    auto has = [](const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); };
    ASSERT_NE(g.f.ctx.find_widget("Tìm tên nước / UCI"), nullptr);
    EXPECT_EQ(g.f.ctx.find_widget("Tìm tên nước / UCI")->rect.min.y, g.rect.min.y - 42.0f);

    g.s.graph_search = "   ";
    g.frame();
    EXPECT_FALSE(has(texts(), "Không có nước phù hợp"));
    EXPECT_EQ(g.f.ctx.find_widget("opening-graph-search-results"), nullptr) << "spaces only: no list";

    g.s.graph_search = "zz";
    g.frame();
    EXPECT_TRUE(has(texts(), "Không có nước phù hợp"));

    g.s.graph_search = "a2";
    // Starts below 1 so that the raise to 1 on choosing can be seen.
    g.s.graph_zoom = 0.5f;
    g.frame();
    g.frame();
    const LabelledWidget* row = g.f.ctx.find_widget("A2");
    ASSERT_NE(row, nullptr);
    // The node's own label is "A2" as well; the role confirms that a clickable row was found.
    ASSERT_EQ(row->role, WidgetRole::Button);
    const Vec2 c = row->rect.center();
    g.frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
    g.frame({InputEvent::pointer_button(c, PointerButton::Primary, false)});
    EXPECT_EQ(g.gone_to(), (std::vector<NodeId>{g.s.graph_nodes[3].id}));
    EXPECT_TRUE(g.s.graph_search.empty());
    EXPECT_EQ(g.s.graph_zoom, 1.0f);
    EXPECT_EQ(g.centre_of(3), g.rect.center());
}

}  // namespace
}  // namespace velqa::screens
