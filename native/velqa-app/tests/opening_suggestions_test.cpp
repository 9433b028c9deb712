#include <gtest/gtest.h>

#include <filesystem>

#include "velqa-app/study/opening.hpp"

namespace velqa::app {
namespace {

OpeningWorkspace tree_with_central_cannon() {
    OpeningWorkspace ws;
    record::Session s = record::new_session(record::SessionSettings{}, 9);
    EXPECT_TRUE(record::session_play_move(s, "h2e2", std::nullopt));
    s.current = s.record.root.id;
    ws.open = std::move(s);
    return ws;
}

EngineHint hint(std::string text, std::int32_t cp) { return {std::move(text), cp, std::nullopt}; }

// The engine's lines become the node's suggestions: resolved once each, in the engine's
// order, marked when the node already has the move.
TEST(OpeningSuggestions, ResolvedOnceMarkedWhenInTheTree) {
    const OpeningWorkspace ws = tree_with_central_cannon();
    // "C2=5" is h2e2 in WXF: the same move as the first line.
    const std::vector<EngineHint> hints{hint("h2e2", 30), hint("nonsense", 0), hint("C2=5", 25), hint("b0c2", 20),
                                        {"h0g2", std::nullopt, 3}};
    const auto out = engine_branch_suggestions(ws, hints);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].uci, "h2e2");
    EXPECT_TRUE(out[0].in_tree);
    EXPECT_EQ(out[0].score_cp, 30);
    EXPECT_FALSE(out[0].text.empty());
    EXPECT_EQ(out[1].uci, "b0c2");
    EXPECT_FALSE(out[1].in_tree);
    EXPECT_EQ(out[2].mate, 3);
    EXPECT_TRUE(engine_branch_suggestions(OpeningWorkspace{}, hints).empty());
}

// Adding marked lines marks their suggestions as in the tree; the current node stays.
TEST(OpeningSuggestions, AddedLinesAreMarkedInTheTree) {
    OpeningWorkspace ws = tree_with_central_cannon();
    const std::vector<EngineHint> hints{hint("h2e2", 30), hint("b0c2", 20), hint("h0g2", 10)};
    ws.engine_suggestions = engine_branch_suggestions(ws, hints);
    const record::NodeId at = ws.open->current;
    ASSERT_TRUE(apply_opening_tree_command(ws, AddMoves{{"b0c2"}}, std::filesystem::path()));
    EXPECT_EQ(ws.open->current, at);
    ASSERT_EQ(ws.engine_suggestions.size(), 3u);
    EXPECT_TRUE(ws.engine_suggestions[0].in_tree);
    EXPECT_TRUE(ws.engine_suggestions[1].in_tree);
    EXPECT_FALSE(ws.engine_suggestions[2].in_tree);
    EXPECT_EQ(ws.open->record.root.children.size(), 2u);
}

}  // namespace
}  // namespace velqa::app
