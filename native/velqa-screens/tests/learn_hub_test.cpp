/*
 * Runs the learning hub one frame at a time and checks which labels it draws, which actions it
 * returns and which tab it ends on. Each test fills a catalog listing, sets a tab where it needs
 * one, then draws a frame or presses a label and reads the outcome from the same HubFrames. The
 * hub may replace the chosen tab while it draws, so several tests compare the tab after the frame
 * and not just before it. Hub state carries over between frames, which lets a test follow a
 * request, an opened section or a tab change through later ones. The last tests call the layout
 * and listing functions directly, without drawing.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "learn_fixtures.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/learn/learn_home_cards.hpp"

namespace velqa::screens {

using ui::pack;

namespace {

using testing::count_actions;
using testing::course;
using testing::HubFrames;
using testing::lesson;
using testing::pack;
using SA = StoreAction;

// A cover request is planted before both of the first two frames, so an empty action list means
// that loading holds the requests back, not that there were none.
TEST(LearnHubStates, LoadingWithoutContentShowsTheLoadingLineAndFetchesNothing) {
    HubFrames h;
    h.listing.load_state = app::CatalogLoadState::Loading;
    h.hub.requested_covers = {"https://cdn.example/a.png"};
    h.frame();
    h.hub.requested_covers = {"https://cdn.example/a.png"};  // as if a widget asked last frame
    h.frame();
    // These look at the second frame, which began with a planted request just like the first.
    EXPECT_TRUE(h.shows("Đang tải danh sách bài học…"));
    EXPECT_TRUE(h.last.empty());
    // Saved content being refreshed but nothing to show: the same.
    h.listing.load_state = app::CatalogLoadState::Refreshing;
    h.frame();
    EXPECT_TRUE(h.shows("Đang tải danh sách bài học…"));
}

// Covers four combinations, wide and narrow with Loading and Failed. The listing has no courses,
// so what is drawn comes from the person's study and the guide alone.
TEST(LearnHubStates, TheOwnStudyAndTheGuideShowWhateverTheCatalogsState) {
    for (const bool narrow : {false, true})
        for (const auto state : {app::CatalogLoadState::Loading, app::CatalogLoadState::Failed}) {
            SCOPED_TRACE(::testing::Message() << "narrow " << narrow << " state " << int(state));
            HubFrames h;
            h.narrow = narrow;
            h.listing.load_state = state;
            // The first number is the cards due and the second the streak in days: three due here,
            // enough for the start button to appear.
            h.listing.review_summary = app::ReviewSummary{3, 2};
            h.listing.weakness_lines = {"Hay mất quân ở trung cuộc"};
            EXPECT_EQ(h.press("Bắt đầu ôn"), std::vector<StoreAction>{SA::StartReview{}});
            EXPECT_TRUE(h.shows("Điểm yếu của bạn"));
            EXPECT_EQ(h.press("Cách chơi"), std::vector<StoreAction>{SA::ShowHowToPlay{}});
            const ui::LabelledWidget* guide = h.f.ctx.find_widget("Cách chơi");
            ASSERT_TRUE(guide);
            EXPECT_GE(guide->rect.min.x, 0.0f);  // on screen, where a click reaches it
            // 1100 is the default screen width of HubFrames. The narrow flag changes the layout
            // but not the screen, so one bound serves both forms.
            EXPECT_LE(guide->rect.max.x, 1100.0f) << guide->rect.min.x;
            // Retry belongs to the failed state alone; while loading, the button has to be absent.
            EXPECT_EQ(h.shows("Thử lại"), state == app::CatalogLoadState::Failed);
        }
}

// A refresh that carries an error and has nothing saved to show counts as a failed load. Without
// the error the same state shows the loading line, as the first test has it.
TEST(LearnHubStates, AFailedLoadOffersOneRetry) {
    struct Case {
        app::CatalogLoadState state;
        std::optional<std::string> error;
    };
    // The first case has no error text, so neither the failure line nor the retry button may
    // depend on one.
    const Case cases[] = {{app::CatalogLoadState::Failed, std::nullopt},
                          {app::CatalogLoadState::Failed, "Lỗi mạng"},
                          {app::CatalogLoadState::Refreshing, "Lỗi mạng"}};
    for (const Case& c : cases) {
        HubFrames h;
        h.listing.load_state = c.state;
        h.listing.last_error = c.error;
        const auto got = h.press("Thử lại");
        EXPECT_TRUE(h.shows("Chưa tải được danh sách bài học."));
        // Comparing the whole list means that one press gives exactly one reload and nothing
        // beside it.
        EXPECT_EQ(got, std::vector<StoreAction>{SA::ReloadCatalog{}});
    }
}

// "Học liệu của tôi" without the service: the person's own study on this machine, or why there
// is none yet, and why the rest waits, not the store's failure alone.
TEST(LearnHubStates, MyStudyWithoutTheServiceSaysWhatIsHereAndWhy) {
    // The review summary is the only difference between the two rounds, so it alone decides
    // between the heading with the start button and the line that explains the lack of study.
    for (const bool studied : {false, true}) {
        SCOPED_TRACE(studied);
        HubFrames h;
        h.listing.load_state = app::CatalogLoadState::Failed;
        if (studied) h.listing.review_summary = app::ReviewSummary{3, 2};
        h.hub.tab = LearnTab::Owned{};
        h.frame();
        EXPECT_TRUE(h.shows("Của tôi"));
        EXPECT_EQ(h.shows("Học liệu của bạn trên máy này:"), studied);
        EXPECT_EQ(h.shows("Bắt đầu ôn"), studied);
        EXPECT_EQ(h.shows("Chưa có thẻ ôn tập hay điểm yếu nào trên máy này: chúng có sau khi bạn luyện cây binh "
                          "pháp, đánh giá ván hay ôn bài."),
                  !studied);
        EXPECT_TRUE(h.shows("Chưa tải được danh sách bài học, nên khóa học, kỳ phổ và sách video cờ của bạn chưa "
                            "hiện được."));
        // The press draws further frames, so this also needs the hub to stay on the owned tab
        // while the service is away.
        EXPECT_EQ(h.press("Thử lại"), std::vector<StoreAction>{SA::ReloadCatalog{}});
    }
}

// The person's opening trees are theirs on "Học liệu của tôi", with or without the service;
// the other tabs leave them to "Binh pháp".
TEST(LearnHubStates, MyStudyListsTheTreesOnThisMachine) {
    // The tree lines are the same in both rounds. Failed adds the heading about study on this
    // machine, and Ready with an empty catalog must still list the trees.
    for (const auto state : {app::CatalogLoadState::Failed, app::CatalogLoadState::Ready}) {
        SCOPED_TRACE(int(state));
        HubFrames h;
        h.listing.load_state = state;
        h.listing.tree_lines = {"Pháo đầu đối bình phong mã · 12 nước", "Uyên ương pháo · 0 nước"};
        h.hub.tab = LearnTab::Owned{};
        h.frame();
        EXPECT_TRUE(h.shows("Cây binh pháp của bạn"));
        EXPECT_TRUE(h.shows("Pháo đầu đối bình phong mã · 12 nước"));
        EXPECT_TRUE(h.shows("Uyên ương pháo · 0 nước"));
        if (state == app::CatalogLoadState::Failed) {
            EXPECT_TRUE(h.shows("Học liệu của bạn trên máy này:"));
        }
        // The same hub moves to another tab with the tree lines still in its listing, so their
        // absence comes from the tab and not from missing data.
        h.hub.tab = LearnTab::Explore{};
        h.frame();
        EXPECT_FALSE(h.shows("Uyên ương pháo · 0 nước"));
    }
}

// The person's reviewed games and drill cards on "Học liệu của tôi", with or without the
// service: a group's button reviews all its cards, a card's its own; a review without turning
// points says so; a long group shows its first cards. Other tabs leave them to the review card.
TEST(LearnHubStates, MyStudyListsReviewsAndDrillsWithWhatOpensThem) {
    // The totals are set by hand and have to agree with the groups: 0 + 2 + 7 cards make 9, the
    // one due is mistake:a:23, and the seven fresh ones are the lesson cards.
    auto study = std::make_shared<app::OwnStudy>();
    study->cards = 9;
    study->due = 1;
    study->fresh = 7;
    study->groups = {{"Ván đã đánh giá · Thế tự xếp · 31/12/2026", {}},
                     {"Ván đã đánh giá · C05 · 28/12/2026",
                      {{"mistake:a:5", "Bước ngoặt · nước 3 (M8+7)", "Ôn lại sau 3 ngày"},
                       {"mistake:a:23", "Bước ngoặt · nước 12 (P2-5)", "Đến hạn ôn"}}},
                     {"Bài học · Pháo đầu", {}}};
    // Seven cards are one more than the page lists for a group: numbers 0 to 5 get a line and
    // number 6 is only counted in "và 1 thẻ nữa".
    for (int i = 0; i < 7; ++i)
        study->groups[2].cards.push_back({fmt::format("lesson:L:r:{}", i), fmt::format("Pháo đầu · nước {}", i), "Thẻ mới"});
    for (const auto state : {app::CatalogLoadState::Failed, app::CatalogLoadState::Ready}) {
        SCOPED_TRACE(int(state));
        HubFrames h;
        h.listing.load_state = state;
        h.listing.own_study = study;
        h.hub.tab = LearnTab::Owned{};
        h.frame();
        EXPECT_TRUE(h.shows("9 thẻ ôn · 1 thẻ đến hạn · 7 thẻ mới"));
        EXPECT_TRUE(h.shows("Không có bước ngoặt nào cần ôn."));
        EXPECT_TRUE(h.shows("Bước ngoặt · nước 12 (P2-5) · Đến hạn ôn"));
        // Builds the expected answer, one review action with the ids in the group's order; the
        // comparison fails if the order differs.
        const auto review = [](std::vector<std::string> ids) {
            return std::vector<StoreAction>{SA::ReviewCards{std::move(ids)}};
        };
        EXPECT_EQ(h.press("Ôn 2 thẻ"), review({"mistake:a:5", "mistake:a:23"}));
        // This label names no card, unlike the group buttons with their counts. The press is
        // expected to reach the first listed card, mistake:a:5.
        EXPECT_EQ(h.press("Ôn"), review({"mistake:a:5"}));
        // All seven ids are expected although only six cards have a line: the group button works
        // on the whole group, not on what is visible.
        EXPECT_EQ(h.press("Ôn 7 thẻ"), review({"lesson:L:r:0", "lesson:L:r:1", "lesson:L:r:2", "lesson:L:r:3",
                                               "lesson:L:r:4", "lesson:L:r:5", "lesson:L:r:6"}));
        EXPECT_TRUE(h.shows("Pháo đầu · nước 5 · Thẻ mới"));
        EXPECT_FALSE(h.shows("Pháo đầu · nước 6 · Thẻ mới"));
        EXPECT_TRUE(h.shows("và 1 thẻ nữa, ôn cùng các thẻ trên."));
        EXPECT_EQ(h.shows("Học liệu của bạn trên máy này:"), state == app::CatalogLoadState::Failed);
        h.hub.tab = LearnTab::Explore{};
        h.frame();
        EXPECT_FALSE(h.shows("Ôn 2 thẻ"));
    }
}

// The owned course gives the page something to show. With the same state and error but no content,
// the hub shows the failure line and a retry instead.
TEST(LearnHubStates, SavedContentWithAnErrorShowsBothNotes) {
    HubFrames h;
    h.listing.load_state = app::CatalogLoadState::Refreshing;
    h.listing.last_error = "Không kết nối được máy chủ";
    h.listing.courses = {course("c1", {}, true)};
    h.frame();
    const auto labels = h.labels();
    const auto error = std::ranges::find(labels, "Không kết nối được máy chủ");
    // Both checks have to stop the test: stepping past or reading the end of the list would be
    // undefined behaviour.
    ASSERT_NE(error, labels.end());
    ASSERT_NE(error + 1, labels.end());
    // The saved content note has to be the very next label after the error, not merely somewhere
    // on the page.
    EXPECT_EQ(*(error + 1), "Đang hiển thị nội dung đã lưu.");
}

// The listing is disabled and its only course is already owned, so there is nothing for a store
// tab to offer.
TEST(LearnHubRouting, TheStoreTabFallsBackToExploreWhenNotOffered) {
    HubFrames h;
    h.listing.courses = {course("c1", {}, true)};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.hub.tab = LearnTab::Store{};
    h.frame();
    // The hub writes the fallback into its own state, so the next frame starts from Explore as
    // well.
    EXPECT_EQ(h.hub.tab, LearnTab::Explore{});
    EXPECT_FALSE(h.shows("Cửa hàng"));  // neither its tab nor its page
    EXPECT_TRUE(h.shows("Khám phá"));
}

TEST(LearnHubRouting, TheStoreViewIsTheStoreTabsAloneAndExploreKeepsItsFront) {
    HubFrames h;
    // Neither course is owned and the listing is Ready, which is what makes the store tab
    // available.
    h.listing.courses = {course("c1"), course("c2")};
    h.listing.review_summary = app::ReviewSummary{2, 5};
    h.listing.weakness_lines = {"Hay thua ở tàn cuộc"};
    h.frame();
    // Stops here if the store is not offered, since the hub would then turn the Store tab chosen
    // below into Explore and the later checks would say little.
    ASSERT_TRUE(app::store_tab_available(h.listing));
    // Explore: the header, the tabs (the store's among them), the person's study, the hero.
    for (const char* shown : {"Zuze zuv ed", "Khám phá", "Cửa hàng", "Của tôi", "Ôn hôm nay", "Điểm yếu của bạn",
                              "Khám phá khóa học", "Khám phá cửa hàng"})
        EXPECT_TRUE(h.shows(shown)) << shown;
    EXPECT_FALSE(h.shows("Tìm tên, kỳ thủ, chủ đề, khai cuộc…"));
    // The store tab: the catalog page is the whole page.
    h.hub.tab = LearnTab::Store{};
    h.frame();
    EXPECT_TRUE(h.shows("Tìm tên, kỳ thủ, chủ đề, khai cuộc…"));  // the catalog page's search field
    // The study data is still in the listing; these labels are gone because the store page
    // replaces the header, the tabs and the study cards.
    for (const char* absent : {"Zuze zuv ed", "Của tôi", "Ôn hôm nay", "Điểm yếu của bạn", "Cách chơi"})
        EXPECT_FALSE(h.shows(absent)) << absent;
    // Another tab brings the frame back.
    h.hub.tab = LearnTab::Owned{};
    h.frame();
    EXPECT_TRUE(h.shows("Ôn hôm nay"));
    EXPECT_TRUE(h.shows("Khám phá"));
}

// Two ways for a course page to become stale: the id is in no course at all, or the course is
// listed but is neither owned nor on offer while the catalog is disabled.
TEST(LearnHubRouting, AStaleCoursePageShowsExploreInTheSameFrame) {
    HubFrames h;
    h.listing.courses = {course("c1", {}, true)};
    h.hub.tab = LearnTab::Course{"gone"};
    h.frame();
    EXPECT_EQ(h.hub.tab, LearnTab::Explore{});
    // Which section the explore page opens with depends on the listing, so any one of the four
    // headings will do.
    EXPECT_TRUE(h.shows("Khám phá khóa học") || h.shows("Tiếp tục học") || h.shows("Video miễn phí") ||
                h.shows("Nội dung đã phát hành"))
        << "the explore page is drawn";
    // A course that is neither owned nor offered by the store falls back too.
    h.listing.courses.push_back(course("c2"));
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.hub.tab = LearnTab::Course{"c2"};
    h.frame();
    EXPECT_EQ(h.hub.tab, LearnTab::Explore{});
}

// The tab is set back to Explore during the frame, yet neither the pack's title, the line back to
// the collections nor the course heading is drawn in it.
TEST(LearnHubRouting, APackNotOwnedWithoutTheStoreShowsNothingBelowTheTabs) {
    HubFrames h;
    h.listing.courses = {course("c1", {}, true)};
    h.listing.record_packs = {pack("p1")};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.hub.tab = LearnTab::Pack{"p1"};
    h.frame();
    EXPECT_EQ(h.hub.tab, LearnTab::Explore{});
    EXPECT_FALSE(h.shows("Tuyển tập p1"));
    EXPECT_FALSE(h.shows("Về tuyển tập"));
    EXPECT_FALSE(h.shows("Khám phá khóa học"));
}

// No extra frame is drawn after the press, so the tab has to change before the page below it is
// chosen.
TEST(LearnHubRouting, ClickingOwnedShowsItInTheSameFrame) {
    HubFrames h;
    h.listing.courses = {course("c1", {}, true)};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.press("Của tôi");
    EXPECT_EQ(h.hub.tab, LearnTab::Owned{});
    EXPECT_TRUE(h.shows("Khóa học của tôi"));
}

TEST(LearnHubOwned, EmptyAndPacksOnly) {
    HubFrames h;
    h.listing.courses = {course("c1")};
    // A free video and a course that is not owned are both published, but neither counts as the
    // person's own content.
    h.listing.free_videos = {{"fv", "Video", "abcDEF_-123", std::nullopt, std::nullopt}};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.hub.tab = LearnTab::Owned{};
    h.frame();
    EXPECT_TRUE(h.shows("Bạn chưa có nội dung nào"));
    // Something is published, so the empty page offers the way to Explore; with nothing published
    // it offers the guide instead.
    EXPECT_TRUE(h.shows("Khám phá bài học"));
    for (const char* heading : {"Khóa học của tôi", "Sách video cờ của tôi", "Kỳ phổ của tôi"})
        EXPECT_FALSE(h.shows(heading)) << heading;
    h.press("Khám phá bài học");
    EXPECT_EQ(h.hub.tab, LearnTab::Explore{});

    // A second hub starts from clean state. One owned pack is enough to replace the empty page,
    // and only the heading of its own kind appears.
    HubFrames p;
    p.listing.record_packs = {pack("p1", true)};
    p.listing.load_state = app::CatalogLoadState::Disabled;
    p.hub.tab = LearnTab::Owned{};
    p.frame();
    EXPECT_TRUE(p.shows("Kỳ phổ của tôi"));
    EXPECT_FALSE(p.shows("Khóa học của tôi"));
    EXPECT_FALSE(p.shows("Bạn chưa có nội dung nào"));
}

// No courses, packs or videos exist here, so a button to Explore would lead nowhere and the guide
// takes its place.
TEST(LearnHubOwned, NothingPublishedOffersTheGuide) {
    HubFrames h;
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.hub.tab = LearnTab::Owned{};
    EXPECT_EQ(h.press("Xem Cách chơi"), std::vector<StoreAction>{SA::ShowHowToPlay{}});
    EXPECT_FALSE(h.shows("Khám phá bài học"));
}

TEST(LearnHubCovers, EachMissingCoverIsFetchedOnceAndHeldBytesNever) {
    HubFrames h;
    // All three packs are owned, so the owned tab shows them even though the catalog is disabled.
    app::CatalogRecordPack a = pack("p1", true), b = pack("p2", true), c = pack("p3", true);
    b.cover_url = a.cover_url;  // two cards, one picture
    h.listing.record_packs = {a, b, c};
    auto covers = std::make_shared<app::CoverCache>();
    // The picture for the third pack is already in the cache, so its address must not appear among
    // the requests.
    covers->images[*c.cover_url] = app::cover_image({1, 2, 3});
    h.listing.cover_cache = covers;
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.hub.tab = LearnTab::Owned{};
    h.frame();
    // A cover asked for while one frame is drawn comes out as an action in the next, and last
    // keeps only the latest frame's actions. Hence two frames, and one fetch for the address that
    // two cards share.
    h.frame();
    EXPECT_EQ(h.last, std::vector<StoreAction>{SA::FetchCover{*a.cover_url}});
}

TEST(LearnHubCards, TheTabBarHasTwoButtonsAndTheGuideWhenNarrow) {
    HubFrames h;
    h.listing.courses = {course("c1", {}, true)};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.frame();
    EXPECT_TRUE(h.shows("Khám phá"));
    EXPECT_TRUE(h.shows("Của tôi"));
    EXPECT_FALSE(h.shows("?"));
    EXPECT_TRUE(h.shows("Cách chơi"));  // the wide header
    // The same hub switches form between frames: the guide moves from the header's button to "?",
    // and the header's title disappears.
    h.narrow = true;
    EXPECT_EQ(h.press("?"), std::vector<StoreAction>{SA::ShowHowToPlay{}});
    EXPECT_FALSE(h.shows("Zuze zuv ed"));
}

// Three summaries show what each number decides. {0, 3} keeps the card for its streak but has no
// button, {4, 0} brings the button, and {0, 0} removes the whole card.
TEST(LearnHubCards, ReviewCardWithoutDueCards) {
    HubFrames h;
    h.listing.courses = {course("c1", {}, true)};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.listing.review_summary = app::ReviewSummary{0, 3};
    h.frame();
    EXPECT_TRUE(h.shows("0 thẻ đến hạn · chuỗi 3 ngày"));
    EXPECT_FALSE(h.shows("Bắt đầu ôn"));
    h.listing.review_summary = app::ReviewSummary{4, 0};
    EXPECT_EQ(h.press("Bắt đầu ôn"), std::vector<StoreAction>{SA::StartReview{}});
    h.listing.review_summary = app::ReviewSummary{0, 0};
    h.frame();
    EXPECT_FALSE(h.shows("Ôn hôm nay"));
}

TEST(LearnHubCards, ReviewCardTextsSitOnTheButtonsMiddle) {
    for (const float width : {1280.0f, 560.0f}) {
        HubFrames h({width, 800.0f});
        // The flag has to follow the width by hand: 560 gives the narrow form and 1280 the wide
        // one.
        h.narrow = width < 800.0f;
        h.listing.load_state = app::CatalogLoadState::Disabled;
        h.listing.review_summary = app::ReviewSummary{4, 2};
        h.frame();
        h.frame();
        const ui::LabelledWidget* button = h.f.ctx.find_widget("Bắt đầu ôn");
        ASSERT_TRUE(button) << width;
        for (const char* text : {"Ôn hôm nay", "4 thẻ đến hạn · chuỗi 2 ngày"}) {
            const ui::LabelledWidget* label = h.f.ctx.find_widget(text);
            ASSERT_TRUE(label) << width << text;
            // Only texts on the button's line are measured against it.
            if (label->rect.max.y <= button->rect.min.y) continue;
            // Half a unit leaves room for rounding in the layout but not for a visible shift.
            EXPECT_NEAR(label->rect.center().y, button->rect.center().y, 0.5f) << width << ": " << text;
        }
    }
}

// The heading is drawn whether the section is open or closed and is also what toggles it; only the
// lines below it come and go.
TEST(LearnHubCards, TheWeaknessSectionStartsClosedAndStaysOpen) {
    HubFrames h;
    h.listing.courses = {course("c1", {}, true)};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.listing.weakness_lines = {"Thường thua khi đối phương Pháo đầu"};
    h.frame();
    EXPECT_TRUE(h.shows("Điểm yếu của bạn"));
    EXPECT_FALSE(h.shows("Thường thua khi đối phương Pháo đầu"));
    h.press("Điểm yếu của bạn");
    h.frame();
    h.hub.tab = LearnTab::Owned{};  // leaving the page and coming back keeps it open
    h.frame();
    h.hub.tab = LearnTab::Explore{};
    h.frame();
    EXPECT_TRUE(h.shows("Thường thua khi đối phương Pháo đầu"));
}

// The busy id is looked up among the lessons of the listed courses: "l2" gives "Bài l2". An
// unknown id still shows the line, with nothing after the trailing space.
TEST(LearnHubCards, TheOpeningLessonLineNamesItsLesson) {
    HubFrames h;
    h.listing.courses = {course("c1", {lesson("l1"), lesson("l2")}, true)};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.listing.busy_item_id = "l2";
    h.frame();
    EXPECT_TRUE(h.shows("Đang tải bài học… Bài l2"));
    h.listing.busy_item_id = "nowhere";
    h.frame();
    EXPECT_TRUE(h.shows("Đang tải bài học… "));
}

TEST(LearnHubLayout, CoursePageFormsAndSideColumn) {
    struct Case {
        float width;
        bool narrow_flag, narrow;
        float side;
    };
    // The narrow form applies below 820 or whenever the flag is set, whatever the width. The side
    // widths fit 32 percent of the page held between 280 and 360: 820 would give 262.4 and gets
    // 280, 1000 gives 320, 1125 gives exactly 360, and 1400 would give 448 and stays at 360.
    const Case cases[] = {{819.0f, false, true, 280.0f},  {820.0f, false, false, 280.0f},
                          {820.0f, true, true, 280.0f},   {1000.0f, false, false, 320.0f},
                          {1125.0f, false, false, 360.0f}, {1400.0f, false, false, 360.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(course_page_narrow(c.narrow_flag, c.width), c.narrow) << c.width;
        EXPECT_FLOAT_EQ(course_side_width(c.width), c.side) << c.width;
    }
}

TEST(LearnListingPredicates, StoreTabAndAvailableCourses) {
    app::CatalogListing l = testing::ready_listing();
    EXPECT_FALSE(app::store_tab_available(l));
    EXPECT_FALSE(has_available_courses(l));
    app::CatalogCourseEntry incomplete = course("c0");
    // A summary of spaces counts as missing, so this course is incomplete and neither opens the
    // store nor counts as available.
    incomplete.summary = "   ";
    l.courses = {incomplete};
    EXPECT_FALSE(app::store_tab_available(l));
    EXPECT_FALSE(has_available_courses(l));
    l.courses.push_back(course("c1"));
    EXPECT_TRUE(app::store_tab_available(l));
    EXPECT_TRUE(has_available_courses(l));
    // Excluding the one complete course leaves only the incomplete one, so the store tab goes
    // away.
    l.store_excluded_ids = {"c1"};
    EXPECT_FALSE(app::store_tab_available(l));
    // Forcing the store wins over an empty offer: the tab is back although c1 is still excluded.
    l.store_forced = true;
    EXPECT_TRUE(app::store_tab_available(l));
    l.store_forced = false;
    // During a refresh the tab stays even with nothing on offer and without the forced flag.
    l.load_state = app::CatalogLoadState::Refreshing;
    EXPECT_TRUE(app::store_tab_available(l));

    app::CatalogListing packs = testing::ready_listing();
    packs.courses = {course("c1")};
    app::CatalogRecordPack p = pack("p1");
    // Without a library asset and without a readable collection the pack has nothing to open,
    // which the steps below rely on.
    p.library_asset_id.reset();
    packs.record_packs = {p};
    packs.load_state = app::CatalogLoadState::Disabled;
    EXPECT_FALSE(has_available_courses(packs));
    // Owning the pack is enough to make it count, even with the catalog disabled and no library
    // asset.
    packs.record_packs[0].in_your_content = true;
    EXPECT_TRUE(has_available_courses(packs));
    packs.record_packs[0].in_your_content = false;
    packs.load_state = app::CatalogLoadState::Ready;
    EXPECT_TRUE(has_available_courses(packs));  // through the complete course
    // With the course gone the answer rests on the pack alone. Forcing the store does not help a
    // pack with nothing to open; a readable collection does.
    packs.courses.clear();
    packs.store_forced = true;
    EXPECT_FALSE(has_available_courses(packs)) << "a pack with neither library nor readable collection";
    packs.record_packs[0].readable_collection = true;
    EXPECT_TRUE(has_available_courses(packs));
}

}  // namespace
}  // namespace velqa::screens
