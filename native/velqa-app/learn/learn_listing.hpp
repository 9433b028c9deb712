// The catalog listing of the learning screens: the saved catalog grouped by kind (courses and
// video books with their lesson rows, record packs, free videos), the descriptive tags the
// filters use, every top-level item's revision and the load state of the catalog fetch.
//
// The listing is a plain value built in one call from a `StoreView`: it owns copies of every
// text it shows and points into nothing of the view, so the caller may keep it while the host
// replaces its state. Every list follows catalog order: ascending position, then item_id
// byte by byte (a proper prefix first). Nothing here fails; all of it runs on the caller's
// thread without locks.
#pragma once

#include "velqa-app/learn/own_study.hpp"
#include "velqa-app/learn/pack_session.hpp"
#include "velqa-app/learn/store_view.hpp"
#include "velqa-store/catalog.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::app {

// The one author credit every indexed item carries in the listing's tags.
inline constexpr std::string_view listing_author_name = "Tarsu";

enum class CatalogLoadState : std::uint8_t {
    Ready = 0,       // fetched in this run, current, store switched on
    Loading = 1,     // nothing usable yet, no error
    Refreshing = 2,  // saved items shown while the current catalog is not yet in
    Failed = 3,      // nothing usable, the last fetch failed
    Disabled = 4,    // fetched and current, with the service's store switched off
};

// Names a list of a Discovery; every value above 4 names the level.
enum class CatalogFacet : std::uint8_t { Phases = 0, Topics = 1, Authors = 2, Players = 3, Openings = 4, Level = 5 };

// The offline copy's state a row shows as damaged (the others: 0 none, else stored whole).
inline constexpr std::uint8_t kOfflineStateDamaged = 3;

struct CatalogLessonRow {
    std::string item_id;
    std::string title;
    std::string duration_text;  // "12 giây", "45 phút", "1 giờ 30 phút"; empty without a length
    std::optional<std::string> video_asset_id;  // the lesson's first "hls" asset
    std::uint32_t video_asset_rev = 0;  // meaningless without video_asset_id
    std::uint8_t offline_state = 0;  // of that video revision's offline copy; 0 without one
    bool has_scene = false;  // an interactive scene lesson
    std::uint8_t progress_percent = 0;  // 0..100; only a completed lesson shows 100

    friend bool operator==(const CatalogLessonRow&, const CatalogLessonRow&) = default;
};

// A course or a video book.
struct CatalogCourseEntry {
    std::string item_id;
    std::string title;
    std::vector<CatalogLessonRow> lessons;
    std::optional<std::string> summary;
    std::optional<std::string> cover_url;
    bool in_your_content = false;  // the shell's slot: the account's own content holds it
};

struct CatalogRecordPack {
    std::string item_id;
    std::string title;
    std::optional<std::string> summary;
    std::optional<std::string> cover_url;
    std::optional<std::string> library_asset_id;  // the pack's first "tsb" asset
    std::uint32_t library_asset_rev = 0;  // meaningless without library_asset_id
    // The shell's slots: the account's own content holds it; its games can be read in the
    // collection viewer.
    bool in_your_content = false;
    bool readable_collection = false;
};

struct CatalogFreeVideo {
    std::string item_id;
    std::string title;
    std::string youtube_id;
    std::optional<std::string> summary;
    std::optional<std::string> cover_url;
};

// Downloaded cover images by address (exact bytes). A map once shared is never changed: the
// account host copies it before it inserts while a listing still holds it, so readers keep
// the snapshot they were given and need no lock; the image buffers are shared, never copied.
struct CoverCache {
    std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>, std::less<>> images;
};
// One image's bytes as the cache shares them.
std::shared_ptr<const std::vector<std::uint8_t>> cover_image(std::vector<std::uint8_t> bytes);

// The state of a lesson's offline copy as the account host reports it; any other byte is idle.
enum class DownloadState : std::uint8_t {
    Idle = 0,
    Checking = 1,
    Queued = 2,
    Preparing = 3,
    Video = 4,
    BoardData = 5,
    Verifying = 6,
    Paused = 7,
    Failed = 8,
};

struct LessonDownload {
    std::optional<std::uint64_t> offline_size;  // bytes of the offline copy; none without one
    std::optional<std::string> error_text;      // the last failure
    std::uint64_t fetched_bytes = 0;
    std::uint64_t total_bytes = 0;  // 0 until the size is known
    std::uint8_t state = 0;         // a DownloadState
};

// Today's spaced review: cards due now and the current day streak.
struct ReviewSummary {
    std::uint64_t due = 0;
    std::uint32_t streak_days = 0;
};

struct CatalogListing {
    std::vector<CatalogCourseEntry> courses;
    std::vector<CatalogCourseEntry> video_books;
    std::vector<CatalogRecordPack> record_packs;
    std::vector<CatalogFreeVideo> free_videos;  // only those with a well-formed youtube_id
    // Every course, video book and record pack; `authors` is always {listing_author_name}.
    std::map<std::string, store::Discovery, std::less<>> discovery_by_item;
    std::map<std::string, std::uint64_t, std::less<>> rev_by_item;  // items without a parent
    std::uint64_t catalog_rev = 0;
    CatalogLoadState load_state = CatalogLoadState::Loading;
    std::optional<std::string> last_error;
    std::optional<std::string> busy_item_id;
    std::shared_ptr<const CoverCache> cover_cache;  // new and empty; the shell puts in its own

    // The shell's slots, filled after the build (the builder leaves them empty).
    std::set<std::string, std::less<>> store_excluded_ids;  // never featured or listed in the store
    bool store_forced = false;
    std::optional<ReviewSummary> review_summary;
    std::vector<std::string> weakness_lines;
    std::vector<std::string> tree_lines;  // the person's opening trees: "name · N nước"
    std::shared_ptr<const OwnStudy> own_study;  // the person's drill cards; none before the study files are read
    bool downloads_enabled = false;
    std::set<std::string, std::less<>> download_lesson_ids;  // lessons whose offline copy is managed
    std::map<std::string, LessonDownload, std::less<>> lesson_downloads;
    // The shell's count of store views it built listings from: raised only when the view
    // changes, not at each frame's build, so pages that cache what they compute from the
    // listing recompute once per change. The builder leaves it 0.
    std::uint64_t generation = 0;
    std::shared_ptr<const PackSession> pack_session;  // the record pack opened last; none before
};

CatalogListing build_catalog_listing(const StoreView& view);

// Sets the in-your-content slots from the account's own records in the view: a course or
// video book is the account's once its progress holds the entry or one of its lessons, a
// record pack once it holds the pack. Every other entry's slot is cleared.
void mark_your_content(CatalogListing& listing, const StoreView& view);

// A course or video book has all the screens need: a non-blank title, summary and cover, and
// lessons, each with a non-blank title and a video or a scene.
// Some character is not white space. Stops at the first one, so the catalog page can ask it
// of every entry each frame (trimming would walk the whole text).
bool non_blank(std::string_view s);
bool present_non_blank(const std::optional<std::string>& s);

bool catalog_item_is_complete(const CatalogCourseEntry& entry);

// Whether the store page is offered: with saved content shown or a forced store; when
// current (Ready), once some complete, not excluded course or video book has a lesson.
bool store_tab_available(const CatalogListing& listing);

// The values of one facet, borrowed from `discovery` in stored order; any facet above 4 gives
// the level (one text or none).
std::vector<std::string_view> catalog_item_facet_values(std::uint8_t facet, const store::Discovery& discovery);

bool catalog_contains_item(const StoreView& view, std::string_view item_id);

// The Vietnamese label of a level (facet 5) or phase (facet 0) tag word, matched exactly;
// any other word or facet gives the word itself.
std::string_view course_tag_label(std::uint8_t facet, std::string_view word);

// The length of a lesson video in words: under a minute to the nearest second ("12 giây"),
// else to the nearest minute, halves up ("59 phút", "1 giờ 30 phút").
std::string lesson_duration_text(std::uint64_t duration_ms);

}  // namespace velqa::app
