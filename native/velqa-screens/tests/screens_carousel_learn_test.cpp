/*
 * Tests the home screen's carousel of featured items and the Learn page with its navigation and
 * scroll area. One driver draws the carousel alone at times the test chooses, so timed advances,
 * swipes and clicks can be traced to the exact second. Another goes through the whole home screen
 * and replaces the learning hub by a tall blank page that reports its scroll position. The last
 * two tests install hubs of their own, to watch the scroll bar from frame to frame. The hub is a
 * global hook, and each test that replaces it puts the previous one back.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>
#include <map>
#include <optional>

#include "cover_fixtures.hpp"
#include "learn_fixtures.hpp"
#include "ui_test_support.hpp"
#include "velqa-screens/home/featured_carousel.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-screens/learn/learn_hub.hpp"
#include "velqa-screens/learn/learn_page.hpp"

namespace velqa::screens {

using ui::FullOutput;
using ui::InputEvent;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::Rect;
using ui::Ui;
using ui::Vec2;
using ui::testing::Frames;

namespace {

using ui::testing::Frames;

// The title is built from the id, so entries differ visibly by id alone. By default an entry is
// complete and has no cover.
CatalogEntry entry(std::string id, std::optional<std::string> cover = std::nullopt, bool complete = true) {
    CatalogEntry e;
    e.id = std::move(id);
    e.title = "Khai cuộc " + e.id;
    e.author = "Tác giả";
    e.lesson_rows = 12;
    e.cover_key = std::move(cover);
    e.complete = complete;
    return e;
}

// Of the six entries, x falls out as incomplete and hidden as excluded. Ranked ones come first by
// score, d with 5 before a with 1; the unranked b and c follow by id, and the limit of three cuts
// c.
TEST(FeaturedList, CompleteNotExcludedByRankingAtMostThree) {
    FeaturedCatalog c;
    c.video_courses = {entry("c"), entry("a"), entry("x", {}, false), entry("hidden")};
    c.video_books = {entry("b"), entry("d")};
    c.excluded = {"hidden"};
    c.ranking = {{"d", 5.0}, {"a", 1.0}};
    EXPECT_TRUE(featured_items(c).empty());  // not ready
    c.ready = true;
    std::vector<std::string> ids;
    for (const auto& i : featured_items(c)) ids.push_back(i.entry->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"d", "a", "b"}));  // then "c" would follow "b" by id
    // The kind follows the list the entry came from, so d stays a book after being mixed with
    // courses.
    EXPECT_EQ(featured_items(c)[0].kind, CatalogKind::VideoBook);
}

// The carousel alone in a region, with the interface clock set by the test.
struct Carousel {
    Frames f;
    HomeState s;
    HomeView v;
    // Corners, giving a region 600 wide and 400 high.
    Rect region{{400.0f, 20.0f}, {1000.0f, 420.0f}};
    std::vector<UiAction> last;
    // The delay until the next repaint that the last frame asked for; empty when it asked for
    // none.
    std::optional<double> repaint;
    Carousel() {
        f.screen = {1280.0f, 800.0f};
        v.featured.ready = true;
    }
    void at(double t, std::vector<InputEvent> events = {}) {
        // Set one sixtieth of a second early so that the frame itself runs at t. The swipe test
        // relies on this when it expects a next advance of exactly 3.04 + 6.0 after the release at
        // 3.04.
        f.time = t - 1.0 / 60.0;
        last.clear();
        FullOutput out = f.frame([&](Ui& ui) { featured_carousel(ui, s, v, region, last); }, std::move(events));
        repaint = out.repaint_after;
    }
    // Press, travel and release take a frame each, 0.02 seconds apart. The release at t + 0.04 is
    // the moment from which the next advance is counted.
    void swipe(double t, Vec2 from, Vec2 to) {
        at(t, {InputEvent::pointer_moved(from), InputEvent::pointer_button(from, PointerButton::Primary, true)});
        at(t + 0.02, {InputEvent::pointer_moved(to)});
        at(t + 0.04, {InputEvent::pointer_button(to, PointerButton::Primary, false)});
    }
};

TEST(FeaturedCarousel, NothingToFeatureDrawsNothingAndSetsNoTimer) {
    Carousel c;
    c.at(1.0);
    EXPECT_FALSE(c.s.carousel.next_at.has_value());
    EXPECT_TRUE(c.last.empty());
    EXPECT_EQ(c.f.ctx.find_widget("Khám phá khóa học  ›"), nullptr);
}

TEST(FeaturedCarousel, OneItemAlternatesEverySixSeconds) {
    Carousel c;
    // One item still makes two slides, since the carousel has one of its own at index 0. The timer
    // starts with the first frame at 1.0, so the changes fall on 7.0, 13.0 and 19.0.
    c.v.featured.video_courses = {entry("a")};
    c.at(1.0);
    EXPECT_EQ(c.s.carousel.index, 0u);
    ASSERT_TRUE(c.repaint.has_value());
    EXPECT_NEAR(*c.repaint, 6.0, 1e-6);  // the next repaint only at the advance
    c.at(6.9);
    EXPECT_EQ(c.s.carousel.index, 0u);
    c.at(7.0);
    EXPECT_EQ(c.s.carousel.index, 1u);
    EXPECT_NE(c.f.ctx.find_widget("Khám phá khóa học  ›"), nullptr);
    c.at(13.0);
    EXPECT_EQ(c.s.carousel.index, 0u);
    c.at(19.0);
    EXPECT_EQ(c.s.carousel.index, 1u);
}

TEST(FeaturedCarousel, SwipesNeedMostlyHorizontalTravel) {
    Carousel c;
    c.v.featured.video_courses = {entry("a"), entry("b")};
    c.at(1.0);
    // The sideways travel has to reach 1.25 times the vertical one: 50 down asks for 62.5, so 60
    // is ignored and 70 turns the slide.
    c.swipe(2.0, {800, 200}, {740, 250});  // 60 left, 50 down: 60 < 62.5
    EXPECT_EQ(c.s.carousel.index, 0u);
    c.swipe(3.0, {800, 200}, {730, 250});  // 70 left
    EXPECT_EQ(c.s.carousel.index, 1u);
    ASSERT_TRUE(c.s.carousel.next_at.has_value());
    // A swipe restarts the full six seconds, so the new slide is not replaced early by the old
    // deadline.
    EXPECT_NEAR(*c.s.carousel.next_at, 3.04 + 6.0, 1e-6);
    c.swipe(4.0, {700, 200}, {780, 200});  // right: back
    EXPECT_EQ(c.s.carousel.index, 0u);
    // Going back from 0 wraps round: two items and the carousel's own slide make three, and the
    // step lands on 2.
    c.swipe(5.0, {700, 200}, {780, 200});  // modulo the three slides
    EXPECT_EQ(c.s.carousel.index, 2u);

    // The new list is as long as the old one, so the reset has to come from the entries themselves
    // and not from their number.
    c.v.featured.video_courses = {entry("a"), entry("z")};  // another list: back to slide 0
    c.at(6.0);
    EXPECT_EQ(c.s.carousel.index, 0u);
}

TEST(FeaturedCarousel, MissingCoversAreRequestedInKeyOrderUnlessTheRegionIsTooSmall) {
    Carousel c;
    // The entry order is opposite to the key order, so the expected list shows the sorting by key.
    // k-held is in the store and is not requested.
    c.v.featured.video_courses = {entry("a", "k-zeta"), entry("b", "k-alpha")};
    c.v.featured.video_books = {entry("c", "k-held")};
    c.v.featured.cover_store = {"k-held"};
    c.at(1.0);
    EXPECT_EQ(c.last, (std::vector<UiAction>{UiAction::store(StoreAction::FetchCover{"k-alpha"}),
                                             UiAction::store(StoreAction::FetchCover{"k-zeta"})}));
    c.region = {{400.0f, 20.0f}, {639.0f, 420.0f}};  // 239 wide
    c.at(2.0);
    EXPECT_TRUE(c.last.empty());
    // The wish list is emptied too, so no request from the larger region lingers.
    EXPECT_TRUE(c.s.wanted_covers.empty());
}

TEST(FeaturedCarousel, HeldCoversBecomeTexturesOnceAndARefusedOneKeepsTheBook) {
    Carousel c;
    c.v.featured.video_courses = {entry("a", "k-png"), entry("b", "k-bad")};
    auto covers = std::make_shared<app::CoverCache>();
    covers->images["k-png"] = app::cover_image(testing::png_cover(40, 30));
    // Two bytes that are no picture: the cache has an entry for the key, but decoding it gives
    // nothing to show.
    covers->images["k-bad"] = app::cover_image({'n', 'o'});
    c.v.featured.covers = covers;
    c.v.featured.cover_store = {"k-png", "k-bad"};
    c.at(1.0);
    ASSERT_TRUE(c.s.cover_textures.contains("k-png"));
    EXPECT_TRUE(c.s.cover_textures.at("k-png"));
    // The source is just 40 wide, so the fit enlarges small pictures as well.
    EXPECT_EQ(c.s.cover_textures.at("k-png").width, 384u);  // fitted into 384 x 384
    // A refused cover keeps an empty texture under its key. Presence of the key means the cover
    // was tried, the handle tells whether it worked.
    ASSERT_TRUE(c.s.cover_textures.contains("k-bad"));
    EXPECT_FALSE(c.s.cover_textures.at("k-bad")) << "refused: the book picture stands in";
    EXPECT_TRUE(c.last.empty()) << "held covers are not asked for";
    const auto id = c.s.cover_textures.at("k-png").id();
    c.at(2.0);
    EXPECT_EQ(c.s.cover_textures.at("k-png").id(), id) << "decoded once";
}

TEST(FeaturedCarousel, TheButtonOpensTheItemOnTheLearnPage) {
    Carousel c;
    c.s.instant_switch = true;
    c.v.featured.video_books = {entry("book-1")};
    // The frame at 1.0 starts the timer and the one at 7.0 moves on to the book's slide; the
    // button is looked up after one more frame.
    c.at(1.0);
    c.at(7.0);
    c.at(7.1);
    const LabelledWidget* b = c.f.ctx.find_widget("Khám phá sách  ›");
    ASSERT_NE(b, nullptr);
    const Vec2 p = b->rect.center();
    c.at(7.2, {InputEvent::pointer_moved(p), InputEvent::pointer_button(p, PointerButton::Primary, true)});
    c.at(7.25, {InputEvent::pointer_button(p, PointerButton::Primary, false)});
    EXPECT_EQ(c.s.learn_hub.tab, LearnTab::Course{"book-1"});
    EXPECT_EQ(c.s.screen, Screen::Learn);
}

// The button opens the item its slide shows, also when the press is held past the moment the
// next slide was due (a held button stops the advance) and on a later slide of the same kind.
TEST(FeaturedCarousel, TheButtonOpensTheItemItsSlideShows) {
    struct Case {
        const char* name;
        // With the first frame at 1.0 the slides change at 7.0 and 13.0. A press at 12.9 held
        // until 13.3 spans the second change and must still open a; a press at 13.2 comes after it
        // and opens b.
        double press, release;
        std::string opened;
    } cases[] = {
        {"first course", 7.2, 7.25, "a"},
        {"held past the advance", 12.9, 13.3, "a"},
        {"second course", 13.2, 13.25, "b"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Carousel c;
        c.s.instant_switch = true;
        c.v.featured.video_courses = {entry("a"), entry("b")};
        // Steps of 0.5 are exact in binary, so frames fall precisely on 7.0 and 13.0 if the press
        // comes later.
        for (double t = 1.0; t < k.press; t += 0.5) c.at(t);
        const LabelledWidget* b = c.f.ctx.find_widget("Khám phá khóa học  ›");
        ASSERT_NE(b, nullptr);
        const Vec2 p = b->rect.center();
        c.at(k.press, {InputEvent::pointer_moved(p), InputEvent::pointer_button(p, PointerButton::Primary, true)});
        c.at(k.release, {InputEvent::pointer_button(p, PointerButton::Primary, false)});
        // Both course slides carry the same button label, so the opened tab is what tells them
        // apart.
        EXPECT_EQ(c.s.learn_hub.tab, LearnTab::Course{k.opened});
        EXPECT_EQ(c.s.screen, Screen::Learn);
    }
}

// The Learn page through the home screen, with a hub double that reports its scroll.
struct Learn {
    Frames f;
    HomeState s;
    HomeView v;
    // Last scroll position the hub double saw, by tab name. A tab that was not drawn has no entry.
    std::map<std::string, float> scroll;
    LearnHub previous;
    Learn() {
        f.screen = {1280.0f, 800.0f};
        s.instant_switch = true;
        switch_screen(s, Screen::Learn);
        // Captures this and is installed globally, so the object must stay in place until its
        // destructor restores the previous hub.
        previous = set_learn_hub([this](Ui&, HomeState& st, const HomeView&, LearnHubFrame&, bool&) {
            // Far taller than the 800 point screen, so the page can scroll.
            ImGui::Dummy({10.0f, 3000.0f});
            scroll[learn_tab_name(st.learn_hub.tab)] = ImGui::GetScrollY();
        });
    }
    ~Learn() { set_learn_hub(std::move(previous)); }
    std::vector<UiAction> frame(std::vector<InputEvent> e = {}) {
        std::vector<UiAction> got;
        f.frame([&](Ui& ui) { got = home_screen(ui, s, v, 0.0); }, std::move(e));
        return got;
    }
    // The first frame brings the widget list up to date before the label is looked up. Press and
    // release go into separate frames, and a last empty frame catches actions reported late.
    std::vector<UiAction> click(std::string_view label) {
        frame();
        const LabelledWidget* w = f.ctx.find_widget(label);
        EXPECT_NE(w, nullptr) << label;
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // hence the expectation followed by an early return.
        if (!w) return {};
        const Vec2 c = w->rect.center();
        auto got = frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
        for (auto& a : frame({InputEvent::pointer_button(c, PointerButton::Primary, false)})) got.push_back(a);
        for (auto& a : frame()) got.push_back(a);
        return got;
    }
};

// The id contains the tab, its argument and a number, so two courses, or two numbers under one
// course, get different ids.
TEST(LearnPage, ScrollIdsNameTheView) {
    EXPECT_EQ(learn_scroll_id(LearnTab::Store{}, 0), "learn-Store-0");
    EXPECT_EQ(learn_scroll_id(LearnTab::Course{"c-1"}, 3), "learn-Course(\"c-1\")-3");
    EXPECT_EQ(learn_scroll_id(LearnTab::PaidPack{"p"}, 0), "learn-PaidPack(\"p\")-0");
}

TEST(LearnPage, NavigationEntries) {
    Learn l;
    l.s.learn_hub.tab = LearnTab::Course{"c-1"};
    EXPECT_TRUE(l.click("Zuze zuv ed").empty());
    EXPECT_EQ(l.s.learn_hub.tab, LearnTab::Store{});

    // Going home both reports an action and changes the screen, while the store and settings
    // entries change state without reporting one.
    EXPECT_EQ(l.click("Trang chủ"), (std::vector<UiAction>{UiAction::plain(UiKind::GoHome)}));
    EXPECT_EQ(l.s.screen, Screen::Menu);

    // The second driver keeps the first one's hub double as its previous hub. Locals are destroyed
    // in reverse order, so m restores that double first and l then restores the original.
    Learn m;
    EXPECT_TRUE(m.click("Cài đặt").empty());
    EXPECT_EQ(m.s.screen, Screen::Settings);
}

TEST(LearnPage, StoreAndOwnedKeepTheirOwnScroll) {
    Learn l;
    l.s.learn_hub.tab = LearnTab::Store{};
    l.frame();
    const Vec2 inside{700.0f, 400.0f};
    l.frame({InputEvent::pointer_moved(inside)});  // hovered first, then the wheel
    l.frame({InputEvent::scrolled({0.0f, -10.0f})});
    l.frame();
    l.frame();
    ASSERT_TRUE(l.scroll.contains("Store"));
    // Kept as the exact value to compare with after the detour through the other tab.
    const float store = l.scroll["Store"];
    EXPECT_GT(store, 0.0f);
    l.click("Học liệu của tôi");
    EXPECT_EQ(l.s.learn_hub.tab, LearnTab::Owned{});
    // A tab without a scroll history of its own starts at the top instead of taking over the
    // store's position.
    EXPECT_EQ(l.scroll["Owned"], 0.0f);
    l.click("Zuze zuv ed");
    l.frame();
    EXPECT_EQ(l.s.learn_hub.tab, LearnTab::Store{});
    EXPECT_EQ(l.scroll["Store"], store);
}

// A store course's page through the learning page. At 1115 px the scroll bar's own width
// would take the page below the wide form, whose cover picture makes it taller: the bar
// and the form must not take turns from frame to frame.
TEST(LearnPage, TheScrollBarAndThePageFormHoldStill) {
    struct Case {
        Vec2 screen;
        std::optional<bool> bar;  // the page does not fit; none: near the edge, only steady
    };
    for (const Case c : {Case{{1115.0f, 700.0f}, {}}, {{1115.0f, 860.0f}, {}}, {{1115.0f, 500.0f}, true},
                         {{1115.0f, 2000.0f}, false}, {{1280.0f, 800.0f}, true}, {{1280.0f, 2000.0f}, false},
                         {{640.0f, 500.0f}, true}}) {
        Frames f;
        f.screen = c.screen;
        HomeState s;
        s.instant_switch = true;
        switch_screen(s, Screen::Learn);
        s.learn_hub.tab = LearnTab::Course{"c1"};
        HomeView v;
        v.catalog = testing::ready_listing();
        v.catalog.courses = {testing::course("c1", {testing::lesson("m1"), testing::lesson("m2")})};
        std::vector<bool> bars, covers;
        // Unlike the blank double, this hub draws the real course page and then notes whether its
        // window has a scroll bar in this frame.
        LearnHub previous = set_learn_hub([&](Ui& ui, HomeState& st, const HomeView& view, LearnHubFrame& out,
                                              bool& compact) {
            out.actions = learn_hub_screen(st.learn_hub, ui, view.catalog, compact);
            bars.push_back(ImGui::GetCurrentWindow()->ScrollbarY);
        });
        for (int i = 0; i < 8; ++i) {
            f.frame([&](Ui& ui) { (void)home_screen(ui, s, v, 0.0); });
            // The presence of this label records which form of the page was drawn.
            covers.push_back(f.ctx.find_widget("Về khóa học") != nullptr);
        }
        // Restored before the ASSERT below, which may leave the test early; the lambda refers to
        // locals of this loop and must not stay installed after them.
        set_learn_hub(std::move(previous));
        const std::string at = fmt::format("{}x{}", c.screen.x, c.screen.y);
        // One entry per frame shows the hub was drawn exactly once each time, and makes the
        // indexing below valid.
        ASSERT_EQ(bars.size(), 8u) << at;
        // The first frame of a new scroll area has no bar yet; from the second on it holds.
        if (c.bar) {
            EXPECT_EQ(bars[1], *c.bar) << at;
        }
        // Each later frame is compared with the second one, so a bar or form that alternates fails
        // at index 2 already.
        for (std::size_t i = 2; i < bars.size(); ++i) {
            EXPECT_EQ(bars[i], bars[1]) << at << " frame " << i;
            EXPECT_EQ(covers[i], covers[1]) << at << " frame " << i;
        }
    }
}

// A page that grows past the view or shrinks into it: the frame that sees the change asks for
// one more, so the bar follows the page without waiting for input, and then the page rests.
TEST(LearnPage, TheBarFollowsAPageThatChangedHeight) {
    Frames f;
    f.screen = {1280.0f, 800.0f};
    HomeState s;
    s.instant_switch = true;
    switch_screen(s, Screen::Learn);
    HomeView v;
    // The hub reads this by reference, so a new value takes effect in the next frame.
    float height = 3000.0f;
    bool bar = false;
    LearnHub previous = set_learn_hub([&](Ui&, HomeState&, const HomeView&, LearnHubFrame&, bool&) {
        ImGui::Dummy({10.0f, height});
        bar = ImGui::GetCurrentWindow()->ScrollbarY;
    });
    const auto frame = [&] { return f.frame([&](Ui& ui) { (void)home_screen(ui, s, v, 0.0); }); };
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(frame().repaint_after) << "a page at rest asks for nothing";
    // Shrinks from 3000 to 100 first and then grows back, so the bar has to disappear and to
    // return.
    for (const float h : {100.0f, 3000.0f}) {
        height = h;
        // A delay of 0 asks for the next frame at once. That frame shows the bar in its new state,
        // and the one after it asks for nothing, so the requests do not go on endlessly.
        EXPECT_EQ(frame().repaint_after, std::optional<double>(0.0)) << h;
        frame();
        EXPECT_EQ(bar, h > 700.0f) << h;
        EXPECT_FALSE(frame().repaint_after) << h;
    }
    set_learn_hub(std::move(previous));
}

}  // namespace
}  // namespace velqa::screens
