// Learning mode in the real window: a game against the machine along the user's opening
// tree, past a game of the user's library that carries a comment. The panel names the tree
// and the note, the machine's tree reply is said, and Hint shows the tree's next move.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "velqa-app/study/opening.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-tsb/library2.hpp"
#include "window_fixture.hpp"

namespace velqa::shell {
namespace {

constexpr const char* kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

record::CanonicalRecord line(const std::vector<std::string>& moves) {
    record::CanonicalRecord r;
    r.start_fen = kStartFen;
    record::RecordNode* at = &r.root;
    std::uint64_t n = 1;
    for (const auto& m : moves) {
        record::RecordNode c;
        c.id = record::node_id_from_number(n++);
        c.move_uci = m;
        at->children.push_back(std::move(c));
        at = &at->children.back();
    }
    return r;
}

class LearnModeGui : public WindowTest {
protected:
    // The user's tree "Thuận pháo" (h2e2 h9g7 h0g2, a note on the reply), chosen for play
    // against the machine, and a library game that went h2e2 h9g7 with a comment there.
    void prepare_material(bool battle = true) {
        app::Catalog catalog;
        catalog.version = 1;
        app::OpeningTree tree;
        tree.id = "thuan-phao";
        tree.level = 1;
        tree.record = line({"h2e2", "h9g7", "h0g2"});
        tree.record.meta.title = "Thuận pháo";
        tree.record.root.children[0].children[0].comment_mine = "Bình phong mã";
        catalog.trees.push_back(std::move(tree));
        catalog.battle = {battle, app::BattleMode::Single, {"thuan-phao"}};
        const auto valid = app::validate_opening_store(catalog);
        ASSERT_TRUE(valid) << valid.error();
        ASSERT_TRUE(app::write_opening_store_file(catalog, dir_.path() / "opening-trees.json"));

        app::LibraryState state = app::open_library_workspace(dir_.path());
        ASSERT_TRUE(state.active_path) << state.open_error.value_or("");
        record::CanonicalRecord game = line({"h2e2", "h9g7"});
        game.meta.red = "Hồ Vinh";
        game.meta.black = "Lý Lai";
        game.root.children[0].children[0].comment_external = "Ván mẫu";
        ASSERT_TRUE(tsb::add_game_record(state.active, std::move(game), {}));
        ASSERT_TRUE(tsb::commit_tsb_library(state.active));
    }

    void start(bool human_red = true) {
        auto settings = file_default_settings();
        settings.vs_ai = true;
        settings.human_red = human_red;
        settings.level = 1;
        settings.learning_mode = true;
        // The engine is only channels: every machine move here comes from the tree.
        WindowTest::start(settings, true);
    }
    std::size_t search_requests() {
        std::size_t n = 0;
        for (const auto& cmd : fake_.sent()) n += std::holds_alternative<engine::CmdSearch>(cmd);
        return n;
    }

};

TEST_F(LearnModeGui, AlongTheTreePastACommentedGameThePanelAndTheHintFollowTheTree) {
    prepare_material();
    ASSERT_FALSE(HasFatalFailure());
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(app_->opening_store.load_error) << *app_->opening_store.load_error;
    ASSERT_TRUE(app_->opening_store.catalog.battle.enabled);
    start_game_from_menu();
    ASSERT_FALSE(HasFatalFailure());

    // The learner plays the tree's first move; the machine answers from the tree.
    ASSERT_TRUE(move_by_clicks(7, 7, 4, 7));
    for (int i = 0; i < 600 && app_->world.moves_played.size() < 2; ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played, (std::vector<std::string>{"h2e2", "h9g7"}));
    for (int i = 0; i < 600 && !app_->learn.index_finished; ++i) frames(1);
    ASSERT_TRUE(app_->learn.index_finished);
    EXPECT_FALSE(app_->learn.open_error) << *app_->learn.open_error;
    EXPECT_EQ(app_->learn_tracker.tree_moves, 1u);

    EXPECT_TRUE(shows_text("Máy vừa đi theo cây Thuận pháo", 60));
    // The row is cut to the panel's width; the whole text is the panel's.
    EXPECT_TRUE(shows_text("Đang theo cây Thuận pháo · Bình", 60));
    EXPECT_TRUE(shows_text("Tham khảo: Ván mẫu", 60));
    ASSERT_TRUE(app_->learn_panel);
    ASSERT_EQ(app_->learn_panel->lines.size(), 2u);
    EXPECT_EQ(app_->learn_panel->lines[0].text, "Đang theo cây Thuận pháo · Bình phong mã");
    EXPECT_EQ(app_->learn_panel->lines[1].chips.at(0).caption, "Hồ Vinh – Lý Lai · nước 1");
    shoot("learn-mode-panel");

    // Hint: the tree's next move, without asking the engine.
    (void)search_requests();
    ASSERT_TRUE(click_widget("Gợi ý"));
    frames(3);
    ASSERT_TRUE(app_->engine->hint_move);
    EXPECT_EQ(app_->engine->hint_move, core::move_from_coordinates("h0g2", app_->world.pieces));
    EXPECT_EQ(search_requests(), 0u);
    EXPECT_TRUE(shows_text("Gợi ý: đi Mã 2", 30));
    shoot("learn-mode-hint");
}

// Holding Black, the machine opens the game: its first move is the tree's, played once the new
// game's pieces have landed (while they drop the board takes no move), and said as the tree's.
TEST_F(LearnModeGui, TheMachineOpensWithTheTreesMoveAfterThePiecesLanded) {
    prepare_material();
    ASSERT_FALSE(HasFatalFailure());
    start(false);
    ASSERT_FALSE(HasFatalFailure());
    start_game_from_menu();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(app_->world.human_side, core::Side::Black);

    // The engine is only channels and never answers: a first move asked of it never comes.
    for (int i = 0; i < 600 && app_->world.moves_played.empty(); ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played, (std::vector<std::string>{"h2e2"}));
    EXPECT_EQ(search_requests(), 0u) << "the engine was asked for the move the tree gives";
    EXPECT_EQ(app_->opening_store.battle_move_counts.trees, 1u);
    EXPECT_TRUE(shows_text("Máy vừa đi theo cây Thuận pháo", 60));
}

// With no tree chosen for play against the machine nothing is prepared: learning mode's own
// sources give the machine its move, the learner's tree's, and say so.
TEST_F(LearnModeGui, WithoutTreesForPlayTheMachineFollowsTheLearnersTree) {
    prepare_material(false);
    ASSERT_FALSE(HasFatalFailure());
    start(false);
    ASSERT_FALSE(HasFatalFailure());
    start_game_from_menu();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 600 && app_->world.moves_played.empty(); ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played, (std::vector<std::string>{"h2e2"}));
    EXPECT_EQ(search_requests(), 0u) << "the engine was asked for the move the tree gives";
    EXPECT_EQ(app_->opening_store.battle_move_counts.trees, 1u);
    EXPECT_TRUE(shows_text("Máy vừa đi theo cây binh pháp", 60));
}

}  // namespace
}  // namespace velqa::shell
