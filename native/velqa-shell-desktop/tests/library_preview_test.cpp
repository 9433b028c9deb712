// The manager page's board preview on the shell's side: the viewport it gives the scene,
// the previewed game put on the board, and the personal world given back.
#include <gtest/gtest.h>

#include "fake_record_library.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/library_preview.hpp"
#include "velqa-shell-desktop/library/shelf_board.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-world/world.hpp"

namespace velqa::shell {
namespace {

record::Session set_up_game() {
    record::Session s;
    s.record.start_fen = "3k5/9/9/9/9/9/9/9/4R4/4K4 w";
    s.current = s.record.root.id;
    return s;
}

struct Preview : ::testing::Test {
    App app;
    UiShell shell;
    testing::FakeRecordLibrary* games = nullptr;

    Preview() {
        app.world = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
        auto fake = std::make_unique<testing::FakeRecordLibrary>();
        fake->games["g1"] = set_up_game();
        games = fake.get();
        app.record_library = std::move(fake);
        app.library_screen_open = true;
        root_of(app).library_manager = true;
    }
    screens::LibraryScreenState& screen() { return root_of(app).library.manager.screen; }
    void show(std::optional<std::string> key) {
        screen().preview_game = std::move(key);
        screen().preview_changed = true;
        follow_library_preview(app, shell);
    }
};

TEST_F(Preview, ViewportIsThePreviewRectangleWhileTheManagerShows) {
    EXPECT_EQ(library_preview_viewport(app, 1280), (scene::BoardViewport{0, 0, 1, 1}));
    screen().board_preview = screens::BoardPreviewRect{0.7f, 0.4f, 0.2f, 0.3f};
    EXPECT_EQ(library_preview_viewport(app, 1280), (scene::BoardViewport{0.7f, 0.4f, 0.2f, 0.3f}));
    // The narrow arrangement keeps the last rectangle but shows no board in it.
    EXPECT_EQ(library_preview_viewport(app, 899), (scene::BoardViewport{0, 0, 1, 1}));
    root_of(app).library_manager = false;  // the shelf
    EXPECT_FALSE(library_preview_viewport(app, 1280).has_value());
    root_of(app).library_manager = true;
    app.library.needs_password = true;  // the unlock prompt
    EXPECT_FALSE(library_preview_viewport(app, 1280).has_value());
}

TEST_F(Preview, TheBoardShowsThePreviewAndTheWorldComesBack) {
    const std::size_t personal = app.world.pieces.size();
    ASSERT_EQ(personal, 32u);
    show("g1");
    EXPECT_EQ(app.world.pieces.size(), 3u);  // the set-up game's few pieces
    ASSERT_TRUE(app.practice_world.has_value());
    EXPECT_EQ(app.practice_world->pieces.size(), personal);
    EXPECT_FALSE(screen().preview_changed);
    // Another game: the personal world stays where it waits.
    games->games["g2"] = set_up_game();
    games->games["g2"].record.start_fen = "4k4/9/9/9/9/9/9/9/9/4K4 w";
    show("g2");
    EXPECT_EQ(app.world.pieces.size(), 2u);
    EXPECT_EQ(app.practice_world->pieces.size(), personal);
    // A game that does not open leaves the board as it is.
    show("missing");
    EXPECT_EQ(app.world.pieces.size(), 2u);
    // No preview: the board comes back.
    show(std::nullopt);
    EXPECT_EQ(app.world.pieces.size(), personal);
    EXPECT_FALSE(app.practice_world.has_value());
}

TEST_F(Preview, LeavingOrOpeningTheRecordScreenGivesTheBoardBackFirst) {
    const std::size_t personal = app.world.pieces.size();
    ASSERT_EQ(personal, 32u);
    show("g1");
    root_of(app).library_manager = false;
    follow_library_preview(app, shell);
    EXPECT_EQ(app.world.pieces.size(), personal);
    EXPECT_FALSE(app.practice_world.has_value());
    // Shown again: the same preview is loaded again without a change flag.
    root_of(app).library_manager = true;
    follow_library_preview(app, shell);
    EXPECT_EQ(app.world.pieces.size(), 3u);
    // What the record screen's opener calls before it lends the board.
    return_library_board(app, shell);
    EXPECT_EQ(app.world.pieces.size(), personal);
    return_library_board(app, shell);  // once only
    EXPECT_EQ(app.world.pieces.size(), personal);
}

// Going between the shelf's open collection and the manager: each shows its own board, and
// closing the library gives the personal one back.
TEST_F(Preview, TheShelfAndTheManagerTakeTheBoardInTurn) {
    const std::vector<core::Piece> personal = app.world.pieces;
    screens::ShelfState& shelf = root_of(app).library.shelf;
    shelf.open_game = record::Session{};
    shelf.open_game->record.start_fen = "4k4/9/9/9/9/9/9/9/4R4/3AK4 w";
    shelf.open_game->current = shelf.open_game->record.root.id;
    shelf.game_key = "s1";
    screen().preview_game = "g1";
    screen().preview_changed = true;
    sync_library_boards(app, shell);
    EXPECT_EQ(app.world.pieces.size(), 3u);  // the manager's preview
    for (int round = 0; round < 2; ++round) {
        root_of(app).library_manager = false;  // back to the shelf and its collection
        sync_library_boards(app, shell);
        EXPECT_EQ(app.world.pieces.size(), 4u) << round;
        sync_library_boards(app, shell);
        EXPECT_EQ(app.world.pieces.size(), 4u) << round;
        root_of(app).library_manager = true;
        sync_library_boards(app, shell);
        EXPECT_EQ(app.world.pieces.size(), 3u) << round;
        ASSERT_TRUE(app.practice_world.has_value());
        EXPECT_EQ(app.practice_world->pieces, personal);
    }
    app.library_screen_open = false;
    sync_library_boards(app, shell);
    EXPECT_EQ(app.world.pieces, personal);
    EXPECT_FALSE(app.practice_world.has_value());
}

}  // namespace
}  // namespace velqa::shell
