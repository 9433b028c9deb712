/*
 * Shows the record screen's move tree and its small controls on a card, over a record built in
 * code. draw_movetree_gallery picks the page by name and hands names beginning "kifu-record-" to
 * draw_record_gallery. The widgets report what the user did by appending to an action list, which
 * is dropped here when the frame ends, so the record does not change through them. Each page keeps
 * its own static record.
 */
#include "velqa-screens/gallery/movetree_gallery.hpp"

#include <imgui.h>

#include "velqa-screens/gallery/record_gallery.hpp"
#include "velqa-screens/record/movetree.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Context;
using ui::paint_card_panel;
using ui::Painter;
using ui::Rect;
using ui::Ui;
using ui::Vec2;

namespace {

// Ids are given by hand so other code here can find a node by number; they must stay unique within
// the tree. The same short text serves as both notations, so move_uci holds no real coordinates.
record::RecordNode tree_node(std::uint64_t id, const char* san, std::vector<record::RecordNode> children = {}) {
    record::RecordNode n;
    n.id = record::node_id_from_number(id);
    n.move_san = san;
    n.move_uci = san;
    n.children = std::move(children);
    return n;
}

OpenRecord gallery_record() {
    OpenRecord open;
    open.record.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    // Main line with three alternatives at the second move, one nesting a variation.
    open.record.root = tree_node(1, "",
                            {tree_node(2, "C2.5",
                                  {tree_node(3, "M8+7", {tree_node(4, "M2+3", {tree_node(5, "X9.8", {tree_node(6, "X1.2")})})}),
                                   tree_node(7, "P8.5", {tree_node(8, "M2+3"), tree_node(9, "M8+7", {tree_node(10, "X9.8")})}),
                                   tree_node(11, "M2+3", {tree_node(12, "C8.5")}), tree_node(13, "T3.5")})});
    // Node 9 is reached through 2 and 7 and is the second answer to 7, so the current move lies
    // off the main line at two levels.
    open.current_node = record::node_id_from_number(9);
    return open;
}

void tree_controls(Context& ctx) {
    static OpenRecord open = gallery_record();
    static bool marked = false;
    // Marks the static record once. Nodes 4 and 5 must exist in gallery_record, because the
    // lookups are dereferenced directly.
    if (!marked) {
        record::RecordNode* n = record::find_node_by_id_mut(open.record.root, record::node_id_from_number(4));
        n->ext["validation.errors"] = "Nước đi không hợp lệ";
        record::find_node_by_id_mut(open.record.root, record::node_id_from_number(5))->comment_mine = "hay";
        marked = true;
    }
    // Static, as is the tab, so a change a widget makes in place is still there on the next frame.
    static std::string title = "Ván mẫu", tags = "khai cuộc, pháo đầu";
    static std::uint8_t tab = 0;
    const Vec2 screen = ctx.screen_size();
    // The right edge stops at 544: a screen 1000 wide gives a card of 520, one 400 wide ends the
    // card at 376.
    const Rect card{{24.0f, 24.0f}, {std::min(screen.x - 24.0f, 544.0f), screen.y - 24.0f}};
    ctx.central_panel([&](Ui& ui) {
        Painter p = ui.painter();
        paint_card_panel(p, card, false);
        const Rect area = card.shrink(16.0f);
        ImGui::SetCursorScreenPos({area.min.x, area.min.y});
        ui.with_max_width(area.width(), [&](Ui& col) {
            std::vector<KifuAction> actions;
            const float w = area.width();
            record_panel_tabs(col, tab);
            record_navigation_row(col, w, actions);
            // Uses node 2 rather than the record's current node: it has four continuations (3, 7,
            // 11, 13) to choose from, while node 9 has one.
            const record::RecordNode* current = record::find_node_by_id(open.record.root,
                                                                        record::node_id_from_number(2));
            variation_chooser(col, *current, actions);
            inline_move_list(col, w, open, actions);
            record_edit_toolbar(col, actions, "", title, tags);
            title_field(col, title, w, actions);
            tags_field(col, tags, w, actions);
        });
    });
}

}  // namespace

bool draw_movetree_gallery(Context& ctx, std::string_view name) {
    if (name.starts_with("kifu-record-")) return draw_record_gallery(ctx, name);
    if (name == "kifu-controls") {
        tree_controls(ctx);
        return true;
    }
    if (name != "kifu-tree") return false;
    // A separate copy from the one in tree_controls, so the error mark and comment added there do
    // not show here.
    static const OpenRecord open = gallery_record();
    const Vec2 screen = ctx.screen_size();
    const Rect card{{24.0f, 24.0f}, {std::min(screen.x - 24.0f, 504.0f), screen.y - 24.0f}};
    ctx.central_panel([&](Ui& ui) {
        Painter p = ui.painter();
        paint_card_panel(p, card, false);
        const Rect area = card.shrink(16.0f);
        ImGui::SetCursorScreenPos({area.min.x, area.min.y});
        std::vector<KifuAction> actions;
        record_move_tree(ui, "gallery-tree", area.size(), open, actions);
    });
    return true;
}

}  // namespace velqa::screens
