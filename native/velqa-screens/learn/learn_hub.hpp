// The learning home: the learning page's hub over the catalog listing. One call of
// learn_hub_screen per frame draws the page of the current tab (explore, catalog, "Của tôi",
// a course, a record pack, a pack's collection) and returns the frame's StoreActions in the
// order they arose; it changes nothing but its LearnHubState. Switching pages is no action:
// the hub and its cards write `LearnHubState::tab`, and the rest of the frame reads it again.
//
// The hub never reads a store or talks to the service: the listing is the shell's, built
// before the frame and read-only here. Main thread, inside a frame.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/learn/catalog_page_state.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

// The page the hub shows; the id of a row is the payload of its variant, so replacing the
// tab drops it.
struct LearnTab {
    struct Explore {
        friend bool operator==(const Explore&, const Explore&) = default;
    };
    struct Store {
        friend bool operator==(const Store&, const Store&) = default;
    };
    struct Owned {
        friend bool operator==(const Owned&, const Owned&) = default;
    };
    struct Course {  // a course or a video book
        std::string id;
        friend bool operator==(const Course&, const Course&) = default;
    };
    struct Pack {  // a record pack's page
        std::string id;
        friend bool operator==(const Pack&, const Pack&) = default;
    };
    struct PaidPack {  // a record pack's collection viewer
        std::string id;
        friend bool operator==(const PaidPack&, const PaidPack&) = default;
    };
    using Value = std::variant<Explore, Store, Owned, Course, Pack, PaidPack>;
    Value value;

    LearnTab() = default;
    template <class T>
        requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, LearnTab>)
    LearnTab(T&& v) : value(std::forward<T>(v)) {}
    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T* get() const { return std::get_if<T>(&value); }
    // The row id of Course, Pack and PaidPack; empty for the others.
    std::string_view id() const;
    friend bool operator==(const LearnTab&, const LearnTab&) = default;
};

// "Explore", "Store", "Owned", `Course("id")`, `Pack("id")`, `PaidPack("id")`.
std::string learn_tab_name(const LearnTab& tab);

// The hub's state, kept by the home screen for the life of the application.
//
// Textures: covers are made from the listing's cover store on request only, at most 32 at a
// time and at most 384 pixels a side (learn_covers.hpp). The built-in pictures and the
// covers belong to one texture cache and one theme (`cache_owner`, `cache_theme`); a change
// of either drops them all. `requested_covers` lives for one frame: widgets deep in the
// layout add to it and the hub turns it into FetchCover at the end of the frame. It is a
// plain set: one thread, and each widget gets the hub by reference, so no borrow can clash.
struct LearnHubState {
    CatalogPageState catalog;  // the catalog browse page's own state
    ui::ThemeTextures atlases;      // the hub's own theme atlases (the icon sheet of tiles and tabs)
    ui::ThemeTexture hero_texture;  // "learn-course-hero" of the current theme; empty when it did not decode
    ui::ThemeTexture book_texture;  // "learn-book"; empty when it did not decode
    LearnTab tab;
    std::uint64_t cache_owner = 0;  // the texture cache the pictures were made in; 0 before any
    std::map<std::string, ui::ThemeTexture> cover_textures;
    std::set<std::string> failed_covers;
    std::set<std::string> requested_covers;
    std::uint8_t cache_theme = 0;  // the theme byte the pictures were made for
};

// Draws the learning home into `ui` for one frame; `narrow` is the home screen's narrow flag.
std::vector<StoreAction> learn_hub_screen(LearnHubState& hub, ui::Ui& ui, const app::CatalogListing& listing,
                                          bool narrow);

// The course page switches to its wide form from this available width.
inline constexpr float kCoursePageWideFrom = 820.0f;
// The side column of the wide course page: clamp(0.32 x width, 280, 360).
float course_side_width(float available_width);
// Whether the course page uses its narrow form.
bool course_page_narrow(bool narrow, float available_width);

// A record pack may be shown outside "Của tôi": non-blank title, summary and cover, and a
// library or a readable collection.
bool record_pack_is_complete(const app::CatalogRecordPack& pack);

// The first course, else the first video book, with this id; null when none.
const app::CatalogCourseEntry* find_course_row(const app::CatalogListing& listing, std::string_view id);
const app::CatalogRecordPack* find_pack_row(const app::CatalogListing& listing, std::string_view id);
bool is_video_book(const app::CatalogListing& listing, std::string_view id);

}  // namespace velqa::screens
