/*
 * Resolves each child move of a tree against the position before it, handing the resulting
 * position down to that child's own children, and ranks node ids by where their edges appear in a
 * list of signature parts.
 */
#include "velqa-record/move_tree.hpp"

#include "velqa-core/move_text.hpp"

namespace velqa::record {
namespace {

std::expected<void, TreeMovesError> walk(RecordNode& node, std::string_view fen, std::size_t depth,
                                         std::size_t& counter) {
    // Tested before the children, so a too-deep leaf fails as well.
    if (depth > kTreeMovesMaxDepth) return std::unexpected(TreeMovesError{"Tree depth limit", counter});
    for (RecordNode& child : node.children) {
        // The count rises before the test and leaves out the starting node, so from 0 the
        // 100,000th descendant passes and the next fails with counter at 100,001.
        if (++counter > kTreeMovesMaxNodes) return std::unexpected(TreeMovesError{"Node limit", counter});
        auto resolved = core::resolve_move_text(fen, child.move_uci);
        if (!resolved) return std::unexpected(TreeMovesError{resolved.error(), counter});
        // Must run before move_uci is overwritten below; a move_san already present is kept.
        if (!child.move_san) child.move_san = child.move_uci;
        child.move_uci = std::move(resolved->uci);
        if (auto ok = walk(child, resolved->fen_after, depth + 1, counter); !ok) return ok;
    }
    return {};
}

}  // namespace

bool node_edge_key(std::span<const std::string> parts, std::string_view a_node, std::string_view b_node) {
    auto rank = [&](std::string_view node) {
        // The delimiters keep id `ab` from matching inside `>abc:`.
        const std::string needle = ">" + std::string(node) + ":";
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i].find(needle) != std::string::npos) return i;
        return parts.size();
    };
    return rank(a_node) < rank(b_node);
}

std::expected<void, TreeMovesError> normalize_tree_moves(RecordNode& node, std::string_view fen, std::size_t depth,
                                                         std::size_t& counter) {
    // Only the node is protected by the copy; after a failure counter keeps the value it reached.
    RecordNode work = node;
    if (auto ok = walk(work, fen, depth, counter); !ok) return ok;
    node = std::move(work);
    return {};
}

}  // namespace velqa::record
