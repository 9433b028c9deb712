// The board's arrows of one frame on the record screen: its node's child moves, none while
// the set-up board is open.
#include "velqa-shell-desktop/hosts/board_arrows.hpp"

#include <gtest/gtest.h>

#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"

namespace velqa::shell {
namespace {

TEST(BoardArrows, TheRecordScreenShowsItsNodesChildMovesAsArcs) {
    App app;
    app.record_wiring = std::make_shared<RecordWiring>();
    auto& st = app.record_wiring->view.state;
    st = std::make_unique<RecordScreenState>();
    st->session = record::new_session(record::SessionSettings{});
    const record::NodeId root = st->session.current;
    ASSERT_TRUE(record::session_play_move(st->session, "h2e2", std::nullopt));
    st->session.current = root;
    EXPECT_TRUE(frame_board_arrows(app).empty()) << "one continuation draws no arrow";
    ASSERT_TRUE(record::session_play_move(st->session, "b2e2", std::nullopt));
    st->session.current = root;

    const auto arrows = frame_board_arrows(app);
    ASSERT_EQ(arrows.size(), 2u);
    for (const auto& a : arrows) EXPECT_EQ(a.kind, scene::SceneArrowKind::MoveArc);
    // h2e2 leaves file 7 of rank 7 (ranks count from Black's side), b2e2 file 1.
    EXPECT_EQ(arrows[0].from, (world::MarkSquare{7, 7}));
    EXPECT_EQ(arrows[1].from, (world::MarkSquare{1, 7}));
    EXPECT_EQ(arrows[0].to, (world::MarkSquare{4, 7}));
    EXPECT_NE(arrows[0].seed, arrows[1].seed);

    st->setup.emplace();
    EXPECT_TRUE(frame_board_arrows(app).empty());
}

}  // namespace
}  // namespace velqa::shell
