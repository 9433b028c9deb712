// The explore page, the learning home's front page: a featured video book or course in a hero
// card with the feature tiles (and its about and contents cards when it is the catalog's
// only entry); or the user's content to continue with the released list; or an empty state;
// then the free videos. No state of its own. Main thread, inside the hub's frame.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/learn/learn_hub.hpp"

namespace velqa::screens {

enum class ExploreLayout : std::uint8_t { Featured, Content, Empty };
ExploreLayout explore_layout(const app::CatalogListing& listing);

// The first complete, not excluded video book; else such a course; else none. Record packs
// are never featured.
const app::CatalogCourseEntry* featured_entry(const app::CatalogListing& listing);

// The hero card's layout at an available width: narrow below 640 points.
struct HeroLayout {
    bool wide = false;
    float title_size = 27.0f;
    float text_width = 0.0f;
};
HeroLayout hero_layout(float available_width);
// max(h + 132, 330) wide, h + 350 narrow, with h the title's and summary's heights.
float hero_card_height(bool wide, float text_height);
// Where the hero picture goes: the whole card wide, its bottom 186 points narrow.
ui::Rect hero_picture_rect(ui::Rect card, bool wide);
// The first 200 characters of a summary (characters, not bytes).
std::string hero_summary(std::string_view summary);
// The about and contents cards stand side by side under a wide hero from 760 points.
bool explore_details_side_by_side(bool hero_wide, float available_width);
// 290 high below 520 points of width, else 250.
float empty_state_height(float available_width);
// The released list: at most four complete entries not owned and not excluded, courses first.
std::vector<const app::CatalogCourseEntry*> released_entries(const app::CatalogListing& listing);

void explore_page(LearnHubState& hub, ui::Ui& ui, const app::CatalogListing& listing,
                  std::vector<StoreAction>& actions);

}  // namespace velqa::screens
