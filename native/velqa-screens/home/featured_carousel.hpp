// The home menu's featured carousel: up to three complete catalogue items (video courses,
// then video books) ordered by their ranking, one per slide after an empty slide 0 that
// leaves the 3D scene in view. It advances by itself every 6 s (asking the interface to
// repaint only for that moment) and by a horizontal swipe, keeps the list of covers it
// needs and asks for the missing ones as Store actions, and opens an item on the Learn page.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-app/learn/learn_search.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-ui/geometry.hpp"

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

struct HomeState;
struct HomeView;

// The catalog's kind byte; the carousel shows courses (1) and video books (2).
using app::CatalogKind;

// A catalogue entry as the carousel reads it.
struct CatalogEntry {
    std::string id, title, author;
    std::size_t lesson_rows = 0;
    std::optional<std::string> description, cover_key;
    bool complete = false;  // the learning subsystem's completeness test
};

// The catalogue part of the home view.
struct FeaturedCatalog {
    bool ready = false;
    std::vector<CatalogEntry> video_courses, video_books;
    std::set<std::string, std::less<>> excluded;
    std::map<std::string, double, std::less<>> ranking;
    std::set<std::string, std::less<>> cover_store;  // covers the application holds
    std::shared_ptr<const app::CoverCache> covers;    // their bytes, decoded when shown
};

struct FeaturedItem {
    CatalogKind kind = CatalogKind::VideoCourse;
    const CatalogEntry* entry = nullptr;
};

struct CarouselState {
    std::vector<std::string> featured_ids;
    std::size_t index = 0;
    std::optional<double> next_at;  // interface clock, seconds
    std::optional<ui::Vec2> swipe_start;
};

inline constexpr double kCarouselAdvance = 6.0;

// Complete and not excluded, by ranking (highest first, then id), at most three.
std::vector<FeaturedItem> featured_items(const FeaturedCatalog& catalog);

// The carousel in region `r`; `focused` is the window's focus, `opacity` the interface's fade.
void featured_carousel(ui::Ui& ui, HomeState& state, const HomeView& view, ui::Rect r, std::vector<UiAction>& actions,
                       bool focused = true, float opacity = 1.0f);

}  // namespace velqa::screens
