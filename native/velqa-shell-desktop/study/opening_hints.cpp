/*
 * Rebuilds the tree editor's suggestion list from a batch of engine hints. The list is cleared
 * first, so a missing tree, FEN or readable position leaves it empty. Otherwise each hint is
 * resolved against the current node's position and compared with that node's children to mark
 * moves already in the tree.
 */
#include "velqa-shell-desktop/study/opening_hints.hpp"

#include <algorithm>
#include <set>

#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"
#include "velqa-core/notation.hpp"

namespace velqa::shell {

void apply_hints_to_opening_tree(const app::OpeningWorkspace& editor, OpeningSuggestions& out,
                                 std::span<const engine::HintLine> hints) {
    out.list.clear();
    auto fen = app::opening_tree_node_fen(editor);
    if (fen && editor.open) {
        auto position = core::parse_fen_position(*fen);
        if (position) {
            std::set<std::string, std::less<>> branches;
            const record::Session& s = *editor.open;
            if (const record::RecordNode* n = record::find_node_by_id(s.record.root, s.current))
                for (const record::RecordNode& c : n->children) branches.insert(c.move_uci);
            for (const engine::HintLine& h : hints) {
                auto resolved = core::resolve_move_text(*fen, h.move_text);
                if (!resolved) continue;
                // Two hints may resolve to the same move; the first keeps its place, score and
                // depth, and later ones are skipped.
                const bool listed = std::any_of(out.list.begin(), out.list.end(),
                                                [&](const OpeningSuggestion& o) { return o.uci == resolved->uci; });
                if (listed) continue;
                auto move = core::parse_uci_move(position->pieces, position->side_to_move, resolved->uci);
                if (!move) continue;
                out.list.push_back({resolved->uci, core::format_move_vietnamese(position->pieces, *move), h.cp, h.mate,
                                    h.depth, branches.contains(resolved->uci)});
            }
        }
    }
    // An earlier selection stays even when the new list lacks it; only an unset one takes the
    // first entry.
    if (!out.selected && !out.list.empty()) out.selected = out.list.front().uci;
}

}  // namespace velqa::shell
