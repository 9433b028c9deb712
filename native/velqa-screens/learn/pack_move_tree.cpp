/*
 * Draws the text side of an open pack game: the current node's comments, a caption, then a
 * scrolling list of buttons. Rows follow the node list's own order and are told apart by index, so
 * parent links play no part here and repeated ids still get separate rows. A click leaves as an
 * appended store action, and session validity is tested again as drawing goes on.
 */
#include <fmt/format.h>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/learn/pack_actions.hpp"
#include "velqa-screens/learn/pack_board.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/painter.hpp"
#include "velqa-ui/row_list.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::fixed_height_rows;
using ui::FontId;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::scroll_area;
using ui::Sense;
using ui::StrokeKind;
using ui::ToolkitVisuals;
using ui::Ui;
using ui::WidgetRole;
using ui::WidgetVisuals;

namespace {

// The list is given 44 a row and the button takes 42 from the slot's top, so neighbouring buttons
// do not touch.
constexpr float kMoveRowPitch = 44.0f, kMoveRowHeight = 42.0f;
constexpr FontId kMoveRowFont{16.0f};

// Two hex digits a byte keep different ids apart: unpadded, bytes 01 10 and 11 00 would both read
// "110" and share one scroll position.
std::string pack_list_key(const app::PackGameId& id) {
    std::string s = "pack-moves-";
    for (std::uint8_t b : id) s += fmt::format("{:02x}", b);
    return s;
}

void pack_move_row(Ui& ui, Rect slot, std::size_t index, const app::PackNode& node, bool selected,
                   const app::PackGameView& game, std::vector<StoreAction>& actions) {
    // An empty move text would leave a blank button, so such a node shows the start position's
    // name wherever it stands in the list.
    const std::string_view text = node.move_text.empty() ? kPackRootRow : std::string_view(node.move_text);
    const Rect rect = Rect::from_min_size(slot.min, {slot.width(), kMoveRowHeight});
    // The index makes the widget id unique when two nodes have the same move text or even the same
    // node id.
    const std::string label = fmt::format("{}##pack-node-{}", text, index);
    const Response r = ui.interact(rect, ui.id_of(label), Sense::clicks(), label, WidgetRole::Button, selected);
    const ToolkitVisuals& v = ui.visuals();
    Painter p = ui.painter();
    const WidgetVisuals& look = r.hovered ? v.hovered : v.inactive;
    const Color32 fill = selected ? v.selection_bg : look.weak_bg_fill;
    p.rect(rect, CornerRadius::same(8), fill, selected ? v.selection_stroke : look.bg_stroke, StrokeKind::Inside);
    p.text({rect.min.x + 12.0f, rect.center().y}, Align2::left_center(), text, kMoveRowFont, kPackInk.pick());
    if (r.clicked) actions.push_back(pack_select_node_action(game.game_id, node.id));
}

}  // namespace

void pack_move_tree(Ui& ui, const app::PackSession& session, const app::PackGameView& game, bool narrow,
                    std::vector<StoreAction>& actions) {
    if (!session.is_valid()) return;
    if (const auto current = pack_current_node(game)) {
        // Every node of the current id shows its comment, duplicates too.
        for (const app::PackNode& n : game.nodes)
            if (n.id == *current && !n.comment_text.empty()) {
                ui.label(n.comment_text, FontId{15.0f}, kPackInk.pick());
                ui.add_space(8.0f);
            }
    }
    learn_note_line(ui, kPackTreeNote);
    // Latches at the first row that finds the session invalid, so the rest of this frame's rows
    // stay undrawn.
    bool stopped = false;
    scroll_area(ui, pack_list_key(game.game_id), pack_move_list_height(narrow), std::nullopt, [&](Ui& list) {
        fixed_height_rows(list, kMoveRowPitch, list.item_spacing().y, game.nodes.size(),
                          [&](Ui& row, std::size_t i, Rect slot) {
                              if (stopped || !session.is_valid()) {
                                  stopped = true;
                                  return;
                              }
                              const app::PackNode& n = game.nodes[i];
                              // Compares ids, not indexes: rows that share the selected id are all
                              // drawn selected.
                              pack_move_row(row, slot, i, n, game.selected_node == n.id, game, actions);
                          });
    });
    if (session.is_valid() && game.window_flag) learn_note_line(ui, kPackWindowNote);
}

}  // namespace velqa::screens
