// The review board's frame output: clicks become squares, the flags act, finished drill
// cards are graded on UTC+7 days and the drill files written.
#include "velqa-shell-desktop/study/review_board.hpp"

#include <gtest/gtest.h>

#include "scratch_dir.hpp"
#include "velqa-shell-desktop/study/review_queue.hpp"

namespace velqa::shell {
namespace {

// 2024-12-31 at 16:59 and 17:00 UTC: the second is already 2025-01-01 in UTC+7.
constexpr std::int64_t k1659 = 1735664340, k1700 = 1735664400;

class ReviewBoard : public ::testing::Test {
protected:
    ReviewBoard() {
        for (const char* id : {"mistake:a:1", "mistake:a:2"}) deck_.cards[id] = app::DrillCard{.id = id};
        screen_.workspace.emplace();
    }
    std::vector<app::PendingGrade> apply(const ReviewBoardOutput& out, std::int64_t now, float ppp = 1.0f) {
        ReviewBoardCalls calls;
        calls.pick_square = [this](double x, double y) {
            picked_.push_back({x, y});
            return std::optional(std::array<int, 2>{4, 6});
        };
        calls.dispatch = [this](const screens::UiAction& a) { dispatched_.push_back(a.kind); };
        calls.request_redraw = [this] { ++redraws_; };
        calls.now_seconds = [now] { return now; };
        return apply_review_board_output(screen_, {srs_, srs_state_, deck_, deck_state_, dir_.path()}, out, ppp,
                                         calls, &error_);
    }

    testing::ScratchDir dir_;
    app::ReviewSession screen_;
    app::SrsStore srs_;
    app::StoreLoadState srs_state_ = base::StateLoaded{}, deck_state_ = base::StateLoaded{};
    app::DrillDeck deck_;
    std::vector<std::array<double, 2>> picked_;
    std::vector<screens::UiKind> dispatched_;
    int redraws_ = 0;
    std::optional<std::string> error_;
};

TEST_F(ReviewBoard, CardsGradedAtFiveToFiveAndAtFiveUtcFallOnDifferentDays) {
    app::ReviewWorkspace& ws = *screen_.workspace;
    ws.pending_grades = {{"mistake:a:1", 3}, {"not-a-drill", 2}};
    ws.exercise.emplace();
    ws.exercise->card.id = "mistake:a:2";
    ws.exercise->grade = 2;
    const auto first = apply({}, k1659);
    EXPECT_EQ(first, (std::vector<app::PendingGrade>{{"mistake:a:1", 3}, {"mistake:a:2", 2}}));
    EXPECT_TRUE(ws.pending_grades.empty());
    EXPECT_TRUE(apply({}, k1659).empty()) << "the current card is graded once";

    ws.pending_grades = {{"mistake:a:1", 1}};
    EXPECT_EQ(apply({}, k1700).size(), 1u);
    ASSERT_EQ(srs_.days.size(), 2u);
    EXPECT_EQ(srs_.days[1], srs_.days[0] + 1);
    EXPECT_EQ(srs_.days[0], app::srs_day_number(k1659));
    EXPECT_EQ(srs_.cards.at("mistake:a:1").schedule->last_review, k1700);
    EXPECT_FALSE(srs_.cards.contains("not-a-drill"));
    EXPECT_FALSE(error_) << *error_;
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "learn-srs.json"));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "learn-drills.json"));
    EXPECT_EQ(redraws_, 0) << "nothing arrived from the view";
}

TEST_F(ReviewBoard, AClickInPointsIsPickedInPixelsAndTheFlagsAct) {
    ReviewBoardOutput out;
    out.click = std::array<float, 2>{100.0f, 40.0f};
    (void)apply(out, k1700, 2.0f);
    ASSERT_EQ(picked_.size(), 1u);
    EXPECT_EQ(picked_[0], (std::array<double, 2>{200.0, 80.0}));
    EXPECT_EQ(redraws_, 1);

    // "rescore" and "back" go to the dispatcher; "back" leaves the board's mode first.
    ReviewBoardOutput flags;
    flags.reset = true;
    (void)apply(flags, k1700);
    EXPECT_EQ(dispatched_, std::vector<screens::UiKind>{screens::UiKind::ReviewReset});
    screen_.workspace->mode = 1;
    flags.close = true;
    (void)apply(flags, k1700);
    EXPECT_EQ(dispatched_, (std::vector<screens::UiKind>{screens::UiKind::ReviewReset, screens::UiKind::ReviewReset,
                                                         screens::UiKind::CloseGameReview}));
    EXPECT_EQ(screen_.workspace->mode, 0);
    EXPECT_EQ(redraws_, 3);
}

// The drill part of a pass for everything due: due cards first (more mistakes first between
// equal times), then at most ten new ones; a lesson's card only while its lesson is listed,
// a schedule card without a drill card (a trainer move) never.
TEST(ReviewQueue, DrillPartTakesListedLessonsAndTenNewCards) {
    app::DrillDeck deck;
    app::SrsStore srs;
    auto add = [&](const std::string& id, std::optional<std::int64_t> due, std::uint32_t mistakes = 0) {
        deck.cards[id] = app::DrillCard{.id = id};
        app::Card c{id, std::nullopt, false, mistakes};
        if (due) c.schedule = app::Schedule{1, 5, 0, *due, 1, 0};
        srs.cards[id] = c;
    };
    add("lesson:L1:r:a", 40);
    add("lesson:L2:r:b", 10);  // L2 left the catalog
    add("mistake:x:1", 40, 3);
    add("mistake:x:2", 500);  // not due yet
    for (int i = 0; i < 12; ++i) add("mistake:y:" + std::string(1, char('a' + i)), std::nullopt);
    srs.cards["tree:1"] = app::Card{"tree:1", app::Schedule{1, 5, 0, 1, 1, 0}, false, 0};
    app::StoreView catalog;
    catalog.items["L1"].item_id = "L1";
    const auto q = review_queue_cards(srs, deck, catalog, 100);
    std::vector<std::string> want{"mistake:x:1", "lesson:L1:r:a"};
    for (int i = 0; i < 10; ++i) want.push_back("mistake:y:" + std::string(1, char('a' + i)));
    EXPECT_EQ(std::vector<std::string>(q.begin(), q.end()), want);
    EXPECT_TRUE(review_queue_cards(srs, deck, catalog, -5).size() == 10);  // a clock before 1970 reads 0
}

}  // namespace
}  // namespace velqa::shell
