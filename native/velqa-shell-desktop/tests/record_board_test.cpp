/*
 * Opens, steps through, sets up and leaves records, and checks after each call which board the app
 * shows and which one it has put by. Opening a record lends it the app's board and stashes the
 * personal game's world; leaving brings that world back. A step has two halves: the edit action
 * moves the record's current node, then a sync brings the world there and returns either a move to
 * animate or a replaced board. Most tests read their games from a fake library, while the last one
 * saves, opens and exports through a real workspace in a temporary directory.
 */
#include "velqa-shell-desktop/record/record_board.hpp"

#include <gtest/gtest.h>

#include "velqa-app/library/library.hpp"
#include "velqa-shell-desktop/tests/fake_record_library.hpp"
#include "velqa-shell-desktop/tests/test_dir.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

using screens::KifuAction;
using screens::KifuKind;
using testing::FakeRecordLibrary;

// The personal game has one move, h2e2, when a test begins. That single move is how the tests
// recognize its world in the stash and after a record is left.
struct RecordBoard : ::testing::Test {
    App app;
    UiShell shell;
    RecordView view;
    FakeRecordLibrary library;
    std::vector<std::string> logs;

    RecordBoard() {
        shell.services.log = [this](std::string_view l) { logs.emplace_back(l); };
        shell.services.shard_specs = [] { return std::optional<std::vector<world::ShardSpec>>(); };
        app.game.session = record::new_session(record::SessionSettings{}, 7);
        EXPECT_TRUE(record::session_play_move(app.game.session, "h2e2", std::nullopt));
        // The world is replayed from the session, so board and game agree before a record borrows
        // the board.
        app.world = *world::world_from_session_replay(app.game.session);
    }
    // A stored game: h2e2 h9g7 b0c2 on the main line, b2e2 beside the first move.
    void store(std::string key) {
        // Level 12 sets these settings apart from the defaults, so a test can tell whether opening
        // took them over from the stored game.
        record::SessionSettings own;
        own.level = 12;
        record::Session g = record::new_session(own, 11);
        for (auto m : {"h2e2", "h9g7", "b0c2"}) EXPECT_TRUE(record::session_play_move(g, m, std::nullopt));
        // Back to the root, so that b2e2 becomes its second child instead of a fourth move on the
        // main line. Playing it also leaves `current` there, which is where the record later
        // opens. Three moves plus one give the 4 in the log lines.
        g.current = g.record.root.id;
        EXPECT_TRUE(record::session_play_move(g, "b2e2", std::nullopt));
        library.games[key] = g;
    }
    // Needs an open record: `view.state` is empty before the first open and after leaving. The
    // same holds for go().
    record::Session& game() { return view.state->session; }
    // Runs both halves of a step, the edit and then the sync, and returns what the sync did to the
    // board. An empty result means it reported neither a move nor a replacement.
    std::optional<world::BoardStepResult> go(KifuAction a) {
        EXPECT_TRUE(apply_kifu_edit_action(*view.state, library, a));
        return sync_board_world_to_game(app, shell, view);
    }
};

// Not the opposite of rebuilt(): an empty result makes both false, so a test expecting either one
// also fails when the sync did nothing.
bool animated(const std::optional<world::BoardStepResult>& r) { return r && std::holds_alternative<core::Move>(*r); }
bool rebuilt(const std::optional<world::BoardStepResult>& r) {
    return r && std::holds_alternative<world::BoardReplaced>(*r);
}

// The second open happens while the first record still holds the board. Stashing again at that
// point would overwrite the personal game with record a, and leaving would then restore the wrong
// board.
TEST_F(RecordBoard, SecondRecordKeepsTheFirstStashAndLeavingRestoresThePersonalGame) {
    store("a");
    store("b");
    open_record_view(app, shell, view, library, "a", false);
    ASSERT_TRUE(view.state);
    ASSERT_TRUE(app.stashed_world);
    EXPECT_EQ(app.stashed_world->moves_played, std::vector<std::string>{"h2e2"});
    EXPECT_EQ(logs.back(), "[kifu] mở a (xem) · 4 nút\n");
    EXPECT_EQ(view.state->library_key, "a");
    EXPECT_FALSE(view.state->compose);
    EXPECT_EQ(game().settings, file_default_settings());  // not the stored game's nor the user's
    open_record_view(app, shell, view, library, "b", true);
    EXPECT_EQ(logs.back(), "[kifu] mở b (soạn) · 4 nút\n");
    EXPECT_EQ(app.stashed_world->moves_played, std::vector<std::string>{"h2e2"});
    leave_record_view(app, view);
    EXPECT_FALSE(view.state);
    EXPECT_FALSE(app.stashed_world);
    EXPECT_EQ(app.world.moves_played, std::vector<std::string>{"h2e2"});
}

// An empty key asks for a new record, so the library's count of opens has to stay 0. The board
// shows the starting position and not the personal game's, which is one move further.
TEST_F(RecordBoard, NewEmptyRecordNeverTouchesTheLibrary) {
    open_record_view(app, shell, view, library, "", true);
    EXPECT_EQ(library.opens, 0);
    ASSERT_TRUE(view.state);
    EXPECT_EQ(game().record.meta.title, "Ván của tôi");
    EXPECT_EQ(game().settings, file_default_settings());
    EXPECT_EQ(logs.back(), "[kifu] mở  (soạn) · 0 nút\n");  // a single root counts 0
    EXPECT_TRUE(world::same_placement(app.world.pieces, core::initial_position_pieces()));
}

TEST_F(RecordBoard, ARecordThatDoesNotOpenChangesNothing) {
    // Set beforehand, so that a failed open which closed the library screen would be noticed.
    app.library_screen_open = true;
    open_record_view(app, shell, view, library, "missing", false);
    EXPECT_FALSE(view.state);
    EXPECT_FALSE(app.stashed_world);
    EXPECT_EQ(app.notice, "Không tìm thấy ván");
    EXPECT_TRUE(app.library_screen_open);
}

TEST_F(RecordBoard, OneStepForwardAnimatesEverythingElseRebuilds) {
    store("a");
    open_record_view(app, shell, view, library, "a", false);
    // The record opens at b2e2, a leaf: Next stays there while the board still animates the
    // open's b2e2 (StepsFromAStillBoard steps from a board at rest).
    ASSERT_EQ(game().current, game().record.root.children[1].id);
    EXPECT_TRUE(animated(go(screens::kifu_next(0))));
    // Clears the motion under way, so the next result comes from the next step and not from the
    // one before.
    view.steps = {};
    EXPECT_TRUE(animated(go(screens::kifu_next(0))));
    view.steps = {};
    EXPECT_TRUE(rebuilt(go(screens::kifu_of(screens::KifuTag::Prev))));
    EXPECT_TRUE(rebuilt(go(screens::kifu_of(screens::KifuTag::Last))));  // two moves at once
    EXPECT_TRUE(rebuilt(go(screens::kifu_of(screens::KifuTag::First))));
    view.steps = {};
    // The argument is the index of the child to follow: 0 is h2e2 and 1 is b2e2, in the order
    // store() played them.
    EXPECT_TRUE(animated(go(screens::kifu_next(1))));  // b2e2
    // From b2e2 to its sibling h2e2: a variation change rebuilds.
    EXPECT_TRUE(rebuilt(go(screens::kifu_node(game().record.root.children[0].id))));
}

// Each step starts from a still board at `from`, so no motion in flight answers for it.
TEST_F(RecordBoard, StepsFromAStillBoard) {
    store("a");
    open_record_view(app, shell, view, library, "a", false);
    const record::RecordNode& root = game().record.root;
    // The four nodes of the stored tree: h2e2, its reply h9g7, then b0c2, and b2e2 beside the
    // first.
    const record::NodeId cannon = root.children[0].id, horse = root.children[0].children[0].id,
                         third = root.children[0].children[0].children[0].id, sibling = root.children[1].id;
    // `queued` counts the moves still waiting after the sync returned the first. Root to h9g7 is
    // two plies: h2e2 is returned and the reply waits, so 1. Three plies are too many to animate,
    // and the board is replaced with nothing queued.
    struct Case {
        const char* name;
        record::NodeId from, to;
        bool animates;
        std::size_t queued;
    };
    const Case cases[] = {
        {"one move forward", root.id, cannon, true, 0},     {"a move and its reply", root.id, horse, true, 1},
        {"one move back", horse, cannon, false, 0},         {"three moves forward", root.id, third, false, 0},
        {"a sibling variation", cannon, sibling, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Node and world are set together. If the world stayed where the last case left it, the
        // sync would measure the step from the wrong position.
        game().current = c.from;
        app.world = *world::world_at_record_node(game());
        view.steps = {};
        const auto r = go(screens::kifu_node(c.to));
        EXPECT_EQ(animated(r), c.animates);
        EXPECT_EQ(rebuilt(r), !c.animates);
        EXPECT_EQ(view.steps.pending_steps.size(), c.queued);
        if (!c.animates) {
            // A replaced board has to match the one built afresh from the target node, not merely
            // differ from the old one.
            EXPECT_TRUE(world::same_placement(app.world.pieces, world::world_at_record_node(game())->pieces));
        }
    }
}

// Goes through the cases without an answer: no node noted yet, a board held in `spare_world`, and
// an open record. In between, the noted node comes back as its text.
TEST_F(RecordBoard, ReturnNodeOnlyWhileNoBoardIsLent) {
    EXPECT_FALSE(current_return_node(app, shell));
    shell.activity_return.node = app.game.session.current;
    EXPECT_EQ(current_return_node(app, shell), std::string(app.game.session.current.str()));
    app.spare_world = app.world;
    EXPECT_FALSE(current_return_node(app, shell));
    app.spare_world.reset();
    open_record_view(app, shell, view, library, "", false);
    // Opening a record notes the personal game's current node in the shell, although
    // current_return_node gives nothing while the board is lent.
    EXPECT_EQ(shell.record_return_node, std::string(app.game.session.current.str()));
    EXPECT_FALSE(current_return_node(app, shell));  // the board is lent now
}

// The set-up starts from the position in the settings, and the whole request is kept in the view
// so that it can be handed back later.
TEST_F(RecordBoard, SetupToPlay) {
    record::SessionSettings s;
    s.start_fen = "4k4/9/9/9/9/9/9/9/9/3K5 w";
    s.level = 5;
    open_setup_to_play(app, shell, view, library, s);
    ASSERT_TRUE(view.state);
    ASSERT_TRUE(view.state->setup);
    EXPECT_TRUE(view.state->ui.play_setup);
    EXPECT_EQ(view.state->notice, std::string(kSetupToPlayStatus));
    EXPECT_EQ(view.setup_request, s);
    EXPECT_EQ(world::setup_board_fen(*view.state->setup), "4k4/9/9/9/9/9/9/9/9/3K5 w");
    EXPECT_TRUE(app.stashed_world);
    // A separate view, because the first one still holds its set-up. A start position that cannot
    // be read leaves it without state and puts a notice in the app.
    RecordView other;
    s.start_fen = "xyz";
    open_setup_to_play(app, shell, other, library, s);
    EXPECT_FALSE(other.state);
    ASSERT_TRUE(app.notice);
}

TEST_F(RecordBoard, SetupToPlayGivesTheNewGamePageItsSettingsBack) {
    // No frame runs between the actions and the check of `home.screen` below, so the switch has to
    // take effect at once.
    shell.home.instant_switch = true;
    record::SessionSettings s;
    s.level = 4;
    // Both rounds paste the same position and differ only in the last action. Done returns it as
    // `start_fen`; cancel drops it and leaves `start_fen` empty as it was. Level 4 survives either
    // way.
    for (bool done : {false, true}) {
        SCOPED_TRACE(done ? "done" : "cancel");
        open_setup_to_play(app, shell, view, library, s);
        KifuServices services = record_view_services(app, shell, view);
        const std::vector<KifuAction> actions{
            screens::kifu_text(screens::KifuTag::SetupPasteFen, "4k4/9/9/9/9/9/9/9/9/3K5 w"),
            screens::kifu_of(done ? screens::KifuTag::SetupDone : screens::KifuTag::SetupCancel)};
        // The result counts the actions applied: 2 means that both the paste and the closing
        // action were taken.
        EXPECT_EQ(apply_record_view_actions(app, shell, view, library, services, actions), 2u);
        EXPECT_FALSE(view.state);
        EXPECT_FALSE(app.stashed_world);
        EXPECT_EQ(shell.home.screen, screens::Screen::Setup);
        ASSERT_TRUE(shell.home.setup_settings);
        EXPECT_EQ(shell.home.setup_settings->level, 4);
        EXPECT_EQ(shell.home.setup_settings->start_fen,
                  done ? std::optional<std::string>("4k4/9/9/9/9/9/9/9/9/3K5 w") : std::nullopt);
    }
}

// If the copy shared its nodes with the original, changing its first move to b2e2 would change the
// personal game too.
TEST_F(RecordBoard, CloneIsDeep) {
    record::Session copy = clone_game_session(app.game.session);
    copy.record.root.children[0].move_uci = "b2e2";
    EXPECT_EQ(app.game.session.record.root.children[0].move_uci, "h2e2");
    EXPECT_NE(copy.record.root, app.game.session.record.root);  // record trees compare by every field
}

// The record screen's library calls through the real library workspace.
TEST(WorkspaceRecordLibrary, SaveIntoAFolderOpenAndExport) {
    TestDir dir;
    app::LibraryState state = app::open_library_workspace(dir.path);
    // The save made through this object is looked up in `state.active` below, so both work on the
    // same library.
    WorkspaceRecordLibrary library(state);
    RecordScreenState st;
    st.session = record::new_session(record::SessionSettings{}, 3);
    ASSERT_TRUE(record::session_play_move(st.session, "h2e2", std::nullopt));
    st.compose = true;
    st.dirty = true;
    auto folder = tsb::create_library_folder(state.active, 0, "Khai cuộc");
    ASSERT_TRUE(folder) << tsb::to_text(folder.error());
    st.target_folder = *folder;
    auto saved = apply_kifu_edit_action(st, library, {KifuKind::Save, std::monostate{}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_FALSE(st.dirty);
    // Stops here on an empty key, since the lookup and the open below both use the one the save
    // filled in.
    ASSERT_FALSE(st.library_key.empty());
    auto stored = tsb::resolve_stored_record(state.active, st.library_key);
    // Two layers: the outer one fails on a library error, the inner one is empty when no record
    // has the key.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->folders, std::vector<std::uint32_t>{*folder});
    auto opened = library.open_library_game(st.library_key, false, record::NodeId{});
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ(opened->record.root.children.size(), 1u);
    EXPECT_EQ(opened->record.root.children[0].move_uci, "h2e2");
    auto exported = apply_kifu_edit_action(st, library, {KifuKind::Export, screens::ExportFormat::Pgn});
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(exported->extension, "pgn");
    // An id that names no folder here. The save has to be refused with this error, even though the
    // same record was saved before.
    st.target_folder = 999;
    EXPECT_EQ(apply_kifu_edit_action(st, library, {KifuKind::Save, std::monostate{}}).error(), kTargetFolderGone);
}

}  // namespace
}  // namespace velqa::shell
