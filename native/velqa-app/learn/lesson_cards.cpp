/*
 * Makes drill cards and matching schedule cards from a lesson's main line, and lists the ones to
 * study now. Both functions build the same key prefix from lesson and side, which ties deck and
 * store together and keeps one lesson's cards apart from another's. Adding comes first: the
 * listing shows only keys found in both the store and the deck.
 */
#include "velqa-app/learn/lesson_cards.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "velqa-core/fen.hpp"

namespace velqa::app {

// The closing colon matters for prefix searches: without a separator after the id, lesson "ab"
// would also match the keys of lesson "abc".
std::string lesson_card_prefix(std::string_view lesson_id, bool learner_red) {
    return fmt::format("lesson:{}:{}:", lesson_id, learner_red ? "r" : "b");
}

std::pair<std::size_t, std::size_t> add_lesson_main_line_cards(DrillDeck& deck, SrsStore& store,
                                                               std::string_view lesson_id, std::string_view title,
                                                               const lesson::LessonBundle& bundle, bool learner_red) {
    const std::string prefix = lesson_card_prefix(lesson_id, learner_red);
    // The first timeline position of each (from, to) move gives its video window.
    std::map<std::pair<std::string_view, std::string_view>, std::pair<std::uint64_t, std::uint64_t>> windows;
    // Kept in a named local because the map's keys are string views, whose texts must outlive the
    // lookups below.
    const auto positions = lesson::collect_timeline_positions(bundle);
    for (const auto& p : positions) windows.try_emplace({p.from_node_id, p.node_id}, p.show_from_ms, p.t_end_ms);

    const core::Side learner = learner_red ? core::Side::Red : core::Side::Black;
    std::vector<std::string> collected;
    std::size_t fresh = 0;
    for (const auto& node : bundle.nodes) {
        if (!node.mainline || !node.parent_id || !node.uci) continue;
        const lesson::LessonTreeNode* parent = lesson::lesson_bundle_find_node(bundle, *node.parent_id);
        if (!parent) continue;
        const auto position = core::parse_fen_position(parent->fen);
        // The side to move before the move is the side that plays it, so the opponent's moves get
        // no card of their own; they still appear in the paths.
        if (!position || position->side_to_move != learner) continue;

        // Up to the root; a walk longer than the tree can only be a loop.
        std::vector<std::string> path;
        // Starting at the parent leaves the move to be found out of the path.
        const lesson::LessonTreeNode* at = parent;
        bool broken = false;
        while (at->parent_id && at->uci) {
            if (path.size() > bundle.nodes.size()) {
                broken = true;
                break;
            }
            path.push_back(*at->uci);
            at = lesson::lesson_bundle_find_node(bundle, *at->parent_id);
            if (!at) {
                broken = true;
                break;
            }
        }
        if (broken) continue;
        std::reverse(path.begin(), path.end());

        DrillCard card;
        card.id = prefix + node.node_id;
        // Two plies make one numbered move: a path of 0 or 1 plies gives 1, and 2 or 3 plies give
        // 2.
        card.title = fmt::format("{} · nước {}", title, path.size() / 2 + 1);
        // The walk has left `at` on the node where the path begins, so replaying the path from
        // this position reaches the one to solve.
        card.root_fen = at->fen;
        card.path = std::move(path);
        card.mover_red = learner_red;
        card.accepted = {Accepted{*node.uci, "bài"}};
        if (auto w = windows.find({parent->node_id, node.node_id}); w != windows.end())
            card.video = Video{std::string(lesson_id), w->second.first, w->second.second};
        // Copied before the card is moved into the deck, since the store still needs the key
        // afterwards. A card already under this key is replaced.
        const std::string key = card.id;
        deck.cards.insert_or_assign(key, std::move(card));

        // Must be looked up before the card is made active below, or a new or retired card could
        // no longer be told from an active one.
        const auto existing = store.cards.find(key);
        if (existing == store.cards.end() || existing->second.retired) ++fresh;
        srs_ensure_card(store, key);
        collected.push_back(key);
    }
    // Waits for the whole loop, because `collected` names the cards to keep; with a partial list,
    // cards still on the main line would be retired.
    srs_retire_by_prefix(store, prefix, collected);
    return {collected.size(), fresh};
}

std::vector<std::string> lesson_due_cards(const DrillDeck& deck, const SrsStore& store, std::string_view lesson_id,
                                          bool learner_red, std::int64_t now) {
    const std::string prefix = lesson_card_prefix(lesson_id, learner_red);
    struct Entry {
        const std::string* key;
        const Card* card;
        std::size_t depth;
    };
    std::vector<Entry> due, fresh;
    // Keys are sorted, so those sharing the prefix lie side by side and the loop can stop at the
    // first that differs.
    for (auto it = store.cards.lower_bound(prefix); it != store.cards.end() && it->first.starts_with(prefix); ++it) {
        const Card& c = it->second;
        if (c.retired) continue;
        const auto drill = deck.cards.find(it->first);
        if (drill == deck.cards.end()) continue;
        if (!c.schedule)
            fresh.push_back({&it->first, &c, drill->second.path.size()});
        else if (c.schedule->due <= now)
            due.push_back({&it->first, &c, drill->second.path.size()});
    }
    std::stable_sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) {
        if (a.card->schedule->due != b.card->schedule->due) return a.card->schedule->due < b.card->schedule->due;
        return a.card->mistakes > b.card->mistakes;
    });
    std::vector<Entry> all = std::move(due);
    all.insert(all.end(), fresh.begin(), fresh.end());
    // Depth outranks the due time here: a card due at 100 with 4 plies comes after one due at 200
    // with 2. Being stable, this sort lets the earlier order decide only between cards of the same
    // group and depth.
    std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
        const bool an = !a.card->schedule, bn = !b.card->schedule;
        if (an != bn) return bn;
        return a.depth < b.depth;
    });
    std::vector<std::string> out;
    out.reserve(all.size());
    for (const Entry& e : all) out.push_back(*e.key);
    return out;
}

}  // namespace velqa::app
