// The review pass's lesson part over a study session without a worker thread: the commands the
// shell sends are read off the session's command channel, the worker's answers are what the
// test does next.
#include <gtest/gtest.h>

#include <variant>

#include "scratch_dir.hpp"
#include "velqa-account-host/study/study_host.hpp"
#include "velqa-account-host/study/study_session.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-engine/worker_thread.hpp"
#include "velqa-record/session.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/learn/review_requests.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/review_card.hpp"
#include "velqa-shell-desktop/study/review_forward.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-shell-desktop/study/review_queue.hpp"
#include "velqa-shell-desktop/study/study_events.hpp"
#include "velqa-shell-desktop/study/study_wiring.hpp"

namespace velqa::shell {
namespace {

using accounthost::StudyCode;
using testing::ScratchDir;
using K = screens::LearnAction::Kind;

constexpr const char* kStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
const std::string kRecipe(64, 'e');

app::Edition lesson_edition() {
    return {"01HZY3K4ZQ7M8N9P0R1S2T3V4A", "01HZY3K4ZQ7M8N9P0R1S2T3V4B", 1, std::string(64, 'c'),
            {"01HZY3K4ZQ7M8N9P0R1S2T3V4C", 1}, {"01HZY3K4ZQ7M8N9P0R1S2T3V4D", 1}, std::string(64, 'd')};
}

app::DrillCard card_of(std::string id, std::vector<std::string> path = {}) {
    app::DrillCard c;
    c.id = std::move(id);
    c.root_fen = kStart;
    c.path = std::move(path);
    c.mover_red = c.path.size() % 2 == 0;
    c.accepted = {{"b0c2", "book"}, {"h2e2", "bài"}};
    return c;
}

struct ReviewPass : ::testing::Test {
    ScratchDir dir;
    App app;
    UiShell shell;
    std::vector<std::string> refreshed;
    std::uint8_t refresh_answer = accounthost::kStudyOk;

    ReviewPass() {
        app.data_dir = dir.path();
        app.win = std::make_unique<WindowState>();
        app.study_wiring = std::make_shared<StudyWiring>();
        app.study_wiring->shell = &shell;
        install_review_screen(app, shell);
        app.host.steps.refresh_study_session = [this](accounthost::AccountHost&, const std::string& owner) {
            refreshed.push_back(owner);
            return refresh_answer;
        };
    }

    // A signed-in learner whose study session has a worker believed to run (its command
    // channel), bound to the current account.
    accounthost::StudySession& sign_in() {
        accounthost::AccountHost& h = app.host;
        h.owner_known = true;
        h.owner_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4W";
        h.service_id = "tarsu-dev";
        h.service.signed_in->store(true);
        h.study = std::make_shared<accounthost::StudySession>();
        accounthost::StudySession& s = *h.study;
        s.owner = *accounthost::study_owner(accounthost::study_client_of(h));
        s.commands = std::make_shared<accounthost::StudyCommandChannel>(accounthost::kStudyChannelCapacity);
        accounthost::StudyContext c;
        c.scope = *s.owner;
        c.guard = content::capture_session_guard(h.service.generation, h.service.shutdown,
                                                 std::make_shared<std::atomic<bool>>(false));
        s.context = c;
        return s;
    }
    std::vector<accounthost::StudyCommand> sent() {
        std::vector<accounthost::StudyCommand> out;
        while (app.host.study && app.host.study->commands)
            if (auto c = app.host.study->commands->try_receive())
                out.push_back(std::move(*c));
            else
                break;
        return out;
    }
    // A drill card due now in the deck and the schedule.
    void add_due_card(const std::string& id) {
        ReviewStudyFiles& f = study_files(app, *app.win);
        f.deck.deck.cards[id] = card_of(id);
        app::srs_ensure_card(app.schedule->store, id);
        app::srs_grade_card(app.schedule->store, id, 1, 0, 0);
    }
};

// The review screen's "rescore" and "back" are the dispatcher's ReviewReset and
// CloseGameReview: rescoring cancels the engine's request and starts the board afresh,
// leaving clears the review view; a jump to a turning point past the last does nothing, one
// to a turning point shows the review.
TEST_F(ReviewPass, BackRescoreAndJumpGoThroughTheDispatcher) {
    app.engine.emplace(engine::new_engine_client(
        std::make_shared<engine::CommandChannel>(), std::make_shared<engine::ReplyChannel>(),
        std::make_shared<std::atomic<std::uint64_t>>(0), std::make_shared<engine::WakerCell>()));
    app.study_wiring->review = std::make_unique<app::ReviewSession>();
    app::ReviewSession& review = *app.study_wiring->review;
    review.workspace.emplace();
    const auto ask = [&] {
        app.engine->pending_fen = "fen";
        review.workspace->chosen_piece = 3;
    };
    shell.review_view_open = true;
    ask();
    handle_ui_action(app, shell, screens::UiAction::plain(screens::UiKind::ReviewReset));
    EXPECT_FALSE(app.engine->pending_fen);
    EXPECT_FALSE(review.workspace->chosen_piece);
    ask();
    app::ReviewScreenOutput rescore;
    rescore.reset = true;
    root_of(app).handlers.review_output(app, rescore);
    EXPECT_FALSE(app.engine->pending_fen);
    EXPECT_FALSE(review.workspace->chosen_piece);
    EXPECT_TRUE(shell.review_view_open);
    app::ReviewScreenOutput back;
    back.close = true;
    root_of(app).handlers.review_output(app, back);
    EXPECT_FALSE(shell.review_view_open);

    review.analysis.emplace();
    review.analysis->turning_points.push_back(app::MoveReview{.ply = 3});
    handle_ui_action(app, shell, screens::UiAction::index(screens::UiKind::ReviewJump, 1));
    EXPECT_FALSE(shell.review_view_open);
    handle_ui_action(app, shell, screens::UiAction::index(screens::UiKind::ReviewJump, 0));
    EXPECT_TRUE(shell.review_view_open);
}

// Everything due, over both parts: a guest ends with the drill part's line; a learner with an
// account goes on to the lesson part, which fills its queue from the next recipe list, opens
// the lessons one by one and ends with its own line, the skipped-lessons line when a lesson
// did not open.
TEST_F(ReviewPass, TheLessonPartOpensTheQueuedLessonsAndEndsOnItsLine) {
    build_review_queue(app, shell);
    EXPECT_EQ(app.notice, std::optional<std::string>(kNothingDueLine));
    EXPECT_TRUE(refreshed.empty());

    accounthost::StudySession& s = sign_in();
    LessonReviewState& r = app.lesson_review;
    build_review_queue(app, shell);
    EXPECT_EQ(app.notice, std::optional<std::string>("Đang kiểm tra lịch ôn…"));
    EXPECT_EQ(refreshed, std::vector<std::string>{"01HZY3K4ZQ7M8N9P0R1S2T3V4W"});
    EXPECT_TRUE(r.queue_requested);
    EXPECT_FALSE(r.review_all);
    ASSERT_TRUE(r.recipe_queue);

    // The worker holds the lesson's edition: the lesson opens at once with its recipe.
    s.recipes = {{kRecipe, lesson_edition(), true, 2}};
    s.worker_edition = lesson_edition();
    struct Case {
        std::vector<std::string> queue;
        bool opened;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {{}, false, std::string(kNothingDueLine)},
        {{"gone"}, false, std::string(kLessonSkippedLine)},
        {{"gone", kRecipe}, true, "Đang kiểm tra lịch ôn…"},
        {{kRecipe, "gone"}, true, "Đang kiểm tra lịch ôn…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue.size());
        app.notice = "Đang kiểm tra lịch ôn…";
        r.lesson_skipped = false;
        r.queue_requested = true;
        r.recipe_queue = std::deque<std::string>(c.queue.begin(), c.queue.end());
        open_next_due_recipe(app, shell);
        EXPECT_EQ(app.notice, c.notice);
        const auto commands = sent();
        ASSERT_EQ(commands.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            const auto* open = std::get_if<accounthost::StudyOpen>(&commands[0]);
            ASSERT_TRUE(open);
            EXPECT_EQ(open->item_id, lesson_edition().item_id);
            EXPECT_EQ(open->recipe_filter, std::optional<std::string>(kRecipe));
            EXPECT_TRUE(open->learner_red);
            EXPECT_TRUE(r.queue_requested);
        } else {
            EXPECT_FALSE(r.recipe_queue);
            EXPECT_FALSE(r.queue_requested);
        }
    }

    // A refresh that fails ends the lesson part at once with the code's line.
    refresh_answer = std::uint8_t(StudyCode::Io);
    build_review_queue(app, shell);
    EXPECT_EQ(app.notice, study_code_message(std::uint8_t(StudyCode::Io)));
    EXPECT_FALSE(r.recipe_queue);
    EXPECT_FALSE(r.queue_requested);
}

TEST(ReviewPassCodes, EachStudyCodeHasItsLine) {
    EXPECT_EQ(study_code_message(10), "Hãy đăng nhập tài khoản sở hữu bài học để ôn tập.");
    EXPECT_FALSE(study_code_message(13));
    EXPECT_FALSE(study_code_message(255));
    EXPECT_EQ(study_code_message(18), study_code_message(19));
    EXPECT_EQ(study_code_message(20), "Chưa đọc được hồ sơ ôn tập. Tệp gốc được giữ nguyên, không tự tạo lại.");
    for (std::uint8_t code : {0, 12, 14, 15, 16, 21, 22})
        EXPECT_EQ(study_code_message(code), std::optional<std::string>(kReviewPassFailedLine)) << int(code);
}

// The next lesson card is asked for once until it arrives; with a grade in flight only a
// press after the failure retries the commit.
TEST_F(ReviewPass, TheNextLessonCardIsAskedForOnce) {
    accounthost::StudySession& s = sign_in();
    LessonReviewState& r = app.lesson_review;
    request_next_review_card(app, shell);
    request_next_review_card(app, shell);
    auto commands = sent();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<accounthost::StudyNextCard>(commands[0]));
    EXPECT_TRUE(r.next_card_requested);

    r.next_card_requested = false;
    s.grade_in_flight = true;
    request_next_review_card(app, shell);
    EXPECT_TRUE(sent().empty());
    r.grade_in_flight = true;
    request_next_review_card(app, shell);
    commands = sent();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<accounthost::StudyCommit>(commands[0]));
    EXPECT_FALSE(r.grade_in_flight);

    // Another account signed in meanwhile: the session changed, the notice goes.
    s.grade_in_flight = false;
    app.host.owner_id = "01HZY3K4ZQ7M8N9P0R1S2T3V4X";
    app.notice = "cũ";
    request_next_review_card(app, shell);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(app.notice);
    EXPECT_FALSE(r.next_card_requested);
}

// "Ôn ngay" on one lesson: a lesson of the learner's own cards puts its first due card on the
// board and says so in the log; without a due card only the notice; a catalog video lesson
// goes to the study session.
TEST_F(ReviewPass, ReviewingOneLessonNow) {
    app.schedule = std::make_shared<app::LoadedSrsStore>();
    (void)study_files(app, *app.win);
    ::testing::internal::CaptureStdout();
    root_of(app).handlers.review_lesson_now(app, "L1", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(app.notice, std::optional<std::string>(kNoLessonCardDueLine));
    EXPECT_FALSE(review_card_view(app));

    add_due_card("lesson:L1:r:a");
    add_due_card("lesson:L1:r:b");
    add_due_card("lesson:L1:b:c");  // the other side
    app.notice.reset();
    ::testing::internal::CaptureStdout();
    root_of(app).handlers.review_lesson_now(app, "L1", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[learn] ôn ngay 2 thẻ (1 thẻ còn lại)\n");
    const auto view = review_card_view(app);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->card_number, 1u);
    EXPECT_EQ(view->card_count, 2u);
    EXPECT_FALSE(app.lesson_review.review_all);

    // A catalog video lesson, not signed in.
    app.host.study = std::make_shared<accounthost::StudySession>();
    store::CatalogItem item;
    item.item_id = "V1";
    item.kind = "lesson";
    app.host.store_view.items["V1"] = item;
    review_lesson_now(app, shell, "V1", true);
    EXPECT_EQ(app.notice, study_code_message(std::uint8_t(StudyCode::SignInRequired)));
    // A scene lesson's cards are the learner's own; a null scene reference is a video lesson.
    EXPECT_TRUE(lesson_reviewed_by_study(app.host.store_view, "V1"));
    item.scene = base::Json();
    app.host.store_view.items["V1"] = item;
    EXPECT_TRUE(lesson_reviewed_by_study(app.host.store_view, "V1"));
    item.scene = *base::parse_json(R"({"release":"x"})");
    app.host.store_view.items["V1"] = item;
    EXPECT_FALSE(lesson_reviewed_by_study(app.host.store_view, "V1"));
    EXPECT_FALSE(lesson_reviewed_by_study(app.host.store_view, "L1"));
}

// "Học liệu của tôi" reviews the cards it names, due or not, in its order; an id no longer in
// the deck is passed over, and a list of which none opens says so and leaves no pass.
TEST_F(ReviewPass, ReviewingNamedCardsTakesThemDueOrNot) {
    app.schedule = std::make_shared<app::LoadedSrsStore>();
    ReviewStudyFiles& f = study_files(app, *app.win);
    f.deck.deck.cards["mistake:0123456789abcdef:7"] = card_of("mistake:0123456789abcdef:7", {"h2e2"});
    app::srs_ensure_card(app.schedule->store, "mistake:0123456789abcdef:7");  // new, not due
    add_due_card("mistake:0123456789abcdef:3");

    const screens::StoreAction none = screens::StoreAction::ReviewCards{{"mistake:gone:1"}};
    EXPECT_TRUE(carry_review_action(app, shell, none));
    EXPECT_EQ(app.notice, std::optional<std::string>(kNoCardOpensLine));
    EXPECT_FALSE(review_card_view(app));

    ::testing::internal::CaptureStdout();
    const screens::StoreAction two = screens::StoreAction::ReviewCards{
        {"mistake:gone:1", "mistake:0123456789abcdef:7", "mistake:0123456789abcdef:3"}};
    EXPECT_TRUE(carry_review_action(app, shell, two));
    (void)::testing::internal::GetCapturedStdout();
    const auto view = review_card_view(app);
    ASSERT_TRUE(view);
    const BoardReviewPass& pass = *app.study_wiring->board_pass;
    ASSERT_TRUE(pass.card);
    EXPECT_EQ(pass.card->card.id, "mistake:0123456789abcdef:7");  // the new card first, as named
    EXPECT_EQ(pass.card_queue, std::deque<std::string>{"mistake:0123456789abcdef:3"});
    EXPECT_FALSE(app.lesson_review.review_all);
}

// "Ôn ngay" from the offer over a lesson: the window's pages, swapped in for the shell's while
// it acts, go to the board; the course page the lesson was opened from does not stay shown.
TEST_F(ReviewPass, ReviewingNowShowsTheCardOnTheWindowsPages) {
    app.schedule = std::make_shared<app::LoadedSrsStore>();
    add_due_card("lesson:L1:r:a");
    add_due_card("lesson:L1:r:b");
    screens::HomeState window_pages;
    window_pages.screen = screens::Screen::Learn;
    app.study_wiring->around_pages = [&](const std::function<void()>& run) {
        std::swap(shell.home, window_pages);
        run();
        std::swap(shell.home, window_pages);
    };
    root_of(app).handlers.review_lesson_now(app, "L1", 1);
    ASSERT_TRUE(review_card_view(app));
    EXPECT_EQ(window_pages.screen, screens::Screen::Play);
    EXPECT_FALSE(window_pages.switching());
    EXPECT_EQ(shell.home.screen, screens::Screen::Menu);
}

// A lesson card stands on the board until the worker presents the next one: revealing shows
// the answer as an arrow, next hands grade 1 to the study session with the presented attempt
// and waits for its confirmation; a refused grade is kept for the next press.
TEST_F(ReviewPass, LessonCardsAreGradedThroughTheStudySession) {
    accounthost::StudySession& s = sign_in();
    s.recipes = {{kRecipe, lesson_edition(), true, 2}};
    LessonReviewState& r = app.lesson_review;
    const std::string id = std::string(kLessonCardPrefix) + "card-1";
    auto exercise = *app::drill_card_position(card_of(id), 1);
    ASSERT_TRUE(open_review_card(app, shell, exercise));
    r.presented_card = PresentedLessonCard{{*s.owner, kRecipe, "card-1", 0, std::string(64, 'a')}, exercise, "V1", true};

    auto view = review_card_view(app);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->actions.size(), 1u);  // no skip before a grade
    EXPECT_EQ(view->actions[0].kind, K::ShowAnswer);
    handle_review_action(app, shell, ReviewAction::Reveal);
    // "bài" before "book": the cannon h2 to e2 (files from the left, ranks from the top).
    EXPECT_EQ(review_answer_squares(app), (std::array<std::uint8_t, 4>{7, 7, 4, 7}));

    // Without a study root the grade is refused: kept for the next press, with its line.
    handle_review_action(app, shell, ReviewAction::Next);
    EXPECT_TRUE(r.grade_in_flight);
    EXPECT_EQ(app.notice, study_code_message(std::uint8_t(StudyCode::NotFound)));
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(r.advance_after_grade);

    s.root = dir.path();
    handle_review_action(app, shell, ReviewAction::Next);
    EXPECT_FALSE(r.grade_in_flight);
    auto commands = sent();
    std::vector<const accounthost::StudyGrade*> grades;
    for (const auto& c : commands)
        if (const auto* g = std::get_if<accounthost::StudyGrade>(&c)) grades.push_back(g);
    ASSERT_EQ(grades.size(), 1u);
    EXPECT_EQ(grades[0]->grade, 1);
    EXPECT_EQ(grades[0]->token, r.presented_card->token);
    EXPECT_EQ(grades[0]->day, app::srs_day_number(app::srs_now_seconds()));
    EXPECT_TRUE(r.advance_after_grade);
    EXPECT_TRUE(s.grade_in_flight);
    EXPECT_TRUE(review_card_view(app));  // until the next card comes

    // A card that is not the presented one is never graded through the session.
    s.grade_in_flight = false;
    r.presented_card->exercise.card.id = std::string(kLessonCardPrefix) + "other";
    app.study_wiring->board_pass->card->grade = 3;
    EXPECT_EQ(grade_review_card(app, app::srs_now_seconds()), 0);
    EXPECT_TRUE(sent().empty());
}

// The last lesson card graded: the worker's SessionComplete takes the card off the board and
// leaves its line for the window, even over a line the window still shows.
TEST_F(ReviewPass, AFinishedLessonReviewSaysSo) {
    accounthost::StudySession& s = sign_in();
    LessonReviewState& r = app.lesson_review;
    const std::string id = std::string(kLessonCardPrefix) + "card-1";
    auto exercise = *app::drill_card_position(card_of(id), 1);
    ASSERT_TRUE(open_review_card(app, shell, exercise));
    r.presented_card = PresentedLessonCard{{*s.owner, kRecipe, "card-1", 0, std::string(64, 'a')}, exercise, "V1", true};
    app.lesson.notice = "Đang kiểm tra lịch ôn…";
    refresh_lesson_workspace(app);
    ASSERT_EQ(app.notice, "Đang kiểm tra lịch ôn…");

    handle_study_event(app, shell, program_study_event_calls(app, shell), accounthost::SessionComplete{});
    refresh_lesson_workspace(app);
    EXPECT_EQ(app.notice, std::string(kLessonReviewDone));
    EXPECT_FALSE(review_card_view(app));
    EXPECT_FALSE(r.presented_card);
    EXPECT_EQ(shell.home.screen, screens::Screen::Learn);
    refresh_lesson_workspace(app);
    EXPECT_EQ(app.notice, std::string(kLessonReviewDone)) << "the line stays while the window shows it";
}

// The study session ending with no card on the board (a sign-out from the settings) leaves
// the person on the page they were on.
TEST_F(ReviewPass, ASessionEndingWithoutACardStaysOnThePage) {
    (void)sign_in();
    shell.home.screen = screens::Screen::Settings;
    handle_study_event(app, shell, program_study_event_calls(app, shell),
                       accounthost::SessionEnded{std::uint8_t(accounthost::StudyCode::SessionChanged)});
    EXPECT_EQ(shell.home.screen, screens::Screen::Settings);
}

// A drill card: a move that is no accepted answer stands; giving up grades it 1 once and next
// records nothing more. A card whose path does not play keeps the board as it was.
TEST_F(ReviewPass, GivingUpGradesOnceAndABadPathKeepsTheBoard) {
    app.schedule = std::make_shared<app::LoadedSrsStore>();
    app::srs_ensure_card(app.schedule->store, "d");
    ASSERT_TRUE(open_review_card(app, shell, *app::drill_card_position(card_of("d"), 0)));
    ASSERT_TRUE(record::session_play_move(app.game.session, "a3a4", std::nullopt));
    step_review_card(app);
    handle_review_action(app, shell, ReviewAction::GiveUp);
    ASSERT_TRUE(app.schedule->store.cards.at("d").schedule);
    const app::Schedule once = *app.schedule->store.cards.at("d").schedule;
    EXPECT_EQ(once.reps, 1u);
    handle_review_action(app, shell, ReviewAction::Next);
    EXPECT_EQ(*app.schedule->store.cards.at("d").schedule, once);

    ASSERT_TRUE(record::session_reset_to_fen(app.game.session, kStart));
    ASSERT_TRUE(record::session_play_move(app.game.session, "h2e2", std::nullopt));
    auto bad = app::drill_card_position(card_of("x", {"h2e2"}), 0);
    ASSERT_TRUE(bad);
    bad->card.path.push_back("a0a5");
    app.notice.reset();
    EXPECT_FALSE(open_review_card(app, shell, *bad));
    ASSERT_TRUE(app.notice);
    EXPECT_TRUE(app.notice->starts_with("Không mở được thế của thẻ: nước a0a5")) << *app.notice;
    EXPECT_EQ(record::node_path_uci_moves(app.game.session.record, app.game.session.current),
              std::vector<std::string>{"h2e2"});
}

// A try that is no accepted answer goes to the engine while the machine holds its move; the
// answer's score is the verdict, a failed search or no engine leaves it unscored.
TEST_F(ReviewPass, ATriedMoveIsScoredByTheEngine) {
    auto replies = std::make_shared<engine::ReplyChannel>();
    app.engine.emplace(engine::new_engine_client(std::make_shared<engine::CommandChannel>(), replies,
                                                 std::make_shared<std::atomic<std::uint64_t>>(0),
                                                 std::make_shared<engine::WakerCell>()));
    const auto try_wrong_move = [this] {
        ASSERT_TRUE(open_review_card(app, shell, *app::drill_card_position(card_of("d"), 0)));
        ASSERT_TRUE(record::session_play_move(app.game.session, "a3a4", std::nullopt));
        step_review_card(app);
    };
    struct Case {
        std::vector<engine::PvLine> lines;
        std::optional<std::string> error;
        std::string verdict;
    };
    for (const Case& c : {Case{{{"h9g7", {"h9g7"}, 350, std::nullopt, 5}}, std::nullopt, "ưu thế sau nước -0.19"},
                          Case{{}, "search failed", "engine chưa chấm được nước này"}}) {
        try_wrong_move();
        auto view = review_card_view(app);
        ASSERT_TRUE(view && view->feedback.size() == 1u);
        EXPECT_TRUE(view->feedback[0].starts_with("Engine Tarsu B đang chấm ")) << view->feedback[0];
        EXPECT_TRUE(review_card_awaits_engine(*app.engine));
        EXPECT_TRUE(review_card_holds_machine(app));
        step_review_card(app);  // no answer yet
        EXPECT_TRUE(review_card_view(app)->feedback[0].starts_with("Engine Tarsu B đang chấm "));

        engine::ReplyFinished done;
        done.lines = c.lines;
        done.error = c.error;
        done.generation = app.engine->generation->load();
        replies->send(engine::EngineReply{std::move(done)});
        step_review_card(app);
        view = review_card_view(app);
        ASSERT_EQ(view->feedback.size(), 1u);
        EXPECT_TRUE(view->feedback[0].ends_with(c.verdict)) << view->feedback[0];
        EXPECT_EQ(view->actions.size(), 4u);
        EXPECT_FALSE(review_card_awaits_engine(*app.engine));
        handle_review_action(app, shell, ReviewAction::GiveUp);
        EXPECT_FALSE(review_card_holds_machine(app)) << "playing on lets the machine answer";
    }

    app.engine.reset();
    try_wrong_move();
    EXPECT_TRUE(review_card_view(app)->feedback[0].ends_with("engine chưa chấm được nước này"));
}

}  // namespace
}  // namespace velqa::shell
