/*
 * Attributes machine moves to the source announced before they were played, and composes the
 * cached panel for the current position. A caller announces a move while its parent node is still
 * current; the next tracking call matches the node reached against the announcement and recounts
 * the sources along the line. The panel builder works apart from that: it replays the line, looks
 * up references at the current position and at the one before the learner's last move, and groups
 * them into chips. Tracking state lives in the LearnModeTracker, the cached panel in the
 * LearnContext.
 */
#include "velqa-app/learn/learn_mode.hpp"

#include <fmt/format.h>

#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"

namespace velqa::app {

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

// Consecutive repeats removed.
std::vector<std::string> squeezed(std::vector<std::string> names) {
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Tracking has to come first, because it drops a pending announcement whenever the node has
// changed; storing the new one earlier could lose it. The current node is kept as the parent the
// move will be played from.
void announce(LearnModeTracker& t, const record::Session& s, std::string_view move, std::uint8_t source) {
    learn_mode_track_node(t, s);
    t.last_move = std::string(move);
    t.last_move_node = s.current;
    t.last_move_source = source;
}

}  // namespace

void learn_mode_track_node(LearnModeTracker& t, const record::Session& s) {
    // A different root id means another record. Everything restarts at its current node, and moves
    // already on that line stay without a source, so the counts begin at zero.
    if (!t.has_record || s.record.root.id != t.record_root) {
        t.sources.clear();
        t.last_move.reset();
        t.tree_moves = t.book_moves = t.engine_moves = 0;
        t.record_root = s.record.root.id;
        t.has_record = true;
        t.current_node = s.current;
        t.has_node = true;
        const auto start = core::parse_fen_position(s.record.start_fen);
        t.red_starts = start && start->side_to_move == core::Side::Red;
        return;
    }
    // While the node stays, the pending announcement must survive, so nothing is touched.
    if (t.has_node && s.current == t.current_node) return;
    const auto path = record::path_to_node(s.record.root, s.current).value_or(std::vector<const record::RecordNode*>{});
    // Only a single step forward from the tracked node can be attributed. Jumps and steps back
    // leave the known sources as they are.
    if (path.size() >= 2 && s.settings.vs_ai && t.has_node && path[path.size() - 2]->id == t.current_node) {
        // The path includes the root, so its size is one more than the number of moves. With red
        // starting, one move played and a human red, 1 ^ 2 ^ 1 = 2 is even: the learner moved.
        // With a human black, 1 ^ 2 ^ 0 = 3 is odd: the machine did.
        const bool by_machine = ((unsigned(t.red_starts) ^ path.size() ^ unsigned(s.settings.human_red)) & 1u) != 0;
        if (by_machine) {
            // The announcement counts only for this parent and this exact move. Otherwise a source
            // left from an earlier visit to the node is erased.
            if (t.last_move && t.last_move_node == t.current_node && *t.last_move == path.back()->move_uci)
                t.sources[s.current] = t.last_move_source;
            else
                t.sources.erase(s.current);
        }
    }
    // An announcement lasts until the node next changes, matched or not.
    t.last_move.reset();
    t.current_node = s.current;
    t.has_node = true;
    t.tree_moves = t.book_moves = t.engine_moves = 0;
    // The counts are rebuilt from the path, so after a step back or into a variation they cover
    // just the line shown. A node that is not found gives an empty path and zeros.
    for (const record::RecordNode* n : path) {
        const auto it = t.sources.find(n->id);
        if (it == t.sources.end()) continue;
        if (it->second == kSourceTree)
            ++t.tree_moves;
        else if (it->second == kSourceBook)
            ++t.book_moves;
        else
            ++t.engine_moves;
    }
}

void learn_mode_note_move(LearnModeTracker& t, const record::Session& s, std::string_view move,
                          std::uint8_t picker_code) {
    announce(t, s, move, picker_code == kPickerTree ? kSourceTree : kSourceBook);
}

void learn_mode_note_engine_move(LearnModeTracker& t, const record::Session& s, std::string_view move) {
    announce(t, s, move, kSourceEngine);
}

void learn_mode_machine_move_text(LearnContext& context, std::size_t ply, std::uint8_t picker_code,
                                  std::optional<std::string_view> tree_name) {
    std::string words;
    if (picker_code == kPickerTree)
        words = tree_name ? "cây " + std::string(*tree_name) : std::string("cây binh pháp");
    else if (picker_code == kPickerLibraryGame)
        words = "kỳ phổ trong thư viện";
    else
        words = "book khai cuộc";
    context.machine_move_text = "Máy vừa đi theo " + words;
    context.machine_move_ply = ply;
    // Dropping the key forces a rebuild even if the line was already cached, since the new header
    // is not part of the key.
    context.panel_key.reset();
}

// Must give the same text as the key built in learn_mode_position_info, or values cached under the
// two would not match.
std::string learn_line_key(const record::Session& session) {
    return join(record::node_path_uci_moves(session.record, session.current), " ");
}

// Fractions of a second are cut off: 125,999 ms gives "02:05" and 3,725,000 ms gives "1:02:05".
std::string learn_video_time_text(std::uint64_t t) {
    if (t < 3'600'000) return fmt::format("{:02}:{:02}", t / 60'000, (t / 1000) % 60);
    return fmt::format("{}:{:02}:{:02}", t / 3'600'000, (t / 60'000) % 60, (t / 1000) % 60);
}

LearnPanelChip learn_panel_chip(const PositionRef& r, std::string_view prefix) {
    LearnPanelChip chip;
    chip.move_text = r.move_text;
    if (const auto* tree = r.tree()) {
        chip.caption = "Cây · " + tree->tree_title;
        chip.note = r.note;
    } else if (const auto* game = r.game()) {
        chip.caption = std::string(prefix) + game->name;
        // Half-moves become full move numbers, rounded up: ply 5 gives 5 - 2 = 3 and ply 4 gives
        // 2. Ply 0 is the start and gets no number.
        if (game->ply != 0) chip.caption += fmt::format(" · nước {}", game->ply - game->ply / 2);
        chip.note = r.note;
        chip.tag = game->mine ? "của tôi" : "tham khảo";
    } else if (const auto* video = r.video()) {
        chip.caption = video->title + " · " + learn_video_time_text(video->t_shown_ms);
        chip.video = LearnPanelChip::Video{video->lesson_id, video->parent_id, video->t_shown_ms, video->t_move_end_ms};
    }
    return chip;
}

// The pointer returned leads into the context's own panel, so a later rebuild replaces what it
// shows.
const LearnPanel* learn_mode_position_info(LearnContext& context, const record::Session& session) {
    const std::vector<std::string> moves = record::node_path_uci_moves(session.record, session.current);
    const std::string key = join(moves, " ");
    if (context.panel_key == key) return context.panel ? &*context.panel : nullptr;

    // positions[i] is the position before moves[i], and the last entry is the current one.
    std::vector<std::string> positions{session.record.start_fen};
    for (const std::string& m : moves) {
        auto moved = core::resolve_move_text(positions.back(), m);
        if (!moved) {
            // A line that cannot be replayed is cached as well, so it is not tried again until the
            // key changes.
            context.panel_key = key;
            context.panel.reset();
            return nullptr;
        }
        positions.push_back(std::move(moved->fen_after));
    }
    const bool vs_ai = session.settings.vs_ai;
    const std::size_t n = moves.size();
    const std::vector<PositionRef> games_here = learn_index_references(context, positions.back());

    LearnPanel panel;
    if (context.machine_move_text && context.machine_move_ply == n) panel.header_lines.push_back(*context.machine_move_text);

    std::vector<LearnPanelChip> tree_chips, reference_chips, video_chips;
    // Against the machine the last move is taken as its reply, so the learner's is the one before:
    // with n = 4 it is moves[2], played from positions[2]. Without a machine it is the last move.
    const std::optional<std::size_t> learner = vs_ai ? (n >= 2 ? std::optional(n - 2) : std::nullopt)
                                                     : (n >= 1 ? std::optional(n - 1) : std::nullopt);
    if (learner) {
        const std::vector<PositionRef> games_before = learn_index_references(context, positions[*learner]);
        const std::string& played = moves[*learner];
        const PositionLookup before = learn_index_lookup_position(context.tree_index, positions[*learner],
                                                                  LookupFilter::match_move(played), games_before);
        std::vector<std::string> tree_names, tree_moves;
        bool tree_played_it = false;
        for (const PositionRef* r : before.next)
            if (const auto* tree = r->tree()) {
                tree_names.push_back(tree->tree_title);
                tree_moves.push_back(r->move_text);
                tree_played_it = tree_played_it || r->uci == played;
            }
        // One tree that contains the played move is enough to suppress this header, even if others
        // go elsewhere.
        if (!tree_names.empty() && !tree_played_it)
            panel.header_lines.push_back("Bạn rời cây " + join(squeezed(tree_names), ", ") + ": cây đi " +
                                         join(tree_moves, " / "));
        for (const PositionRef* r : before.next)
            if (r->game()) reference_chips.push_back(learn_panel_chip(*r, "Về nước vừa đi · "));
    }

    const PositionLookup here =
        learn_index_lookup_position(context.tree_index, positions.back(), LookupFilter::all(), games_here);
    for (const PositionRef* r : here.here) {
        if (r->tree())
            tree_chips.push_back(learn_panel_chip(*r, ""));
        else if (r->game())
            reference_chips.push_back(learn_panel_chip(*r, ""));
    }
    for (const PositionRef* r : here.videos) video_chips.push_back(learn_panel_chip(*r, ""));
    panel.continuation_count = here.next.size();
    panel.has_videos = !video_chips.empty();

    if (!tree_chips.empty()) {
        std::vector<std::string> names;
        const std::string* note = nullptr;
        for (const LearnPanelChip& c : tree_chips) {
            // Recovers the tree's title from the caption learn_panel_chip wrote, so the two
            // prefixes must stay alike.
            std::string_view name = c.caption;
            while (name.starts_with("Cây · ")) name.remove_prefix(std::string_view("Cây · ").size());
            names.emplace_back(name);
            // The first note found is shown. It points into tree_chips, so it has to be copied
            // into the text before the chips are moved out.
            if (!note && c.note) note = &*c.note;
        }
        std::string text = "Đang theo cây " + join(squeezed(std::move(names)), ", ");
        if (note) text += " · " + *note;
        panel.lines.push_back({std::move(text), std::move(tree_chips), LearnPanelLine::kTrees});
    }
    if (!reference_chips.empty()) {
        std::string note;
        for (const LearnPanelChip& c : reference_chips)
            if (c.note) {
                note = *c.note;
                break;
            }
        panel.lines.push_back({"Tham khảo: " + note, std::move(reference_chips), LearnPanelLine::kReferences});
    }
    if (!video_chips.empty()) {
        std::string text = fmt::format("{} đoạn video đi nước từ đúng thế này (xem = dùng gợi ý)", video_chips.size());
        panel.lines.push_back({std::move(text), std::move(video_chips), LearnPanelLine::kVideos});
    }
    panel.learner_has_moved = vs_ai ? n > 1 : n >= 1;
    context.panel_key = key;
    context.panel = std::move(panel);
    return &*context.panel;
}

}  // namespace velqa::app
