#include "velqa-shell-desktop/study/review_refs.hpp"

#include <fmt/format.h>

#include "velqa-app/study/opening_store.hpp"
#include "velqa-core/move_text.hpp"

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

std::string position_key(std::string_view fen) {
    const auto board_end = fen.find(' ');
    if (board_end == std::string_view::npos) return std::string(fen);
    const auto side_end = fen.find(' ', board_end + 1);
    return std::string(fen.substr(0, side_end));
}

namespace {

void index_node(TreePositionIndex& index, const record::RecordNode& node, const std::string& fen,
                const std::string& tree) {
    for (const record::RecordNode& child : node.children) {
        auto step = core::resolve_move_text(fen, child.move_uci);
        if (!step) continue;  // a move the rules refuse leads nowhere
        index[position_key(fen)].emplace_back(child.move_san.value_or(child.move_uci), tree);
        index_node(index, child, step->fen_after, tree);
    }
}

}  // namespace

TreePositionIndex tree_position_index(std::span<const app::OpeningTree> trees) {
    TreePositionIndex index;
    for (const app::OpeningTree& t : trees)
        index_node(index, t.record.root, t.record.start_fen,
                   t.record.meta.title.empty() ? t.description : t.record.meta.title);
    return index;
}

}  // namespace velqa::shell
