/*
 * Sends UiAction values through handle_ui_action and checks what they do to the App and the
 * UiShell: the session, the shown world, the engine client, the settings, the notice and the saved
 * files. The fixture sets up both over a temporary data folder, with its own log and clock, and
 * tests swap in other services to force failures or record calls. The session holds the game while
 * app.world is the board built from it, so a test that edits the session directly has to rebuild
 * the world. The later tests run a practice game that takes the personal game's place and then
 * gives it back.
 */
#include "velqa-shell-desktop/hosts/ui_actions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "velqa-base/atomic_file.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-shell-desktop/tests/test_dir.hpp"
#include "velqa-world/session_board.hpp"
#include "velqa-world/world_update.hpp"

namespace velqa::shell {
namespace {

using screens::Screen;
using screens::UiAction;
using screens::UiKind;

constexpr std::string_view kFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

// dir is declared before app, so the folder is removed after app has been destroyed.
struct Dispatch : ::testing::Test {
    TestDir dir;
    App app;
    UiShell shell;
    std::vector<std::string> logs;
    // Time stands still unless a test adds to this value, because the shell reads it through
    // services.now.
    SettingsClock::time_point now = SettingsClock::time_point{} + std::chrono::hours(1);

    Dispatch() {
        app.data_dir = dir.path;
        app.settings = file_default_settings();
        // Nothing in the fixture reads the command channel. Tests see what was asked of the engine
        // from the client's own fields, such as stop_requested, pending_kind and level.
        app.engine.emplace(engine::new_engine_client(
            std::make_shared<engine::CommandChannel>(), std::make_shared<engine::ReplyChannel>(),
            std::make_shared<std::atomic<std::uint64_t>>(0), std::make_shared<engine::WakerCell>()));
        // Lets the tests read home.screen right after an action, with no frames in between.
        shell.home.instant_switch = true;
        shell.services.log = [this](std::string_view line) { logs.emplace_back(line); };
        shell.services.now = [this] { return now; };
        app.game.session = record::new_session(app.settings, 7);
        rebuild();
    }
    // Needed after a direct change to the session, as the world does not follow it by itself. The
    // session must replay without error, since the result is dereferenced at once.
    void rebuild() { app.world = *world::world_from_session_replay(app.game.session); }
    void play(std::initializer_list<std::string_view> moves) {
        // ASSERT_TRUE leaves this helper and not the calling test, so after a refused move the
        // world is not rebuilt either.
        for (auto m : moves) ASSERT_TRUE(record::session_play_move(app.game.session, m, std::nullopt));
        rebuild();
    }
    void run(std::initializer_list<UiAction> actions) {
        for (const UiAction& a : actions) handle_ui_action(app, shell, a);
    }
    void on_play() {
        shell.home.screen = Screen::Play;
        // Cleared as well, so no screen switch is still waiting when the action arrives.
        shell.home.pending_screen = screens::kNoScreen;
    }
    // Waits for the background writer first. A file that does not exist reads as an empty string,
    // which is how the tests tell that nothing was written.
    std::string read_file(std::string_view name) {
        app.writer->wait_idle();
        std::ifstream in(dir.path / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Dispatch, MoveNowOnlyWhileTheEngineThinksOnItsTurn) {
    struct Case {
        const char* name;
        bool engine_turn, busy;
        Screen screen;
        bool stops;
    };
    // The first row meets all three conditions, and each of the other rows breaks exactly one of
    // them. One red move hands the turn to the engine; a fresh session leaves the person to move.
    const Case cases[] = {
        {"engine thinking on its turn", true, true, Screen::Play, true},
        {"human to move", false, true, Screen::Play, false},
        {"engine idle", true, false, Screen::Play, false},
        {"another screen", true, true, Screen::Menu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.game.session = record::new_session(app.settings, 7);
        if (c.engine_turn)
            play({"h2e2"});
        else
            rebuild();
        app.engine->busy = c.busy;
        // The engine client is shared by the rows, so a stop left over from the first row would
        // show up in the later ones.
        app.engine->stop_requested->store(false);
        shell.home.screen = c.screen;
        run({UiAction::plain(UiKind::MoveNow)});
        EXPECT_EQ(app.engine->stop_requested->load(), c.stops);
    }
}

TEST_F(Dispatch, PauseResumeAndTheLearnSheet) {
    play({"h2e2", "h9g7"});
    run({UiAction::plain(UiKind::Pause)});
    EXPECT_TRUE(app.world.paused);
    // Pausing also notes the ply the game was saved at, here the two moves played.
    EXPECT_EQ(shell.saved_ply, 2u);
    // The sheet did not pause this game, so closing it leaves it paused.
    run({UiAction::flag(UiKind::LearnSheet, true), UiAction::flag(UiKind::LearnSheet, false)});
    EXPECT_TRUE(app.world.paused);
    run({UiAction::plain(UiKind::Resume)});
    EXPECT_FALSE(app.world.paused);

    run({UiAction::flag(UiKind::LearnSheet, true)});
    EXPECT_TRUE(app.world.paused);
    // sheet_paused marks the pause as the sheet's own, and that is why closing the sheet resumes
    // this game but not the one paused by hand above.
    EXPECT_TRUE(shell.sheet_paused);
    run({UiAction::flag(UiKind::LearnSheet, false)});
    EXPECT_FALSE(app.world.paused);

    // After a loss on time the game stays stopped.
    app.game.session.timeout_red = true;
    run({UiAction::plain(UiKind::Pause), UiAction::plain(UiKind::Resume)});
    EXPECT_TRUE(app.world.paused);
}

TEST_F(Dispatch, TakeBackPlies) {
    struct Case {
        const char* name;
        bool vs_ai;
        std::vector<std::string_view> moves;
        std::uint32_t plies_after;
    };
    // With the engine to move, just the person's last move goes: 1 ply leaves 0 and 3 leave 2.
    // With the person to move, the engine's answer and the move before it both go: 2 leave 0. A
    // two-player game loses one ply, and an empty game stays at 0 without a notice.
    const Case cases[] = {
        {"engine still thinking", true, {"h2e2"}, 0},
        {"engine answered", true, {"h2e2", "h9g7"}, 0},
        {"engine answered, later in the game", true, {"h2e2", "h9g7", "b0c2"}, 2},
        {"two players", false, {"h2e2", "h9g7"}, 1},
        {"nothing played", true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.settings.vs_ai = c.vs_ai;
        app.game.session = record::new_session(app.settings, 7);
        for (auto m : c.moves) ASSERT_TRUE(record::session_play_move(app.game.session, m, std::nullopt));
        rebuild();
        app.notice.reset();
        run({UiAction::plain(UiKind::TakeBack)});
        EXPECT_EQ(app.world.plies, c.plies_after);
        // The world and the session count their plies separately, so both are checked to show that
        // they still agree.
        EXPECT_EQ(record::node_path_uci_moves(app.game.session.record, app.game.session.current).size(), c.plies_after);
        EXPECT_FALSE(app.notice);
    }
}

TEST_F(Dispatch, AFinishedGameIsNotTakenBack) {
    play({"h2e2", "h9g7"});
    // The result is set on the world alone. The session still has two moves that could be taken
    // back, so it is the world's result that stops it.
    world::set_result(app.world, world::BoardResult::BlackWins);
    run({UiAction::plain(UiKind::TakeBack)});
    EXPECT_EQ(app.world.plies, 2u);
    EXPECT_EQ(app.world.result, world::BoardResult::BlackWins);
    EXPECT_EQ(record::node_path_uci_moves(app.game.session.record, app.game.session.current).size(), 2u);
}

TEST_F(Dispatch, TakeBackErrorKeepsTheGame) {
    play({"h2e2", "h9g7"});
    shell.services.replay = [](const record::Session&) -> std::expected<world::BoardWorld, std::string> {
        return std::unexpected("hỏng");
    };
    run({UiAction::plain(UiKind::TakeBack)});
    // The notice puts a fixed opening in front of the replay's own error text.
    EXPECT_EQ(app.notice, "Không đi lại được: hỏng");
    EXPECT_EQ(app.world.plies, 2u);
}

TEST_F(Dispatch, LearningModeHintStages) {
    app.settings.learning_mode = true;
    app.game.session = record::new_session(app.settings, 7);
    rebuild();
    // The first reference cannot be played from the starting position, so the hint has to pass
    // over it and use h2e2.
    shell.services.lesson_references = [](App&) {
        return std::vector<std::string>{"a0a5", "h2e2"};
    };  // first is illegal
    run({UiAction::plain(UiKind::Hint)});
    EXPECT_EQ(shell.hint_stage, 1);
    ASSERT_TRUE(app.engine->hint_move);
    EXPECT_EQ(app.engine->hint_move, core::move_from_coordinates("h2e2", app.world.pieces));
    EXPECT_EQ(app.engine->pending_kind, engine::PENDING_NONE);  // the lesson answered, not the engine
    run({UiAction::plain(UiKind::Hint)});
    EXPECT_EQ(shell.hint_stage, 2);
    run({UiAction::plain(UiKind::Hint)});
    EXPECT_EQ(shell.hint_stage, 2);
    // The count goes up once for a hinted position and not for each press: three presses have
    // given 1.
    EXPECT_EQ(*app.game.session.record.meta.extra.at(std::string(kHintsKey)).if_uint(), 1u);

    // After a move the next hint starts at stage 0; without a lesson reference the engine is asked.
    shell.services.lesson_references = nullptr;
    app.engine->hint_move.reset();
    // Two moves, so that it is the person's turn again when the next hint is asked for.
    play({"h2e2", "h9g7"});
    run({UiAction::plain(UiKind::Hint)});
    EXPECT_EQ(shell.hint_stage, 1);
    EXPECT_NE(app.engine->pending_kind, engine::PENDING_NONE);
    EXPECT_EQ(*app.game.session.record.meta.extra.at(std::string(kHintsKey)).if_uint(), 2u);
}

TEST_F(Dispatch, ScreenSwitches) {
    run({UiAction::plain(UiKind::GoHome)});
    EXPECT_EQ(shell.home.screen, Screen::Menu);
    EXPECT_EQ(logs, std::vector<std::string>{"[shell] UI → menu chính\n"});

    shell.home.screen = Screen::Learn;
    run({UiAction::show_screen(Screen::Help)});
    EXPECT_EQ(shell.home.screen, Screen::Help);
    // Help remembers the screen it was opened from: Learn here, and Menu on the second opening,
    // which replaces the older value.
    EXPECT_EQ(shell.home.return_screen, Screen::Learn);
    run({UiAction::plain(UiKind::GoHome), UiAction::show_screen(Screen::Help)});
    EXPECT_EQ(shell.home.return_screen, Screen::Menu);
    run({UiAction::plain(UiKind::OpenSettings)});
    EXPECT_EQ(shell.home.screen, Screen::Settings);
}

TEST_F(Dispatch, OpeningTreesLendTheBoard) {
    play({"h2e2"});
    app.spare_world = app.world;  // an older lent world is dropped
    // Marks the old lent world. Seeing 1 ply at the end instead of 77 proves that the current
    // game's world took its place.
    app.spare_world->plies = 77;
    run({UiAction::plain(UiKind::OpenOpeningTrees)});
    EXPECT_TRUE(shell.opening_tree_mode);
    // The trees get a fresh starting board in app.world, while the game with its one move waits in
    // spare_world.
    EXPECT_EQ(app.world.plies, 0u);
    EXPECT_EQ(app.world.pieces, core::initial_position_pieces());
    ASSERT_TRUE(app.spare_world);
    EXPECT_EQ(app.spare_world->moves_played, std::vector<std::string>{"h2e2"});
    EXPECT_EQ(app.spare_world->plies, 1u);
}

TEST_F(Dispatch, LeavingPlayPausesAndSavesARunningGame) {
    play({"h2e2", "h9g7"});
    // The fixture's shell starts on the menu, so without this there would be no play screen to
    // leave.
    on_play();
    run({UiAction::plain(UiKind::GoHome)});
    EXPECT_TRUE(app.world.paused);
    EXPECT_EQ(shell.saved_ply, 2u);
    EXPECT_FALSE(read_file(kSessionFileName).empty());
}

TEST_F(Dispatch, StoreFurtherActionRunsBeforeReturning) {
    shell.services.store = [](App&, UiShell&, const screens::StoreAction& a) {
        EXPECT_EQ(a, screens::StoreAction{screens::StoreAction::OpenLesson{"item-9"}});
        // The outcome carries a further action and a notice. The dispatcher performs the action
        // within the same call, so the Settings screen is already up when run returns.
        return StoreOutcome{UiAction::plain(UiKind::OpenSettings), "đã mở"};
    };
    run({UiAction::store(screens::StoreAction::OpenLesson{"item-9"})});
    EXPECT_EQ(shell.home.screen, Screen::Settings);
    EXPECT_EQ(app.notice, "đã mở");
}

TEST_F(Dispatch, AccountTags) {
    std::vector<std::uint8_t> called;
    shell.services.account = [&](App&, const ui::AccountAction& a) {
        called.push_back(a.code);
        return false;
    };
    // These four codes are not passed to the account service and raise no notice, while 8 and 22
    // below reach it in the order sent.
    for (std::uint8_t tag : {2, 4, 5, 6}) run({UiAction::account({.code = tag})});
    EXPECT_TRUE(called.empty());
    EXPECT_FALSE(app.notice);
    run({UiAction::account({.code = 8}), UiAction::account({.code = 22})});
    EXPECT_EQ(called, (std::vector<std::uint8_t>{8, 22}));
    EXPECT_EQ(app.notice, kGuestRecreateRefused);
}

TEST_F(Dispatch, InvalidNewGameSettingsStartNothing) {
    play({"h2e2"});
    struct Case {
        const char* name;
        void (*change)(record::SessionSettings&);
    };
    // Each row spoils one setting. Level 21 is one above the 20 that practice games use. A clock
    // of 15 is refused although 0 is the default and 20 is accepted for a resumed game, so lying
    // between accepted values is not enough.
    const Case cases[] = {
        {"level 0", [](record::SessionSettings& s) { s.level = 0; }},
        {"level 21", [](record::SessionSettings& s) { s.level = 21; }},
        {"clock 15", [](record::SessionSettings& s) { s.clock_minutes = 15; }},
        {"volume 101", [](record::SessionSettings& s) { s.volume = 101; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record::SessionSettings s = app.settings;
        c.change(s);
        app.notice.reset();
        run({UiAction::new_game(s)});
        EXPECT_EQ(app.notice, "Không bắt đầu được ván: Thiết lập ván không hợp lệ");
        // The settings are checked before anything is replaced: the old board keeps its one ply
        // and the app settings keep their defaults.
        EXPECT_EQ(app.world.plies, 1u);
        EXPECT_EQ(app.settings, file_default_settings());
        EXPECT_EQ(shell.home.screen, Screen::Menu);
    }
}

TEST_F(Dispatch, NewGameFromPastedTextEmptiesTheStartPosition) {
    play({"h2e2"});
    record::SessionSettings s = app.settings;
    s.level = 12;
    // The position is picked out of the text around it, so a person can paste a whole line.
    s.start_fen = "Thế cờ hôm nay: " + std::string(kFen) + " (xem lại)";
    run({UiAction::new_game(s)});
    EXPECT_FALSE(app.notice);
    EXPECT_EQ(app.world.plies, 0u);
    EXPECT_EQ(app.world.side_to_move, core::Side::Red);
    EXPECT_EQ(app.settings.level, 12);
    // The start position belongs to this one game. Left in the settings, it would be written to
    // the settings file with them.
    EXPECT_FALSE(app.settings.start_fen);
    EXPECT_EQ(app.engine->level, 12);
    EXPECT_EQ(shell.home.screen, Screen::Play);
    EXPECT_EQ(logs.back(), "[shell] UI → ván mới (vs_ai=true, cấp 12, đồng hồ 0 phút)\n");

    // The settings are due from the new game; the file holds no start position.
    EXPECT_TRUE(app.settings_save.due);
    // With the clock unmoved the settings are due but not yet written. The same call 300 ms later
    // writes the file.
    save_app_settings(app, shell, false);
    EXPECT_TRUE(read_file(kSettingsFileName).empty());
    now += std::chrono::milliseconds(300);
    save_app_settings(app, shell, false);
    const std::string bytes = read_file(kSettingsFileName);
    EXPECT_EQ(bytes, settings_json_bytes(app.settings));
    EXPECT_EQ(bytes.find("start_fen"), std::string::npos);

    // Text with no position in it leaves the game as it was.
    s.start_fen = "không có gì";
    run({UiAction::new_game(s)});
    EXPECT_TRUE(app.notice && app.notice->starts_with("Không bắt đầu được ván: ")) << app.notice.value_or("");
    EXPECT_EQ(app.settings.level, 12);
}

TEST_F(Dispatch, FailedSessionWriteKeepsTheOldGameWhole) {
    play({"h2e2"});
    const record::Session before = app.game.session;
    // A mark for the old game; a new game that got too far would have changed it.
    shell.recorded_ply = 1;
    // The session write can fail, so the old game, the settings and the engine level may be
    // replaced only after it has succeeded.
    shell.services.write_session = [](App&, std::uint8_t) -> std::expected<void, std::string> {
        return std::unexpected("đĩa đầy");
    };
    record::SessionSettings s = app.settings;
    s.level = 12;
    run({UiAction::new_game(s)});
    EXPECT_EQ(app.notice, "Không bắt đầu được ván: đĩa đầy");
    EXPECT_EQ(app.game.session.current, before.current);
    EXPECT_EQ(app.game.session.record.start_fen, before.record.start_fen);
    EXPECT_EQ(shell.recorded_ply, 1u);
    EXPECT_EQ(app.world.plies, 1u);
    EXPECT_EQ(app.settings.level, file_default_settings().level);
    EXPECT_NE(app.engine->level, 12);
    EXPECT_FALSE(app.settings_save.due);

    // The same writer failing on a pause is reported, and the saved ply still moves.
    run({UiAction::plain(UiKind::Pause)});
    EXPECT_EQ(app.notice, "Không lưu được ván: đĩa đầy");
    EXPECT_EQ(shell.saved_ply, 1u);
}

TEST_F(Dispatch, RestartKeepsTheGameOptionsOfTheCurrentGame) {
    // The session and the app settings are made to differ on purpose. The restart takes level and
    // opponent from the game on the board, and the volume from the app settings.
    app.game.session.settings.level = 3;
    app.game.session.settings.vs_ai = false;
    app.settings.volume = 40;
    run({UiAction::plain(UiKind::RestartGame)});
    EXPECT_EQ(app.settings.level, 3);
    EXPECT_FALSE(app.settings.vs_ai);
    EXPECT_EQ(app.settings.volume, 40);
    EXPECT_FALSE(app.game.session.settings.vs_ai);
}

TEST_F(Dispatch, ResumeSavedGame) {
    // A known level, so that a failed resume which touched the engine would show.
    app.engine->level = 5;
    run({UiAction::plain(UiKind::ResumeGame)});
    EXPECT_EQ(app.notice, kNoSavedGame);
    EXPECT_EQ(app.engine->level, 5);
    EXPECT_EQ(shell.home.screen, Screen::Menu);

    record::SessionSettings saved_settings = app.settings;
    // Level, side and clock are options of the game and come back with it. Volume and music are
    // the person's own and stay as the app has them.
    saved_settings.level = 9;
    saved_settings.human_red = false;
    saved_settings.clock_minutes = 20;
    saved_settings.volume = 10;
    saved_settings.music = false;
    record::Session saved = record::new_session(saved_settings, 3);
    ASSERT_TRUE(record::session_play_move(saved, "h2e2", std::nullopt));
    app.game.saved_session = saved;
    app.notice.reset();
    run({UiAction::plain(UiKind::ResumeGame)});
    EXPECT_FALSE(app.notice);
    EXPECT_EQ(app.world.plies, 1u);
    // The resumed position counts as saved already, so saved_ply starts at the one ply replayed.
    EXPECT_EQ(shell.saved_ply, 1u);
    EXPECT_EQ(app.settings.level, 9);
    EXPECT_FALSE(app.settings.human_red);
    EXPECT_EQ(app.settings.clock_minutes, 20);
    EXPECT_EQ(app.settings.volume, 100);  // not a game option
    EXPECT_TRUE(app.settings.music);
    EXPECT_EQ(app.engine->level, 9);
    EXPECT_EQ(shell.home.screen, Screen::Play);
}

// A practice from the shown position starts as a copy of the personal game.
struct Practice : Dispatch {
    // One move in, so the personal game can be told from a fresh board, which has 0 plies.
    Practice() { play({"h2e2"}); }
    record::Session practice_game() { return app.game.session; }
};

TEST_F(Practice, EndingWhileTheRecordScreenBorrowsTheBoardRebuildsTheKeptWorld) {
    // The record screen lent the board out before the practice; the practice's world is shown.
    app.stashed_world = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    // Marks the kept world: the rebuild replaces its moves but has to carry the time scale over.
    app.stashed_world->time_scale = 0.5f;
    shell.record_return_node = "n";
    // Opening swaps the session but returns the world without installing it, so the caller puts it
    // into app.world.
    auto practice_world = open_practice_board_at_node(app, shell, practice_game(), true);
    ASSERT_TRUE(practice_world);
    app.world = std::move(*practice_world);
    app.world.plies = 42;  // marks the practice's own world
    close_practice_game(app, shell);
    EXPECT_FALSE(app.notice);
    ASSERT_TRUE(app.stashed_world);
    // The kept world held a bare starting board, so h2e2 here shows that it was rebuilt from the
    // personal game that came back.
    EXPECT_EQ(app.stashed_world->moves_played, std::vector<std::string>{"h2e2"});
    EXPECT_EQ(app.stashed_world->time_scale, 0.5f);
    EXPECT_FALSE(shell.record_return_node);
    EXPECT_FALSE(shell.activity_return.node);
    EXPECT_EQ(app.world.plies, 42u);  // the borrowing screen keeps the board
    EXPECT_TRUE(app.game.save.persist);

    // A marker whose kept world is gone is just cleared.
    shell.spare_marker = "n";
    close_practice_game(app, shell);
    EXPECT_FALSE(shell.spare_marker);
}

TEST_F(Practice, APracticePlaysAtLevelTwentyAndRefusedSettingsChangeNothing) {
    app.game.session.settings.level = 3;
    const record::Session personal = app.game.session;
    record::Session refused = practice_game();
    refused.settings.clock_minutes = 15;
    auto r = open_practice_board_at_node(app, shell, refused, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Thiết lập ván không hợp lệ");
    EXPECT_EQ(app.game.session.settings.level, 3);
    EXPECT_TRUE(app.game.save.persist);
    ASSERT_TRUE(open_practice_board_at_node(app, shell, practice_game(), true));
    // A practice runs at level 20 whatever the personal game had, here 3.
    EXPECT_EQ(app.game.session.settings.level, 20);
    // Saving is off while the practice holds the session, and closing the practice turns it on
    // again.
    EXPECT_FALSE(app.game.save.persist);
    // Giving the game back restores the user's level from the copy.
    auto back = switch_session_to_record_node(app, shell);
    // The outer test is for an error, the inner one for whether a board came back. Leaving the
    // game as it stands is a success with no board.
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(app.game.session.settings.level, 3);
    EXPECT_EQ(app.game.session.record, personal.record);
}

TEST_F(Practice, FailedRebuildKeepsTheKeptWorldAndItsMarker) {
    app.spare_world = app.world;
    shell.spare_marker = "n";
    shell.services.replay = [](const record::Session&) -> std::expected<world::BoardWorld, std::string> {
        return std::unexpected("hỏng");
    };
    close_practice_game(app, shell);
    EXPECT_EQ(app.notice, "Không đóng được bàn luyện: hỏng");
    // The marker and the world are let go only after a rebuild that worked, so a later close still
    // finds both.
    EXPECT_TRUE(shell.spare_marker);
    EXPECT_TRUE(app.spare_world);
}

TEST_F(Practice, GivingTheGameBack) {
    ASSERT_TRUE(open_practice_board_at_node(app, shell, practice_game(), true));
    ASSERT_TRUE(shell.activity_return.game_copy);
    const Game* first = shell.activity_return.game_copy.get();
    // A second practice at the same node keeps the first copy.
    ASSERT_TRUE(open_practice_board_at_node(app, shell, practice_game(), true));
    // The same pointer, not just an equal game: a new copy here would hold the practice instead of
    // the personal game.
    EXPECT_EQ(shell.activity_return.game_copy.get(), first);

    // With the copy at the remembered node the personal game comes back as it was.
    shell.home.screen = Screen::Play;
    close_practice_game(app, shell);
    EXPECT_EQ(app.world.moves_played, std::vector<std::string>{"h2e2"});
    EXPECT_EQ(shell.home.screen, Screen::Learn);
    EXPECT_TRUE(app.game.save.persist);

    // Ending a practice that moved on drops the copy and leaves the game as it is.
    ASSERT_TRUE(open_practice_board_at_node(app, shell, practice_game(), true));
    // Moves the session off the remembered node. The copy is then no longer the game to return to,
    // so it is dropped and both moves stay.
    ASSERT_TRUE(record::session_play_move(app.game.session, "h9g7", std::nullopt));
    auto back = switch_session_to_record_node(app, shell);
    ASSERT_TRUE(back);
    EXPECT_FALSE(*back);
    EXPECT_FALSE(shell.activity_return.game_copy);
    EXPECT_EQ(record::node_path_uci_moves(app.game.session.record, app.game.session.current).size(), 2u);

    // Node remembered, no copy, no saved game: a new default game.
    shell.activity_return.node = app.game.session.current;
    back = switch_session_to_record_node(app, shell);
    ASSERT_TRUE(back && *back);
    EXPECT_EQ((*back)->plies, 0u);
    EXPECT_EQ(app.game.session.settings, file_default_settings());
}

TEST_F(Practice, ClosingTheBoardLeavesTheLessonInOrder) {
    std::vector<std::string> calls;
    shell.services.restore_personal_session = [&](App&, UiShell& sh) {
        // Records which state the service sees. A plain "restore" below proves that
        // lesson_board_flags was already cleared when it ran.
        calls.push_back(sh.lesson_board_flags ? "restore with flags" : "restore");
        EXPECT_TRUE(sh.practice_running);
    };
    shell.services.leave_activity = [&](App&, UiShell& sh) {
        calls.push_back("leave");
        EXPECT_FALSE(sh.practice_running);
    };
    // Everything is switched on first, so that each flag found off at the end was really cleared.
    // The order matters: the session is restored while practice_running is still set, and the
    // activity is left after it has been cleared.
    shell.lesson_board_flags = shell.practice_running = shell.activity_active = shell.board_lent = true;
    shell.lesson_view_open = shell.lesson_sheet_open = true;
    shell.pending_segment = screens::LearnAction{};
    ASSERT_TRUE(open_practice_board_at_node(app, shell, practice_game(), true));
    close_practice_board(app, shell);
    EXPECT_EQ(calls, (std::vector<std::string>{"restore", "leave"}));
    EXPECT_FALSE(shell.activity_return.node);  // the practice game was ended
    EXPECT_FALSE(shell.board_lent || shell.lesson_view_open || shell.activity_active || shell.lesson_sheet_open);
    EXPECT_FALSE(shell.pending_segment);
}

TEST_F(Practice, ReturnBoardFromLibrary) {
    return_board_from_library(app, shell);  // nothing lent: nothing happens
    EXPECT_EQ(app.world.plies, 1u);
    // Sets up a lent board by hand: the game's world waits in practice_world under its marker
    // while another board is shown. Returning it moves the world back and empties both.
    app.practice_world = app.world;
    shell.practice_marker = "n";
    app.world = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    EXPECT_EQ(app.world.plies, 0u);
    return_board_from_library(app, shell);
    EXPECT_EQ(app.world.plies, 1u);
    EXPECT_FALSE(app.practice_world);
    EXPECT_FALSE(shell.practice_marker);
}

}  // namespace
}  // namespace velqa::shell
