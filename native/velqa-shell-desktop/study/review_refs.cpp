/*
 * Turns a review summary into the snapshot the view shows, adding reference lines for each
 * position while the view is open. Each position is looked up through the callbacks of the
 * learning context, and the results are formatted and kept in the caller's cache.
 */
#include "velqa-shell-desktop/study/review_refs.hpp"

#include <fmt/format.h>


namespace velqa::shell {

std::vector<std::string> reference_lines(const PositionLookup& refs) {
    std::vector<std::string> lines;
    if (!refs.tree_moves.empty()) {
        std::string text;
        for (const auto& [move, tree] : refs.tree_moves) {
            if (!text.empty()) text += " · ";
            text += fmt::format("{} ({})", move, tree);
        }
        lines.push_back("Cây của bạn đi: " + text);
    }
    for (const std::string& r : refs.records) lines.push_back("Kỳ phổ (tham khảo): " + r);
    if (refs.video_segments > 0)
        lines.push_back(fmt::format("{} đoạn video có nước từ đúng thế này", refs.video_segments));
    return lines;
}

PositionLookup lookup_position_references(ReviewLearnContext& c, std::string_view fen) {
    // Runs before the lookup below, which relies on the position index.
    if (c.index_empty && c.index_empty() && c.build_position_index) c.build_position_index();
    if (!c.learn_index_open && !c.learn_index_failed && c.open_learn_index) {
        if (auto opened = c.open_learn_index(); opened) {
            c.learn_index_open = true;
        } else {
            c.learn_index_failed = true;
            c.learn_index_error = opened.error();
        }
    }
    std::string notes;
    if (c.learn_index_open && c.read_notes) {
        // Notes that cannot be read stay empty, and the lookup still runs without them.
        if (auto read = c.read_notes(fen)) notes = std::move(*read);
    }
    return c.lookup ? c.lookup(fen, notes) : PositionLookup{};
}

std::optional<ReviewSnapshot> review_view_snapshot(const std::optional<ReviewSummary>& summary, bool view_open,
                                                   ReferenceCache& cache, ReviewLearnContext& context) {
    if (!summary) return std::nullopt;
    ReviewSnapshot snap;
    snap.summary = *summary;
    if (!view_open) return snap;
    std::string key;
    for (std::size_t i = 0; i < summary->position_fens.size(); ++i) {
        if (i > 0) key += '|';
        key += summary->position_fens[i];
    }
    // The key starts as none, which differs from the empty key of a review without positions, so
    // even that case fills the cache once. Lines and key are replaced together, and entry i of the
    // lines belongs to position i.
    if (cache.key != key) {
        std::vector<std::vector<std::string>> lines;
        for (const std::string& fen : summary->position_fens)
            lines.push_back(reference_lines(lookup_position_references(context, fen)));
        cache.key = std::move(key);
        cache.lines = std::move(lines);
    }
    snap.references = cache.lines;
    return snap;
}

}  // namespace velqa::shell
