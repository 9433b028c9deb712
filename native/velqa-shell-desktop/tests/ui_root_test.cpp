/*
 * Drives the root of the interface frame by frame and checks which screen it picks, what it draws
 * and which requests it hands out. ui_root reads the App, the home state and RootInputs and fills
 * RootOutputs; carry_out_root_outputs then acts on those through the handlers kept in RootState.
 * Many tests replace a screen with a lambda to see what the root passes to it, and others install
 * the real screens. Widgets are found by label and pressed by an activate event or a pointer
 * click, after frames that lay them out.
 */
#include "velqa-shell-desktop/hosts/ui_root.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "scratch_dir.hpp"
#include "velqa-ui/tests/ui_test_support.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-account-host/study/study_store.hpp"
#include "velqa-record/session.hpp"
#include "velqa-shell-desktop/study/review_card.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"
#include "velqa-world/cinematics.hpp"

namespace velqa::shell {
namespace {

using screens::KifuAction;
using screens::KifuKind;
using screens::UiAction;
using screens::UiKind;
using ui::InputEvent;
using testing::ScratchDir;

struct ThemeGuard {
    // The member initializers read the current settings before the constructor body changes them,
    // so the destructor puts back what held before. Without that, later tests in the same process
    // would inherit this theme and layout.
    std::uint8_t saved = ui::ui_theme();
    bool wide = ui::wide_layout();
    explicit ThemeGuard(std::uint8_t t) {
        ui::set_ui_theme(t);
        ui::set_wide_layout(true);
    }
    ~ThemeGuard() {
        ui::set_ui_theme(saved);
        ui::set_wide_layout(wide);
    }
};

// One App, the home pages' state and a toolkit context driven frame by frame.
struct Root : ::testing::Test {
    // Declared first, so the theme is set before the other members are built and restored after
    // they are gone.
    ThemeGuard theme{1};
    ui::testing::Frames f;
    App app;
    screens::HomeState home;
    screens::HomeView status;
    RootInputs in;

    Root() {
        // The expected fractions further down rest on this size, for example a player width of
        // (1280 - 380) / 1280.
        f.screen = {1280.0f, 800.0f};
        in.status = &status;
        in.frame_ms = 16.0;
        home.instant_switch = true;
    }
    RootState& root() { return root_of(app); }
    // The play screen's "Đánh giá ván" opens the review view.
    void review_open(bool open) {
        // The wiring is made on first use and points at this fixture's shell. That is how
        // root_route, which is given just the App, can see review_view_open.
        if (!app.study_wiring) {
            app.study_wiring = std::make_shared<StudyWiring>();
            app.study_wiring->shell = &shell;
        }
        shell.review_view_open = open;
    }
    UiShell shell;
    RootOutputs frame(std::vector<InputEvent> events = {}) {
        // Starts empty for every frame, so a request shows up only in the frame that made it.
        RootOutputs out;
        f.frame([&](ui::Ui& ui) { ui_root(ui, app, home, in, out); }, std::move(events));
        return out;
    }
    // Looks at the widgets of the last frame run, so a change of state needs a new frame before it
    // can be seen here.
    bool shown(std::string_view label) { return f.ctx.find_widget(label) != nullptr; }
    // Two frames to lay out, then the widget's accessible press.
    RootOutputs press(std::string_view label) {
        frame();
        frame();
        return frame({InputEvent::activate(std::string(label))});
    }
};

TEST_F(Root, RoutingPrecedenceAndRailHighlight) {
    struct Case {
        bool practice, record, library, manager, trainer;
        RootRoute route;
        int lit;
    };
    // Going down the rows, the screen that won is switched off and the next one shows: the review
    // beats the record, the record beats the library and the library beats the trainer. The
    // manager flag counts only inside an open library, as the last two rows show, where it is set
    // and has no effect. A lit value of -1 means that no rail entry is highlighted.
    const Case cases[] = {
        {true, true, true, true, true, RootRoute::PracticeReview, 3},
        {false, true, true, false, true, RootRoute::Record, 4},
        {false, false, true, true, true, RootRoute::LibraryManager, 3},
        {false, false, true, false, true, RootRoute::Shelf, 3},
        {false, false, false, true, true, RootRoute::OpeningTrainer, 2},
        {false, false, false, true, false, RootRoute::Home, -1},
    };
    for (const Case& c : cases) {
        review_open(c.practice);
        root().record.reset();
        if (c.record) root().record.emplace();
        app.library_screen_open = c.library;
        root().library_manager = c.manager;
        root().opening_trainer = c.trainer;
        EXPECT_EQ(root_route(app), c.route) << int(c.route);
        EXPECT_EQ(rail_highlight(root_route(app)), c.lit) << int(c.route);
    }
}

TEST_F(Root, TheReviewLightsWhereItWasOpened) {
    review_open(true);
    app.library_screen_open = true;  // from the shelf
    // The form that also takes the App can tell where the review was opened from. The form with
    // the route alone gives 3 for a review in the table above.
    EXPECT_EQ(rail_highlight(app, root_route(app)), 3);
    app.library_screen_open = false;  // from the play screen: not the library
    EXPECT_EQ(rail_highlight(app, root_route(app)), -1);
    // Today's drill pass, from the learning home.
    auto deck = std::make_shared<app::DrillDeck>();
    app::DrillCard card;
    card.id = "c";
    card.root_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
    card.accepted = {{"h2e2", "engine"}};
    deck->cards["c"] = card;
    app.study_wiring->review = std::make_unique<app::ReviewSession>();
    // A drill pass as the review's workspace is what changes the highlight, since
    // library_screen_open is still false here.
    app.study_wiring->review->workspace = *app::start_drill_pass(deck, {"c"});
    // Entry 6 is the one that leads to the learning home in rail_navigation.
    EXPECT_EQ(rail_highlight(app, root_route(app)), 6);
    root().opening_trainer = true;
    review_open(false);
    // The drill pass is still held by the wiring, but with its view closed the trainer beneath
    // decides the highlight.
    EXPECT_EQ(rail_highlight(app, root_route(app)), 2);
}

// Today's drill pass on the review board: the answered card's "Hoàn thành" ends the pass,
// which leaves the board for the page beneath with the pass's closing line.
TEST_F(Root, AFinishedDrillPassLeavesTheBoardWithItsClosingLine) {
    review_open(true);
    install_review_screen(app, shell);
    // The pass needs a schedule store to record its result in; this one starts empty.
    app.schedule = std::make_shared<app::LoadedSrsStore>();
    auto deck = std::make_shared<app::DrillDeck>();
    app::DrillCard card;
    card.id = "c";
    card.root_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
    card.accepted = {{"h2e2", "engine"}};
    deck->cards["c"] = card;
    app.study_wiring->review = std::make_unique<app::ReviewSession>();
    app.study_wiring->review->workspace = *app::start_drill_pass(deck, {"c"});
    using K = app::ReviewInputKind;
    app::ReviewScreenOutput out;
    // Files count from 0 at a and rows from 0 at the top, so 7, 7 is h2 and 4, 7 is e2. Together
    // they enter h2e2, the move the card accepts.
    out.inputs = {{K::SelectSquare, 0, 7, 7}, {K::SelectSquare, 0, 4, 7}, {K::PlayChosenMove}};
    root().handlers.review_output(app, out);
    // Answering alone does not end the pass: the learner stays on the answered card until the next
    // input.
    ASSERT_TRUE(app.study_wiring->review);
    EXPECT_TRUE(shell.review_view_open);
    // Replaces the earlier inputs, so the move is not sent again. The deck has one card, so going
    // on from it ends the pass.
    out.inputs = {{K::NextRetry}};
    root().handlers.review_output(app, out);
    EXPECT_FALSE(shell.review_view_open);
    EXPECT_FALSE(app.study_wiring->review);
    EXPECT_EQ(app.notice, std::optional<std::string>("Đã hoàn thành phiên ôn 1 thẻ. Lịch ôn đã được cập nhật."));
}

// A drill card on the main board, in a practice game of its own: a wrong move stands until
// retried, the answer shown and then "next" grade it 1 once, and the pass's last card ends by
// account: a guest reads the drill part's closing line, a signed-in learner goes on to the
// lesson part. The learner's game comes back.
TEST_F(Root, ReviewCardsOnTheBoardGradeAndEndThePassByAccount) {
    struct Case {
        bool review_all, signed_in;
        std::uint8_t refresh;
        const char* notice;
        std::size_t refreshes;
    };
    // The lesson part is asked for only when review_all is set and somebody is signed in. The
    // first two rows each lack one of these, so they end with the drill closing line and no
    // refresh. The last two rows make one refresh each, and its code chooses between the checking
    // notice and the failure notice.
    const Case cases[] = {
        {false, true, accounthost::kStudyOk, "Đã hoàn thành phiên ôn 2 thẻ. Lịch ôn đã được cập nhật.", 0},
        {true, false, accounthost::kStudyOk, "Đã hoàn thành phiên ôn 2 thẻ. Lịch ôn đã được cập nhật.", 0},
        {true, true, accounthost::kStudyOk, "Đang kiểm tra lịch ôn…", 1},
        {true, true, 3, "Không mở được lượt ôn bài học. Lịch ôn vẫn được lưu, hãy thử lại.", 1},
    };
    // Called for its side effect: it creates the study wiring with the review view closed, since
    // these cards are played on the main board.
    review_open(false);
    install_review_screen(app, shell);
    testing::ScratchDir dir;
    app.data_dir = dir.path();
    app.schedule = std::make_shared<app::LoadedSrsStore>();
    auto deck = std::make_shared<app::DrillDeck>();
    for (const char* id : {"a", "b"}) {
        app::DrillCard& card = deck->cards[id];
        card.id = id;
        card.root_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
        // b2e2 comes first in the list but h2e2 is the answer to be shown, so the test can tell
        // ranking by source from list order.
        card.accepted = {{"b2e2", "engine"}, {"h2e2", "bài"}, {"b0c2", "book"}};
    }
    // The learner's own game, one move in.
    ASSERT_TRUE(record::session_reset_to_fen(app.game.session, deck->cards.at("a").root_fen));
    ASSERT_TRUE(record::session_play_move(app.game.session, "h2e2", std::nullopt));
    // Reads the moves up to the current node of whichever session is active. A card puts its own
    // practice game there, so the same call later shows whether the learner's game is back.
    const auto learners_line = [&] { return record::node_path_uci_moves(app.game.session.record, app.game.session.current); };
    ASSERT_EQ(learners_line(), std::vector<std::string>{"h2e2"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        std::vector<std::string> refreshed;
        // The host keeps the sign-in state in several places, and the case sets them alike so that
        // they do not contradict each other.
        app.host.owner_known = c.signed_in;
        app.host.owner_id = c.signed_in ? std::optional<std::string>("owner-a") : std::nullopt;
        app.host.service.signed_in->store(c.signed_in);
        // The step refers to this round's refreshed list, so it is installed anew in each round.
        // The case is captured by value.
        app.host.steps.refresh_study_session = [&, c](accounthost::AccountHost&, const std::string& owner) {
            refreshed.push_back(owner);
            return c.refresh;
        };
        // Emptied for each case, so both cards start without a schedule and the grades of the last
        // round do not count.
        app.schedule->store = {};
        for (const char* id : {"a", "b"}) app::srs_ensure_card(app.schedule->store, id);
        app.notice.reset();
        app.study_wiring->board_deck = deck;
        app.study_wiring->board_pass = std::make_shared<BoardReviewPass>();
        // Card a is opened directly below, so the queue holds just b. The total still counts both,
        // which is why the view reads card 1 of 2.
        app.study_wiring->board_pass->card_queue = {"b"};
        app.study_wiring->board_pass->card_total = 2;
        app.lesson_review.review_all = c.review_all;
        ASSERT_TRUE(open_review_card(app, shell, *app::drill_card_position(deck->cards.at("a"), 1)));
        auto view = review_card_view(app);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->card_number, 1u);
        EXPECT_EQ(view->card_count, 2u);
        // A wrong move: it stands, "Thử lại" takes the board back to the card.
        ASSERT_TRUE(record::session_play_move(app.game.session, "a3a4", std::nullopt));
        // Lets the host notice the move just played in the session; the four actions checked below
        // come from the view taken after this step.
        step_review_card(app);
        view = review_card_view(app);
        ASSERT_EQ(view->actions.size(), 4u);
        for (auto [i, kind] : {std::pair{0, ReviewAction::Retry}, {1, ReviewAction::Reveal}, {2, ReviewAction::GiveUp},
                               {3, ReviewAction::Next}})
            EXPECT_EQ(review_action_of(view->actions[std::size_t(i)].kind), kind);
        shell.services.open_review_card(app, shell, view->actions[0]);
        // The practice session is back at its root, so the wrong move no longer lies on the path
        // to the current node.
        EXPECT_TRUE(record::node_path_uci_moves(app.game.session.record, app.game.session.current).empty());
        // "bài" ranks before "book" and the engine's answer.
        shell.services.open_review_card(app, shell, {screens::LearnAction::Kind::ShowAnswer});
        ASSERT_TRUE(app.study_wiring->board_pass->answer);
        EXPECT_EQ(*app.study_wiring->board_pass->answer, app::move_display_text(app::drill_card_position(deck->cards.at("a"), 0)->pieces,
                                                                       core::Side::Red, "h2e2"));
        shell.services.open_review_card(app, shell, {screens::LearnAction::Kind::NextCard});
        ASSERT_TRUE(app.schedule->store.cards.at("a").schedule);
        const app::Schedule got = *app.schedule->store.cards.at("a").schedule;
        app::Card fresh{"a", std::nullopt, false, 0};
        // Grades an unused card 1 at the same moment and expects an equal schedule. A second
        // grade, or a different one, would give a schedule that had moved on from this.
        EXPECT_EQ(app::srs_fsrs_next_schedule(fresh, 1, got.last_review), got);  // grade 1, once
        EXPECT_EQ(review_card_view(app)->card_number, 2u);
        // The last card: next without an answer grades nothing and ends the pass.
        shell.services.open_review_card(app, shell, {screens::LearnAction::Kind::NextCard});
        // Card b was neither played nor revealed, so passing over it leaves it without a schedule
        // even though the pass ends.
        EXPECT_FALSE(app.schedule->store.cards.at("b").schedule);
        EXPECT_FALSE(review_card_view(app));
        EXPECT_FALSE(shell.review_session_open);
        // The practice games took the session's place, and ending the pass has to give the
        // learner's own line back.
        EXPECT_EQ(learners_line(), std::vector<std::string>{"h2e2"});
        EXPECT_EQ(app.notice, std::optional<std::string>(c.notice));
        EXPECT_EQ(refreshed.size(), c.refreshes);
        if (!refreshed.empty()) {
            EXPECT_EQ(refreshed.front(), "owner-a");
        }
    }
}

TEST(RootNavigation, OneNavigationAtEveryWidth) {
    // The trainer and the shelf have their own footer below 900: the root draws nothing over them.
    struct Case {
        RootRoute route;
        float width;
        bool drawn;
    };
    // 899 and 900 pin the limit for the trainer: not drawn just below it, drawn from it on. The
    // manager, the record and the review get the navigation even at 760, and Home gets none from
    // the root even at 1280.
    for (const Case& c : std::vector<Case>{{RootRoute::OpeningTrainer, 760.0f, false},
                                           {RootRoute::OpeningTrainer, 899.0f, false},
                                           {RootRoute::OpeningTrainer, 900.0f, true},
                                           {RootRoute::Shelf, 760.0f, false},
                                           {RootRoute::Shelf, 1280.0f, true},
                                           {RootRoute::LibraryManager, 760.0f, true},
                                           {RootRoute::Record, 760.0f, true},
                                           {RootRoute::PracticeReview, 760.0f, true},
                                           {RootRoute::Home, 1280.0f, false}})
        EXPECT_EQ(root_draws_navigation(c.route, c.width), c.drawn) << int(c.route) << " at " << c.width;
}

TEST_F(Root, PracticeReviewWinsOverAnOpenRecord) {
    int review_calls = 0, record_calls = 0;
    // Fakes that count their calls: with both screens open, the review has to be drawn and the
    // record must not be touched. The null report and view show that the root passes nothing when
    // no review has been prepared.
    root().screens.review_analysis_screen = [&](screens::ReviewScreenState&, ui::Ui&, const ui::ThemeTextures&,
                                                const screens::GameReviewReport* report,
                                                const screens::ReviewView* view, const std::optional<std::string>&) {
        ++review_calls;
        EXPECT_EQ(report, nullptr);
        EXPECT_EQ(view, nullptr);
        app::ReviewScreenOutput o;
        o.close = true;
        return o;
    };
    root().screens.record_screen = [&](ui::Ui&, RecordHostState&, ui::Rect, bool, bool,
                                       const std::optional<std::string>&) {
        ++record_calls;
        return std::vector<KifuAction>{};
    };
    review_open(true);
    root().record.emplace();
    root().record->panel_height = 10.0f;
    const RootOutputs out = frame();
    EXPECT_EQ(review_calls, 1);
    EXPECT_EQ(record_calls, 0);
    // What the screen returned is passed on in the outputs; ui_root does not close the review
    // itself.
    ASSERT_TRUE(out.review_output.has_value());
    EXPECT_TRUE(out.review_output->close);
    // The rail is drawn in practice review even without the navigation bar; a review not opened
    // from the library does not light the library.
    const ui::LabelledWidget* lib = f.ctx.find_widget("Thư viện");
    ASSERT_NE(lib, nullptr);
    EXPECT_FALSE(lib->selected);
}

TEST_F(Root, RailIndexesBecomeNavigationRequests) {
    EXPECT_EQ(rail_navigation(std::nullopt), std::nullopt);
    const std::pair<std::uint8_t, UiAction> table[] = {
        {0, UiAction::plain(UiKind::GoHome)},
        {2, UiAction::plain(UiKind::OpenOpeningTrees)},
        {3, UiAction::plain(UiKind::OpenLibrary)},
        {4, UiAction::plain(UiKind::ComposeRecord)},
        {6, UiAction::show_screen(screens::Screen::Learn)},
        {7, UiAction::plain(UiKind::OpenSettings)},
    };
    for (const auto& [index, action] : table) EXPECT_EQ(rail_navigation(index), action) << int(index);
    // Index 1 gives no request, the same as when nothing was chosen.
    EXPECT_EQ(rail_navigation(1), std::nullopt);
}

TEST_F(Root, RailChoiceIsTheNavigationRequestOfThatFrameOnly) {
    // The rail needs a screen on which the root draws it; the home screen would show none.
    app.library_screen_open = true;
    in.navigation_bar = true;
    RootOutputs out = press("Binh pháp");
    EXPECT_EQ(out.navigation, UiAction::plain(UiKind::OpenOpeningTrees));
    // A frame without events: the choice made in the frame before must not be sent again.
    out = frame();
    EXPECT_EQ(out.navigation, std::nullopt);
    // No rail without the navigation bar, or with the chrome hidden.
    in.navigation_bar = false;
    frame();
    EXPECT_FALSE(shown("Binh pháp"));
    in.navigation_bar = true;
    root().chrome_hidden = true;
    frame();
    EXPECT_FALSE(shown("Binh pháp"));
}

TEST_F(Root, LaunchFadeClock) {
    // The fade is 0 at 4.0, about 0.55 at 4.5 and almost 1 at 4.91. From 4.92 there is no value,
    // which means that the fade is over. That differs from 0, which draws the root unseen.
    EXPECT_EQ(launch_fade(4.0), 0.0);
    EXPECT_NEAR(*launch_fade(4.5), 0.550, 0.001);
    EXPECT_EQ(launch_fade(2.25), 0.0);  // the clock holds at 2.2
    EXPECT_EQ(launch_fade(4.92), std::nullopt);
    EXPECT_EQ(launch_fade(10.0), std::nullopt);
    EXPECT_GT(*launch_fade(4.91), 0.99);
}

TEST_F(Root, LaunchFadeFramesOnTheHomeScreen) {
    app.world.launch_cine.emplace();
    // The clock is set by hand for each step, so the frames do not depend on real time.
    app.world.launch_cine->clock = 4.0;
    RootOutputs out = frame();
    EXPECT_EQ(out.root_opacity, 0.0f);  // laid out unseen once
    // Remembers that the unseen layout frame has been run, so the next frame at the same clock
    // value takes the other path.
    EXPECT_TRUE(root().first_intro_frame);
    out = frame();
    EXPECT_EQ(out.root_opacity, 1.0f);  // then only the skip hint, no home widgets
    EXPECT_TRUE(f.ctx.last_widgets().empty());
    app.world.launch_cine->clock = 4.5;
    out = frame();
    // The same value that launch_fade gives for 4.5, now with the home widgets drawn.
    EXPECT_NEAR(out.root_opacity, 0.550f, 0.001f);
    EXPECT_FALSE(f.ctx.last_widgets().empty());
    app.world.launch_cine->clock = 4.92;
    out = frame();
    // The fade has ended, and a missing fade value means full opacity.
    EXPECT_EQ(out.root_opacity, 1.0f);
}

TEST_F(Root, NoticeWaitsOnTheHomeScreen) {
    app.notice = "Đã lưu vào thư viện";
    frame();
    frame();
    // After two frames the absence is not just a layout delay. The notice stays in app.notice and
    // appears once a screen that shows notices is open.
    EXPECT_FALSE(shown("Đóng"));
    EXPECT_EQ(app.notice, "Đã lưu vào thư viện");
    app.library_screen_open = true;
    frame();
    EXPECT_TRUE(shown("Đóng"));
    press("Đóng");
    EXPECT_EQ(app.notice, std::nullopt);
    frame();
    EXPECT_FALSE(shown("Đóng"));
}

TEST_F(Root, NoticeShownOverEachAllowedScreen) {
    for (int which = 0; which < 3; ++which) {
        // The three passes are the shelf, the trainer and the record. Each one sets or clears all
        // three, so the screen of the last pass does not stay open underneath.
        app.library_screen_open = which == 0;
        root().opening_trainer = which == 1;
        root().record.reset();
        if (which == 2) root().record.emplace();
        app.notice = "x";
        frame();
        frame();
        EXPECT_TRUE(shown("Đóng")) << which;
    }
}

TEST_F(Root, ReviewOfferWithoutKeyOnlyCloses) {
    // The offer has no lesson key, so there is nothing to review now or later and a single close
    // button is left.
    root().review_offer = ReviewOffer{"Bài 3", std::nullopt};
    frame();
    frame();
    EXPECT_TRUE(shown("Đóng"));
    EXPECT_FALSE(shown("Ôn ngay"));
    EXPECT_FALSE(shown("Để sau"));
    const RootOutputs out = press("Đóng");
    EXPECT_FALSE(root().review_offer.has_value());
    EXPECT_EQ(out.review_now, std::nullopt);
}

TEST_F(Root, TheOfferAndANoticeTakeClicksOneAtATime) {
    root().record.emplace();
    root().review_offer = ReviewOffer{"Đã thêm 1 thẻ", std::pair<std::string, std::uint8_t>{"bai", 1}};
    app.notice = "Đã lưu ván";
    // A real pointer press and release at the centre of `label`, then frames to settle.
    const auto click = [&](std::string_view label) {
        frame();
        frame();
        const ui::LabelledWidget* w = f.ctx.find_widget(label);
        // An empty result means that the label was not on screen, and the ASSERT_TRUE after each
        // click catches that.
        if (!w) return std::optional<RootOutputs>();
        const ui::Vec2 c = w->rect.center();
        RootOutputs seen = frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, ui::PointerButton::Primary, true),
                                  InputEvent::pointer_button(c, ui::PointerButton::Primary, false)});
        // The request may come out a frame or more after the release, so it is gathered from the
        // next three frames as well.
        for (int i = 0; i < 3; ++i) {
            RootOutputs o = frame();
            if (o.review_now) seen.review_now = o.review_now;
        }
        return std::optional(seen);
    };
    frame();
    frame();
    EXPECT_TRUE(shown("Ôn ngay"));
    EXPECT_FALSE(shown("Đóng")) << "the notice waits behind the offer";
    const auto now = click("Ôn ngay");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->review_now, (std::pair<std::string, std::uint8_t>{"bai", 1}));
    EXPECT_EQ(app.notice, "Đã lưu ván") << "the offer's click leaves the notice alone";
    // With the offer gone the notice can be shown, so its close button exists by now, and closing
    // it asks for no review.
    const auto closed = click("Đóng");
    ASSERT_TRUE(closed);
    EXPECT_FALSE(app.notice);
    EXPECT_EQ(closed->review_now, std::nullopt);
}

TEST_F(Root, ReviewNowClearsTheOfferAndAsksOnce) {
    root().review_offer = ReviewOffer{"Bài 3", std::pair<std::string, std::uint8_t>{"lesson-7", 2}};
    frame();
    frame();
    EXPECT_TRUE(shown("Để sau"));
    RootOutputs out = frame({InputEvent::activate("Ôn ngay")});
    // The offer is cleared in the same frame that hands out the request, so the next frame has
    // neither the request nor the button.
    EXPECT_FALSE(root().review_offer.has_value());
    ASSERT_TRUE(out.review_now.has_value());
    EXPECT_EQ(*out.review_now, (std::pair<std::string, std::uint8_t>{"lesson-7", 2}));
    out = frame();
    EXPECT_EQ(out.review_now, std::nullopt);
    EXPECT_FALSE(shown("Ôn ngay"));
}

// ---- record host ----

record::NodeId id_of(std::uint64_t n) { return record::node_id_from_number(n); }

// A bare node with an id and perhaps a comment. It has no move, so it serves for looking up nodes
// and not for replay.
record::RecordNode node(std::uint64_t id, std::optional<std::string> comment = std::nullopt) {
    record::RecordNode n;
    n.id = id_of(id);
    n.comment_mine = std::move(comment);
    return n;
}

TEST(RecordHost, PanelWidthAndKeys) {
    // At 600 the panel takes 270, which is 45% of the window. The same share of 1000 would be 450,
    // but the panel is 380 there, as it is in the 1280 window used below.
    EXPECT_EQ(record_panel_width(1000.0f), 380.0f);
    EXPECT_EQ(record_panel_width(600.0f), 270.0f);
    // The second flag gives Next with index 0 and the fourth gives Last; the two false ones add
    // nothing.
    const auto keys = record_key_actions(false, true, false, true);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (KifuAction{KifuKind::Next, std::size_t{0}}));
    EXPECT_EQ(keys[1].kind, KifuKind::Last);
}

TEST(RecordHost, EditsLeadStably) {
    std::vector<KifuAction> a{{KifuKind::Next, std::size_t{0}},
                              {KifuKind::Title, std::string("t")},
                              {KifuKind::Prev, std::monostate{}},
                              {KifuKind::Info, screens::Info{}}};
    // Next, Title, Prev, Info becomes Title, Info, Next, Prev: the edits move to the front and
    // both groups keep their own order. The actions are carried out from first to last, so an edit
    // is applied before a step changes the current node.
    reorder_record_actions(a);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].kind, KifuKind::Title);
    EXPECT_EQ(a[1].kind, KifuKind::Info);
    EXPECT_EQ(a[2].kind, KifuKind::Next);
    EXPECT_EQ(a[3].kind, KifuKind::Prev);
}

TEST(RecordHost, NodeInfoCache) {
    RecordHostState rec;
    rec.open.record.root = node(1);
    rec.open.record.root.children.push_back(node(2, "chú thích a"));
    rec.open.record.root.children[0].children.push_back(node(3, "chú thích b"));
    rec.open.record.meta.title = "Ván 1";
    rec.open.record.meta.tags = {"khai cuộc", "thử"};
    rec.open.current_node = id_of(3);
    refresh_node_info(rec);
    // The comment comes from the current node, while the title and the tags, joined with a comma
    // and a space, come from the record's metadata.
    EXPECT_EQ(rec.node_info.comment, "chú thích b");
    EXPECT_EQ(rec.node_info.tag_line, "khai cuộc, thử");
    EXPECT_EQ(rec.node_info.key->second, 2u);
    EXPECT_EQ(rec.node_info.marks[0], 1u);
    // A missing node: no comment, title and tags still refreshed.
    rec.open.current_node = id_of(99);
    rec.open.record.meta.title = "Ván 2";
    refresh_node_info(rec);
    EXPECT_EQ(rec.node_info.comment, "");
    EXPECT_EQ(rec.node_info.title, "Ván 2");
    // Same key: the cache stands.
    rec.open.record.meta.title = "Ván 3";
    // A new title alone does not change the cache key, so the old title is kept. Code that edits
    // the title and wants it shown at once cannot rely on this call by itself.
    refresh_node_info(rec);
    EXPECT_EQ(rec.node_info.title, "Ván 2");
}

TEST_F(Root, LessonVideoFlagSkipsTheWorkspace) {
    int workspace_calls = 0, screen_calls = 0, body_calls = 0;
    root().screens.lesson_workspace_screen = [&](screens::LessonWorkspaceState&, ui::Ui&, ui::ThemeTextures&,
                                                 const screens::LessonWorkspaceView&, ui::Rect, float) {
        ++workspace_calls;
        return std::vector<screens::LessonPlayerAction>{};
    };
    root().screens.record_screen = [&](ui::Ui&, RecordHostState&, ui::Rect, bool, bool,
                                       const std::optional<std::string>&) {
        ++screen_calls;
        return std::vector<KifuAction>{{KifuKind::Save, std::monostate{}}};
    };
    root().screens.record_screen_body = [&](ui::Ui&, RecordHostState&, ui::Rect, bool, bool,
                                            const std::optional<std::string>&, std::vector<KifuAction>& out) {
        ++body_calls;
        out.push_back({KifuKind::Title, std::string("mới")});
    };
    root().record.emplace();
    root().record->workspace.emplace();
    // With a workspace present, this flag still sends the frame to the record screen.
    root().record->lesson_video = true;
    // A height above 0 selects the full record screen. At 0, set further down, the root draws just
    // the body beside the video and places the player itself.
    root().record->panel_height = 40.0f;
    RootOutputs out = frame();
    EXPECT_EQ(workspace_calls, 0);
    EXPECT_EQ(screen_calls, 1);
    ASSERT_EQ(out.record_actions.size(), 1u);
    EXPECT_EQ(out.record_actions[0].kind, KifuKind::Save);

    // Video layout: the keys come first, the edits still lead; the player fills the left.
    root().record->panel_height = 0.0f;
    // Right and End held in one frame (the toolkit sees a key once per frame, however often it repeats).
    out = frame({InputEvent::key_event(ui::Key::Right, true), InputEvent::key_event(ui::Key::End, true)});
    EXPECT_EQ(body_calls, 1);
    ASSERT_EQ(out.record_actions.size(), 3u);
    // The keys add Next and Last before the body adds Title, and the reordering then brings the
    // edit to the front.
    EXPECT_EQ(out.record_actions[0].kind, KifuKind::Title);
    EXPECT_EQ(out.record_actions[1].kind, KifuKind::Next);
    EXPECT_EQ(out.record_actions[2].kind, KifuKind::Last);
    // Releases both keys, so the frames that follow do not see them as held.
    frame({InputEvent::key_event(ui::Key::Right, false), InputEvent::key_event(ui::Key::End, false)});
    // A reference into the root's state, so the checks after later frames read the values those
    // frames wrote.
    const PlayerFrame& pf = root().player_frame;
    EXPECT_TRUE(pf.visible);
    // The panel takes 380 of the 1280, which leaves 900 for the player, or about 0.70 of the
    // width.
    EXPECT_FLOAT_EQ(pf.size.x, (1280.0f - 380.0f) / 1280.0f);
    EXPECT_FLOAT_EQ(pf.size.y, 1.0f);

    // Without the flag the workspace draws, and its player actions become Lesson actions.
    root().screens.lesson_workspace_screen = [&](screens::LessonWorkspaceState& ws, ui::Ui&, ui::ThemeTextures&,
                                                 const screens::LessonWorkspaceView&, ui::Rect, float aspect) {
        ++workspace_calls;
        EXPECT_FLOAT_EQ(aspect, 1.13f);
        // The second pair is the far corner, not a size. The player therefore starts at 128 / 1280
        // = 0.1 and measures (768 - 128) / 1280 = 0.5 by (440 - 80) / 800 = 0.45.
        ws.video_area = ui::Rect{{128.0f, 80.0f}, {768.0f, 440.0f}};
        return std::vector<screens::LessonPlayerAction>{{screens::LessonPlayerAction::Kind::Seek, 4}};
    };
    root().record->lesson_video = false;
    out = frame();
    EXPECT_EQ(workspace_calls, 1);
    ASSERT_EQ(out.record_actions.size(), 1u);
    EXPECT_EQ(out.record_actions[0].kind, KifuKind::Lesson);
    EXPECT_FLOAT_EQ(pf.origin.x, 0.1f);
    EXPECT_FLOAT_EQ(pf.size.x, 0.5f);
    EXPECT_FLOAT_EQ(pf.size.y, 0.45f);
}

// The real workspace in the record route, on a fixture view.
screens::LessonWorkspaceView scene_view() {
    screens::LessonWorkspaceView v;
    v.title = "Tàn cuộc Xe Tốt";
    v.lesson_key = "scene-1";
    // A scene lesson shows the board where a video lesson has its player. The player test switches
    // this off to get the video.
    v.scene_lesson = true;
    v.has_position = true;
    v.duration_ms = 120'000;
    v.watermark = {std::make_shared<const std::string>("Nguyễn Văn An · MNPQRS"), 30'000, 1};
    return v;
}

TEST_F(Root, LessonWorkspaceIsTheRecordRouteScreen) {
    // Needed for recorded_shapes below, which is searched for the watermark text.
    f.ctx.set_recording(true);
    root().record.emplace();
    RecordHostState& rec = *root().record;
    rec.workspace.emplace();
    rec.lesson_view = scene_view();
    RootOutputs out = frame();
    ASSERT_TRUE(rec.workspace->board_area);
    EXPECT_EQ(rec.workspace->lesson_key, "scene-1");
    EXPECT_TRUE(shown("Thực hành tại đây"));
    EXPECT_FALSE(root_inputs(app, status, 16.0).navigation_bar) << "the workspace has its own header";
    // The board's place is the board world's viewport, in fractions of the window.
    const ui::Rect b = *rec.workspace->board_area;
    ASSERT_TRUE(rec.screen.board_viewport);
    // The viewport is kept in fractions of the window, so the area in points is divided by 1280
    // across and by 800 down.
    EXPECT_FLOAT_EQ(rec.screen.board_viewport->min.x, b.min.x / 1280.0f);
    EXPECT_FLOAT_EQ(rec.screen.board_viewport->height(), b.height() / 800.0f);
    EXPECT_FALSE(root().player_frame.visible);
    // The watermark is painted into the board area, top right.
    const ui::TextShape* mark = nullptr;
    for (const auto& [layer, shape] : f.ctx.recorded_shapes())
        if (auto* t = std::get_if<ui::TextShape>(&shape))
            if (!t->galley.rows.empty() && t->galley.rows[0].text == "Nguyễn Văn An · MNPQRS") mark = t;
    ASSERT_TRUE(mark);
    // The right end of the text lies 6% of the board's width in from the board's right edge, so
    // this checks position plus text width and not where the text starts.
    EXPECT_NEAR(mark->pos.x + mark->galley.size.x, b.max.x - 0.06f * b.width(), 0.01f);
    EXPECT_GE(mark->pos.y, b.min.y);

    // "Quay lại" comes out as a lesson action.
    out = press("Quay lại");
    ASSERT_EQ(out.record_actions.size(), 1u);
    // The workspace's own action is wrapped as a Lesson action, so it leaves the root in the same
    // list as the other record actions.
    EXPECT_EQ(out.record_actions[0],
              (KifuAction{KifuKind::Lesson, screens::LessonPlayerAction{screens::LessonPlayerAction::Kind::Back}}));
}

TEST_F(Root, LessonVideoPlacesThePlayerUntilASheetOpens) {
    root().record.emplace();
    RecordHostState& rec = *root().record;
    rec.workspace.emplace();
    rec.lesson_view = scene_view();
    rec.lesson_view.scene_lesson = false;
    // Arbitrary values, to show that the request reaches the player frame unchanged along with its
    // tail.
    rec.player_request[0] = 7;
    rec.player_request_tail = 3;
    frame();
    const PlayerFrame& pf = root().player_frame;
    ASSERT_TRUE(pf.visible);
    ASSERT_TRUE(rec.workspace->video_area);
    EXPECT_FLOAT_EQ(pf.origin.x, rec.workspace->video_area->min.x / 1280.0f);
    EXPECT_FLOAT_EQ(pf.size.y, rec.workspace->video_area->height() / 800.0f);
    EXPECT_EQ(pf.request[0], 7u);
    EXPECT_EQ(pf.request_tail, 3u);
    // A video lesson sets no board viewport; the scene lesson above does.
    EXPECT_FALSE(rec.screen.board_viewport);

    press("Ôn tập");
    EXPECT_TRUE(rec.workspace->review_sheet_open);
    // The player is hidden in the very frame that opens the sheet, and the plain frame after it
    // keeps it hidden.
    EXPECT_FALSE(pf.visible) << "a sheet hides the player";
    frame();
    EXPECT_FALSE(pf.visible);

    // Full screen is left only by the player's shrink command.
    rec.workspace->review_sheet_open = false;
    rec.workspace->fullscreen = true;
    // Set to another tab on purpose, so that the return to the lecture after shrinking can be
    // seen.
    rec.workspace->tab = screens::WorkspaceTab::Practice;
    frame();
    // In full screen the player covers the whole width and the workspace header with its back
    // button is not drawn, so the person has no such button to leave by.
    EXPECT_FLOAT_EQ(pf.size.x, 1.0f);
    EXPECT_FALSE(shown("Quay lại"));
    // Changes the state only; the next frame lays the workspace out again with its header.
    lesson_player_shrunk(rec);
    frame();
    EXPECT_FALSE(rec.workspace->fullscreen);
    EXPECT_EQ(rec.workspace->tab, screens::WorkspaceTab::Lecture);
    EXPECT_TRUE(shown("Quay lại"));
}

TEST_F(Root, StartPositionDialogKeepsItsTextUntilClosed) {
    int closes_after = 2;
    root().screens.start_position_body = [&](ui::Ui&, std::string_view title, bool, std::string& text,
                                             std::vector<KifuAction>& out, bool& close) {
        EXPECT_EQ(title, "Vị trí đầu");
        // The body edits the text in place and the root keeps it between frames: "fen" becomes
        // "fen+" after the first frame and "fen++" in the second.
        text += "+";
        if (--closes_after == 0) {
            out.push_back({KifuKind::SetFen, text});
            // The action is added in the same call that asks to close, so it carries the final
            // text. After that the pending text is gone.
            close = true;
        }
    };
    root().record.emplace();
    root().record->pending_start_fen = "fen";
    frame();
    EXPECT_EQ(root().record->pending_start_fen, "fen+");
    const RootOutputs out = frame();
    EXPECT_EQ(root().record->pending_start_fen, std::nullopt);
    ASSERT_EQ(out.record_actions.size(), 1u);
    EXPECT_EQ(out.record_actions[0], (KifuAction{KifuKind::SetFen, std::string("fen++")}));
}

// ---- practice review and the trainer ----

// The run view's description of the active run: names from the store entry, counts from the
// run, the rank from the progress store, the leave question from the shell's flag.
TEST(TrainerHost, HeaderFromTheRun) {
    App app;
    // Without the wiring there is no header, and the wiring without a run gives none either.
    EXPECT_FALSE(build_trainer_header(app));
    app.study_wiring = std::make_shared<StudyWiring>();
    EXPECT_FALSE(build_trainer_header(app));  // no run
    app::OpeningTree tree;
    tree.id = "t1";
    tree.description = "mô tả";  // the name is the record's title, the description its second line
    tree.record.meta.title = "Pháo đầu";
    app.opening_store.catalog.trees.push_back(tree);
    app::OpeningTrainer& t = app.study_wiring->trainer;
    app::TrainingRun run;
    run.tree_id = "t1";
    run.moves = {{"b2e2", "n1", "r"}, {"b0c2", "n3", "n2"}, {"h0g2", "n5", "n4"}};
    // One of the three moves is done, which gives 1 of 3 below.
    run.completed = {"n1"};
    run.attempts = 4;
    run.learner_red = false;
    run.mode = app::TrainingMode::Test;
    t.run = run;
    t.status = app::TrainingStatus::Failed;
    t.status_text = "Có 1 nước sai trong bài này; chuỗi đạt bắt đầu lại.";
    t.progress.trees["t1"].streak = 3;
    // Beyond the highest level shown: the header gives 10 for a stored 12.
    t.progress.trees["t1"].level = 12;
    app.study_wiring->screen.exit_confirm_open = true;
    const auto v = build_trainer_header(app);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->tree_title, "Pháo đầu");
    EXPECT_EQ(v->tree_description, "mô tả");
    // The trainer's own text is passed on as it is.
    EXPECT_EQ(v->message, t.status_text);
    EXPECT_EQ(v->rank_title, "Đại sư");
    EXPECT_EQ(v->level, 10);
    EXPECT_EQ(v->streak, 3u);
    EXPECT_EQ(v->streak_goal, 5u);
    EXPECT_EQ(v->done_moves, 1u);
    EXPECT_EQ(v->total_moves, 3u);
    EXPECT_EQ(v->attempts, 4u);
    EXPECT_TRUE(v->is_test);
    EXPECT_FALSE(v->human_red);
    EXPECT_TRUE(v->exit_confirm_open);
    // The number the view gets for the Failed status set above.
    EXPECT_EQ(v->feedback, 3);
}

TEST_F(Root, BattleSettingsDialog) {
    EXPECT_EQ(battle_height_limit(300.0f), 160.0f);
    EXPECT_EQ(battle_height_limit(1000.0f), 560.0f);
    // A window 1000 wide and 300 high: wide enough for the body to be told so, and low enough that
    // the height limit of 160 from the first check has to reach it.
    f.screen = {1000.0f, 300.0f};
    float limit = 0.0f;
    int frames = 0;
    root().opening_trainer = true;
    root().opening.battle_dialog_open = true;
    app.opening_store.catalog.battle = {true, app::BattleMode::Merged, {"a", "b"}};
    root().screens.opening_trainer_screen = [](ui::Ui&, screens::OpeningScreenState&, const app::OpeningWorkspace&,
                                               bool, const screens::TrainerBookLookup&) {
        return std::vector<app::OpeningTreeCommand>{app::NewTree{}};
    };
    root().screens.battle_settings_body = [&](ui::Ui&, bool wide, float height, screens::OpeningScreenState& st,
                                              const app::OpeningWorkspace&, std::vector<app::OpeningTreeCommand>& out,
                                              bool& close) {
        EXPECT_TRUE(wide);
        // The working copy is the store's settings.
        ASSERT_TRUE(st.battle_edit);
        // The dialog edits a copy that is filled from the store when it opens. The store changes
        // only when a SetBattle command is carried out.
        EXPECT_EQ(*st.battle_edit, app.opening_store.catalog.battle);
        limit = height;
        out.push_back(app::SetBattle{*st.battle_edit});
        // False in the first frame and true in the second, so the test sees the dialog stay open
        // and then close.
        close = ++frames == 2;
    };
    RootOutputs out = frame();
    EXPECT_EQ(limit, 160.0f);
    ASSERT_EQ(out.opening_commands.size(), 2u);
    // These are positions in the command variant: 0 is NewTree from the screen and 13 is SetBattle
    // from the dialog. The screen's commands come first, and a change to the order of the
    // variant's types would break both numbers.
    EXPECT_EQ(out.opening_commands[0].index(), 0u);
    EXPECT_EQ(out.opening_commands[1].index(), 13u);
    EXPECT_TRUE(root().opening.battle_dialog_open);
    // Centred from 900 wide.
    const auto rect = ui::dialog_window_rect(f.ctx, "opening-battle-settings");
    ASSERT_TRUE(rect.has_value());
    frame();
    EXPECT_FALSE(root().opening.battle_dialog_open);
}

}  // namespace
}  // namespace velqa::shell

#include "velqa-shell-desktop/record/record_edit.hpp"

namespace velqa::shell {
namespace {

TEST_F(Root, TheRealRecordScreenFormsShowTheEditedSession) {
    install_record_screens(root().screens);
    // The root holds just a pointer to this state, so it has to outlive the frames that draw it.
    RecordScreenState edit;
    edit.session = record::new_session(record::SessionSettings{}, 3);
    root().record.emplace();
    root().record->edit = &edit;
    root().record->panel_height = 10.0f;
    frame();
    frame();
    // The title comes from the session being edited, since the record host's own open record was
    // left empty here.
    EXPECT_EQ(root().record->node_info.title, edit.session.record.meta.title);
    EXPECT_FALSE(f.ctx.last_widgets().empty());
    const std::size_t full = f.ctx.last_widgets().size();
    root().record->panel_height = 0.0f;  // the sheet form beside the video
    frame();
    frame();
    EXPECT_FALSE(f.ctx.last_widgets().empty());
    // The two forms are told apart by how many widgets they draw, so this does not check what is
    // in either of them.
    EXPECT_NE(f.ctx.last_widgets().size(), full);
}

}  // namespace
}  // namespace velqa::shell

namespace velqa::shell {
namespace {

TEST(RootOutputs, CarriedOutInOrderWithTheNavigationGuarded) {
    App app;
    RootState& root = root_of(app);
    std::vector<std::string> log;
    root.handlers.review_output = [&](App&, const app::ReviewScreenOutput&) { log.push_back("review"); };
    root.handlers.handle_kifu_action = [&](App&, const KifuAction& a) {
        log.push_back(std::string(screens::kifu_kind_name(a.kind)));
    };
    root.handlers.opening_command = [&](App&, const app::OpeningTreeCommand& c) {
        log.push_back("opening " + std::to_string(c.index()));
        return true;
    };
    root.handlers.library_command = [&](App&, const LibraryCommand& c) {
        log.push_back("library " + std::get<LibraryCommand::OpenGame>(c.value).key);
    };
    root.handlers.library_follow_up = [&](App&) { log.push_back("follow-up"); };
    root.handlers.review_lesson_now = [&](App&, const std::string& key, std::uint8_t b) {
        log.push_back("review-now " + key + " " + std::to_string(b));
    };
    // Home actions and the navigation both go through this one function, and the order of the log
    // tells them apart.
    auto dispatch = [&](App&, const std::vector<UiAction>& actions) {
        for (const UiAction& a : actions) log.push_back("ui " + std::string(screens::ui_kind_name(a.kind)));
    };
    RootOutputs out;
    out.review_output = app::ReviewScreenOutput{};
    out.record_actions = {{KifuKind::Title, std::string("t")}, {KifuKind::Save, std::monostate{}}};
    // Handled without one of the logging handlers, so it leaves no entry; its trace is that the
    // library screen is closed at the end.
    out.shelf_commands = {screens::LeaveShelf{}};
    out.opening_commands = {app::NewTree{}};
    out.library_commands = {LibraryCommand::OpenGame{"c"}};
    out.library_follow_up = true;
    out.home_actions = {UiAction::plain(UiKind::Pause)};
    out.navigation = UiAction::plain(UiKind::GoHome);
    out.review_now = std::pair<std::string, std::uint8_t>{"lesson-1", 4};
    app.library_screen_open = true;
    root.record.emplace();
    carry_out_root_outputs(app, out, dispatch);
    // The order is fixed: review, record actions in their own order, opening trees, library, its
    // follow-up, home actions, navigation and last the lesson review. The navigation leaves the
    // open screens, so what those screens asked for has to be carried out before it.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "review", std::string(screens::kifu_kind_name(KifuKind::Title)),
                       std::string(screens::kifu_kind_name(KifuKind::Save)), "opening 0", "library c", "follow-up",
                       "ui " + std::string(screens::ui_kind_name(UiKind::Pause)),
                       "ui " + std::string(screens::ui_kind_name(UiKind::GoHome)), "review-now lesson-1 4"}));
    EXPECT_FALSE(app.library_screen_open);  // the shelf's go-home, then the navigation left the screens
    EXPECT_FALSE(root.record.has_value());

    // Unsaved opening-tree changes stop the navigation with the editor's or the trainer's notice.
    log.clear();
    // Both are set here: a tree is open and has changes that would be lost if the screen were
    // left.
    app.opening_store.dirty = true;
    app.opening_store.open.emplace();
    RootOutputs nav;
    nav.navigation = UiAction::plain(UiKind::OpenLibrary);
    carry_out_root_outputs(app, nav, dispatch);
    // The request is dropped and not kept for later, so the person has to ask again after saving.
    // opening_trainer then decides which of the two notices appears.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(app.notice, "Có thay đổi chưa lưu — bấm Quay lại để lưu hoặc bỏ bản nháp.");
    root.opening_trainer = true;
    carry_out_root_outputs(app, nav, dispatch);
    EXPECT_EQ(app.notice, "Cây Binh pháp có thay đổi chưa lưu — bấm Lưu hoặc Trở về để chọn.");
    // With nothing unsaved the same request goes through: it is dispatched once and the trainer is
    // closed.
    app.opening_store.dirty = false;
    carry_out_root_outputs(app, nav, dispatch);
    EXPECT_EQ(log, std::vector<std::string>{"ui " + std::string(screens::ui_kind_name(UiKind::OpenLibrary))});
    EXPECT_FALSE(root.opening_trainer);
}

TEST(RootOutputs, NavigationBarOnTheScreensTheRootDrawsItself) {
    App app;
    screens::HomeView status;
    RootInputs in = root_inputs(app, status, 16.0);
    EXPECT_FALSE(in.navigation_bar);
    EXPECT_EQ(in.top_inset, 0.0f);
    app.library_screen_open = true;
    in = root_inputs(app, status, 16.0);
    EXPECT_TRUE(in.navigation_bar);
    // The inset makes room for the bar, so the two change together: 0 without it and 72 with it.
    EXPECT_EQ(in.top_inset, 72.0f);
}

}  // namespace
}  // namespace velqa::shell
