#include "velqa-app/learn/own_study.hpp"

#include <gtest/gtest.h>

#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/srs.hpp"

namespace velqa::app {
namespace {

constexpr std::int64_t kStudyNow = 1'767'139'200;  // 2025-12-31 00:00 UTC, 07:00 in UTC+7

struct Study {
    DrillDeck deck;
    SrsStore srs;
    Profile profile;

    // A card in the deck and the schedule: due `due_in` seconds from now, none for a new one.
    void card(const std::string& id, std::string title, std::size_t plies, std::optional<std::int64_t> due_in,
              bool retired = false) {
        DrillCard c;
        c.id = id;
        c.title = std::move(title);
        c.path.assign(plies, "h2e2");
        deck.cards[id] = c;
        Card& s = srs.cards[id];
        s.id = id;
        s.retired = retired;
        if (due_in) s.schedule = Schedule{1.0, 5.0, kStudyNow - 86'400, kStudyNow + *due_in, 1, 0};
    }
};

// The groups: reviewed games newest first (one whose review found no turning point too, one
// whose summary is gone under a plain line), then lessons, then other cards; each group's cards
// by their position's depth, with when each is due. Retired cards and schedule cards without a
// drill (trainer moves) take no part.
TEST(OwnStudy, GroupsReviewsNewestFirstThenLessonsWithEachCardsDueTime) {
    Study s;
    GameSummary older;
    older.day = srs_day_number(kStudyNow) - 3;
    older.opening = "C05 · Trung Pháo đối Bình Phong Mã";
    older.human_red = true;
    older.result = -1;
    GameSummary newer;
    newer.day = srs_day_number(kStudyNow);
    newer.opening = "Thế tự xếp";
    s.profile.games["aaaaaaaaaaaaaaaa"] = older;
    s.profile.games["bbbbbbbbbbbbbbbb"] = newer;  // no turning point
    s.card("mistake:aaaaaaaaaaaaaaaa:23", "Bước ngoặt · nước 12 (P2-5)", 22, -60);
    s.card("mistake:aaaaaaaaaaaaaaaa:5", "Bước ngoặt · nước 3 (M8+7)", 4, 3 * 86'400);
    s.card("mistake:aaaaaaaaaaaaaaaa:9", "Bước ngoặt · nước 5 (X1+1)", 8, std::nullopt, true);
    s.card("mistake:cccccccccccccccc:4", "Bước ngoặt · nước 2 (B7+1)", 3, std::nullopt);
    s.card("lesson:L1:r:n7", "Pháo đầu · nước 4", 6, 3600);
    s.card("lesson:L1:r:n2", "Pháo đầu · nước 1", 0, std::nullopt);
    s.card("odd", "Một thế", 0, -1);
    s.srs.cards["tree:x"] = Card{"tree:x", std::nullopt, false, 0};  // a trainer's move

    const OwnStudy got = own_study(s.deck, s.srs, s.profile, kStudyNow);
    EXPECT_EQ(got.cards, 6u);
    EXPECT_EQ(got.due, 2u);
    EXPECT_EQ(got.fresh, 2u);
    const std::vector<OwnStudyGroup> want = {
        {"Ván đã đánh giá · Thế tự xếp · 31/12/2025", {}},
        {"Ván đã đánh giá · C05 · Trung Pháo đối Bình Phong Mã · 28/12/2025 · bạn cầm Đỏ · thua",
         {{"mistake:aaaaaaaaaaaaaaaa:5", "Bước ngoặt · nước 3 (M8+7)", "Ôn lại sau 3 ngày"},
          {"mistake:aaaaaaaaaaaaaaaa:23", "Bước ngoặt · nước 12 (P2-5)", "Đến hạn ôn"}}},
        {"Ván đã đánh giá", {{"mistake:cccccccccccccccc:4", "Bước ngoặt · nước 2 (B7+1)", "Thẻ mới"}}},
        {"Bài học · Pháo đầu",
         {{"lesson:L1:r:n2", "Pháo đầu · nước 1", "Thẻ mới"},
          {"lesson:L1:r:n7", "Pháo đầu · nước 4", "Ôn lại trong hôm nay"}}},
        {"Thẻ ôn khác", {{"odd", "Một thế", "Đến hạn ôn"}}},
    };
    ASSERT_EQ(got.groups.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got.groups[i].line, want[i].line);
        ASSERT_EQ(got.groups[i].cards.size(), want[i].cards.size()) << want[i].line;
        for (std::size_t k = 0; k < want[i].cards.size(); ++k) {
            EXPECT_EQ(got.groups[i].cards[k].card_id, want[i].cards[k].card_id);
            EXPECT_EQ(got.groups[i].cards[k].title, want[i].cards[k].title);
            EXPECT_EQ(got.groups[i].cards[k].when, want[i].cards[k].when) << want[i].cards[k].card_id;
        }
    }
}

TEST(OwnStudy, NothingStudiedGivesNoGroup) {
    EXPECT_EQ(own_study({}, {}, {}, kStudyNow), OwnStudy{});
}

}  // namespace
}  // namespace velqa::app
