/*
 * Builds game records and lookup maps from a lesson bundle, then works out what the board shows at
 * a playback time. Opening walks the nodes once in bundle order, plays each move on a copy of its
 * parent's position, and joins the record trees only after the walk. A view depends on nothing but
 * the events and the time, so it can be computed for any moment. Seeking compares the new view
 * with the stored one to decide whether the viewer session stays, moves, is replaced or is
 * dropped. Marks are resolved from the stored view, so they follow the last seek.
 */
#include "velqa-app/learn/lesson_board.hpp"

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"

namespace velqa::app {

namespace {

using lesson::TimelineEventKind;

// A square's file and rank index (rank 0 = Black's back rank), or none off the board.
std::optional<std::pair<int, int>> square_at(char file, char rank) {
    // Files run a to i and ranks 0 to 9 from Red's side, so the rank is turned over: "a9" gives
    // (0, 0) and "e0" gives (4, 9).
    if (file < 'a' || file > 'i' || rank < '0' || rank > '9') return std::nullopt;
    return std::pair{file - 'a', '9' - rank};
}

}  // namespace

record::SessionSettings record_viewer_settings() {
    record::SessionSettings s;
    s.vs_ai = false;
    s.human_red = true;
    return s;
}

const record::RecordNode* find_record_node_in_tree(const record::RecordNode& root, const record::NodeId& id) {
    if (root.id == id) return &root;
    return record::find_record_node(root, id);
}

// The callback here never refuses, so this form cannot end with the cancel text.
std::expected<LessonBoard, std::string> open_lesson_board(lesson::LessonBundle bundle) {
    return open_lesson_board(std::move(bundle), [] { return true; });
}

std::expected<LessonBoard, std::string> open_lesson_board(lesson::LessonBundle bundle,
                                                          const std::function<bool()>& go_on) {
    LessonBoard board;
    const std::size_t n = bundle.nodes.size();
    // Records are assembled after the walk, children before parents, so that no record
    // node moves while others still point into the tree.
    std::vector<record::RecordNode> built(n);
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<std::size_t> roots;
    std::unordered_map<std::string, std::size_t> seen;  // bundle id -> index of the walked node
    // One full position per node, sized up front: a child starts from its parent's entry, and
    // references into the vector stay valid during the walk.
    std::vector<core::Position> positions(n);
    std::vector<std::size_t> depth(n, 0);
    seen.reserve(n);
    board.node_index.reserve(n);
    board.move_texts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Asked before any work on the node, so a cancel costs at most one more node. `go_on` must
        // hold a callable, since calling an empty std::function throws.
        if (!go_on()) return std::unexpected(std::string(kLessonOpenCancelled));
        const lesson::LessonTreeNode& node = bundle.nodes[i];
        built[i].id = record::node_id_from_number(i + 1);
        if (!node.parent_id) {
            // Taken before the push, so it is the new record's own index. `records` and `roots`
            // grow in step, which lets the last assembly step pair them by position.
            const std::size_t record_index = board.records.size();
            board.node_index[node.node_id] = {record_index, built[i].id};
            record::CanonicalRecord rec;
            rec.meta.title = std::string(kLessonRecordTitle);
            rec.start_fen = node.fen;
            rec.tsm_version = 2;
            board.records.push_back(std::move(rec));
            auto pos = core::parse_fen_position(node.fen);
            if (!pos) return std::unexpected("FEN gốc: " + core::fen_error_text(pos.error()));
            positions[i] = std::move(*pos);
            roots.push_back(i);
            seen[node.node_id] = i;
            continue;
        }
        if (!node.uci) return std::unexpected(std::string(kLessonNodeWithoutMove));
        // Only nodes already walked can be found, so a parent listed after its child is refused as
        // an orphan. This also ensures that a child's index is greater than its parent's, which
        // the assembly below relies on.
        const auto parent_it = seen.find(*node.parent_id);
        const auto parent_ref = board.node_index.find(*node.parent_id);
        if (parent_it == seen.end() || parent_ref == board.node_index.end())
            return std::unexpected(std::string(kLessonOrphanNode));
        // A root has depth 0 and its first move depth 1; a depth equal to the limit still passes.
        depth[i] = depth[parent_it->second] + 1;
        if (depth[i] > record::kSessionMaxPlies) return std::unexpected(std::string(kLessonLineTooLong));
        const core::Position& parent = positions[parent_it->second];
        auto move = core::parse_uci_move(parent.pieces, parent.side_to_move, *node.uci);
        if (!move) return std::unexpected(move.error());
        // The text is formed from the pieces before the move, while the moving piece still stands
        // on its starting square.
        board.move_texts[node.node_id] = core::format_move_vietnamese(parent.pieces, *move);
        // Played on a copy, because sibling moves start from the same parent position.
        core::Position after = parent;
        core::apply_move_in_place(after.pieces, *move);
        // The call above changes the pieces only, so the turn has to be passed on here or the next
        // move would be read for the wrong side.
        after.side_to_move = core::opponent(parent.side_to_move);
        built[i].move_uci = *node.uci;
        children[parent_it->second].push_back(i);
        board.node_index[node.node_id] = {parent_ref->second.record_index, built[i].id};
        positions[i] = std::move(after);
        seen[node.node_id] = i;
    }
    positions.clear();
    for (std::size_t i = n; i-- > 0;) {
        built[i].children.reserve(children[i].size());
        for (const std::size_t c : children[i]) built[i].children.push_back(std::move(built[c]));
    }
    for (std::size_t r = 0; r < roots.size(); ++r) board.records[r].root = std::move(built[roots[r]]);

    for (const lesson::TimelineEvent& e : bundle.events)
        if (e.kind == TimelineEventKind::Section) board.sections[e.section_id] = {e.section_id, e.label, e.title};
    for (const auto& [id, ref] : board.node_index) board.node_by_record[{ref.record_index, ref.id.packed()}] = id;
    // Moved only now, as the loops above read the bundle; the view below reads it from the board,
    // so it cannot be moved later either.
    board.bundle = std::move(bundle);
    board.time_ms = 0;
    board.view = lesson_board_view_at(board, 0);
    if (board.view.node_id) board.shown = lesson_board_session_for_node(board, *board.view.node_id);
    return board;
}

LessonBoardView lesson_board_view_at(const LessonBoard& board, std::uint64_t t) {
    LessonBoardView view;
    view.node_id = board.bundle.initial_node_id;
    const lesson::TimelineEvent* section = nullptr;
    for (const lesson::TimelineEvent& e : board.bundle.events) {
        // Stopping at the first later event is right only for events sorted by start time. An
        // event that starts exactly at `t` already counts.
        if (e.t_start_ms > t) break;
        switch (e.kind) {
            case TimelineEventKind::Move:
            case TimelineEventKind::Reset: view.node_id = e.node_id; break;
            case TimelineEventKind::Arrow:
                // The end is exclusive: an arrow from 1000 to 3000 shows at 2999 and is gone at
                // 3000. Moves and sections have no such test and last until the next one.
                if (t < e.t_end_ms) view.marks.push_back({LessonMark::Kind::Arrow, e.uci});
                break;
            case TimelineEventKind::Circle:
                if (t < e.t_end_ms) view.marks.push_back({LessonMark::Kind::Circle, e.square});
                break;
            // Joined by or, so a later card that has ended or covers nothing cannot uncover a
            // board that another card still covers.
            case TimelineEventKind::Card: view.board_covered = view.board_covered || (t < e.t_end_ms && e.covers_board); break;
            case TimelineEventKind::Section: section = &e; break;
        }
    }
    if (view.node_id)
        if (const auto it = board.node_index.find(*view.node_id); it != board.node_index.end())
            view.record_index = it->second.record_index;
    if (section)
        if (const auto it = board.sections.find(section->section_id); it != board.sections.end())
            view.current_section = it->second;
    return view;
}

// The result speaks of the node only: marks, section and cover may change while it returns false,
// so a caller that draws them must read the view after each seek.
bool lesson_board_seek(LessonBoard& board, std::uint64_t t) {
    board.time_ms = t;
    LessonBoardView v = lesson_board_view_at(board, t);
    const bool had_node = board.view.node_id.has_value();
    bool changed = false;
    if (!v.node_id) {
        if (had_node) board.shown.reset();
        changed = had_node;
    } else if (v.node_id == board.view.node_id) {
        // The session is left alone, so a learner who has stepped away from the video's node is
        // not pulled back while the video stays on it.
        changed = false;
    } else if (board.shown && v.record_index == board.view.record_index) {
        // Same record: keep the session (and whatever the learner did in it), move its node.
        if (const auto it = board.node_index.find(*v.node_id); it != board.node_index.end())
            board.shown->current = it->second.id;
        changed = true;
    } else {
        // Another record, or no session yet: a fresh one takes its place, and what the learner did
        // in the old one goes with it.
        board.shown = lesson_board_session_for_node(board, *v.node_id);
        changed = true;
    }
    // Stored last, because the cases above compare against the previous view.
    board.view = std::move(v);
    return changed;
}

std::optional<record::Session> lesson_board_session_for_node(const LessonBoard& board, std::string_view node_id) {
    const auto it = board.node_index.find(std::string(node_id));
    if (it == board.node_index.end() || it->second.record_index >= board.records.size()) return std::nullopt;
    record::Session s;
    // The session gets its own copy of the record, so moves tried in it leave the board's records
    // as they were for the next session.
    s.record = board.records[it->second.record_index];
    s.current = it->second.id;
    s.settings = record_viewer_settings();
    s.seed = 1'234'567;
    return s;
}

std::vector<BoardOverlayMark> lesson_board_marks(const LessonBoard& board) {
    std::vector<BoardOverlayMark> out;
    if (!board.view.node_id) return out;
    const lesson::LessonTreeNode* node = lesson::lesson_bundle_find_node(board.bundle, *board.view.node_id);
    if (!node) return out;
    // Uses the lesson node's position and not the session's current one, so marks stay with the
    // video when the learner moves elsewhere. A position that cannot be read gives no marks.
    const auto pos = core::parse_fen_position(node->fen);
    if (!pos) return out;
    for (std::size_t i = 0; i < board.view.marks.size(); ++i) {
        const LessonMark& m = board.view.marks[i];
        if (m.kind == LessonMark::Kind::Arrow && m.squares.size() == 4) {
            const auto from = square_at(m.squares[0], m.squares[1]);
            const auto to = square_at(m.squares[2], m.squares[3]);
            // An arrow needs a piece on its starting square, while its target may be empty. "b2e2"
            // runs from (1, 7) to (4, 7).
            if (!from || !to || !core::piece_on(pos->pieces, from->first, from->second)) continue;
            BoardOverlayMark mark;
            mark.kind = BoardOverlayMark::kArrow;
            mark.from_file = std::uint8_t(from->first);
            mark.from_rank = std::uint8_t(from->second);
            mark.to_file = std::uint8_t(to->first);
            mark.to_rank = std::uint8_t(to->second);
            mark.index = std::uint16_t(i);
            mark.colour = kLessonArrowColour;
            out.push_back(mark);
        } else if (m.kind == LessonMark::Kind::Circle && m.squares.size() == 2) {
            const auto sq = square_at(m.squares[0], m.squares[1]);
            if (!sq) continue;
            // A ring names the piece, not the square, so a circle on an empty square is left out.
            if (const core::Piece* p = core::piece_on(pos->pieces, sq->first, sq->second)) {
                BoardOverlayMark mark;
                mark.kind = BoardOverlayMark::kRing;
                mark.id = p->id;
                out.push_back(mark);
            }
        }
    }
    return out;
}

}  // namespace velqa::app
