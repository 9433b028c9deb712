/*
 * Edits one open tree as a session in the workspace and carries it to and from the catalog. A
 * command enters through apply_opening_tree_command, which tests for an open tree, runs the
 * matching branch of a visitor and settles the dirty flag after success. Edits touch only the
 * session; the catalog and the play index change when Save or SetBattle has written a changed copy
 * to the store. The queries replay the moves from the start position to the current node, then
 * read that node's children against the position reached.
 */
#include <algorithm>
#include <set>

#include "velqa-app/study/opening.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::app {
namespace {

std::unexpected<std::string> editor_fail(std::string message) { return std::unexpected(std::move(message)); }

constexpr const char* kNoTree = "Chưa mở cây";

// Copies the record, so edits in the session leave the catalog's tree alone until a save puts them
// back. The cursor starts at the root.
record::Session editor_session(const record::CanonicalRecord& rec, bool human_red) {
    record::Session s;
    s.record = rec;
    s.current = rec.root.id;
    s.settings.human_red = human_red;
    s.seed = 1234567;
    return s;
}

// Moves in the open tree, all branches counted. The root carries no move and is taken off, so a
// root with three nodes below it gives 3; no open tree gives 0.
std::size_t moves_of(const OpeningWorkspace& ws) {
    return ws.open ? record::count_subtree_nodes(ws.open->record.root) - 1 : 0;
}

// Suggestions belong to the node they were made for, so commands that leave that node or reshape
// the tree drop them. AddMoves keeps them, because it ends on the node it began on.
void clear_suggestion(OpeningWorkspace& ws) {
    ws.engine_suggestion.reset();
    ws.engine_suggestions.clear();
}

// The coordinate move of `text` on `fen`, with its Vietnamese text.
std::expected<std::pair<std::string, std::string>, std::string> resolve_on(std::string_view fen,
                                                                           std::string_view text) {
    auto resolved = core::resolve_move_text(fen, text);
    if (!resolved) return std::unexpected(resolved.error());
    auto pos = core::parse_fen_position(fen);
    if (!pos) return std::unexpected(core::fen_error_text(pos.error()));
    // The text is resolved first, then its coordinate form is parsed against the piece list,
    // because the Vietnamese writer needs the moving piece as well as the squares.
    auto move = core::parse_uci_move(pos->pieces, pos->side_to_move, resolved->uci);
    if (!move) return std::unexpected(move.error());
    return std::pair{resolved->uci, core::format_move_vietnamese(pos->pieces, *move)};
}

// The first child with this move, or null. The pointer leads into the node's own child list, so it
// must not be kept across a change to that list.
const record::RecordNode* child_with_uci(const record::RecordNode& node, std::string_view uci) {
    for (const auto& c : node.children)
        if (c.move_uci == uci) return &c;
    return nullptr;
}

// Works on a copy of the catalog and adopts it last: index first, then file, then memory. A
// failure at either of the first two steps leaves the workspace's catalog, index and tree id as
// they were.
std::expected<void, std::string> save_tree(OpeningWorkspace& ws, const std::filesystem::path& store) {
    if (ws.load_error) return editor_fail("Kho bị lỗi; giữ nguyên dữ liệu gốc, không ghi đè");
    const record::Session& s = *ws.open;
    // A tree not saved before takes its root node's id as its tree id; that id is remembered
    // below, so the next save replaces the entry instead of adding a second one.
    const std::string id = ws.open_tree_id.value_or(std::string(s.record.root.id.str()));
    Catalog copy = ws.catalog;
    auto it = std::find_if(copy.trees.begin(), copy.trees.end(), [&](const OpeningTree& t) { return t.id == id; });
    if (it != copy.trees.end()) {
        it->record = s.record;
        it->human_red = s.settings.human_red;
        // The store keeps its trees in the order of their last change, the newest last.
        std::rotate(it, std::next(it), copy.trees.end());
    } else {
        copy.trees.push_back({id, "", s.settings.human_red, 1, s.record});
    }
    auto index = index_battle_trees(copy);
    if (!index) return std::unexpected(index.error());
    if (auto ok = save_opening_store(ws, copy, store); !ok) return ok;
    ws.catalog = std::move(copy);
    ws.tree_index = std::move(*index);
    ws.open_tree_id = id;
    return {};
}

}  // namespace

// Walks the tree with its own stack, so a very long line of moves does not deepen the call stack.
// The walk does not stop at a match, and an id that is not found changes nothing.
void set_node_text_by_id(record::RecordNode& node, const record::NodeId& id, const std::string& text) {
    std::vector<record::RecordNode*> stack{&node};
    while (!stack.empty()) {
        record::RecordNode* n = stack.back();
        stack.pop_back();
        if (n->id == id) n->comment_mine = text;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
    }
}

void remove_node_by_id(record::RecordNode& node, const record::NodeId& id) {
    std::vector<record::RecordNode*> stack{&node};
    while (!stack.empty()) {
        record::RecordNode* n = stack.back();
        stack.pop_back();
        // Erase before taking child addresses: erasing shifts the later children within the
        // vector, and pointers pushed earlier would then name the wrong nodes. Only children are
        // compared, so the id of the starting node itself removes nothing.
        std::erase_if(n->children, [&](const record::RecordNode& c) { return c.id == id; });
        for (auto& c : n->children) stack.push_back(&c);
    }
}

void new_opening_tree(OpeningWorkspace& ws) {
    clear_suggestion(ws);
    record::SessionSettings settings;
    settings.human_red = true;
    record::Session s = record::new_session(settings);
    s.record.meta.title = "Binh pháp mới";
    s.seed = 1234567;
    ws.open = std::move(s);
    // Without a tree id the next save adds this tree to the catalog; a leftover id would make it
    // overwrite the tree that was open before.
    ws.open_tree_id.reset();
}

// Replays the moves from the start position. For a path root, A, B it resolves A on the start
// position and B on the position after A. At the root, or when the current node is not in the
// tree, the result is the start position.
std::expected<std::string, std::string> opening_tree_node_fen(const OpeningWorkspace& ws) {
    if (!ws.open) return editor_fail(kNoTree);
    const auto& s = *ws.open;
    std::string fen = s.record.start_fen;
    auto path = record::path_to_node(s.record.root, s.current);
    if (!path) return fen;
    // Starts at 1 because entry 0 is the root, which has no move.
    for (std::size_t i = 1; i < path->size(); ++i) {
        const auto& uci = (*path)[i]->move_uci;
        if (uci.empty()) return fen;  // the replay ends at a node without a move
        auto r = core::resolve_move_text(fen, uci);
        if (!r) return std::unexpected(r.error());
        fen = r->fen_after;
    }
    return fen;
}

std::vector<ChildMove> opening_tree_child_moves(const OpeningWorkspace& ws) {
    auto fen = opening_tree_node_fen(ws);
    if (!fen) return {};
    // ws.open needs no test of its own here: without a tree the position query above has already
    // failed.
    const record::RecordNode* node = record::find_node_by_id(ws.open->record.root, ws.open->current);
    if (!node) return {};
    auto pos = core::parse_fen_position(*fen);
    if (!pos) return {};
    std::vector<ChildMove> out;
    for (const auto& c : node->children) {
        auto mv = core::parse_uci_move(pos->pieces, pos->side_to_move, c.move_uci);
        if (!mv) continue;
        // The parsed move knows its piece and its target square only; the square it leaves comes
        // from the piece with that id.
        for (const auto& p : pos->pieces)
            if (p.id == mv->piece_id) {
                out.push_back({c.id, p.file, p.rank, mv->to_file, mv->to_rank});
                break;
            }
    }
    return out;
}

namespace {

// One arrow per child whose coordinate move parses on the node's position; the index counts
// every child, the skipped ones too.
std::vector<ChildArrow> child_arrows(const record::RecordNode& node, std::string_view fen, bool skip_invalid) {
    auto pos = core::parse_fen_position(fen);
    if (!pos) return {};
    std::vector<ChildArrow> out;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const auto& c = node.children[i];
        if (skip_invalid && c.ext.contains(world::kNodeInvalidKey)) continue;
        auto mv = core::parse_uci_move(pos->pieces, pos->side_to_move, c.move_uci);
        if (!mv) continue;
        for (const auto& p : pos->pieces)
            if (p.id == mv->piece_id) {
                ChildArrow a{p.file, p.rank, mv->to_file, mv->to_rank, static_cast<std::uint16_t>(i)};
                world::child_arrow_colour(i, a.r, a.g, a.b);
                out.push_back(a);
                break;
            }
    }
    return out;
}

}  // namespace

std::vector<ChildArrow> record_child_arrow_step(const record::RecordNode& node, std::string_view fen) {
    return child_arrows(node, fen, true);
}

std::vector<ChildArrow> opening_tree_child_arrows(const OpeningWorkspace& ws) {
    if (!ws.tree_view || !ws.open) return {};
    auto fen = opening_tree_node_fen(ws);
    if (!fen) return {};
    const record::RecordNode* node = record::find_node_by_id(ws.open->record.root, ws.open->current);
    if (!node) return {};
    // Passing false keeps children marked invalid, as long as their move still parses on this
    // position.
    return child_arrows(*node, *fen, false);
}

std::vector<EngineBranchSuggestion> engine_branch_suggestions(const OpeningWorkspace& ws,
                                                              std::span<const EngineHint> hints) {
    std::vector<EngineBranchSuggestion> out;
    auto fen = opening_tree_node_fen(ws);
    if (!fen || !ws.open) return out;
    auto position = core::parse_fen_position(*fen);
    if (!position) return out;
    // The moves already below the current node, gathered once so that each hint needs just a
    // lookup to set in_tree.
    std::set<std::string, std::less<>> branches;
    if (const record::RecordNode* n = record::find_node_by_id(ws.open->record.root, ws.open->current))
        for (const record::RecordNode& c : n->children) branches.insert(c.move_uci);
    for (const EngineHint& h : hints) {
        auto resolved = core::resolve_move_text(*fen, h.move_text);
        if (!resolved) continue;
        // Compared by resolved coordinates, so two spellings of one move count as a repeat. The
        // first hint stays, with its own score.
        if (std::any_of(out.begin(), out.end(), [&](const EngineBranchSuggestion& o) { return o.uci == resolved->uci; }))
            continue;
        auto move = core::parse_uci_move(position->pieces, position->side_to_move, resolved->uci);
        if (!move) continue;
        out.push_back({resolved->uci, core::format_move_vietnamese(position->pieces, *move), h.cp, h.mate,
                       branches.contains(resolved->uci)});
    }
    return out;
}

bool shell_handles(const OpeningTreeCommand& command) {
    const std::size_t k = command.index();
    // The last index is 20, so the open range covers 15-20. A command appended to the variant
    // would fall to the shell as well.
    return k == 11 || k >= 15;
}

std::expected<void, std::string> apply_opening_tree_command(OpeningWorkspace& ws, const OpeningTreeCommand& command,
                                                            const std::filesystem::path& store) {
    const std::size_t k = command.index();
    // Indices 2-10 run from GoToNode to Save, and 14 is SetHumanRed. The branches below use
    // ws.open without testing it and rely on this check, so a change in the variant's order must
    // be matched here.
    const bool needs_tree = (k >= 2 && k <= 10) || k == 14;
    if (needs_tree && !ws.open) return editor_fail(kNoTree);
    const bool had_tree = ws.open.has_value();
    // Taken before the command runs; the ByMoves case at the end compares against it.
    const std::size_t moves_before = moves_of(ws);
    enum class Dirty { Set, Clear, ByMoves };
    Dirty dirty = Dirty::ByMoves;

    auto result = std::visit(
        [&](const auto& c) -> std::expected<void, std::string> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, NewTree>) {
                new_opening_tree(ws);
                dirty = Dirty::Set;
            } else if constexpr (std::is_same_v<T, OpenTree>) {
                auto it = std::find_if(ws.catalog.trees.begin(), ws.catalog.trees.end(),
                                       [&](const OpeningTree& t) { return t.id == c.id; });
                // Tested before anything changes, so an unknown id leaves the open tree and its
                // suggestions in place.
                if (it == ws.catalog.trees.end()) return editor_fail("Không tìm thấy cây");
                clear_suggestion(ws);
                ws.open = editor_session(it->record, it->human_red);
                ws.open_tree_id = c.id;
                dirty = Dirty::Clear;
            } else if constexpr (std::is_same_v<T, GoToNode>) {
                if (!record::find_node_by_id(ws.open->record.root, c.id)) return editor_fail("Không tìm thấy nước đi");
                clear_suggestion(ws);
                ws.open->current = c.id;
                // The board built here is not kept; the call serves to report a node whose
                // position cannot be reached.
                if (auto world = world::world_at_record_node(*ws.open); !world) return std::unexpected(world.error());
            } else if constexpr (std::is_same_v<T, PlayMove>) {
                auto fen = opening_tree_node_fen(ws);
                if (!fen) return std::unexpected(fen.error());
                auto move = resolve_on(*fen, c.text);
                if (!move) return std::unexpected(move.error());
                clear_suggestion(ws);
                const record::RecordNode* node = record::find_node_by_id(ws.open->record.root, ws.open->current);
                // A move the tree already holds just steps to that child: no new node, no undo
                // step, and an unchanged move count leaves the dirty flag alone.
                if (const auto* child = node ? child_with_uci(*node, move->first) : nullptr) {
                    ws.open->current = child->id;
                    return {};
                }
                return record::session_play_move(*ws.open, move->first, move->second);
            } else if constexpr (std::is_same_v<T, AddMoves>) {
                auto fen = opening_tree_node_fen(ws);
                if (!fen) return std::unexpected(fen.error());
                std::vector<std::pair<std::string, std::string>> resolved;
                // Every text is resolved on the same position: the moves become branches side by
                // side, not a line played in sequence. One text that does not resolve ends the
                // command before the tree is touched.
                for (const auto& text : c.texts) {
                    auto move = resolve_on(*fen, text);
                    if (!move) return std::unexpected(move.error());
                    resolved.push_back(std::move(*move));
                }
                const record::NodeId at = ws.open->current;
                const record::RecordNode* node = record::find_node_by_id(ws.open->record.root, at);
                // The engine's suggestions of these moves are in the tree once the command is through.
                const auto mark_in_tree = [&ws, listed = resolved] {
                    for (EngineBranchSuggestion& s : ws.engine_suggestions)
                        for (const auto& m : listed)
                            if (s.uci == m.first) s.in_tree = true;
                };
                // Last use of node: the plays below add children to the record it points into. The
                // full list was copied into mark_in_tree beforehand, so moves dropped here are
                // still marked.
                std::erase_if(resolved, [&](const auto& m) { return node && child_with_uci(*node, m.first); });
                if (resolved.empty()) {
                    mark_in_tree();
                    return {};
                }
                // One undo step for the whole command: the state before it, pushed once.
                record::Session before = *ws.open;
                record::session_push_undo(before);
                for (const auto& [uci, san] : resolved) {
                    // Back to the starting node before each play; otherwise the second move would
                    // be played from the first one's position.
                    ws.open->current = at;
                    if (auto ok = record::session_play_move(*ws.open, uci, san); !ok) {
                        *ws.open = std::move(before);
                        // The restored copy already carries the step pushed for this command, and
                        // undoing takes that step off again.
                        record::session_undo(*ws.open);
                        ws.open->redo.clear();
                        return ok;
                    }
                }
                ws.open->current = at;
                // Replaces whatever steps the single plays pushed: after three added moves, one
                // undo takes back all three.
                ws.open->undo = std::move(before.undo);
                ws.open->undo_nodes = before.undo_nodes;
                ws.open->redo.clear();
                mark_in_tree();
            } else if constexpr (std::is_same_v<T, SetTitle>) {
                record::session_push_undo(*ws.open);
                ws.open->record.meta.title = c.text;
                dirty = Dirty::Set;
            } else if constexpr (std::is_same_v<T, SetComment>) {
                record::session_push_undo(*ws.open);
                set_node_text_by_id(ws.open->record.root, ws.open->current, c.text);
                dirty = Dirty::Set;
            } else if constexpr (std::is_same_v<T, Undo>) {
                clear_suggestion(ws);
                record::session_undo(*ws.open);
                dirty = Dirty::Set;
            } else if constexpr (std::is_same_v<T, Redo>) {
                clear_suggestion(ws);
                record::session_redo(*ws.open);
                dirty = Dirty::Set;
            } else if constexpr (std::is_same_v<T, DeleteBranch>) {
                if (c.id == ws.open->record.root.id) return editor_fail("Không thể xóa gốc");
                auto path = record::path_to_node(ws.open->record.root, c.id);
                if (!path) return editor_fail("Không tìm thấy nhánh");
                clear_suggestion(ws);
                // The root was refused above, so the path has at least two entries. Deleting B on
                // the path root, A, B gives size 3 and entry 1, which is A. The id is copied
                // because the removal may move nodes.
                const record::NodeId parent = (*path)[path->size() - 2]->id;
                auto current_path = record::path_to_node(ws.open->record.root, ws.open->current);
                bool current_removed = false;
                // The current node goes away when the deleted node lies on its path, whether it is
                // that node or one below it. This has to be found out before the removal, while
                // the path still exists.
                if (current_path)
                    for (const auto* n : *current_path) current_removed = current_removed || n->id == c.id;
                record::session_push_undo(*ws.open);
                remove_node_by_id(ws.open->record.root, c.id);
                if (current_removed) ws.open->current = parent;
                dirty = Dirty::Set;
            } else if constexpr (std::is_same_v<T, Save>) {
                if (auto ok = save_tree(ws, store); !ok) return ok;
                dirty = Dirty::Clear;
            } else if constexpr (std::is_same_v<T, SetTreeView>) {
                ws.tree_view = c.on;
            } else if constexpr (std::is_same_v<T, SetBattle>) {
                if (ws.load_error) return editor_fail("Kho binh pháp đang lỗi; không ghi đè");
                Catalog copy = ws.catalog;
                copy.battle = c.settings;
                // Runs on the copy and may switch its battle flag off, so what is written and
                // adopted can differ from the settings sent in. The index is built after it, from
                // the checked copy.
                if (auto ok = validate_opening_store(copy); !ok) return ok;
                auto index = index_battle_trees(copy);
                if (!index) return std::unexpected(index.error());
                if (auto ok = save_opening_store(ws, copy, store); !ok) return ok;
                ws.catalog = std::move(copy);
                ws.tree_index = std::move(*index);
            } else if constexpr (std::is_same_v<T, SetHumanRed>) {
                ws.open->settings.human_red = c.red;
                // Set outright because this alters no moves, and the count comparison would miss
                // it. The same holds for the title and comment commands.
                dirty = Dirty::Set;
            }
            return {};
        },
        command);
    // A failed command leaves the dirty flag as it was.
    if (!result) return result;
    switch (dirty) {
        case Dirty::Set: ws.dirty = true; break;
        case Dirty::Clear: ws.dirty = false; break;
        case Dirty::ByMoves:
            // For commands that name no outcome of their own: a played or added move raises the
            // count and marks the tree dirty, while stepping between nodes, switching the view or
            // saving battle settings leaves the flag unchanged, so unsaved edits stay marked.
            if (ws.open && (!had_tree || moves_of(ws) != moves_before)) ws.dirty = true;
            break;
    }
    return {};
}

}  // namespace velqa::app
