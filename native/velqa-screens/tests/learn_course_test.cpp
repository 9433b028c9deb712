/*
 * Checks the course, record pack and lesson row parts of the learning hub, from pure helpers such
 * as progress rounding up to whole pages drawn frame by frame. The page tests fill a listing,
 * choose a tab on the hub, draw, and then look for labels or compare the store actions that the
 * frame returned. Listing and hub are plain state which a test may change between frames, and a
 * press can itself change the tab, so the order of steps matters. LessonPage builds on the same
 * frame driver for the tests of lesson rows and their download panel.
 */
#include <gtest/gtest.h>

#include "learn_fixtures.hpp"
#include "velqa-screens/learn/course_cards.hpp"
#include "velqa-screens/learn/course_lessons.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::pack;
using ui::Vec2;

namespace {

using testing::count_actions;
using testing::course;
using testing::HubFrames;
using testing::lesson;
using testing::pack;
using CSA = StoreAction;

TEST(CourseProgress, MeansWholePercentsAndTheLessonToContinue) {
    const app::CatalogCourseEntry c = course("c", {lesson("a", 100), lesson("b", 50), lesson("c", 0)});
    // The mean over all lessons: (100 + 50 + 0) / 3 = 50.
    EXPECT_DOUBLE_EQ(course_progress(c), 50.0);
    app::CatalogCourseEntry none = course("n");
    // A course without lessons must give 0 and not divide by zero.
    none.lessons.clear();
    EXPECT_DOUBLE_EQ(course_progress(none), 0.0);
    struct Round {
        double in;
        int want;
    };
    // Halves go to the even neighbour: 62.5 gives 62 but 37.5 gives 38, and 0.5 gives 0 but 1.5
    // gives 2. Rounding halves upward would fail here.
    for (const Round r : {Round{62.5, 62}, {37.5, 38}, {50.0, 50}, {0.5, 0}, {1.5, 2}, {99.4, 99}, {33.333, 33}})
        EXPECT_EQ(whole_percent(r.in), r.want) << r.in;

    struct Target {
        const char* name;
        std::vector<app::CatalogLessonRow> lessons;
        const char* want;  // null: none
    };
    // The cases fix the order of choice: a playable lesson already under way, then the first
    // playable one below 100, then the first playable one. Lesson "b" of the fourth case has its
    // third argument false and its fourth true and is still chosen, so either flag makes a lesson
    // playable.
    const Target cases[] = {
        {"the one under way", {lesson("a", 100), lesson("b", 50), lesson("c", 0)}, "b"},
        {"all done: the first playable", {lesson("x", 100, false), lesson("a", 100), lesson("b", 100)}, "a"},
        {"not started: the first below 100", {lesson("a", 100), lesson("b", 0), lesson("c", 0)}, "b"},
        {"under way but unplayable is skipped", {lesson("a", 40, false), lesson("b", 0, false, true)}, "b"},
        {"nothing playable", {lesson("a", 0, false), lesson("b", 30, false)}, nullptr},
    };
    for (const Target& t : cases) {
        // The course is a named local so that the lesson pointer taken from it can still be read
        // in the checks below.
        const app::CatalogCourseEntry row = course("c", t.lessons);
        const app::CatalogLessonRow* got = continue_target(row);
        if (!t.want)
            EXPECT_EQ(got, nullptr) << t.name;
        else
            EXPECT_TRUE(got && got->item_id == t.want) << t.name;
    }
}

// An owned course leads back to the user's own tab, and its button opens the lesson at 50, neither
// the finished one before it nor the untouched one after it.
TEST(CoursePage, TheSidePanelContinuesTheLessonUnderWay) {
    HubFrames h;
    h.listing.courses = {course("c1", {lesson("l1", 100), lesson("l2", 50), lesson("l3", 0)}, true)};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.hub.tab = LearnTab::Course{"c1"};
    const auto got = h.press("Tiếp tục học");
    EXPECT_TRUE(h.shows("Tiến độ học · 50%"));
    EXPECT_TRUE(h.shows("Khóa học của bạn"));
    EXPECT_TRUE(h.shows("‹ Của tôi"));
    EXPECT_EQ(got, std::vector<StoreAction>{CSA::OpenLesson{"l2"}});
}

TEST(CoursePage, OwnedWithoutPlayableLessonsShowsOnlyTheHeading) {
    HubFrames h;
    h.listing.courses = {course("c1", {lesson("l1", 0, false)}, true)};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.hub.tab = LearnTab::Course{"c1"};
    h.frame();
    h.frame();
    // The heading and the button share this text, so a count of exactly one shows that the button
    // is absent.
    EXPECT_EQ(h.count("Tiếp tục học"), 1u);
    EXPECT_FALSE(h.shows("Xem bài"));
}

TEST(CoursePage, AVideoBookOfYourOwnAndAStoreCourse) {
    HubFrames h;
    h.listing.video_books = {course("b1", {lesson("l1")}, true)};
    // Not owned, but "m2" is under way, so the store page offers to continue there.
    h.listing.courses = {course("c1", {lesson("m1"), lesson("m2", 20)})};
    h.hub.tab = LearnTab::Course{"b1"};
    h.frame();
    EXPECT_TRUE(h.shows("Sách video cờ của bạn"));
    EXPECT_TRUE(h.shows("Nội dung sách video cờ"));
    // A store course: back to the store, its about column and "Tiếp tục học" for a started one.
    h.hub.tab = LearnTab::Course{"c1"};
    // The about column of a store course also asks for its cover; those requests are filtered out
    // to compare the button's action alone.
    const auto got = testing::without_covers(h.press("Tiếp tục học"));
    EXPECT_TRUE(h.shows("‹ Cửa hàng"));
    EXPECT_TRUE(h.shows("Về khóa học"));
    EXPECT_FALSE(h.shows("Khóa học của bạn"));
    EXPECT_EQ(got, std::vector<StoreAction>{CSA::OpenLesson{"m2"}});
    // With no lesson started the button changes its label and its target, from "m2" to the first
    // lesson "m1".
    h.listing.courses[0].lessons[1].progress_percent = 0;
    EXPECT_EQ(testing::without_covers(h.press("Bắt đầu học")), std::vector<StoreAction>{CSA::OpenLesson{"m1"}});
    // Going back is a change of tab on the hub, so the returned actions are not looked at.
    h.press("‹ Cửa hàng");
    EXPECT_EQ(h.hub.tab, LearnTab::Store{});
}

TEST(PackPage, ReadingTheCollectionOpensItWithOneId) {
    HubFrames h;
    h.listing.courses = {course("c1", {}, true)};
    // Both packs are owned; the last flag alone differs and decides between reading the pack in
    // place and opening the library.
    h.listing.record_packs = {pack("p1", true, true), pack("p2", true, false)};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.hub.tab = LearnTab::Pack{"p1"};
    const auto got = testing::without_covers(h.press("Đọc tuyển tập"));
    EXPECT_EQ(got, std::vector<StoreAction>{CSA::OpenPack{"p1"}});
    EXPECT_EQ(h.hub.tab, LearnTab::PaidPack{"p1"});
    // The press above moved the hub to the PaidPack tab, so the tab has to be set again for the
    // second pack.
    h.hub.tab = LearnTab::Pack{"p2"};
    EXPECT_EQ(testing::without_covers(h.press("Mở thư viện kỳ phổ")), std::vector<StoreAction>{CSA::OpenLibrary{}});
    EXPECT_TRUE(h.shows("Tác giả: Tarsu"));
    EXPECT_TRUE(h.shows("TUYỂN TẬP KỲ PHỔ · TSB"));
}

TEST(PackCards, WithoutAnyPictureTheTextsStay) {
    HubFrames h;
    h.listing.record_packs = {pack("p1", true)};
    h.listing.load_state = app::CatalogLoadState::Disabled;
    h.hub.tab = LearnTab::Owned{};
    h.frame();
    // Cleared after a first frame, because the first upkeep of a hub makes the built-in pictures
    // and would fill it again.
    h.hub.book_texture = {};  // neither the cover nor the book picture
    h.frame();
    EXPECT_TRUE(h.shows("Tuyển tập p1"));
    EXPECT_TRUE(h.shows("Tuyển tập kỳ phổ · TSB"));
    h.frame({InputEvent::activate("Xem kỳ phổ")});
    EXPECT_EQ(h.hub.tab, LearnTab::Pack{"p1"});
}

TEST(PackCards, TheDetailPictureFitsItsBox) {
    struct Case {
        Vec2 picture;
        float width;
        Vec2 want;
    };
    // The picture keeps its aspect within 240 x 220 and the given width. 768 x 448 is held by 240
    // at width 600 and by the width itself at 120; 100 x 400 is held by the height, 220 / 400 =
    // 0.55, giving 55 wide.
    const Case cases[] = {{{768, 448}, 600, {240, 140}}, {{768, 448}, 120, {120, 70}}, {{100, 400}, 600, {55, 220}}};
    for (const Case& c : cases) {
        const Vec2 got = pack_detail_picture_size(c.picture, c.width);
        EXPECT_NEAR(got.x, c.want.x, 0.01f) << c.width;
        EXPECT_NEAR(got.y, c.want.y, 0.01f) << c.width;
    }
}

TEST(LessonRows, LabelsStatusWordsAndBars) {
    struct Case {
        std::uint8_t progress;
        std::string_view open;
        bool bar;
    };
    // The values stand on both sides of each change: 0 and 100 show no bar, while 1 and 99 do.
    for (const Case c : {Case{0, "Xem bài", false}, {1, "Học tiếp", true}, {99, "Học tiếp", true}, {100, "Học lại", false}}) {
        EXPECT_EQ(lesson_open_label(c.progress), c.open) << int(c.progress);
        EXPECT_EQ(lesson_progress_bar_shown(c.progress), c.bar) << int(c.progress);
    }
    app::CatalogLessonRow done = lesson("l", 100);
    EXPECT_EQ(lesson_status_word(done, false, false), "Đã hoàn thành");
    done.offline_state = 1;
    EXPECT_EQ(lesson_status_word(done, false, false), "Đã tải");
    EXPECT_EQ(lesson_status_word(done, true, false), "Đã hoàn thành") << "a managed copy shows in its panel";
    // Damage outranks the managed flag: unlike the "Đã tải" word, it is reported whether or not
    // the panel shows the copy.
    done.offline_state = app::kOfflineStateDamaged;
    for (const bool managed : {false, true})
        EXPECT_EQ(lesson_status_word(done, managed, false), "Bản tải bị hỏng, cần kiểm tra / sửa") << managed;
    EXPECT_EQ(lesson_status_word(lesson("l", 40), false, true), "Trong sách của bạn");
    EXPECT_EQ(lesson_status_word(lesson("l", 40), false, false), "Trong khóa học của bạn");
    // The limit is exclusive: a row of exactly 520 still uses the narrow layout.
    EXPECT_FALSE(lesson_row_wide(520.0f));
    EXPECT_TRUE(lesson_row_wide(521.0f));
    EXPECT_EQ(megabytes(0), "0.0");
    // Megabytes are decimal: 2,500,000 bytes divided by 1,000,000.
    EXPECT_EQ(megabytes(2'500'000), "2.5");
    // An unknown total gives no fraction at all, and a count past the total is held at 1, so the
    // bar cannot overrun.
    EXPECT_EQ(download_fraction(5, 0), std::nullopt);
    EXPECT_EQ(download_fraction(300, 250), 1.0f);
    EXPECT_EQ(download_fraction(125, 250), 0.5f);
}

// A course page of the given width with `lessons`; every lesson's offline copy managed.
struct LessonPage : HubFrames {
    LessonPage(std::vector<app::CatalogLessonRow> lessons, float width) : HubFrames({width, 900.0f}) {
        listing.courses = {course("c1", std::move(lessons), true)};
        listing.load_state = app::CatalogLoadState::Disabled;
        listing.downloads_enabled = true;
        // Reads the ids from the listing, since the lessons parameter has been moved from by now.
        for (const auto& l : listing.courses[0].lessons) listing.download_lesson_ids.insert(l.item_id);
        hub.tab = LearnTab::Course{"c1"};
    }
};

TEST(LessonRows, NumbersTheOpeningLessonAndItsSpinnerInBothLayouts) {
    std::vector<app::CatalogLessonRow> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back(lesson("l" + std::to_string(i), 0));
    for (const float width : {560.0f, 1300.0f}) {
        LessonPage p(ten, width);
        // Without managed ids the rows show no download panel, which leaves the number, the open
        // button and the spinner to test.
        p.listing.download_lesson_ids.clear();
        p.listing.busy_item_id = "l2";
        p.frame();
        EXPECT_TRUE(p.shows("01")) << width;
        EXPECT_TRUE(p.shows("10")) << width;
        EXPECT_TRUE(p.shows("Đang tải bài học…")) << width;
        // Ten lessons less the busy "l2" leave nine buttons.
        EXPECT_EQ(p.count("Xem bài"), 9u) << width << ": no open button on the lesson being opened";
    }
}

TEST(LessonRows, OpenButtonsLineUpWhateverTheNumbersWidth) {
    // "01" and "11" are narrower than "02" in a font without tabular digits.
    std::vector<app::CatalogLessonRow> rows;
    for (int i = 1; i <= 12; ++i) rows.push_back(lesson("l" + std::to_string(i), 0));
    LessonPage p(rows, 1300.0f);
    p.listing.download_lesson_ids.clear();
    p.frame();
    p.frame();
    std::vector<float> lefts;
    for (const ui::LabelledWidget& w : p.f.ctx.last_widgets())
        if (w.label == "Xem bài") lefts.push_back(w.rect.min.x);
    // Keeps the comparison below from passing on an empty list or a lone button.
    ASSERT_GE(lefts.size(), 3u);
    for (const float x : lefts) EXPECT_FLOAT_EQ(x, lefts.front());
}

TEST(LessonRows, TheDownloadPanelByState) {
    // Puts a download record in place before drawing, so the panel works from the record and does
    // not have to ask for a check.
    auto with = [](LessonPage& p, app::LessonDownload d) {
        p.listing.lesson_downloads["l1"] = d;
        p.frame();
        p.frame();
    };
    struct Case {
        const char* name;
        app::LessonDownload d;
        std::vector<std::string> shown, hidden;
    };
    // A record holds the size of the offline copy, an error text, bytes done, total bytes and a
    // state. The states seen here are 0 idle, 1 checking, 2 queued, 3 preparing, 4 video, 5 board
    // data, 6 verifying, 7 paused and 8 failed. A copy of 0 bytes counts as a copy; only an absent
    // size means there is none.
    const Case cases[] = {
        {"checking", {std::nullopt, std::nullopt, 0, 0, 1}, {"Đang kiểm tra bản tải…", "Tải về để học offline"}, {"Dừng tải"}},
        {"busy without a total", {std::nullopt, std::nullopt, 5, 0, 4}, {"Đang tải video…", "Dừng tải"}, {}},
        {"busy past its total", {std::nullopt, std::nullopt, 300'000'000, 250'000'000, 5},
         {"Đang tải dữ liệu bàn cờ…", "Dừng tải"}, {"Tải về để học offline"}},
        {"queued", {std::nullopt, std::nullopt, 0, 0, 2}, {"Đang chờ tải…"}, {}},
        {"preparing", {std::nullopt, std::nullopt, 0, 0, 3}, {"Đang chuẩn bị tải…"}, {}},
        {"verifying", {std::nullopt, std::nullopt, 0, 0, 6}, {"Đang kiểm tra bản tải…", "Dừng tải"}, {}},
        {"paused with a copy", {2'500'000, std::nullopt, 1, 9, 7}, {"Có bản offline · 2.5 MB", "Tiếp tục tải"},
         {"Kiểm tra / sửa bản tải"}},
        {"failed", {std::nullopt, "Hết dung lượng đĩa.", 1, 9, 8}, {"Hết dung lượng đĩa.", "Thử tải lại"}, {}},
        {"idle with a copy of 0 bytes", {0, std::nullopt, 0, 0, 0}, {"Có bản offline · 0.0 MB", "Kiểm tra / sửa bản tải"},
         {"Tải về để học offline"}},
        {"idle without a copy", {std::nullopt, std::nullopt, 0, 0, 0}, {"Tải về để học offline"}, {"Dừng tải"}},
    };
    for (const Case& c : cases) {
        LessonPage p({lesson("l1", 0)}, 1300.0f);
        with(p, c.d);
        for (const auto& s : c.shown) EXPECT_TRUE(p.shows(s)) << c.name << ": " << s;
        for (const auto& s : c.hidden) EXPECT_FALSE(p.shows(s)) << c.name << ": " << s;
    }
    LessonPage busy({lesson("l1", 0)}, 1300.0f);
    with(busy, {std::nullopt, std::nullopt, 5, 250'000'000, 4});
    EXPECT_EQ(busy.press("Dừng tải"), std::vector<StoreAction>{CSA::StopDownload{"l1"}});
    LessonPage failed({lesson("l1", 0)}, 1300.0f);
    with(failed, {std::nullopt, "x", 0, 0, 8});
    // Trying again after a failure sends the ordinary download action, with no separate retry.
    EXPECT_EQ(failed.press("Thử tải lại"), std::vector<StoreAction>{CSA::DownloadLesson{"l1"}});
}

// The page does not remember that it asked. Until a record for the lesson arrives, one check goes
// out per frame and the panel shows the checking text, so whoever handles the action must cope
// with repeats.
TEST(LessonRows, AManagedLessonWithoutARecordAsksEveryFrame) {
    LessonPage p({lesson("l1", 0)}, 1300.0f);
    p.frame();
    EXPECT_EQ(count_actions<CSA::CheckDownload>(p.last), 1u);
    EXPECT_TRUE(p.shows("Đang kiểm tra bản tải…"));
    p.frame();
    EXPECT_EQ(count_actions<CSA::CheckDownload>(p.last), 1u);
}

TEST(LessonRows, OnlyRowsInViewCheckTheirDownloads) {
    std::vector<app::CatalogLessonRow> many;
    for (int i = 0; i < 500; ++i) many.push_back(lesson("l" + std::to_string(i), 0));
    LessonPage p(std::move(many), 1300.0f);
    p.frame();
    p.frame();
    const std::size_t checks = count_actions<CSA::CheckDownload>(p.last);
    EXPECT_GT(checks, 0u);
    // Far fewer checks than the 500 lessons: a row outside the view must not ask, or a long course
    // would flood the store in every frame.
    EXPECT_LT(checks, 20u);
    EXPECT_LE(count_actions<CSA::FetchCover>(p.last), 1u);
}

TEST(CoverPicture, AsksForItsCoverWhileInViewEvenWithoutTheHero) {
    HubFrames h;
    h.listing.courses = {course("c1")};  // a store course: its about column shows the cover
    h.frame();
    // The missing hero picture must not keep the page from asking for the course's own cover.
    h.hub.hero_texture = {};
    h.hub.tab = LearnTab::Course{"c1"};
    h.frame();
    // Compares the whole list, so a second request or any other action in this frame fails the
    // test as well.
    EXPECT_EQ(h.last, std::vector<StoreAction>{CSA::FetchCover{"https://cdn.example/c1.png"}});
}

}  // namespace
}  // namespace velqa::screens
