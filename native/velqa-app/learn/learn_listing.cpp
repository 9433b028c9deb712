/*
 * Turns a StoreView of the catalog into a CatalogListing: sorted courses, video books and record
 * packs, the free videos, and a load state. build_catalog_listing does the main work in two passes
 * over one sorted array, first grouping lessons by parent, then building entries through
 * lesson_row. The `in_your_content` flags come from mark_your_content, which runs on a listing
 * already built, and store_tab_available reads the finished listing. The text and facet helpers at
 * the end keep no state.
 */
#include "velqa-app/learn/learn_listing.hpp"

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace velqa::app {

namespace {

using store::CatalogItem;

// A free video's id becomes part of a link: only the id alphabet, at most 64 characters.
bool well_formed_video_id(std::string_view id) {
    // The empty check has to be explicit, since all_of is true for an empty string.
    if (id.empty() || id.size() > 64) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}


// Null when no asset has the kind; with several, the first in the item's order wins. The pointer
// leads into `item.assets`, so it holds only while the item stays unchanged.
const store::AssetMeta* first_asset(const CatalogItem& item, std::string_view kind) {
    for (const auto& a : item.assets)
        if (a.kind == kind) return &a;
    return nullptr;
}

// The values index the `counts` array in build_catalog_listing, which has six slots: a kind added
// here needs that array to grow too.
enum class ItemKind : std::uint8_t { Course, VideoBook, RecordPack, Lesson, FreeVideo, Other };

// Kinds compare byte for byte: "Course" is no course.
ItemKind item_kind(std::string_view kind) {
    if (kind == "course") return ItemKind::Course;
    if (kind == "video_book") return ItemKind::VideoBook;
    if (kind == "record_pack") return ItemKind::RecordPack;
    if (kind == "lesson") return ItemKind::Lesson;
    if (kind == "free_video") return ItemKind::FreeVideo;
    return ItemKind::Other;
}

// Ready and Disabled need a loaded catalog at least as new as the known revision. With `rev` 7 and
// `known_rev` 9, an enabled store that has items is Refreshing, even when `last_error` is set;
// without items the same view is Failed or Loading, depending on the error.
CatalogLoadState load_state(const StoreView& view) {
    if (view.catalog_loaded && view.rev >= view.known_rev)
        return view.store_enabled ? CatalogLoadState::Ready : CatalogLoadState::Disabled;
    if (view.store_enabled && view.rev != 0 && !view.items.empty()) return CatalogLoadState::Refreshing;
    return view.last_error ? CatalogLoadState::Failed : CatalogLoadState::Loading;
}

// The service's rows carry no length: a row saved from them measures against the catalog's
// video length until the lesson is opened here.
std::uint8_t progress_percent(const StoreView& view, std::string_view item_id, const store::AssetMeta* video) {
    const auto it = view.progress.find(item_id);
    if (it == view.progress.end()) return 0;
    const store::StoreProgress& p = it->second;
    if (p.completed) return 100;
    const std::uint64_t duration =
        p.duration_ms != 0 ? p.duration_ms : (video && video->duration_ms ? *video->duration_ms : 0);
    // With no length from either source there is nothing to divide by, so the row shows 0.
    if (duration == 0) return 0;
    // A 32-bit position times 100 fits in 64 bits.
    const std::uint64_t pct = std::uint64_t{p.position_ms} * 100 / duration;
    // Only `completed` gives 100. A position of 90000 in 120000 ms gives 75, while one at or past
    // the end stops at 99, which also keeps the value within eight bits.
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(pct, 99));
}

// A lesson without an "hls" asset keeps the row's default video fields and can still be playable
// through its scene. Both callbacks on the view may be unset, so each is tested before it is
// called.
CatalogLessonRow lesson_row(const StoreView& view, const CatalogItem& lesson, std::string_view parent_id) {
    CatalogLessonRow row;
    row.item_id = lesson.item_id;
    row.title = lesson.title;
    const store::AssetMeta* video = first_asset(lesson, "hls");
    if (video) {
        row.video_asset_id = video->asset_id;
        row.video_asset_rev = video->asset_rev;
        // A zero length is left without text, because lesson_duration_text would turn it into "1
        // giây".
        if (video->duration_ms && *video->duration_ms != 0) row.duration_text = lesson_duration_text(*video->duration_ms);
        if (view.offline_copy_state)
            row.offline_state = view.offline_copy_state(video->asset_id, video->asset_rev).value_or(0);
    }
    row.has_scene = view.scene_reference && view.scene_reference(lesson, parent_id);
    row.progress_percent = progress_percent(view, lesson.item_id, video);
    return row;
}

}  // namespace

bool non_blank(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        // ASCII is settled here without decoding: space and 0x09 to 0x0D are blank, any other byte
        // ends the search.
        if (byte < 0x80) {
            if (byte != ' ' && (byte < 0x09 || byte > 0x0D)) return true;
            ++i;
            continue;
        }
        // This branch has no increment of its own: next_char moves `i` past the character it
        // decodes, and the loop depends on that to end.
        if (!base::is_white_space(base::next_char(s, i))) return true;
    }
    return false;
}
bool present_non_blank(const std::optional<std::string>& s) { return s && non_blank(*s); }

// Rounds to the nearest unit. 59499 ms gives "59 giây" and 59500 gives "1 phút", so "60 giây"
// never appears; 0 gives "1 giây".
std::string lesson_duration_text(std::uint64_t duration_ms) {
    // Under a minute in seconds, to the nearest one: a short lesson never reads "0 phút".
    if (duration_ms < 59'500) return fmt::format("{} giây", std::max<std::uint64_t>(1, (duration_ms + 500) / 1000));
    // Saturate rather than wrap for lengths no video has.
    const std::uint64_t d = duration_ms > UINT64_MAX - 30000 ? UINT64_MAX : duration_ms + 30000;
    // `d` already includes the half minute, so the limit falls on the rounded value: 3569999 ms is
    // "59 phút", 3570000 becomes "1 giờ 0 phút".
    if (d <= 3599999) return fmt::format("{} phút", d / 60000);
    return fmt::format("{} giờ {} phút", d / 3600000, (d / 60000) % 60);
}

// The sorted array and the lesson map hold pointers and string views into the view's items, so the
// view must not change while this runs.
CatalogListing build_catalog_listing(const StoreView& view) {
    CatalogListing out;
    out.load_state = load_state(view);

    // Sorted as plain keys in one array: the position, then the id, whose first eight bytes
    // (big-endian, zero-padded) order ids as the bytes do and settle most comparisons.
    struct Sorted {
        std::int64_t position;
        std::uint64_t id_prefix;
        std::string_view id;
        const CatalogItem* item;
        ItemKind kind;
    };
    std::vector<Sorted> items;
    items.reserve(view.items.size());
    for (const CatalogItem* item : catalog_items_in_order(view)) {
        std::uint64_t prefix = 0;
        for (std::size_t i = 0; i < 8; ++i)
            prefix = prefix << 8 | (i < item->item_id.size() ? static_cast<unsigned char>(item->item_id[i]) : 0u);
        items.push_back({item->position, prefix, item->item_id, item, item_kind(item->kind)});
    }
    // Equal prefixes do not prove equal ids, as when two ids share their first eight bytes, so the
    // full id decides last. Being stable, the sort leaves items with the same position and id in
    // the order catalog_items_in_order gave them.
    std::ranges::stable_sort(items, [](const Sorted& a, const Sorted& b) {
        if (a.position != b.position) return a.position < b.position;
        if (a.id_prefix != b.id_prefix) return a.id_prefix < b.id_prefix;
        return a.id < b.id;
    });

    // Lessons are gathered in a pass of their own because a lesson may sort before its parent.
    // Each group inherits the sorted order. A lesson whose parent is not a listed course or video
    // book appears nowhere in the listing.
    std::unordered_map<std::string_view, std::vector<const CatalogItem*>> lessons_by_parent;
    std::size_t counts[6] = {};
    for (const Sorted& s : items) {
        const CatalogItem* item = s.item;
        ++counts[static_cast<int>(s.kind)];
        if (s.kind == ItemKind::Course || s.kind == ItemKind::VideoBook || s.kind == ItemKind::RecordPack) {
            // An item without discovery data still gets an entry, and the authors are replaced by
            // the single listing author in every case, so the author facet never shows names from
            // the catalog.
            store::Discovery& d = out.discovery_by_item[item->item_id];
            d = item->discovery ? *item->discovery : store::Discovery{};
            d.authors.assign(1, std::string(listing_author_name));
        }
        // Only top-level items are recorded here; an item with a parent has no entry.
        if (!item->parent_id) out.rev_by_item.insert_or_assign(item->item_id, item->rev);
        if (s.kind == ItemKind::Lesson && item->parent_id) lessons_by_parent[*item->parent_id].push_back(item);
        if (s.kind == ItemKind::FreeVideo && item->youtube_id && well_formed_video_id(*item->youtube_id))
            out.free_videos.push_back({item->item_id, item->title, *item->youtube_id, item->summary, item->cover_url});
    }

    out.courses.reserve(counts[static_cast<int>(ItemKind::Course)]);
    out.video_books.reserve(counts[static_cast<int>(ItemKind::VideoBook)]);
    out.record_packs.reserve(counts[static_cast<int>(ItemKind::RecordPack)]);
    for (const Sorted& s : items) {
        const CatalogItem* item = s.item;
        if (s.kind == ItemKind::Course || s.kind == ItemKind::VideoBook) {
            CatalogCourseEntry entry{item->item_id, item->title, {}, item->summary, item->cover_url};
            if (const auto it = lessons_by_parent.find(item->item_id); it != lessons_by_parent.end()) {
                entry.lessons.reserve(it->second.size());
                for (const CatalogItem* lesson : it->second)
                    entry.lessons.push_back(lesson_row(view, *lesson, item->item_id));
            }
            (s.kind == ItemKind::Course ? out.courses : out.video_books).push_back(std::move(entry));
        } else if (s.kind == ItemKind::RecordPack) {
            CatalogRecordPack pack{item->item_id, item->title, item->summary, item->cover_url, std::nullopt, 0};
            // Without a "tsb" asset the pack is still listed, with no library id and revision 0.
            if (const store::AssetMeta* lib = first_asset(*item, "tsb")) {
                pack.library_asset_id = lib->asset_id;
                pack.library_asset_rev = lib->asset_rev;
            }
            out.record_packs.push_back(std::move(pack));
        }
    }
    out.catalog_rev = view.rev;
    out.last_error = view.last_error;
    out.busy_item_id = view.pending_item_id;
    // Each build starts with a new, empty cache; copies of this listing share it through the
    // pointer.
    out.cover_cache = std::make_shared<CoverCache>();
    return out;
}

// Writes every flag, true or false, so it can run again on the same listing after progress
// changes. A progress row counts whatever its position, and one on a single lesson marks the whole
// course.
void mark_your_content(CatalogListing& listing, const StoreView& view) {
    const auto recorded = [&](std::string_view id) { return view.progress.contains(id); };
    for (auto* entries : {&listing.courses, &listing.video_books})
        for (CatalogCourseEntry& e : *entries)
            e.in_your_content = recorded(e.item_id) || std::ranges::any_of(e.lessons, [&](const CatalogLessonRow& row) {
                                    return recorded(row.item_id);
                                });
    for (CatalogRecordPack& p : listing.record_packs) p.in_your_content = recorded(p.item_id);
}

// One lesson with a blank title, or with neither video nor scene, makes the whole entry
// incomplete. The test for no lessons is needed because all_of accepts an empty list.
bool catalog_item_is_complete(const CatalogCourseEntry& entry) {
    if (!non_blank(entry.title) || !present_non_blank(entry.summary) || !present_non_blank(entry.cover_url) || entry.lessons.empty())
        return false;
    return std::ranges::all_of(entry.lessons, [](const CatalogLessonRow& row) {
        return non_blank(row.title) && (row.video_asset_id || row.has_scene);
    });
}

// While refreshing, or when forced, the tab shows without looking at the entries. Otherwise the
// state must be Ready with at least one complete course or video book that is not excluded; record
// packs and free videos do not count.
bool store_tab_available(const CatalogListing& listing) {
    if (listing.load_state == CatalogLoadState::Refreshing || listing.store_forced) return true;
    if (listing.load_state != CatalogLoadState::Ready) return false;
    auto offered = [&](const CatalogCourseEntry& e) {
        return catalog_item_is_complete(e) && !listing.store_excluded_ids.contains(e.item_id) && !e.lessons.empty();
    };
    return std::ranges::any_of(listing.courses, offered) || std::ranges::any_of(listing.video_books, offered);
}

// The views point into `discovery`, which must outlive the result. Any facet number above 4 is
// treated as the level, giving one value or none.
std::vector<std::string_view> catalog_item_facet_values(std::uint8_t facet, const store::Discovery& discovery) {
    const std::vector<std::string>* list = nullptr;
    switch (facet) {
    case 0: list = &discovery.phases; break;
    case 1: list = &discovery.topics; break;
    case 2: list = &discovery.authors; break;
    case 3: list = &discovery.players; break;
    case 4: list = &discovery.openings; break;
    default:
        if (discovery.level) return {std::string_view(*discovery.level)};
        return {};
    }
    return {list->begin(), list->end()};
}

bool catalog_contains_item(const StoreView& view, std::string_view item_id) {
    return find_catalog_item(view, item_id) != nullptr;
}

// The facet is part of the key, so "opening" is translated under facet 0 but comes back unchanged
// under facet 1. An unmatched word is returned as the caller's own view and lives only as long as
// that text.
std::string_view course_tag_label(std::uint8_t facet, std::string_view word) {
    struct Label {
        std::uint8_t facet;
        std::string_view word, label;
    };
    static constexpr Label kLabels[] = {
        {5, "beginner", "Cơ bản"},      {5, "intermediate", "Trung cấp"}, {5, "advanced", "Nâng cao"},
        {5, "mixed", "Nhiều trình độ"}, {0, "opening", "Khai cuộc"},      {0, "middlegame", "Trung cuộc"},
        {0, "endgame", "Tàn cuộc"},
    };
    for (const Label& l : kLabels)
        if (l.facet == facet && l.word == word) return l.label;
    return word;
}

// Takes the bytes by value and moves them into shared, read-only storage, so a caller that moves
// its vector in avoids a copy and no holder can alter the image for the others.
std::shared_ptr<const std::vector<std::uint8_t>> cover_image(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace velqa::app
