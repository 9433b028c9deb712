#include "velqa-shell-desktop/study/study_wiring.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "velqa-app/library/library.hpp"
#include "velqa-app/study/review_workspace.hpp"
#include "velqa-shell-desktop/tests/test_dir.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-shell-desktop/library/shelf_board.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

using screens::UiAction;
using screens::UiKind;

// The program's wiring over an App without a window: the real trainer, store and library.
struct Study : ::testing::Test {
    TestDir dir;
    App app;
    UiShell shell;
    RecordView record;
    std::vector<UiKind> dispatched;

    Study() {
        app.data_dir = dir.path;
        app.opening_store = read_opening_trees(dir.path);
        app.library = app::open_library_workspace(dir.path);
        shell.home.instant_switch = true;
        shell.services.log = [](std::string_view) {};
        shell.services.shard_specs = [] { return std::optional<std::vector<world::ShardSpec>>(); };
        app.game.session = record::new_session(record::SessionSettings{}, 7);
        app.world = *world::world_from_session_replay(app.game.session);
        app.study_wiring = install_study(app, shell, record);
    }
    // A navigation request of the interface root, as the frame carries it out.
    void navigate(UiAction a) {
        RootOutputs out;
        out.navigation = a;
        carry_out_root_outputs(app, out, [this](App&, const std::vector<UiAction>& actions) {
            for (const UiAction& x : actions) dispatched.push_back(x.kind);
        });
    }
    void file(const std::string& name, std::string_view bytes) { std::ofstream(dir.path / name) << bytes; }
};

TEST_F(Study, TheRootsNavigationGoesThroughTheOneGuard) {
    navigate(UiAction::plain(UiKind::OpenOpeningTrees));
    EXPECT_TRUE(shell.opening_tree_mode);
    EXPECT_TRUE(opening_tree_mode(app));
    EXPECT_TRUE(root_of(app).opening_trainer);  // the tree screen is the root's screen now
    ASSERT_TRUE(run_opening_tree_command(app, app::OpeningTreeCommand{app::NewTree{}}));
    ASSERT_TRUE(app.opening_store.dirty);
    navigate(UiAction::plain(UiKind::GoHome));
    EXPECT_EQ(app.notice, std::optional<std::string>(kTreeUnsavedGuard));
    EXPECT_TRUE(shell.opening_tree_mode);
    ASSERT_TRUE(run_opening_tree_command(app, app::OpeningTreeCommand{app::Save{}}));
    navigate(UiAction::plain(UiKind::GoHome));
    EXPECT_FALSE(shell.opening_tree_mode);
    EXPECT_FALSE(root_of(app).opening_trainer);
    EXPECT_TRUE(dispatched.empty());  // the guard ran the action through the dispatcher itself
}

// The trainer's list goes through up to its first failure; a footer tab's route follows only
// a list that went through whole, and is cleared either way.
TEST_F(Study, TrainerCommandsStopAtTheFirstFailureAndGateTheRoute) {
    using C = app::OpeningTreeCommand;
    screens::OpeningScreenState& st = root_of(app).opening;
    st.requested_route = "home";
    EXPECT_FALSE(apply_opening_commands(app, {C{app::PlayMove{"h2e2"}}, C{app::NewTree{}}}));  // no tree open
    EXPECT_EQ(app.notice, std::optional<std::string>("Chưa mở cây"));
    EXPECT_FALSE(app.opening_store.open);
    EXPECT_FALSE(st.requested_route);

    st.requested_route = "settings";
    const auto nav = apply_opening_commands(app, {C{app::NewTree{}}, C{app::PlayMove{"h2e2"}}});
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->kind, UiKind::OpenSettings);
    EXPECT_TRUE(app.opening_store.open);
    EXPECT_FALSE(st.requested_route);
    EXPECT_FALSE(apply_opening_commands(app, {}));  // no route asked for
}

// The add-branch dialog's text: kept when the tree refuses the move (to be corrected), emptied
// once the tree took it, so the dialog does not offer the last move again.
TEST_F(Study, TheAddedMoveLeavesTheAddBranchField) {
    using C = app::OpeningTreeCommand;
    screens::OpeningScreenState& st = root_of(app).opening;
    ASSERT_TRUE(apply_opening_commands(app, {C{app::NewTree{}}}) || app.opening_store.open);
    st.move_input = " h2e2 ";
    (void)apply_opening_commands(app, {C{app::PlayMove{"h2e2"}}});
    EXPECT_EQ(st.move_input, "");
    st.move_input = "h2e2";  // Black to move now: refused, kept
    (void)apply_opening_commands(app, {C{app::PlayMove{"h2e2"}}});
    EXPECT_EQ(st.move_input, "h2e2");
    st.move_input = "h9g7";  // a book row's move is not the typed one: the text stays
    (void)apply_opening_commands(app, {C{app::PlayMove{"b9c7"}}});
    EXPECT_EQ(st.move_input, "h9g7");
}

TEST_F(Study, DeviceRecordsGoIntoTheActiveLibraryAndBooksAreListed) {
    file("a.pgn", "[Format \"ICCS\"]\n\n1. H2-E2 H9-G7 *\n");
    std::vector<FileDialogRequest> asked;
    app.study_wiring->dialog = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return std::vector<std::filesystem::path>{dir.path / "a.pgn"};
    };
    EXPECT_TRUE(run_opening_tree_command(app, ImportDeviceRecords{}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, kDeviceImportTitle);
    EXPECT_TRUE(asked[0].multiple);
    EXPECT_EQ(asked[0].extensions.size(), 17u);
    ASSERT_TRUE(app.notice);
    EXPECT_EQ(app.library.game_list.size(), 1u) << *app.notice;

    // One file that cannot be read drops the whole import.
    app.study_wiring->dialog = [&](const FileDialogRequest&) {
        return std::vector<std::filesystem::path>{dir.path / "a.pgn", dir.path / "gone.pgn"};
    };
    EXPECT_FALSE(run_opening_tree_command(app, ImportDeviceRecords{}));
    EXPECT_EQ(app.library.game_list.size(), 1u);

    tsb::TsbLibrary other = app::make_temporary_store();
    other.info.name = "Khai cuộc";
    other.info.properties.push_back({"positions", tsb::Bytes{'+', '1', '2'}});
    app.library.catalog_libraries.push_back(std::move(other));
    EXPECT_TRUE(run_opening_tree_command(app, ListBookSources{}));
    EXPECT_EQ(app.study_wiring->screen.source_lines, std::vector<std::string>{"Khai cuộc · 12 thế"});
}

// "Phân tích" on the shelf: the review workspace opens on that game, keyed by its library key.
TEST_F(Study, TheShelfsReviewRequestOpensTheReviewOfThatGame) {
    record::CanonicalRecord own;
    own.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    own.meta.tags = {"Của tôi"};
    own.meta.red = "Bạn";
    record::RecordNode move;
    move.id = record::node_id_from_number(1);
    move.move_uci = "h2e2";
    own.root.children.push_back(std::move(move));
    screens::ShelfState& shelf = root_of(app).library.shelf;
    shelf.open_game = record::Session{};
    shelf.open_game->record = own;
    shelf.game_key = "khoa-van";
    open_shelf_review(app, shell);
    EXPECT_FALSE(shell.review_view_open);  // nothing asked
    shelf.review_requested = true;
    open_shelf_review(app, shell);
    EXPECT_TRUE(shell.review_view_open);
    ASSERT_TRUE(app.study_wiring->review);
    ASSERT_TRUE(app.study_wiring->review->workspace) << app.notice.value_or("");
    EXPECT_EQ(app.study_wiring->review->workspace->game_key, "khoa-van");
    EXPECT_FALSE(shelf.review_requested);
}

// The collection view borrows the board: the open entry at its node, then the personal game back.
TEST_F(Study, TheShelfBorrowsTheBoardAndGivesItBack) {
    ASSERT_TRUE(record::session_play_move(app.game.session, "b2e2", std::nullopt));
    app.world = *world::world_from_session_replay(app.game.session);
    const std::vector<core::Piece> personal = app.world.pieces;
    screens::ShelfState& shelf = root_of(app).library.shelf;
    const ShelfBoardState& board = root_of(app).library.shelf_host.board;
    shelf.open_game = record::new_session(record::SessionSettings{}, 1);
    ASSERT_TRUE(record::session_play_move(*shelf.open_game, "h2e2", std::nullopt));
    shelf.open_game->current = shelf.open_game->record.root.id;
    shelf.game_key = "g";
    app.library_screen_open = true;
    sync_shelf_board(app, shell);
    ASSERT_TRUE(board.lent);
    ASSERT_TRUE(app.practice_world.has_value());
    EXPECT_EQ(app.practice_world->pieces, personal);
    EXPECT_TRUE(world::same_placement(app.world.pieces, core::initial_position_pieces()));  // the entry's start
    shelf.open_game->current = shelf.open_game->record.root.children.front().id;
    sync_shelf_board(app, shell);
    EXPECT_EQ(board.shown_node, shelf.open_game->current);
    // Leaving the collection gives the personal game's board back.
    shelf.open_game.reset();
    sync_shelf_board(app, shell);
    EXPECT_FALSE(board.lent);
    EXPECT_FALSE(app.practice_world.has_value());
    EXPECT_EQ(app.world.pieces, personal);
}

// Leaving a review or practice for the personal game drops what the study session sent for
// it: an old card or result must not reach the board afterwards.
TEST_F(Study, RestoringThePersonalGameDropsTheStudySessionsQueuedEvents) {
    app.host.study_events.emplace_back(accounthost::StudyCommandResult{false, 0, std::uint8_t(accounthost::StudyCode::Busy)});
    app.host.study_events.emplace_back(accounthost::CardPresented{});
    const auto personal = app.game.session.record.root.id;
    shell.services.restore_personal_session(app, shell);
    EXPECT_TRUE(app.host.study_events.empty());
    EXPECT_EQ(app.game.session.record.root.id, personal);  // nothing was set aside: the game stays
}

// A review of the current game: the position it shows gets the lines of the user's trees
// while the review view is open, and none once it is closed.
TEST_F(Study, TheReviewedPositionsGetTheTreesLines) {
    for (const app::OpeningTreeCommand& c :
         {app::OpeningTreeCommand{app::NewTree{}}, app::OpeningTreeCommand{app::SetTitle{"Pháo đầu"}},
          app::OpeningTreeCommand{app::PlayMove{"h2e2"}}, app::OpeningTreeCommand{app::Save{}}})
        ASSERT_TRUE(run_opening_tree_command(app, c)) << app.notice.value_or("");
    ASSERT_TRUE(record::session_play_move(app.game.session, "h2e2", std::nullopt));
    EXPECT_FALSE(review_position_lines(app));  // no review yet
    shell.services.start_game_review(app, shell);
    ASSERT_TRUE(app.study_wiring->review);
    EXPECT_TRUE(shell.activity.review_open);
    EXPECT_FALSE(review_position_lines(app));  // the view is closed
    EXPECT_FALSE(app.study_wiring->reference_cache.key);
    shell.review_view_open = true;
    const auto lines = review_position_lines(app);
    ASSERT_TRUE(lines) << app.notice.value_or("");
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_TRUE(lines->front().starts_with("Cây của bạn đi: ")) << lines->front();
    EXPECT_NE(lines->front().find("(Pháo đầu)"), std::string::npos) << lines->front();
    const auto key = app.study_wiring->reference_cache.key;
    ASSERT_TRUE(key);
    EXPECT_NE(key->find('|'), std::string::npos);  // the start and the position after h2e2
}

}  // namespace
}  // namespace velqa::shell
