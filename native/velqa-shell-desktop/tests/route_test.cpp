/*
 * Checks how a comma-separated text becomes a list of screen routes, either Screen values or named
 * routes, and whether that list asks for the review size. The input order and duplicates are kept,
 * while empty and unknown entries vanish without an error.
 */
#include <gtest/gtest.h>

#include "velqa-shell-desktop/hosts/route.hpp"

namespace velqa::shell {
namespace {

struct RouteCase {
    const char* text;
    std::vector<ScreenRoute> want;
};

TEST(ScreenRoute, ParsesListsOfNames) {
    // Blanks, tabs and newlines around a name are trimmed, but one inside it is not, so "re view"
    // matches nothing. Names match whole and by case: "menux" and "MENU" are dropped.
    const RouteCase cases[] = {
        {" menu , play ,,Help", {Screen::Menu, Screen::Play}},
        {"review-replay,review", {NamedRoute{"review-replay"}, NamedRoute{"review"}}},
        {"", {}},
        {",,", {}},
        {"learn,learn", {Screen::Learn, Screen::Learn}},
        {"\tsettings\n,library", {Screen::Settings, NamedRoute{"library"}}},
        {"library-manager", {NamedRoute{"library-manager"}}},
        {"library-collection", {NamedRoute{"library-collection"}}},
        {"lesson-workspace,lesson-workspace-scene",
         {NamedRoute{"lesson-workspace"}, NamedRoute{"lesson-workspace-scene"}}},
        {"opening-books,engine-power,lesson-practice",
         {NamedRoute{"opening-books"}, NamedRoute{"engine-power"}, NamedRoute{"lesson-practice"}}},
        {"lesson-workspace, lesson-workspace-scene",
         {NamedRoute{"lesson-workspace"}, NamedRoute{"lesson-workspace-scene"}}},
        {"menux,MENU,re view", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_screen_route(c.text), c.want) << c.text;
}

TEST(ScreenRoute, NamedRoutesKeepTheStaticName) {
    std::string text = "compose";
    auto routes = parse_screen_route(text);
    // The new text has the same seven characters' length, so it overwrites the old buffer. A route
    // that merely viewed the caller's text would now read x's.
    text = "xxxxxxx";
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(std::get<NamedRoute>(routes[0]).name, "compose");
}

TEST(ScreenRoute, ReviewSizeOnlyForReviewNames) {
    EXPECT_TRUE(routes_want_review_size(parse_screen_route("menu,review-phases")));
    EXPECT_FALSE(routes_want_review_size(parse_screen_route("menu,library,learn")));
}

}  // namespace
}  // namespace velqa::shell
