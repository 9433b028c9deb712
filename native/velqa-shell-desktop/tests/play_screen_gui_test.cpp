// The play screen and its settings as a person meets them in the real window: a hint that
// failed is asked again, the take-back of learning mode, the board turned for Black, the
// check banner and the result card, the outside network's consent and the level-20 tuning's
// machine. Everything is done by window events on the real interface.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "velqa-base/atomic_file.hpp"
#include "velqa-engine/outside_network.hpp"
#include "velqa-shell-desktop/hosts/home_view.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "window_fixture.hpp"

namespace velqa::shell {
namespace {

class PlayScreenGui : public WindowTest {
protected:
    void open_settings() {
        ASSERT_TRUE(widget_point("Bắt đầu ván mới")) << "no menu";
        ASSERT_TRUE(click_widget("Cài đặt"));
        for (int i = 0; i < 120 && app_->win->home.screen != screens::Screen::Settings; ++i) frames(1);
        ASSERT_EQ(app_->win->home.screen, screens::Screen::Settings);
        frames(2);
    }
    // Scrolls the page under the pointer until `label` is on screen.
    bool scroll_to(std::string_view label) {
        int w = 0, h = 0;
        SDL_GetWindowSize(app_->window, &w, &h);
        for (int i = 0; i < 60; ++i) {
            auto p = testing::widget_centre(*app_, label);
            if (p && (*p)[1] > 0 && (*p)[1] < h - 40) return true;
            testing::send_motion(*app_, *loop_, w / 2, h / 2);
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.y = -2;
            e.wheel.preciseY = -2.0f;
            handle_window_event(*app_, *loop_, e);
            frames(2);
        }
        return false;
    }
    // The search commands the program sent to the fake engine since the last call.
    std::vector<engine::EngineRequest> searches() {
        std::vector<engine::EngineRequest> out;
        while (auto cmd = fake_.commands->try_receive())
            if (auto* s = std::get_if<engine::CmdSearch>(&*cmd)) out.push_back(s->request);
        return out;
    }
};

record::SessionSettings learning_game(bool human_red) {
    auto s = file_default_settings();
    s.vs_ai = true;
    s.human_red = human_red;
    s.level = 1;
    s.learning_mode = true;
    return s;
}

// A hint whose search failed ("engine timeout") tells so and is asked again on the next press,
// in learning mode too.
TEST_F(PlayScreenGui, AFailedHintIsToldAndAskedAgainOnTheNextPress) {
    start(learning_game(true), true);
    start_game_from_menu();
    frames(5);
    (void)searches();
    ASSERT_TRUE(click_widget("Gợi ý"));
    auto asked = searches();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].purpose, engine::SearchPurpose::Candidates);
    engine::ReplyFinished failed;
    failed.error = "engine timeout";
    failed.generation = asked[0].generation;
    fake_.replies->send(engine::EngineReply{failed});
    frames(3);
    EXPECT_EQ(app_->notice, std::optional<std::string>("Lỗi gợi ý Tarsu: engine timeout"));
    ASSERT_TRUE(click_widget("Gợi ý"));
    asked = searches();
    ASSERT_EQ(asked.size(), 1u) << "the second press asks again";
    EXPECT_EQ(asked[0].purpose, engine::SearchPurpose::Candidates);
    // This time the engine answers: the hint shows in the move list.
    engine::ReplyFinished found;
    found.bestmove = "h2e2";
    found.lines = {engine::PvLine{"h2e2", {"h2e2"}, 30, std::nullopt, 12}};
    found.generation = asked[0].generation;
    fake_.replies->send(engine::EngineReply{found});
    for (int i = 0; i < 30 && !app_->engine->hint_move; ++i) frames(1);
    ASSERT_TRUE(app_->engine->hint_move);
    EXPECT_TRUE(build_home_view(*app_).hint_text);
    // Before the first move too, the hint is on the screen: in learning mode its first stage
    // names only the piece to move ("Pháo 2 bình 5" is told as "đi Pháo 2").
    EXPECT_TRUE(shows_text("Gợi ý: đi Pháo 2", 10));
    EXPECT_FALSE(painted("bình 5"));
}

// Learning mode against the engine: after the learner's move and the engine's reply the
// panel offers "Đi lại nước vừa đi", which takes both moves back. Another move then is the
// game's only line: a take-back is not a variation.
TEST_F(PlayScreenGui, LearningModeOffersTheTakeBackOfTheMoveJustPlayed) {
    start(learning_game(true));
    start_game_from_menu();
    EXPECT_FALSE(testing::widget_centre(*app_, "Đi lại nước vừa đi"));
    ASSERT_TRUE(move_by_clicks(7, 7, 4, 7));
    for (int i = 0; i < 600 && app_->world.moves_played.size() < 2; ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played.size(), 2u);
    frames(2);
    EXPECT_EQ(app_->opening_store.battle_move_counts, (app::BattleMoveCounts{0, 0, 1})) << "the engine's reply";
    ASSERT_TRUE(click_widget("Đi lại nước vừa đi", 60)) << "no take-back in the learning panel";
    for (int i = 0; i < 60 && !app_->world.moves_played.empty(); ++i) frames(1);
    EXPECT_TRUE(app_->world.moves_played.empty());
    frames(2);
    EXPECT_EQ(app_->opening_store.battle_move_counts, app::BattleMoveCounts{}) << "the take-back lowers the counts";
    EXPECT_EQ(app_->game.session.current, app_->game.session.record.root.id);
    EXPECT_EQ(app_->world.side_to_move, core::Side::Red);

    ASSERT_TRUE(move_by_clicks(1, 7, 4, 7));
    for (int i = 0; i < 600 && app_->world.moves_played.size() < 2; ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played.size(), 2u);
    const auto& root = app_->game.session.record.root;
    ASSERT_EQ(root.children.size(), 1u) << "the moves taken back are no \"Biến\"";
    EXPECT_EQ(root.children[0].move_uci, "b2e2");
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_EQ(root.children[0].children[0].id, app_->game.session.current);
}

// A mate ends the game: the learning panel offers what the result card offers, no longer the
// take-back of the mating move, and the result stays in the session. Black (the engine) moves
// first; Red then mates with the rook h1-d1.
TEST_F(PlayScreenGui, AMatedGameOffersNoTakeBack) {
    auto settings = learning_game(true);
    settings.start_fen = "3k5/R8/9/9/9/9/9/p8/7R1/4K4 b";
    start(settings, true);
    start_game_from_menu();
    std::vector<engine::EngineRequest> asked;
    for (int i = 0; i < 120 && asked.empty(); ++i) {
        frames(1);
        asked = searches();
    }
    ASSERT_FALSE(asked.empty()) << "the engine was not asked for Black's move";
    engine::ReplyFinished reply;
    reply.bestmove = "a2b2";
    reply.lines = {engine::PvLine{"a2b2", {"a2b2"}, -900, std::nullopt, 4}};
    reply.generation = asked.back().generation;
    fake_.replies->send(engine::EngineReply{reply});
    for (int i = 0; i < 300 && app_->world.moves_played.size() < 1; ++i) frames(1);
    ASSERT_EQ(app_->world.moves_played.size(), 1u);
    frames_until_still(*app_, *loop_, 150);
    ASSERT_TRUE(move_by_clicks(7, 8, 3, 8));
    ASSERT_TRUE(widget_point("Về trang chủ", 300)) << "no result card";
    frames(3);
    ASSERT_EQ(app_->world.result, world::BoardResult::RedWins);
    EXPECT_FALSE(testing::widget_centre(*app_, "Đi lại nước vừa đi"));
    EXPECT_TRUE(testing::widget_centre(*app_, "Ván mới"));
    EXPECT_EQ(app_->game.session.record.meta.result, record::GameResult::Red);
    EXPECT_EQ(app_->world.moves_played.size(), 2u);
}

// Holding Black, the board is turned: Black's general is near (low in the window), Red's far.
TEST_F(PlayScreenGui, HoldingBlackTurnsTheBoardSoTheUsersSideIsNear) {
    for (const bool red : {true, false}) {
        SCOPED_TRACE(red ? "Red" : "Black");
        start(learning_game(red));
        start_game_from_menu();
        // The camera's turn to the new game's side, to its end.
        frames_until_still(*app_, *loop_, 150);
        const auto red_general = testing::square_point(*app_, 4, 9);
        const auto black_general = testing::square_point(*app_, 4, 0);
        ASSERT_TRUE(red_general && black_general);
        if (red)
            EXPECT_GT((*red_general)[1], (*black_general)[1]) << "Red's general is near";
        else
            EXPECT_LT((*red_general)[1], (*black_general)[1]) << "Black's general is near";
        stop();
    }
}

// A move that gives check shows "CHIẾU TƯỚNG" over the board; the mate's result card then
// leaves the board's squares free.
TEST_F(PlayScreenGui, CheckShowsTheBannerAndTheResultCardLeavesTheBoardFree) {
    auto settings = file_default_settings();
    settings.vs_ai = false;
    settings.start_fen = "4k4/9/9/9/9/9/9/7R1/9/3K5 w";
    start(settings, true);
    start_game_from_menu();
    EXPECT_FALSE(painted("CHIẾU TƯỚNG"));
    ASSERT_TRUE(move_by_clicks(7, 7, 4, 7));  // the rook to the general's file
    EXPECT_TRUE(shows_text("CHIẾU TƯỚNG", 60)) << "no check banner";
    stop();

    // Red mates with the rook g3-g7; the card's two buttons come with the result line. The
    // checked game is not kept, so the new one starts without the replace question.
    std::filesystem::remove(dir_.path() / "session.json");
    settings.start_fen = "9/R8/3k5/9/9/9/6R2/9/9/4K4 w";
    start(settings, true);
    start_game_from_menu();
    ASSERT_TRUE(move_by_clicks(6, 6, 6, 2));
    ASSERT_TRUE(widget_point("Về trang chủ", 300)) << "no result card";
    frames(3);
    ASSERT_EQ(app_->world.result, world::BoardResult::RedWins);
    const ui::LabelledWidget* home = app_->win->ui.find_widget("Về trang chủ");
    ASSERT_TRUE(home);
    // The card is 400 x 200 around its buttons: "Về trang chủ" 206 from its left, 72 above its bottom.
    const float left = home->rect.min.x - 206.0f, bottom = home->rect.min.y + 72.0f;
    const ui::Rect card{{left, bottom - 200.0f}, {left + 400.0f, bottom}};
    for (const auto& [file, rank] : {std::pair{4, 4}, {4, 5}, {4, 1}, {4, 8}, {1, 4}, {7, 5}}) {
        const auto p = testing::square_point(*app_, file, rank);
        ASSERT_TRUE(p) << file << "," << rank;
        EXPECT_FALSE(card.contains({float((*p)[0]), float((*p)[1])})) << "the card covers " << file << "," << rank;
    }
}

// The outside network's dialog shows the engine's label, and ticking its consent box
// records the consent (and lets a file be chosen).
TEST_F(PlayScreenGui, TickingTheOutsideNetworksConsentRecordsIt) {
    start(file_default_settings(), true);
    open_settings();
    ASSERT_TRUE(scroll_to("Mạng NNUE ngoài (tự tải)"));
    ASSERT_TRUE(click_widget("Mạng NNUE ngoài (tự tải)"));
    const char* consent = "Tôi đã đọc cảnh báo và đồng ý phần từ chối trách nhiệm";
    ASSERT_TRUE(widget_point(consent, 60)) << "no dialog";
    EXPECT_TRUE(shows_text("Tarsu B · mạng của Tarsu", 5));
    ASSERT_FALSE(testing::widget_centre(*app_, "Chọn tệp mạng NNUE…")) << "disabled before consent";
    ASSERT_TRUE(click_widget(consent));
    frames(3);
    EXPECT_TRUE(app_->external_engine.accepted);
    app_->writer->wait_idle();
    const std::string stored = testing::read_text(dir_.path() / std::string(engine::EXTERNAL_ENGINE_FILE));
    EXPECT_NE(stored.find("\"accepted\": true"), std::string::npos) << stored;
    EXPECT_TRUE(widget_point("Chọn tệp mạng NNUE…", 10)) << "enabled after consent";
}

// The level-20 row and dialog count the machine the program was started on.
TEST_F(PlayScreenGui, LevelTwentyTuningShowsTheMachinesThreads) {
    struct Case {
        engine::SystemInfo system;
        const char* row;
        const char* automatic;
    } cases[] = {
        {{2, std::nullopt, std::nullopt, 4ull << 30}, "Tự động (1 luồng)", "Tự động: 1 luồng"},
        {{8, std::nullopt, 4, 16ull << 30}, "Tự động (4 luồng)", "Tự động: 4 luồng"},
        {{16, 12, 8, 32ull << 30}, "Tự động (12 luồng)", "Tự động: 12 luồng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        start(file_default_settings(), true, c.system);
        open_settings();
        ASSERT_TRUE(scroll_to("Cấp 20 · Tự động tối ưu"));
        EXPECT_TRUE(shows_text(c.row, 5));
        EXPECT_TRUE(painted("Tarsu B · mạng của Tarsu")) << "the Engine row";
        ASSERT_TRUE(click_widget("Cấp 20 · Tự động tối ưu"));
        EXPECT_TRUE(shows_text(c.automatic, 30));
        stop();
    }
}

}  // namespace
}  // namespace velqa::shell
