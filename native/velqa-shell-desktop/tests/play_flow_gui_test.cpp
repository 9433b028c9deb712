// A whole game in the real window against the real engine: the menu, the new-game page and
// the board are driven by window events only, until the result card shows.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <thread>

#include "velqa-base/atomic_file.hpp"
#include "velqa-engine/driver_own.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-shell-desktop/hosts/appearance_actions.hpp"
#include "velqa-shell-desktop/record/close_guard.hpp"
#include "velqa-shell-desktop/play/finished_game.hpp"
#include "velqa-shell-desktop/hosts/home_view.hpp"
#include "velqa-shell-desktop/library/library_calls.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/library/shelf_view.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/platform/window_rules.hpp"
#include "window_fixture.hpp"

namespace velqa::shell {
namespace {

// Red to move mates with the rook g3-g7: the other rook holds rank 8, the palace ends at
// rank 7. No corner square is clicked (the camera may leave them out).
constexpr const char* kMateInOne = "9/R8/3k5/9/9/9/6R2/9/9/4K4 w";

class PlayFlowGui : public WindowTest {
protected:
    void reach_menu() { ASSERT_TRUE(widget_point("Bắt đầu ván mới", 120)) << "no menu"; }
    // The text box carrying `label` (its caption is a label of the same text).
    std::optional<std::array<int, 2>> text_box_point(std::string_view label) {
        for (const auto& w : app_->win->ui.last_widgets()) {
            if (w.label != label || w.role != ui::WidgetRole::TextInput) continue;
            int ww = 0, wh = 0, pw = 0, ph = 0;
            SDL_GetWindowSize(app_->window, &ww, &wh);
            SDL_GL_GetDrawableSize(app_->window, &pw, &ph);
            const float scale = pw > 0 ? app_->win->pixels_per_point * float(ww) / float(pw) : 1.0f;
            return std::array{int(std::lround((w.rect.min.x + w.rect.max.x) * 0.5f * scale)),
                              int(std::lround((w.rect.min.y + w.rect.max.y) * 0.5f * scale))};
        }
        return std::nullopt;
    }
    void key(SDL_Keycode sym) {
        for (const bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = sym;
            handle_window_event(*app_, *loop_, e);
            frames(1);
        }
    }
    void type(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        handle_window_event(*app_, *loop_, e);
        frames(1);
    }
    // The program ends as on quitting and starts again on the same data directory.
    void restart() {
        AppHandler(*app_).loop_exiting(*loop_);
        stop();
        launch(services());
    }
    // The record editor on a new record with `moves` played on it, on its last move.
    RecordScreenState* compose_record(std::initializer_list<const char*> moves) {
        if (!click_widget("Soạn kỳ phổ")) return nullptr;
        for (int i = 0; i < 60 && !(app_->record_wiring && app_->record_wiring->view.state); ++i) frames(1);
        if (!(app_->record_wiring && app_->record_wiring->view.state)) return nullptr;
        RecordScreenState* record = app_->record_wiring->view.state.get();
        for (const char* m : moves)
            if (!record::session_play_move(record->session, m, std::nullopt)) return nullptr;
        frames(2);
        // Below 1440 points the information panel (with the comment box) is the second tab.
        if (app_->win->ui.find_widget("Thông tin ván") && !click_widget("Thông tin ván")) return nullptr;
        frames(1);
        return record;
    }
    bool shows(std::string_view label, int wait) {
        for (int i = 0; i < wait; ++i) {
            if (app_->win->ui.find_widget(label)) return true;
            frames(1);
        }
        return false;
    }
};

TEST_F(PlayFlowGui, AMateInOneFromTheSettingsEndsWithRedWinsOnTheResultCard) {
    auto settings = file_default_settings();
    settings.start_fen = kMateInOne;
    settings.vs_ai = true;
    settings.human_red = true;
    start(settings);
    start_game_from_menu();
    ASSERT_EQ(app_->world.start_fen, kMateInOne);
    ASSERT_TRUE(move_by_clicks(6, 6, 6, 2));
    for (int i = 0; i < 120 && app_->world.result == world::BoardResult::Ongoing; ++i) frames(1);
    EXPECT_EQ(app_->world.moves_played, std::vector<std::string>{"g3g7"});
    EXPECT_EQ(app_->world.result, world::BoardResult::RedWins);
    // The result's own buttons come with its line.
    EXPECT_TRUE(shows("Về trang chủ", 300)) << "no result card";
    EXPECT_EQ(build_home_view(*app_).result_text, std::optional<std::string>("Đỏ thắng"));
}

// The dark theme's board takes its clicks where its squares are drawn: its resting camera is an
// override left on the top view's preset, drawn upright, and a pick read from overhead missed.
TEST_F(PlayFlowGui, InTheDarkThemeAClickWhereASquareIsDrawnPicksIt) {
    testing::write_text(dir_.path() / "ui-preferences.json", R"({"schema": 1, "theme": "jade-dark"})");
    auto settings = file_default_settings();
    settings.start_fen = kMateInOne;
    settings.vs_ai = true;
    settings.human_red = true;
    start(settings);
    ASSERT_FALSE(ui::is_liquid_light());
    start_game_from_menu();
    const scene::CameraState& camera = app_->win->surface->scene_surface.scene->camera;
    for (int i = 0; i < 600 && (camera.camera_transition || scene::camera_effects_running(camera)); ++i) frames(1);
    ASSERT_FALSE(camera.camera_transition);
    // The window point where the frame draws a square's centre.
    const auto drawn_at = [&](int file, int rank) {
        int w = 0, h = 0;
        SDL_GetWindowSize(app_->window, &w, &h);
        const auto ndc = scene::scene_point_ndc(camera, {(float(file) - 4.0f) * 0.06f, 0.0f, (float(rank) - 4.5f) * 0.06f});
        return std::array<int, 2>{int(std::lround((ndc[0] + 1.0f) * 0.5f * float(w))),
                                  int(std::lround((1.0f - ndc[1]) * 0.5f * float(h)))};
    };
    for (int i = 0; i < 60 && !app_->world.selected; ++i) {
        click_at(drawn_at(6, 6));
        if (!app_->world.selected) frames(5);
    }
    ASSERT_TRUE(app_->world.selected) << "the rook drawn there was not picked";
    click_at(drawn_at(6, 2));
    for (int i = 0; i < 120 && app_->world.result == world::BoardResult::Ongoing; ++i) frames(1);
    EXPECT_EQ(app_->world.result, world::BoardResult::RedWins);
}

TEST_F(PlayFlowGui, AClickOnThePiecesTopPicksThatPieceNotTheOneBehind) {
    auto settings = file_default_settings();
    settings.vs_ai = false;
    start(settings);
    start_game_from_menu();
    frames(30);
    // Red's cannon on file 7 rank 7: its top hides part of the square behind it.
    const core::Piece* cannon = nullptr;
    for (const auto& p : app_->world.pieces)
        if (p.file == 7 && p.rank == 7) cannon = &p;
    ASSERT_TRUE(cannon);
    const std::uint8_t id = cannon->id;
    const auto top = testing::piece_top_point(*app_, 7, 7);
    ASSERT_TRUE(top) << "no point over the cannon's top";
    for (int i = 0; i < 60 && !app_->world.selected; ++i) {
        click_at(*top);
        if (!app_->world.selected) frames(5);
    }
    EXPECT_EQ(app_->world.selected, std::optional<std::uint8_t>(id));
}

TEST_F(PlayFlowGui, AFinishedGameIsSavedOnceIntoTheLibraryAndFoundAfterARestart) {
    auto settings = file_default_settings();
    settings.start_fen = kMateInOne;
    settings.vs_ai = true;
    settings.human_red = true;
    start(settings);
    ASSERT_TRUE(app_->library.active_path) << app_->library.open_error.value_or("");
    start_game_from_menu();
    ASSERT_TRUE(move_by_clicks(6, 6, 6, 2));
    for (int i = 0; i < 120 && app_->world.result == world::BoardResult::Ongoing; ++i) frames(1);
    ASSERT_EQ(app_->world.result, world::BoardResult::RedWins);
    frames(3);
    EXPECT_EQ(app_->notice, std::optional<std::string>(kFinishedGameSaved));
    ASSERT_TRUE(app_->game.session.library_key);
    const std::string key = *app_->game.session.library_key;
    frames(10);  // one save only, however many frames show the result
    ASSERT_EQ(app_->library.game_list.size(), 1u);

    AppHandler(*app_).loop_exiting(*loop_);
    app_.reset();
    app_ = app_new(services());
    ASSERT_EQ(app_->library.game_list.size(), 1u);
    EXPECT_EQ(app_->library.game_list[0].key, key);
    EXPECT_EQ(app_->library.game_list[0].summary.result, std::uint8_t(record::GameResult::Red));
    WorkspaceRecordLibrary lib(app_->library);
    auto opened = lib.open_library_game(key, false, record::NodeId{});
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->record.root.children.size(), 1u);
}

TEST_F(PlayFlowGui, AClosedWindowWarnsOnceOverAnUnsavedRecord) {
    start(file_default_settings());
    ASSERT_TRUE(click_widget("Soạn kỳ phổ"));
    for (int i = 0; i < 60 && !(app_->record_wiring && app_->record_wiring->view.state); ++i) frames(1);
    ASSERT_TRUE(app_->record_wiring && app_->record_wiring->view.state) << "no record screen";
    RecordScreenState& record = *app_->record_wiring->view.state;
    record.dirty = true;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    handle_window_event(*app_, *loop_, quit);
    EXPECT_FALSE(loop_->exit_requested());
    EXPECT_EQ(record.notice, std::optional<std::string>(kUnsavedOnClose));
    // At this window size the record screen has no hint line: the warning must still be seen.
    EXPECT_TRUE(shows_text("Có thay đổi chưa lưu. Bấm Lưu", 10)) << "the window stayed open without saying why";
    handle_window_event(*app_, *loop_, quit);
    EXPECT_TRUE(loop_->exit_requested());
}

TEST_F(PlayFlowGui, TheRecordScreenSavesIntoTheProgramsLibrary) {
    start(file_default_settings());
    ASSERT_TRUE(app_->library.active_path);
    ASSERT_TRUE(click_widget("Soạn kỳ phổ"));
    for (int i = 0; i < 60 && !(app_->record_wiring && app_->record_wiring->view.state); ++i) frames(1);
    ASSERT_TRUE(app_->record_wiring && app_->record_wiring->view.state) << "no record screen";
    ASSERT_TRUE(record::session_play_move(app_->record_wiring->view.state->session, "h2e2", std::nullopt));
    mark_record_changed(*app_->record_wiring->view.state);
    ASSERT_TRUE(click_widget("Lưu vào thư viện"));
    frames(3);
    const RecordScreenState& record = *app_->record_wiring->view.state;
    EXPECT_FALSE(record.dirty) << record.notice.value_or("");
    ASSERT_FALSE(record.library_key.empty()) << record.notice.value_or("");
    EXPECT_EQ(app_->notice, std::optional<std::string>("Đã lưu vào thư viện"));
    ASSERT_EQ(app_->library.game_list.size(), 1u);
    EXPECT_EQ(app_->library.game_list[0].key, record.library_key);
}

TEST_F(PlayFlowGui, ThePlayScreensSaveButtonStoresTheGameOnceUnderOneKey) {
    auto settings = file_default_settings();
    settings.vs_ai = false;
    start(settings);
    start_game_from_menu();
    ASSERT_TRUE(move_by_clicks(7, 7, 4, 7));
    for (int i = 0; i < 240 && app_->world.moves_played.empty(); ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played.size(), 1u);
    ASSERT_TRUE(click_widget("Lưu ván"));
    frames(2);
    EXPECT_EQ(app_->notice, std::optional<std::string>("Đã lưu ván"));
    ASSERT_EQ(app_->library.game_list.size(), 1u);
    const auto key = app_->game.session.library_key;
    ASSERT_TRUE(key);
    // session.json is written with the key, so a restart saves under it again.
    app_->writer->wait_idle();
    EXPECT_NE(testing::read_text(dir_.path() / "session.json").find(*key), std::string::npos);
    ASSERT_TRUE(click_widget("Lưu ván"));  // again: the same game, the same key
    frames(2);
    EXPECT_EQ(app_->library.game_list.size(), 1u);
    EXPECT_EQ(app_->game.session.library_key, key);
}

// The rail's opening-tree entry lends the board to the tree screen; an unsaved tree keeps
// every navigation away with the tree message until it is saved, then the personal game
// comes back.
TEST_F(PlayFlowGui, TheTreeScreenKeepsAnUnsavedTreeAndGivesTheGameBack) {
    auto settings = file_default_settings();
    settings.vs_ai = false;
    start(settings);
    start_game_from_menu();
    ASSERT_TRUE(move_by_clicks(7, 7, 4, 7));
    for (int i = 0; i < 240 && app_->world.moves_played.empty(); ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played.size(), 1u);
    ASSERT_TRUE(click_widget("Trang chủ"));
    for (int i = 0; i < 120 && app_->win->home.screen != screens::Screen::Menu; ++i) frames(1);
    ASSERT_TRUE(click_widget("Binh pháp"));
    frames(2);
    ASSERT_TRUE(opening_tree_mode(*app_));
    EXPECT_TRUE(app_->world.moves_played.empty());  // the tree's own board
    ASSERT_TRUE(run_opening_tree_command(*app_, app::OpeningTreeCommand{app::NewTree{}}));
    ASSERT_TRUE(run_opening_tree_command(*app_, app::OpeningTreeCommand{app::PlayMove{"b2e2"}}));
    // The editor's frames first: the last frame's trees page has a "Trang chủ" crumb of its own.
    frames(2);
    ASSERT_TRUE(click_widget("Trang chủ"));
    frames(2);
    EXPECT_EQ(app_->notice, std::optional<std::string>(kTreeUnsavedGuard));
    EXPECT_TRUE(opening_tree_mode(*app_));
    ASSERT_TRUE(run_opening_tree_command(*app_, app::OpeningTreeCommand{app::Save{}}));
    // While the guard's notice shows, a click does not reach the rail: it stays past its five
    // seconds until the person closes it.
    frames(1);
    if (app_->win->notice_since) *app_->win->notice_since -= kNoticeLife;
    frames(3);
    ASSERT_TRUE(app_->notice);
    ASSERT_TRUE(click_widget("Đóng"));
    frames(2);
    ASSERT_FALSE(app_->notice);
    ASSERT_TRUE(click_widget("Trang chủ"));
    frames(2);
    EXPECT_FALSE(opening_tree_mode(*app_));
    EXPECT_EQ(app_->world.moves_played, std::vector<std::string>{"h2e2"});
}

TEST_F(PlayFlowGui, ADroppedRecordFileEndsUpInTheLibrary) {
    start(file_default_settings());
    ASSERT_TRUE(app_->library.active_path);
    const auto file = dir_.path() / "Thu.pgn";
    testing::write_text(file,
                        "[Game \"Chinese Chess\"]\n[Event \"Thu\"]\n[Red \"A\"]\n[Black \"B\"]\n[Result \"*\"]\n"
                        "[Format \"ICCS\"]\n\n1. H2-E2 H9-G7 *\n");
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    const std::string path = file.string();
    e.drop.file = const_cast<char*>(path.c_str());
    handle_window_event(*app_, *loop_, e);
    ASSERT_TRUE(app_->import_job);
    for (int i = 0; i < 600 && app_->import_job; ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(app_->import_job);
    ASSERT_EQ(app_->library.game_list.size(), 1u) << app_->notice.value_or("");
}

// The import's result is taken by the frame step, not by the library screen: a run left
// running on the home screen still ends, so later imports do not queue behind it for ever.
TEST_F(PlayFlowGui, AnImportEndsWhileTheHomeScreenIsShown) {
    start(file_default_settings());
    ASSERT_TRUE(app_->library.active_path);
    const auto file = dir_.path() / "Nha.pgn";
    testing::write_text(file,
                        "[Game \"Chinese Chess\"]\n[Event \"Nha\"]\n[Red \"A\"]\n[Black \"B\"]\n[Result \"*\"]\n"
                        "[Format \"ICCS\"]\n\n1. H2-E2 H9-G7 *\n");
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    const std::string path = file.string();
    e.drop.file = const_cast<char*>(path.c_str());
    handle_window_event(*app_, *loop_, e);
    ASSERT_TRUE(app_->import_job);
    SDL_Event esc{};
    esc.type = SDL_KEYDOWN;
    esc.key.state = SDL_PRESSED;
    esc.key.keysym.sym = SDLK_ESCAPE;
    handle_window_event(*app_, *loop_, esc);
    ASSERT_FALSE(app_->library_screen_open);
    for (int i = 0; i < 600 && app_->import_job; ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(app_->import_job);
    EXPECT_FALSE(root_of(*app_).library.files.import.import_receiver.has_value());
    EXPECT_FALSE(app_->library_screen_open);
    ASSERT_EQ(app_->library.game_list.size(), 1u) << app_->notice.value_or("");
}

// A bookmark made less than a second before quitting is written by the loop's exit.
TEST_F(PlayFlowGui, TheLoopExitWritesAFreshReadingChange) {
    start(file_default_settings());
    app_->library_screen_open = true;
    frames(2);  // the shelf reads library-reading.json and takes the data directory's save
    screens::ShelfState& shelf = root_of(*app_).library.shelf;
    ASSERT_TRUE(shelf.reading.has_value());
    app::toggle_bookmark(*shelf.reading, "0123456789abcdef0123456789abcdef");
    // Marked ahead of the clock so that a slow frame on a loaded machine cannot make it due.
    shelf.reading_save_mark = app_->win->ui.time() + 60.0;
    frames(1);
    ASSERT_TRUE(shelf.reading_save_mark.has_value());  // not due yet
    const Reading wanted = *shelf.reading;
    AppHandler(*app_).loop_exiting(*loop_);
    EXPECT_EQ(app::load_reading_state(dir_.path()), wanted);
}

TEST_F(PlayFlowGui, TheEngineAnswersAMoveMadeByClicksFromTheMenu) {
    auto settings = file_default_settings();
    settings.vs_ai = true;
    settings.human_red = true;
    settings.level = 1;
    start(settings);
    start_game_from_menu();
    ASSERT_TRUE(move_by_clicks(7, 7, 4, 7));  // the cannon to the centre file (board ranks count from Black's side)
    for (int i = 0; i < 600 && app_->world.moves_played.size() < 2; ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played.size(), 2u);
    EXPECT_EQ(app_->world.moves_played[0], "h2e2");
    EXPECT_EQ(app_->world.side_to_move, core::Side::Red);
    EXPECT_EQ(app_->game.session.record.root.children.size(), 1u);
}

// The menu holds no engine: its networks load with the first game and go when the person is
// back on the menu (the next search loads them again: the worker's tests).
TEST_F(PlayFlowGui, TheEngineLoadsForTheGameAndIsGivenBackOnTheMenu) {
    auto settings = file_default_settings();
    settings.vs_ai = true;
    settings.human_red = true;
    settings.level = 1;
    start(settings);
    reach_menu();
    frames(30);
    EXPECT_FALSE(engine::builtin_networks_loaded());
    start_game_from_menu();
    ASSERT_TRUE(move_by_clicks(7, 7, 4, 7));  // h2e2
    for (int i = 0; i < 600 && app_->world.moves_played.size() < 2; ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played.size(), 2u);
    EXPECT_TRUE(engine::builtin_networks_loaded());

    ASSERT_TRUE(click_widget("Trang chủ"));
    reach_menu();
    for (int i = 0; i < 300 && engine::builtin_networks_loaded(); ++i) frames(1);
    EXPECT_FALSE(engine::builtin_networks_loaded());
}

// "Tiếp tục ván" goes back to the game being played, with all its moves: before a restart
// (where the menu once said "Chưa có ván lưu") and after one (where it once brought back the
// game as read at start-up, dropping the moves played since).
TEST_F(PlayFlowGui, TheMenuContinuesTheGameBeingPlayedWithAllItsMoves) {
    auto settings = file_default_settings();
    settings.vs_ai = false;
    start(settings);
    start_game_from_menu();
    ASSERT_TRUE(move_by_clicks(7, 7, 4, 7));  // h2e2
    for (int i = 0; i < 60 && app_->world.moves_played.size() < 1; ++i) frames(1);
    auto home_and_continue = [&](std::size_t moves) {
        ASSERT_TRUE(click_widget("Trang chủ"));
        reach_menu();
        const auto view = build_home_view(*app_);
        EXPECT_TRUE(view.saved_game);
        EXPECT_EQ(view.saved_game_moves, moves);
        ASSERT_TRUE(click_widget("Tiếp tục ván"));
        for (int i = 0; i < 120 && app_->win->home.screen != screens::Screen::Play; ++i) frames(1);
        ASSERT_EQ(app_->win->home.screen, screens::Screen::Play);
        EXPECT_EQ(app_->world.moves_played.size(), moves);
    };
    home_and_continue(1);

    restart();
    reach_menu();
    ASSERT_TRUE(click_widget("Tiếp tục ván"));
    for (int i = 0; i < 120 && app_->win->home.screen != screens::Screen::Play; ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played.size(), 1u);
    if (app_->world.paused) {
        ASSERT_TRUE(click_widget("Tiếp tục"));
    }
    ASSERT_TRUE(move_by_clicks(7, 2, 4, 2));  // h7e7
    for (int i = 0; i < 60 && app_->world.moves_played.size() < 2; ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played.size(), 2u);
    home_and_continue(2);
    EXPECT_EQ(app_->world.moves_played, (std::vector<std::string>{"h2e2", "h7e7"}));
}

// The comment box shows and edits the current move's comment only: a comment typed on one
// move is not carried to the move the user steps back to, neither by leaving the box nor by
// saving, and each move keeps its own through the library.
TEST_F(PlayFlowGui, EachMoveKeepsItsOwnCommentThroughStepsAndSaves) {
    start(file_default_settings());
    ASSERT_TRUE(app_->library.active_path);
    RecordScreenState* record = compose_record({"h2e2", "h9g7", "h0g2", "i9h9"});
    ASSERT_TRUE(record) << "no record screen";
    auto node_at = [&](const record::Session& s, std::size_t ply) {
        const record::RecordNode* n = &s.record.root;
        for (std::size_t i = 0; i < ply; ++i) n = &n->children.front();
        return n;
    };
    auto comment_on = [&](std::size_t ply, const char* text) {
        const auto box = text_box_point("Chú thích của tôi");
        ASSERT_TRUE(box) << "no comment box";
        click_at(*box);
        type(text);
        const auto away = widget_point("Tên ván");  // the caption: leaving the box
        ASSERT_TRUE(away);
        click_at(*away);
        EXPECT_EQ(node_at(record->session, ply)->comment_mine, std::optional<std::string>(text)) << ply;
    };
    comment_on(4, "Xe ra hà");
    key(SDLK_LEFT);
    ASSERT_EQ(record->session.current, node_at(record->session, 3)->id);
    EXPECT_EQ(record->ui.comment_edit, "");  // move 3 has no comment of its own
    ASSERT_TRUE(click_widget("Lưu vào thư viện"));
    frames(2);
    ASSERT_TRUE(click_widget("Đóng"));  // the window's notice confirms the save
    EXPECT_EQ(node_at(record->session, 3)->comment_mine.value_or(""), "");
    comment_on(3, "Mã lên");
    key(SDLK_RIGHT);
    EXPECT_EQ(record->ui.comment_edit, "Xe ra hà");
    ASSERT_TRUE(click_widget("Lưu vào thư viện"));
    frames(2);
    ASSERT_FALSE(record->library_key.empty()) << record->notice.value_or("");
    WorkspaceRecordLibrary lib(app_->library);
    auto saved = lib.open_library_game(record->library_key, false, record::NodeId{});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(node_at(*saved, 3)->comment_mine, std::optional<std::string>("Mã lên"));
    EXPECT_EQ(node_at(*saved, 4)->comment_mine, std::optional<std::string>("Xe ra hà"));
    EXPECT_EQ(node_at(*saved, 2)->comment_mine.value_or(""), "");
}

// "Xuất kỳ phổ" → ".pgn" asks the save dialog (a stand-in zenity on PATH) and writes the
// chosen file; a file that cannot be written says why; a cancelled dialog writes nothing.
TEST_F(PlayFlowGui, TheRecordScreenExportsThroughTheSaveDialog) {
    const auto bin = dir_.path() / "bin";
    std::filesystem::create_directories(bin);
    testing::write_text(bin / "zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                            (dir_.path() / "args").string() + "\"\ncat \"" +
                                            (dir_.path() / "answer").string() + "\"\nexit $(cat \"" +
                                            (dir_.path() / "status").string() + "\")\n");
    std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    struct RestorePath {
        std::string path;
        ~RestorePath() { ::setenv("PATH", path.c_str(), 1); }
    } restore{old_path};

    start(file_default_settings());
    RecordScreenState* record = compose_record({"h2e2", "h9g7"});
    ASSERT_TRUE(record) << "no record screen";
    auto export_pgn = [&](const std::string& answer, const char* status) {
        testing::write_text(dir_.path() / "answer", answer + "\n");
        testing::write_text(dir_.path() / "status", status);
        ASSERT_TRUE(click_widget("Xuất kỳ phổ"));
        ASSERT_TRUE(click_widget(".pgn"));
        frames(2);
    };
    const auto out = dir_.path() / "ván.pgn";
    export_pgn(out.string(), "0");
    ASSERT_TRUE(std::filesystem::exists(out)) << record->notice.value_or("no notice");
    const std::string pgn = testing::read_text(out);
    EXPECT_NE(pgn.find("[Format \"ICCS\"]"), std::string::npos) << pgn;
    EXPECT_NE(pgn.find("1. h2-e2 h9-g7"), std::string::npos) << pgn;
    EXPECT_EQ(record->notice, std::optional<std::string>("Đã xuất → " + out.string()));
    const std::string args = testing::read_text(dir_.path() / "args");
    EXPECT_NE(args.find("--title=Xuất kỳ phổ\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--save\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--filename=ky-pho.pgn\n"), std::string::npos) << args;
    EXPECT_EQ(app_->notice, record->notice);  // the notice dialog: the hint line is not always drawn
    ASSERT_TRUE(click_widget("Đóng"));

    export_pgn((out / "inside-a-file.pgn").string(), "0");  // its folder is a file
    ASSERT_TRUE(record->notice);
    EXPECT_TRUE(record->notice->starts_with("Không xuất được kỳ phổ: ")) << *record->notice;
    EXPECT_EQ(app_->notice, record->notice);
    EXPECT_TRUE(shows("Thông báo", 3)) << "the reason is not shown";
    ASSERT_TRUE(click_widget("Đóng"));

    const auto shown = record->notice;
    std::filesystem::remove(out);
    export_pgn(out.string(), "1");  // cancelled
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(record->notice, shown);
}

// "Đánh giá ván" on a finished game opens "Phân tích ván"; its "Trở về" gives back the finished
// game, then "Về trang chủ": the board and the keys answer again.
TEST_F(PlayFlowGui, LeavingTheGameReviewGivesTheBoardAndKeysBack) {
    auto settings = file_default_settings();
    settings.start_fen = kMateInOne;
    settings.vs_ai = true;
    settings.human_red = true;
    start(settings);
    start_game_from_menu();
    ASSERT_TRUE(move_by_clicks(6, 6, 6, 2));
    for (int i = 0; i < 120 && app_->world.result == world::BoardResult::Ongoing; ++i) frames(1);
    ASSERT_EQ(app_->world.result, world::BoardResult::RedWins);
    ASSERT_TRUE(click_widget("Đánh giá ván: khai cuộc, bước ngoặt, thử lại →"));
    ASSERT_TRUE(review_view_open(*app_));
    // The review's own frames first: the last frame's result card has a "Về trang chủ" of its own.
    frames(2);
    ASSERT_TRUE(click_widget("Trở về"));
    for (int i = 0; i < 120 && review_view_open(*app_); ++i) frames(1);
    ASSERT_FALSE(review_view_open(*app_));
    ASSERT_TRUE(click_widget("Về trang chủ"));
    for (int i = 0; i < 120 && app_->win->home.screen != screens::Screen::Menu; ++i) frames(1);
    ASSERT_EQ(app_->win->home.screen, screens::Screen::Menu);
    const auto board_style = board_style_index(app_->settings);
    key(SDLK_b);
    EXPECT_NE(board_style_index(app_->settings), board_style) << "the B key was dropped";
    start_game_from_menu();
    EXPECT_TRUE(move_by_clicks(6, 6, 6, 2)) << "the board took no click";
}

// A game finished before quitting is in the library, not waiting to be continued: the menu
// does not offer it and a new game asks nothing.
TEST_F(PlayFlowGui, AFinishedGameIsNotOfferedToContinueAfterARestart) {
    auto settings = file_default_settings();
    settings.start_fen = kMateInOne;
    settings.vs_ai = true;
    settings.human_red = true;
    start(settings);
    start_game_from_menu();
    ASSERT_TRUE(move_by_clicks(6, 6, 6, 2));
    for (int i = 0; i < 120 && app_->world.result == world::BoardResult::Ongoing; ++i) frames(1);
    ASSERT_EQ(app_->world.result, world::BoardResult::RedWins);
    frames(3);
    restart();
    reach_menu();
    const auto view = build_home_view(*app_);
    EXPECT_FALSE(view.saved_game);  // the row reads "Chưa có ván lưu"
    EXPECT_EQ(view.saved_game_moves, 0);
    start_game_from_menu();  // straight to the board: no "Thay ván đang lưu?" on the way
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app_->win->home.replace_pending));
}

}  // namespace
}  // namespace velqa::shell
