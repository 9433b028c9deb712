/*
 * Resolves each node's move text on the position its parent led to and writes the coordinate move
 * back in its place. An explicit stack drives the walk: a popped node is resolved, and the
 * position it yields is shared by the children pushed next. Edits go to a copy that replaces the
 * caller's tree only after the last node succeeded.
 */
#include "velqa-record/tree_uci.hpp"

#include "velqa-core/move_text.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velqa::record {
namespace {

struct Pending {
    RecordNode* node;                        // resolved when popped
    std::shared_ptr<const std::string> fen;  // its parent's position, shared by the siblings
    std::size_t depth;
};

void push_children(std::vector<Pending>& stack, RecordNode& node, std::shared_ptr<const std::string> fen,
                   std::size_t depth) {
    // Pushed last to first, so the first child is popped first and its subtree is finished before
    // the next sibling.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back({&*it, fen, depth});
}

}  // namespace

std::expected<void, TreeMovesError> fill_tree_uci_from_san(RecordNode& root, std::string_view start_fen) {
    // The stack holds raw pointers into `work`, so no children vector may grow or shrink during
    // the walk.
    RecordNode work = root;
    std::vector<Pending> stack;
    push_children(stack, work, std::make_shared<const std::string>(start_fen), 1);
    std::size_t counter = 0;
    while (!stack.empty()) {
        Pending at = std::move(stack.back());
        stack.pop_back();
        if (++counter > kTreeMovesMaxNodes) return std::unexpected(TreeMovesError{"Node limit", counter});
        auto resolved = core::resolve_move_text(*at.fen, at.node->move_uci);
        if (!resolved) return std::unexpected(TreeMovesError{resolved.error(), counter});
        if (at.depth > kTreeMovesMaxDepth) return std::unexpected(TreeMovesError{"Tree depth limit", counter});
        if (!at.node->move_san) at.node->move_san = at.node->move_uci;
        at.node->move_uci = std::move(resolved->uci);
        if (!at.node->children.empty())
            push_children(stack, *at.node, std::make_shared<const std::string>(std::move(resolved->fen_after)),
                          at.depth + 1);
    }
    root = std::move(work);
    return {};
}

}  // namespace velqa::record
