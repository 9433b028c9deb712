/*
 * Shows a fixed sample record in the move tree widget when asked for "kifu-tree", and returns
 * false for other names. The sample is built once as a tree with nested variations and is only
 * read afterwards, so each frame draws the same data.
 */
#include "velqa-render/screens/movetree_gallery.hpp"

#include <imgui.h>

#include "velqa-render/screens/movetree.hpp"
#include "velqa-render/ui/palette.hpp"
#include "velqa-render/ui/panels.hpp"

namespace velqa::render {
namespace {

record::RecordNode node(std::uint64_t id, const char* san, std::vector<record::RecordNode> children = {}) {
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
    open.record.root = node(
        1, "",
        {node(2, "C2.5",
              {node(3, "M8+7",
                    {node(4, "M2+3", {node(5, "X9.8", {node(6, "X1.2")})})}),
               node(7, "P8.5", {node(8, "M2+3"), node(9, "M8+7", {node(10, "X9.8")})}),
               node(11, "M2+3", {node(12, "C8.5")}),
               node(13, "T3.5")})});
    // Node 9 lies inside a variation (path 1, 2, 7, 9), so the current move is off the main line.
    open.current_node = record::node_id_from_number(9);
    return open;
}

}  // namespace

bool draw_movetree_gallery(Context& ctx, std::string_view name) {
    if (name != "kifu-tree") return false;
    static const OpenRecord open = gallery_record();
    const Vec2 screen = ctx.screen_size();
    // At most 480 wide with a margin of 24: a screen 1280 wide gives 24 to 504, one 400 wide gives
    // 24 to 376.
    const Rect card{{24.0f, 24.0f}, {std::min(screen.x - 24.0f, 504.0f), screen.y - 24.0f}};
    ctx.central_panel([&](Ui& ui) {
        Painter p = ui.painter();
        paint_card_panel(p, card, false);
        const Rect area = card.shrink(16.0f);
        ImGui::SetCursorScreenPos({area.min.x, area.min.y});
        // Whatever the widget reports here is dropped, so clicks don't alter the sample.
        std::vector<KifuAction> actions;
        record_move_tree(ui, "gallery-tree", area.size(), open, actions);
    });
    return true;
}

}  // namespace velqa::render
