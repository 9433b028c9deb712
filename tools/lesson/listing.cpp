// lesson listing --seed N [--search TEXT] [--level L]: a generated catalog's listing, then the
// ranked hits of the search (courses, video books and record packs, by relevance).
#include "catalog_gen.hpp"
#include "cli.hpp"
#include "velqa-app/learn/learn_search.hpp"

#include <fmt/format.h>

#include <iostream>

namespace {

using namespace velqa::app;

// The switch has no default, so a compiler can warn when a new state is not handled; "?" covers a
// value outside the listed ones.
const char* load_state_name(CatalogLoadState s) {
    switch (s) {
    case CatalogLoadState::Ready: return "Ready";
    case CatalogLoadState::Loading: return "Loading";
    case CatalogLoadState::Refreshing: return "Refreshing";
    case CatalogLoadState::Failed: return "Failed";
    case CatalogLoadState::Disabled: return "Disabled";
    }
    return "?";
}

// The result starts with a space so callers can append it directly, and is empty for an item
// without discovery data. With no level and one phase it reads " level - [phase]". Label group 5
// is the level and 0 the phase; lesson_listing filters levels under the same 5.
std::string tags(const CatalogListing& listing, const std::string& id) {
    const auto it = listing.discovery_by_item.find(id);
    if (it == listing.discovery_by_item.end()) return "";
    const auto& d = it->second;
    std::string out = fmt::format(" level {}", d.level ? std::string(course_tag_label(5, *d.level)) : "-");
    for (const auto& p : d.phases) out += fmt::format(" [{}]", course_tag_label(0, p));
    return out;
}

// Prints one line per course and an indented line per lesson, for example: lesson L1 "T" 3:20
// video V@2 scene 40%. An empty duration becomes "-", and a lesson without a video says "no
// video".
void print_courses(const char* what, const CatalogListing& listing, const std::vector<CatalogCourseEntry>& list) {
    for (const auto& c : list) {
        fmt::print("{} {} \"{}\" complete {}{}\n", what, c.item_id, c.title,
                   catalog_item_is_complete(c) ? "yes" : "no", tags(listing, c.item_id));
        for (const auto& l : c.lessons)
            fmt::print("  lesson {} \"{}\" {} {}{} {}%\n", l.item_id, l.title,
                       l.duration_text.empty() ? "-" : l.duration_text,
                       l.video_asset_id ? fmt::format("video {}@{}", *l.video_asset_id, l.video_asset_rev) : "no video",
                       l.has_scene ? " scene" : "", l.progress_percent);
    }
}

}  // namespace

// A missing --seed and one that is not a number both leave n empty and end with exit code 2.
int lesson_listing(const lesson_cli::Args& args) {
    const auto seed = lesson_cli::option(args, "--seed");
    const auto n = seed ? lesson_cli::to_u64(*seed) : std::nullopt;
    if (!n) {
        std::cerr << "lesson listing: --seed N is required\n";
        return 2;
    }
    const StoreView view = catalog_gen::generate_catalog_view({.seed = *n});
    const CatalogListing listing = build_catalog_listing(view);
    fmt::print("load state {} catalog rev {}\n", load_state_name(listing.load_state), listing.catalog_rev);
    print_courses("course", listing, listing.courses);
    print_courses("video book", listing, listing.video_books);
    for (const auto& p : listing.record_packs)
        fmt::print("record pack {} \"{}\" library {}{}\n", p.item_id, p.title, p.library_asset_id.value_or("-"),
                   tags(listing, p.item_id));
    for (const auto& v : listing.free_videos)
        fmt::print("free video {} \"{}\" youtube {}\n", v.item_id, v.title, v.youtube_id);

    const auto query = lesson_cli::option(args, "--search");
    const auto level = lesson_cli::option(args, "--level");
    // Either option starts a search. With --level alone the query is empty text and the level
    // filter narrows the entries.
    if (!query && !level) return 0;
    // The entries are pointers into the listing's vectors, and the hits are read through them too,
    // so the listing must stay alive and unchanged until the end. Free videos are not searched.
    std::vector<CatalogEntryRef> entries;
    for (const auto& c : listing.courses) entries.emplace_back(&c);
    for (const auto& c : listing.video_books) entries.emplace_back(&c);
    for (const auto& p : listing.record_packs) entries.emplace_back(&p);
    CatalogFacetFilter filter;
    if (level) filter[5] = {*level};
    // The search takes the query as typed, while catalog_match_rank below takes the folded form,
    // which is also printed to show what was matched.
    const std::string folded = fold_search_text(query.value_or(""));
    const auto hits = search_catalog_entries(listing, entries, query.value_or(""), filter, CatalogSortOrder::Relevance);
    fmt::print("search \"{}\" (folded \"{}\") level {}: {} hits\n", query.value_or(""), folded, level.value_or("-"),
               hits.size());
    std::size_t i = 0;
    for (const auto& h : hits) {
        // An entry without a rank is printed as -1.
        const auto rank = catalog_match_rank(listing, h, folded);
        // Courses and video books share the first alternative of the reference, so the index only
        // separates them from record packs; the kind stored in the view tells the two apart.
        const bool course = h.index() == 0;
        const std::string& id = course ? std::get<0>(h)->item_id : std::get<1>(h)->item_id;
        const std::string& title = course ? std::get<0>(h)->title : std::get<1>(h)->title;
        const char* kind = !course ? "record pack"
                           : view.items.at(id).kind == "course" ? "course"
                                                                 : "video book";
        fmt::print("{}. rank {} {} {} \"{}\"{}\n", ++i, rank ? int(*rank) : -1, kind, id, title, tags(listing, id));
    }
    return 0;
}
