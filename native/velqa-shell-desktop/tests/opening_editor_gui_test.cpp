// The opening tree editor in the real window: "Binh pháp", a new tree, three moves added
// through "Thêm nhánh" and a fourth on the board while it is open, "Lưu". The branch graph
// grows with each move, and the saved tree is in the store file that the next start reads.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "velqa-app/study/opening.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "window_fixture.hpp"

namespace velqa::shell {
namespace {

class OpeningEditorGui : public WindowTest {
protected:
    // The engine is only channels: nothing here asks it.
    void start() { WindowTest::start(file_default_settings(), true); }
    // "Binh pháp", then a new tree open in the editor.
    void open_new_tree() {
        ASSERT_TRUE(click_widget("Binh pháp")) << "no rail or footer entry";
        frames(5);
        // The wide trees page's button, or the column page's.
        bool made = false;
        for (int i = 0; i < 120 && !made; ++i) {
            made = click_widget("+ Tạo cây binh pháp", 1) || click_widget("Tạo cây binh pháp", 1);
            if (!made) frames(1);
        }
        ASSERT_TRUE(made);
        for (int i = 0; i < 120 && !app_->opening_store.open; ++i) frames(1);
        ASSERT_TRUE(app_->opening_store.open);
        frames(10);
    }
    // One move added through "Thêm nhánh" (the text as typed into its field).
    void add_move(const char* move) {
        ASSERT_TRUE(click_widget("Thêm nhánh")) << move;
        frames(3);
        app_->root->opening.move_input = move;
        frames(2);
        ASSERT_TRUE(click_widget("Thêm nước")) << move;
    }
};

TEST_F(OpeningEditorGui, NewTreeThreeMovesSavedAndReadAgain) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    open_new_tree();
    ASSERT_FALSE(HasFatalFailure());
    const auto& graph = app_->root->opening.graph_nodes;
    EXPECT_EQ(graph.size(), 1u) << "the root alone";

    // h2e2, h9g7, h0g2 through "Thêm nhánh" (the text as typed into its field).
    const std::array<const char*, 3> moves{"h2e2", "h9g7", "h0g2"};
    for (std::size_t i = 0; i < moves.size(); ++i) {
        add_move(moves[i]);
        ASSERT_FALSE(HasFatalFailure());
        for (int k = 0; k < 120 && graph.size() < i + 2; ++k) frames(1);
        EXPECT_EQ(graph.size(), i + 2) << "the graph grows with move " << i;
        app_->root->opening.add_dialog_open = false;
        frames(3);
    }
    ASSERT_EQ(graph.size(), 4u);
    EXPECT_EQ(graph[1].uci, "h2e2");
    EXPECT_EQ(graph[3].uci, "h0g2");
    EXPECT_TRUE(app_->opening_store.dirty);
    shoot("opening-editor-three-moves");

    // "Thêm nhánh" again, its move given on the board beside the dialog (b9c7): the tree takes
    // it and the dialog closes as after a typed move.
    ASSERT_TRUE(click_widget("Thêm nhánh"));
    frames(3);
    ASSERT_TRUE(app_->root->opening.add_dialog_open);
    shoot("opening-add-branch-beside-board");
    ASSERT_TRUE(move_by_clicks(1, 0, 2, 2)) << "the board took no click with the dialog open";
    for (int k = 0; k < 120 && graph.size() < 5; ++k) frames(1);
    ASSERT_EQ(graph.size(), 5u);
    EXPECT_EQ(graph[4].uci, "b9c7");
    EXPECT_FALSE(app_->root->opening.add_dialog_open);

    ASSERT_TRUE(click_widget("Lưu"));
    frames(3);
    EXPECT_FALSE(app_->opening_store.dirty);
    ASSERT_EQ(app_->opening_store.catalog.trees.size(), 1u);

    // The next start reads the store file: the tree and its four moves are there.
    const app::OpeningWorkspace again = app::load_opening_store(dir_.path() / "opening-trees.json");
    EXPECT_FALSE(again.load_error) << *again.load_error;
    ASSERT_EQ(again.catalog.trees.size(), 1u);
    EXPECT_EQ(record::count_subtree_nodes(again.catalog.trees[0].record.root), 5u);
}

// Closing the window over a tree with unsaved moves keeps it open once and says why; the
// second close goes.
TEST_F(OpeningEditorGui, AClosedWindowWarnsOnceOverAnUnsavedTree) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    open_new_tree();
    ASSERT_FALSE(HasFatalFailure());
    add_move("h2e2");
    ASSERT_FALSE(HasFatalFailure());
    for (int k = 0; k < 120 && !app_->opening_store.dirty; ++k) frames(1);
    ASSERT_TRUE(app_->opening_store.dirty);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    handle_window_event(*app_, *loop_, quit);
    EXPECT_FALSE(loop_->exit_requested()) << "one close lost the tree's moves without a warning";
    EXPECT_TRUE(shows_text("Có thay đổi chưa lưu. Bấm Lưu", 10)) << "the window stayed open without saying why";
    handle_window_event(*app_, *loop_, quit);
    EXPECT_TRUE(loop_->exit_requested());
}

}  // namespace
}  // namespace velqa::shell
