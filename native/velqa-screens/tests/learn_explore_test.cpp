/*
 * Checks the explore page of the learning hub: its layout rules, the choice of the featured and
 * released entries, and the cards and free videos it draws. The layout and choice tests call the
 * functions directly with sizes or a listing. The page tests go through a small driver that draws
 * the explore page alone, whatever tab the hub is on, and keeps the latest frame's actions. A test
 * sets up the listing, draws or presses a label, and then reads the labels, the actions or the
 * hub's tab.
 */
#include <gtest/gtest.h>

#include "learn_fixtures.hpp"
#include "velqa-screens/learn/explore_cards.hpp"
#include "velqa-screens/learn/explore_page.hpp"
#include "velqa-screens/learn/free_videos.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::pack;
using ui::Rect;
using ui::Ui;
using ui::testing::Frames;

namespace {

using testing::count_actions;
using testing::course;
using testing::lesson;
using testing::pack;
using ui::testing::Frames;
using ESA = StoreAction;

app::CatalogFreeVideo video(std::string id, std::optional<std::string> cover = std::nullopt) {
    // The texts copy id, which is read four times; just the cover is moved.
    return {id, "Video " + id, "yt_" + id, "Tóm tắt " + id, std::move(cover)};
}

// The explore page alone, as the hub draws it under its Explore tab.
struct Explore {
    Frames f;
    LearnHubState hub;
    app::CatalogListing listing = testing::ready_listing();
    std::vector<StoreAction> last;
    explicit Explore(float width = 1000.0f) { f.screen = {width, 1400.0f}; }
    void frame(std::vector<InputEvent> events = {}) {
        f.frame(
            [&](Ui& ui) {
                // Requests and actions are emptied within the frame, before the page adds its own,
                // so afterwards they describe that frame alone.
                hub.requested_covers.clear();
                last.clear();
                explore_page(hub, ui, listing, last);
            },
            std::move(events));
    }
    // Draws once without input so that the label is on screen, then again with the activation. The
    // result holds the actions of the second frame only.
    std::vector<StoreAction> press(std::string_view label) {
        frame();
        frame({InputEvent::activate(std::string(label))});
        return last;
    }
    // Looks at what the latest frame drew, so a changed listing needs a new frame first.
    bool shows(std::string_view label) const { return f.ctx.find_widget(label) != nullptr; }
};

TEST(ExploreLayoutRules, HeroCardsTextsAndBreakpoints) {
    struct Hero {
        float width;
        bool wide;
        float title, text;
    };
    // The wide form begins at 640. Its text takes 56 % of the width less 36, so 1000 gives 560 -
    // 36 = 524; the narrow form takes the full width less 36, so 639 gives 603.
    for (const Hero c : {Hero{639, false, 27, 603}, {640, true, 34, 0.56f * 640 - 36}, {1000, true, 34, 524}}) {
        const HeroLayout L = hero_layout(c.width);
        EXPECT_EQ(L.wide, c.wide) << c.width;
        EXPECT_FLOAT_EQ(L.title_size, c.title) << c.width;
        EXPECT_FLOAT_EQ(L.text_width, c.text) << c.width;
    }
    // The wide card is at least 330 high, which is enough for a text of 100. A text of 250 needs
    // 250 + 132 = 382.
    EXPECT_FLOAT_EQ(hero_card_height(true, 100), 330);
    EXPECT_FLOAT_EQ(hero_card_height(true, 250), 382);
    EXPECT_FLOAT_EQ(hero_card_height(false, 100), 450);
    const Rect card{{10, 20}, {610, 520}};
    EXPECT_EQ(hero_picture_rect(card, true), card);
    // In the narrow form the picture keeps the card's full width but only its lowest 186 units,
    // 520 - 334, leaving the space above it for the text.
    EXPECT_EQ(hero_picture_rect(card, false), (Rect{{10, 334}, {610, 520}}));
    // Side by side needs both a wide hero and a width of at least 760.
    EXPECT_FALSE(explore_details_side_by_side(true, 759));
    EXPECT_TRUE(explore_details_side_by_side(true, 760));
    EXPECT_FALSE(explore_details_side_by_side(false, 900)) << "under a narrow hero";
    EXPECT_FLOAT_EQ(empty_state_height(519), 290);
    EXPECT_FLOAT_EQ(empty_state_height(520), 250);
}

TEST(ExploreLayoutRules, SummariesAreCutAt200Characters) {
    std::string long_text;
    for (int i = 0; i < 250; ++i) long_text += "ệ";  // three bytes each
    const std::string cut = hero_summary(long_text);
    // The limit counts characters, not bytes: 200 of three bytes each make 600. Cutting at a byte
    // count could split a character.
    EXPECT_EQ(cut.size(), 600u);
    EXPECT_EQ(hero_summary("ngắn"), "ngắn");
}

TEST(ExploreLayoutRules, TheFeaturedEntryAndTheReleasedList) {
    app::CatalogListing l = testing::ready_listing();
    app::CatalogCourseEntry incomplete_book = course("b0");
    // Without a cover the book is incomplete, so it is passed over although it stands first.
    incomplete_book.cover_url.reset();
    l.video_books = {incomplete_book, course("b1")};
    l.courses = {course("c1"), course("c2")};
    ASSERT_TRUE(featured_entry(l));
    EXPECT_EQ(featured_entry(l)->item_id, "b1") << "video books come first, the incomplete one never";
    // Excluding an entry by its id moves the choice on to the next kind, here the first course.
    l.store_excluded_ids = {"b1"};
    EXPECT_EQ(featured_entry(l)->item_id, "c1");
    l.record_packs = {pack("p1")};
    l.courses.clear();
    EXPECT_EQ(featured_entry(l), nullptr) << "record packs are never featured";

    app::CatalogListing r = testing::ready_listing();
    for (const char* id : {"c1", "c2", "c3"}) r.courses.push_back(course(id));
    r.courses.push_back(course("mine", {}, true));
    // The released list takes courses before books, the reverse of the featured choice. It skips
    // the user's own "mine" and stops at four, so "b2" is left out.
    for (const char* id : {"b1", "b2"}) r.video_books.push_back(course(id));
    std::vector<std::string> ids;
    for (const auto* e : released_entries(r)) ids.push_back(e->item_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2", "c3", "b1"}));
}

TEST(ExplorePage, NothingAtAllShowsOnlyTheEmptyState) {
    Explore e;
    EXPECT_EQ(e.press("Xem Cách chơi"), std::vector<StoreAction>{ESA::ShowHowToPlay{}});
    EXPECT_TRUE(e.shows("ZUZE ZUV ED · TARSU"));
    for (const char* absent : {"Video miễn phí", "Tiếp tục học", "Nội dung đã phát hành", "Bàn cờ đồng bộ"})
        EXPECT_FALSE(e.shows(absent)) << absent;
}

TEST(ExplorePage, OnlyFreeVideosShowOnlyTheirSection) {
    Explore e;
    e.listing.free_videos = {video("v1")};
    e.frame();
    EXPECT_TRUE(e.shows("Video miễn phí"));
    EXPECT_FALSE(e.shows("Nội dung đã phát hành"));
    EXPECT_FALSE(e.shows("ZUZE ZUV ED · TARSU"));
    EXPECT_FALSE(e.shows("Tiếp tục học"));
    // Forcing the store brings up the released section even with no course or book to put in it.
    e.listing.store_forced = true;
    e.frame();
    EXPECT_TRUE(e.shows("Nội dung đã phát hành"));
    EXPECT_TRUE(e.shows("Xem tất cả trong cửa hàng"));
    // The action carries the video's "yt_" value and its title, not the id "v1" from the listing.
    const std::vector<StoreAction> play{ESA::PlayFreeVideo{"yt_v1", "Video v1"}};
    EXPECT_EQ(e.press("Xem video"), play);
}

TEST(ExplorePage, TheHeroOfTheFeaturedEntry) {
    Explore e;
    e.listing.courses = {course("c1", {lesson("a", 100), lesson("b", 100)})};
    // Both kinds are present, so the book becomes the hero. Its lesson "x" is playable through the
    // fourth argument alone, and with both lessons done it is the one opened.
    e.listing.video_books = {course("b1", {lesson("x", 100, false, true), lesson("y", 100)})};
    e.frame();
    EXPECT_TRUE(e.shows("Sách video cờ · 2 bài"));
    EXPECT_TRUE(e.shows("Khám phá cửa hàng")) << "more than one entry";
    EXPECT_FALSE(e.shows("Giới thiệu sách"));
    EXPECT_EQ(e.press("Tiếp tục học"), std::vector<StoreAction>{ESA::OpenLesson{"x"}}) << "all done: the first";
    e.press("Khám phá sách");
    EXPECT_EQ(e.hub.tab, LearnTab::Course{"b1"});
    // The press before this one changed the tab, but the driver still draws the explore page, so
    // the next button can be pressed without a reset.
    e.press("Khám phá cửa hàng");
    EXPECT_EQ(e.hub.tab, LearnTab::Store{});
}

TEST(ExplorePage, TheOnlyCompleteCourseGetsItsDetails) {
    // Widths for the different arrangements: a wide hero with details side by side, a wide hero
    // with them stacked, and a narrow hero.
    for (const float width : {1000.0f, 700.0f, 560.0f}) {
        Explore e(width);
        e.listing.courses = {course("c1", {lesson("a"), lesson("b")})};
        // Only goals are given, so the goals heading appears while the "Trước khi bắt đầu"
        // heading, having nothing to list, must stay away.
        e.listing.discovery_by_item["c1"].goals = {"Hiểu thế trận Pháo đầu"};
        e.frame();
        for (const char* shown : {"Khóa học video · 2 bài", "Khám phá khóa học", "Video theo từng ván", "Bàn cờ đồng bộ",
                                  "Học theo mục lục", "Giới thiệu khóa học", "Tác giả: Tarsu", "Bạn sẽ học được",
                                  "Hiểu thế trận Pháo đầu", "Nội dung học", "2 bài · học theo từng ván"})
            EXPECT_TRUE(e.shows(shown)) << width << ": " << shown;
        EXPECT_FALSE(e.shows("Trước khi bắt đầu")) << width;
        EXPECT_FALSE(e.shows("Khám phá cửa hàng")) << width;
        e.press("Xem mục lục");
        EXPECT_EQ(e.hub.tab, LearnTab::Course{"c1"}) << width;
    }
}

TEST(ExplorePage, ARecordPackAloneIsNeverFeatured) {
    Explore e;
    // This pack belongs to the user and the one in the second half does not. Owning it is enough
    // to replace the empty state, although neither pack may be the hero.
    e.listing.record_packs = {pack("p1", true)};
    e.frame();
    EXPECT_FALSE(e.shows("Khám phá sách"));
    EXPECT_FALSE(e.shows("Khám phá khóa học"));
    EXPECT_FALSE(e.shows("ZUZE ZUV ED · TARSU")) << "the user's own pack: the content layout";
    Explore none;
    none.listing.record_packs = {pack("p1")};
    none.frame();
    EXPECT_TRUE(none.shows("ZUZE ZUV ED · TARSU"));
}

TEST(ExplorePage, TheContentLayoutContinuesYourCourse) {
    Explore e;
    // The first own course has no playable lesson, so the section must move on to the second
    // rather than show a course that cannot be continued.
    e.listing.courses = {course("c0", {lesson("z", 0, false)}, true), course("c1", {lesson("a", 30)}, true)};
    e.listing.load_state = app::CatalogLoadState::Disabled;
    e.frame();
    EXPECT_TRUE(e.shows("Tiếp tục học"));
    EXPECT_TRUE(e.shows("Khóa c1")) << "the first of your own with a playable lesson";
    EXPECT_FALSE(e.shows("Khóa c0"));
}

TEST(ExploreCards, MiniBoardContentsAndAbout) {
    const MiniBoardLines lines = mini_board_lines(Rect{{0, 0}, {28, 28}});
    ASSERT_EQ(lines.vertical.size(), 9u);
    ASSERT_EQ(lines.horizontal.size(), 10u);
    EXPECT_FLOAT_EQ(lines.vertical.front().first.x, 3);
    EXPECT_FLOAT_EQ(lines.vertical.back().first.x, 25);
    EXPECT_FLOAT_EQ(lines.vertical[4].first.y, 2);
    EXPECT_FLOAT_EQ(lines.vertical[4].second.y, 26);
    EXPECT_FLOAT_EQ(lines.horizontal[9].first.y, 26);
    EXPECT_FLOAT_EQ(lines.horizontal[3].first.y, 2 + 24.0f * 3 / 9);

    Frames f;
    LearnHubState hub;  // no atlas: the tiles keep their labels
    app::CatalogListing l = testing::ready_listing();
    app::CatalogCourseEntry empty = course("c1");
    // With neither lessons nor summary the cards must still draw: the contents card counts 0
    // lessons, and the about card keeps its heading and author line.
    empty.lessons.clear();
    empty.summary.reset();
    f.frame([&](Ui& ui) {
        feature_tiles(hub, ui);
        course_contents_card(ui, empty, hub);
        course_about_card(ui, l, empty);
    });
    for (const char* shown : {"Video theo từng ván", "Bàn cờ đồng bộ", "Học theo mục lục", "0 bài · học theo từng ván",
                              "Giới thiệu khóa học", "Tác giả: Tarsu"})
        EXPECT_TRUE(f.ctx.find_widget(shown)) << shown;
    // The listing has no discovery entry for this course, so there are no goals to head.
    EXPECT_FALSE(f.ctx.find_widget("Bạn sẽ học được"));
}

TEST(FreeVideos, SummaryWhenWideAndNoRequestsFarBelow) {
    for (const float width : {521.0f, 520.0f}) {
        Frames f;
        f.screen = {width + 40.0f, 800.0f};
        LearnHubState hub;
        std::vector<StoreAction> actions;
        const app::CatalogFreeVideo v = video("v1", "https://cdn.example/v1.png");
        f.frame([&](Ui& ui) { ui.with_max_width(width, [&](Ui& col) { free_video_card(col, v, hub, actions); }); });
        // The expectation is worked out from the same constant as the card's rule, with a strict
        // comparison: at exactly that width the summary is hidden.
        EXPECT_EQ(bool(f.ctx.find_widget("Tóm tắt v1")), width > kFreeVideoWideAbove) << width;
        EXPECT_TRUE(f.ctx.find_widget("Video v1")) << width;
    }
    Frames f;
    f.screen = {1000.0f, 700.0f};
    LearnHubState hub;
    std::vector<app::CatalogFreeVideo> many;
    for (int i = 0; i < 40; ++i) many.push_back(video(std::to_string(i), "https://cdn.example/v" + std::to_string(i)));
    std::vector<StoreAction> actions;
    f.frame([&](Ui& ui) { free_videos_section(hub, ui, many, actions); });
    EXPECT_GT(hub.requested_covers.size(), 0u);
    // Forty cards have covers, but the screen is only 700 high. Cards far below must not ask, so
    // the first cover is requested and the last is not.
    EXPECT_LT(hub.requested_covers.size(), 10u);
    EXPECT_TRUE(hub.requested_covers.contains("https://cdn.example/v0"));
    EXPECT_FALSE(hub.requested_covers.contains("https://cdn.example/v39"));
}

}  // namespace
}  // namespace velqa::screens
