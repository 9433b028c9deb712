/*
 * Feeds hand-made engine hint lines to apply_hints_to_opening_tree and checks the suggestion list
 * it leaves behind. Both tests start from a workspace whose open tree holds one move and whose
 * cursor is back at the root, so hints are read against the starting position.
 */
#include "velqa-shell-desktop/study/opening_hints.hpp"

#include <gtest/gtest.h>

namespace velqa::shell {
namespace {

app::OpeningWorkspace tree_with_central_cannon() {
    app::OpeningWorkspace ws;
    record::Session s = record::new_session(record::SessionSettings{}, 9);
    EXPECT_TRUE(record::session_play_move(s, "h2e2", std::nullopt));
    // Playing the move advanced the cursor; without this step back, h2e2 would not be a child of
    // the current node.
    s.current = s.record.root.id;
    ws.open = std::move(s);
    return ws;
}

engine::HintLine hint(std::string text, std::int32_t cp) { return {std::move(text), cp, std::nullopt, 12u}; }

TEST(OpeningHints, ResolvedOnceFlaggedWhenInTheTree) {
    const app::OpeningWorkspace ws = tree_with_central_cannon();
    OpeningSuggestions out;
    // A leftover entry shows that the list is rebuilt, not appended to.
    out.list.push_back({"stale"});
    // "C2=5" is h2e2 in WXF: the same move as the first hint.
    const std::vector<engine::HintLine> hints{hint("h2e2", 30), hint("nonsense", 0), hint("C2=5", 25),
                                              hint("b0c2", 20)};
    apply_hints_to_opening_tree(ws, out, hints);
    // Four hints give two entries: the unreadable one is skipped and C2=5 folds into h2e2, whose
    // score of 30 stays rather than 25.
    ASSERT_EQ(out.list.size(), 2u);
    EXPECT_EQ(out.list[0].uci, "h2e2");
    EXPECT_TRUE(out.list[0].in_tree);
    EXPECT_EQ(out.list[0].cp, 30);
    EXPECT_EQ(out.list[0].depth, 12u);
    EXPECT_FALSE(out.list[0].notation.empty());
    EXPECT_EQ(out.list[1].uci, "b0c2");
    EXPECT_FALSE(out.list[1].in_tree);
    EXPECT_EQ(out.selected, "h2e2");
}

TEST(OpeningHints, SelectionStaysAndNoTreeGivesNothing) {
    const app::OpeningWorkspace ws = tree_with_central_cannon();
    OpeningSuggestions out;
    // A selection made earlier survives even though a0a1 is not among the new hints.
    out.selected = "a0a1";
    const std::vector<engine::HintLine> hints{hint("b0c2", 1)};
    apply_hints_to_opening_tree(ws, out, hints);
    EXPECT_EQ(out.selected, "a0a1");
    ASSERT_EQ(out.list.size(), 1u);

    OpeningSuggestions none;
    none.list.push_back({"stale"});
    apply_hints_to_opening_tree(app::OpeningWorkspace{}, none, hints);
    EXPECT_TRUE(none.list.empty());
    EXPECT_FALSE(none.selected);
}

}  // namespace
}  // namespace velqa::shell
