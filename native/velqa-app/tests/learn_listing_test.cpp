/*
 * Fills a StoreView by hand, passes it to build_catalog_listing and compares the CatalogListing
 * that comes back. The view carries the input: catalog items, progress rows, revisions and two
 * optional hooks, so a test changes the view first and then builds. Ownership flags need a second
 * step, since mark_your_content runs on a finished listing together with the same view. Text,
 * facet, label and completeness helpers are also called directly. Each test makes its own views,
 * so the tests share no state and can run in any order.
 */
#include "velqa-app/learn/learn_listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqa::app {
namespace listing_test {

using store::AssetMeta;
using store::CatalogItem;
using store::Discovery;

// Gives the smallest item a test can list. The title is built from the id, so it is never blank,
// which the completeness cases rely on. It reads it.item_id because id has already been moved from
// by then. Assets, summary, cover and youtube_id stay unset, and a test that needs them sets them
// before calling put.
CatalogItem item(std::string id, std::string kind, std::int64_t position = 0, std::optional<std::string> parent = {}) {
    CatalogItem it;
    it.item_id = std::move(id);
    it.kind = std::move(kind);
    it.position = position;
    it.parent_id = std::move(parent);
    it.title = "Tiêu đề " + it.item_id;
    return it;
}

// Takes the kind before the revision, while AssetMeta is filled with the revision first; keep the
// two orders apart when adding arguments. An omitted ms means the length is unknown, which is a
// different input from a length of 0.
AssetMeta asset(std::string id, std::string kind, std::uint32_t rev = 1, std::optional<std::uint64_t> ms = {}) {
    return AssetMeta{std::move(id), rev, std::move(kind), ms, std::nullopt};
}

// Keys the item by its own item_id, so putting the same id twice replaces the earlier item. The
// item comes by value, so a caller's named item is copied and can still be used afterwards.
void put(StoreView& v, CatalogItem it) {
    // A separate copy of the id keeps the key from referring into the object that the next call
    // moves from.
    const std::string id = it.item_id;
    v.items.insert_or_assign(id, std::move(it));
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which entries
// are present.
std::vector<std::string> ids(const auto& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.item_id);
    return out;
}

// The wanted states fit one order of decisions. A loaded catalog whose revision is at least the
// known one is Ready, or Disabled when the store is off. Otherwise saved items with a nonzero
// revision give Refreshing, but only while the store is on. What remains is Failed with an error
// and Loading without one. For example, revision 5 against known 6 is Refreshing when on and
// Loading when off.
TEST(LearnListing, LoadStateFollowsTheFetchAndTheSavedRevision) {
    struct Case {
        const char* name;
        bool loaded;
        std::uint64_t rev, known;
        bool enabled, with_items, with_error;
        CatalogLoadState want;
    };
    const Case cases[] = {
        {"nothing yet", false, 0, 0, true, false, false, CatalogLoadState::Loading},
        {"nothing and an error", false, 0, 0, true, false, true, CatalogLoadState::Failed},
        {"saved items behind the known revision", true, 5, 6, true, true, false, CatalogLoadState::Refreshing},
        {"same, with an error", true, 5, 6, true, true, true, CatalogLoadState::Refreshing},
        {"behind and switched off", true, 5, 6, false, true, false, CatalogLoadState::Loading},
        {"behind, switched off, failed", true, 5, 6, false, true, true, CatalogLoadState::Failed},
        {"saved revision 0 is nothing usable", false, 0, 0, true, true, false, CatalogLoadState::Loading},
        {"no items is nothing usable", false, 5, 0, true, false, false, CatalogLoadState::Loading},
        {"current and switched off", true, 7, 7, false, true, false, CatalogLoadState::Disabled},
        {"current", true, 7, 7, true, true, true, CatalogLoadState::Ready},
        {"ahead of the known revision", true, 8, 7, true, false, false, CatalogLoadState::Ready},
    };
    for (const Case& c : cases) {
        StoreView v;
        v.catalog_loaded = c.loaded;
        v.rev = c.rev;
        v.known_rev = c.known;
        v.store_enabled = c.enabled;
        if (c.with_items) put(v, item("C1", "course"));
        if (c.with_error) v.last_error = "Không tải được danh mục.";
        const CatalogListing l = build_catalog_listing(v);
        // Revision and error are checked in each case, because they must pass through whatever the
        // state is: a Refreshing or Ready listing still carries the last error.
        EXPECT_EQ(l.load_state, c.want) << c.name;
        EXPECT_EQ(l.catalog_rev, c.rev) << c.name;
        EXPECT_EQ(l.last_error, v.last_error) << c.name;
    }
}

TEST(LearnListing, EmptyViewGivesEmptyListsAndAFreshCoverCache) {
    StoreView v;
    v.store_enabled = true;
    // No item L9 exists in this view; the busy id is handed on without being looked up.
    v.pending_item_id = "L9";
    const CatalogListing l = build_catalog_listing(v);
    EXPECT_TRUE(l.courses.empty() && l.video_books.empty() && l.record_packs.empty() && l.free_videos.empty());
    EXPECT_TRUE(l.discovery_by_item.empty() && l.rev_by_item.empty());
    EXPECT_EQ(l.catalog_rev, 0u);
    EXPECT_EQ(l.busy_item_id, "L9");
    // Stops the test on a null cache, since the next line dereferences it.
    ASSERT_NE(l.cover_cache, nullptr);
    EXPECT_TRUE(l.cover_cache->images.empty());
    // The first cache is still held by l while the second is built, so different pointers show
    // that each build makes its own cache and two listings do not share covers.
    EXPECT_NE(build_catalog_listing(v).cover_cache, l.cover_cache);
}

// Position decides first and the item id breaks ties. Ids are put in unsorted order, so the wanted
// order cannot come from the order of insertion.
TEST(LearnListing, EveryListFollowsCatalogOrder) {
    StoreView v;
    put(v, item("b", "course", 2));
    put(v, item("z", "course", -1));
    put(v, item("a", "course", 2));
    put(v, item("ab", "course", 2));
    put(v, item("B", "course", 2));  // upper case sorts before lower case, byte by byte
    // Past the eighth byte too, and bytes above 0x7F after ASCII.
    for (const char* id : {"course-000b", "course-000é", "course-000ab", "course-000z", "course-000a"})
        put(v, item(id, "course", 7));
    // These lessons hang on course "a". l1 and l2 share position 5, so their ids decide, while l0
    // comes first through its position of -4.
    for (auto [id, pos] : {std::pair{"l2", 5}, {"l0", -4}, {"l1", 5}}) put(v, item(id, "lesson", pos, "a"));
    put(v, item("pb", "record_pack", 1));
    put(v, item("pa", "record_pack", 1));
    for (auto [id, pos] : {std::pair{"vb", 0}, {"va", 3}}) {
        CatalogItem f = item(id, "free_video", pos);
        // Without a well-formed video id a free video is not listed at all, and there would be no
        // order to check.
        f.youtube_id = "dQw4w9WgXcQ";
        put(v, f);
    }
    put(v, item("k2", "video_book", 1));
    put(v, item("k1", "video_book", 9));
    const CatalogListing l = build_catalog_listing(v);
    // "z" leads in spite of its id because its position is -1. The five course-000 ids agree in
    // their first eight bytes, so a comparison cut off there would tie. The last one ends in "é",
    // whose first UTF-8 byte is 0xC3; it sorts after "z" (0x7A) only if bytes are compared as
    // unsigned.
    EXPECT_EQ(ids(l.courses), (std::vector<std::string>{"z", "B", "a", "ab", "b", "course-000a", "course-000ab",
                                                         "course-000b", "course-000z", "course-000é"}));
    ASSERT_EQ(l.courses.size(), 10u);
    // Index 2 is course "a", after "z" and "B"; the size check above makes this access valid.
    EXPECT_EQ(ids(l.courses[2].lessons), (std::vector<std::string>{"l0", "l1", "l2"}));
    EXPECT_EQ(ids(l.record_packs), (std::vector<std::string>{"pa", "pb"}));
    EXPECT_EQ(ids(l.free_videos), (std::vector<std::string>{"vb", "va"}));
    EXPECT_EQ(ids(l.video_books), (std::vector<std::string>{"k2", "k1"}));
}

// Below a minute the text counts seconds, rounded to the nearest but at least 1, so 1 ms gives "1
// giây" and not zero. At 59500 ms the seconds round up to 60 and the text changes to minutes.
TEST(LearnListing, DurationIsToTheNearestMinuteHalvesUp) {
    struct Case {
        std::uint64_t ms;
        std::string_view text;
    };
    // The pairs sit on either side of a rounding edge. 3569999 ms is just under 59.5 minutes and
    // stays at 59, while 3570000 ms rounds to 60 and is written as one hour and 0 minutes. For
    // UINT64_MAX, adding the half minute stops at the maximum; dividing by 60000 gives
    // 307445734561825 minutes, which is 5124095576030 hours and 25 minutes. A wrapped sum would
    // come out near zero.
    const Case cases[] = {
        {1, "1 giây"},           {11800, "12 giây"},          {29999, "30 giây"},
        {59499, "59 giây"},      {59500, "1 phút"},           {89999, "1 phút"},
        {45 * 60000, "45 phút"}, {3600000 - 30001, "59 phút"}, {3600000 - 30000, "1 giờ 0 phút"},
        {5400000, "1 giờ 30 phút"}, {10 * 3600000 + 59 * 60000 + 29999, "10 giờ 59 phút"},
        {UINT64_MAX, "5124095576030 giờ 25 phút"}  // saturated, not wrapped,
    };
    for (const Case& c : cases) EXPECT_EQ(lesson_duration_text(c.ms), c.text) << c.ms;

    // In a row: no video, no duration and a duration of 0 give no text.
    StoreView v;
    put(v, item("C", "course"));
    // L4 puts a "tsb" asset with a length in front of two "hls" ones, so taking the first asset,
    // the last one or the longest one would not all pass: the text has to come from V4, where
    // 5400000 ms is 90 minutes.
    const std::pair<const char*, std::vector<AssetMeta>> lessons[] = {
        {"L1", {}},
        {"L2", {asset("V2", "hls")}},
        {"L3", {asset("V3", "hls", 1, 0)}},
        {"L4", {asset("X", "tsb", 1, 999999), asset("V4", "hls", 1, 5400000), asset("V5", "hls", 1, 60000)}},
    };
    for (const auto& [id, assets] : lessons) {
        CatalogItem l = item(id, "lesson", 0, "C");
        l.assets = assets;
        put(v, l);
    }
    const CatalogListing listing = build_catalog_listing(v);
    const auto& rows = listing.courses.at(0).lessons;
    // All four lessons have position 0, so their ids put them in the order of the table and
    // rows[i] matches its i-th entry.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].duration_text, "");
    EXPECT_FALSE(rows[0].video_asset_id);
    EXPECT_EQ(rows[1].duration_text, "");
    EXPECT_EQ(rows[2].duration_text, "");
    EXPECT_EQ(rows[3].duration_text, "1 giờ 30 phút");
    EXPECT_EQ(rows[3].video_asset_id, "V4");  // the first "hls" asset is the video
}

// The percentage is position times 100 over duration, rounded down and held at 99 until the
// completed flag is set; the flag gives 100 even with no duration. 59999 of 60000 is 99.99 and
// shows 99, and 90000 of 60000 would be 150 and also shows 99. UINT32_MAX times 100 does not fit
// in 32 bits, so the product needs a wider type: a wrapped one would give 0 where 99 is wanted.
TEST(LearnListing, ProgressPercentOnlyShowsHundredWhenCompleted) {
    struct Case {
        const char* name;
        std::optional<store::StoreProgress> progress;
        std::uint8_t want;
    };
    const Case cases[] = {
        {"no saved progress", std::nullopt, 0},
        {"half way", store::StoreProgress{30000, 60000}, 50},
        {"rounded down", store::StoreProgress{59999, 60000}, 99},
        {"beyond the end", store::StoreProgress{90000, 60000}, 99},
        {"largest values, no overflow", store::StoreProgress{UINT32_MAX, UINT32_MAX}, 99},
        {"small share of a long video", store::StoreProgress{UINT32_MAX / 100, UINT32_MAX}, 0},
        {"completed without duration", store::StoreProgress{0, 0, true}, 100},
        {"completed at the start", store::StoreProgress{0, 60000, true}, 100},
        {"no duration", store::StoreProgress{5000, 0}, 0},
    };
    for (const Case& c : cases) {
        StoreView v;
        put(v, item("C", "course"));
        put(v, item("L", "lesson", 0, "C"));
        if (c.progress) v.progress["L"] = *c.progress;
        // A completed row for another id must not affect L; progress is looked up by the lesson's
        // own id.
        v.progress["other"] = store::StoreProgress{0, 0, true};
        EXPECT_EQ(build_catalog_listing(v).courses.at(0).lessons.at(0).progress_percent, c.want) << c.name;
    }
    // A row from the service has no length: the catalog's video gives it; a length measured
    // here wins over the catalog's.
    const struct {
        const char* name;
        store::StoreProgress progress;
        std::optional<std::uint64_t> catalog_ms;
        std::uint8_t want;
    } measured[] = {
        {"service row, catalog length", {5900, 0}, 11800, 50},
        {"service row past the end", {12000, 0}, 11800, 99},
        {"service row, catalog without length", {5900, 0}, std::nullopt, 0},
        {"length measured here", {5900, 23600}, 11800, 25},
    };
    // With a stored duration of 0 the video's catalog length steps in: 5900 of 11800 is 50. In the
    // last case the stored 23600 is used, giving 25; falling back to the catalog there would give
    // 50.
    for (const auto& m : measured) {
        StoreView v;
        put(v, item("C", "course"));
        CatalogItem l = item("L", "lesson", 0, "C");
        // The video asset is present even when catalog_ms is empty, so that case tests a missing
        // length and not a missing video.
        l.assets = {asset("V", "hls", 1, m.catalog_ms)};
        put(v, l);
        v.progress["L"] = m.progress;
        EXPECT_EQ(build_catalog_listing(v).courses.at(0).lessons.at(0).progress_percent, m.want) << m.name;
    }
}

// A course counts as owned through a record of one of its lessons, here C1 through C1-b. An entry
// also counts through a record under its own id, as B2 and P2 do.
TEST(LearnListing, YourContentIsWhatTheAccountHasRecordsOf) {
    StoreView v;
    put(v, item("C1", "course"));
    put(v, item("C1-a", "lesson", 0, "C1"));
    put(v, item("C1-b", "lesson", 1, "C1"));
    put(v, item("C2", "course", 1));
    put(v, item("C2-a", "lesson", 0, "C2"));
    put(v, item("B1", "video_book"));
    put(v, item("B1-a", "lesson", 0, "B1"));
    put(v, item("B2", "video_book", 1));
    put(v, item("P1", "record_pack"));
    put(v, item("P2", "record_pack", 1));
    put(v, item("F1", "free_video"));
    // A lesson begun, an entry recorded as a whole, a pack, and records naming nothing listed.
    v.progress["C1-b"] = store::StoreProgress{1000, 60000};
    // An all-default row with no position and no completion: the existence of the record is what
    // counts, not its values.
    v.progress["B2"] = store::StoreProgress{};
    v.progress["P2"] = store::StoreProgress{0, 0, true};
    v.progress["F1"] = store::StoreProgress{5000, 9000};
    v.progress["gone"] = store::StoreProgress{};

    CatalogListing l = build_catalog_listing(v);
    // Captures the listing by reference, so each call reads the flags as they stand at that
    // moment. Courses and video books share an entry type and go through one loop; record packs
    // have their own.
    const auto mine = [&] {
        std::vector<std::string> out;
        for (const auto* list : {&l.courses, &l.video_books})
            for (const CatalogCourseEntry& e : *list)
                if (e.in_your_content) out.push_back(e.item_id);
        for (const CatalogRecordPack& p : l.record_packs)
            if (p.in_your_content) out.push_back(p.item_id);
        return out;
    };
    EXPECT_TRUE(mine().empty()) << "the builder leaves the slots to the shell";
    mark_your_content(l, v);
    EXPECT_EQ(mine(), (std::vector<std::string>{"C1", "B2", "P2"}));

    // Marking again follows the records: an account without them owns nothing.
    v.progress.clear();
    // The listing still has its flags from the first call. Marking therefore has to write false as
    // well as true, or content of a previous account would remain marked.
    mark_your_content(l, v);
    EXPECT_TRUE(mine().empty());
}

// Builds the same view twice, first without hooks and then with them, so the differences in the
// rows come from the hooks alone.
TEST(LearnListing, SceneAndOfflineStateComeFromCatalogAndMedia) {
    StoreView v;
    put(v, item("C", "course"));
    CatalogItem with_video = item("L1", "lesson", 0, "C");
    with_video.assets = {asset("V1", "hls", 4)};
    put(v, with_video);
    CatalogItem stored_other_rev = item("L2", "lesson", 1, "C");
    stored_other_rev.assets = {asset("V2", "hls", 2)};
    put(v, stored_other_rev);
    CatalogItem scene = item("L3", "lesson", 2, "C");
    // The scene data is present during the first build too, yet has_scene stays false there: the
    // flag follows the hook's answer, not the presence of the field.
    scene.scene = base::Json(base::JsonObject{{"release", "R1"}});
    put(v, scene);

    // Without the hooks nothing is stored and nothing is a scene.
    const CatalogListing plain = build_catalog_listing(v);
    for (const auto& row : plain.courses.at(0).lessons) {
        EXPECT_EQ(row.offline_state, 0);
        EXPECT_FALSE(row.has_scene);
    }

    std::vector<std::string> asked;
    // Records each question as lesson@parent, which lets the test check who was asked, with which
    // parent and in what order. The string lives outside the hook, so it must exist for as long as
    // the view is built from.
    v.scene_reference = [&](const CatalogItem& lesson, std::string_view parent) {
        asked.push_back(lesson.item_id + "@" + std::string(parent));
        return lesson.scene.has_value();
    };
    // The stored copy is asked for by asset id and catalog revision together. V2 is at revision 2
    // in the catalog and only revision 1 has an answer, so the hook returns nothing and the row
    // shows 0.
    v.offline_copy_state = [](std::string_view id, std::uint32_t rev) -> std::optional<std::uint8_t> {
        if (id == "V1" && rev == 4) return 3;
        if (id == "V2" && rev == 1) return 2;  // an older revision is stored, not this one
        return std::nullopt;
    };
    // Takes the lessons by value; a reference would dangle once the temporary listing is destroyed
    // at the end of the statement.
    const auto rows = build_catalog_listing(v).courses.at(0).lessons;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].offline_state, 3);
    EXPECT_EQ(rows[0].video_asset_rev, 4u);
    EXPECT_EQ(rows[1].offline_state, 0);
    EXPECT_FALSE(rows[0].has_scene);
    EXPECT_TRUE(rows[2].has_scene);
    EXPECT_EQ(rows[2].offline_state, 0);
    // Exactly one question per lesson, in listed order, and L1 is asked about although it already
    // has a video.
    EXPECT_EQ(asked, (std::vector<std::string>{"L1@C", "L2@C", "L3@C"}));
}

// Starts from a course that meets every condition and changes one thing per case, so a wrong
// result points to a single condition.
TEST(LearnListing, CompletenessNeedsTextsCoverAndPlayableLessons) {
    // Returns a new view on each call, so a change made by one case cannot reach the next.
    auto complete_view = [] {
        StoreView v;
        CatalogItem c = item("C", "course");
        c.summary = "Khai cuộc cho người mới";
        c.cover_url = "https://cdn.example/c.png";
        put(v, c);
        CatalogItem l = item("L", "lesson", 0, "C");
        l.assets = {asset("V", "hls", 1, 60000)};
        put(v, l);
        return v;
    };
    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, so a new case has to
        // work through the view it is given.
        void (*change)(StoreView&);
        bool complete;
    };
    const Case cases[] = {
        {"everything there", [](StoreView&) {}, true},
        {"blank title", [](StoreView& v) { v.items["C"].title = " \u3000"; }, false},
        {"no summary", [](StoreView& v) { v.items["C"].summary.reset(); }, false},
        {"summary of spaces", [](StoreView& v) { v.items["C"].summary = "   "; }, false},
        {"no cover", [](StoreView& v) { v.items["C"].cover_url.reset(); }, false},
        {"blank cover", [](StoreView& v) { v.items["C"].cover_url = "\t"; }, false},
        {"no lessons", [](StoreView& v) { v.items.erase("L"); }, false},
        {"lesson with neither video nor scene", [](StoreView& v) { v.items["L"].assets = {asset("T", "tsb")}; },
         false},
        {"lesson with a scene only",
         [](StoreView& v) {
             v.items["L"].assets.clear();
             // The lesson's own scene field stays empty here; the hook's answer alone is enough to
             // make it playable.
             v.scene_reference = [](const CatalogItem&, std::string_view) { return true; };
         },
         true},
        {"lesson with a blank title", [](StoreView& v) { v.items["L"].title = ""; }, false},
        {"a video of unknown length is a video", [](StoreView& v) { v.items["L"].assets[0].duration_ms.reset(); },
         true},
    };
    for (const Case& c : cases) {
        StoreView v = complete_view();
        c.change(v);
        const CatalogListing l = build_catalog_listing(v);
        // Must stop the case on failure, because courses[0] is read next.
        ASSERT_EQ(l.courses.size(), 1u) << c.name;  // incomplete entries stay listed
        EXPECT_EQ(catalog_item_is_complete(l.courses[0]), c.complete) << c.name;
    }
}

// A lesson is listed only when its parent exists and is a course or a video book. A parent of
// another kind, an unknown parent and no parent at all each make it disappear, without affecting
// the other entries.
TEST(LearnListing, LessonsOnlyUnderCoursesAndVideoBooks) {
    StoreView v;
    put(v, item("C", "course"));
    put(v, item("K", "video_book"));
    put(v, item("P", "record_pack"));
    CatalogItem fv = item("F", "free_video");
    // Needed so that F itself is listed; otherwise its lesson would be missing for a different
    // reason than the kind of its parent.
    fv.youtube_id = "abc";
    put(v, fv);
    put(v, item("L-course", "lesson", 0, "C"));
    put(v, item("L-book", "lesson", 0, "K"));
    put(v, item("L-pack", "lesson", 0, "P"));
    put(v, item("L-free", "lesson", 0, "F"));
    put(v, item("L-gone", "lesson", 0, "nothing"));
    put(v, item("L-top", "lesson"));
    put(v, item("U", "unsupported"));
    put(v, item("Course", "Course"));  // kinds compare byte for byte
    const CatalogListing l = build_catalog_listing(v);
    ASSERT_EQ(l.courses.size(), 1u);
    EXPECT_EQ(ids(l.courses[0].lessons), std::vector<std::string>{"L-course"});
    ASSERT_EQ(l.video_books.size(), 1u);
    EXPECT_EQ(ids(l.video_books[0].lessons), std::vector<std::string>{"L-book"});
    EXPECT_EQ(ids(l.record_packs), std::vector<std::string>{"P"});
    EXPECT_EQ(ids(l.free_videos), std::vector<std::string>{"F"});
}

// The cases accept 1 to 64 characters from ASCII letters, digits, "-" and "_". Length 64 passes
// and 65 does not, and one character outside the set is enough to leave the video out. The length
// is not fixed at 11, since "a-_Z9" is listed.
TEST(LearnListing, FreeVideosNeedAWellFormedVideoId) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},
        {"", false},
        {"dQw4w9WgXcQ", true},
        {"a-_Z9", true},
        {std::string(64, 'x'), true},
        {std::string(65, 'x'), false},
        {"abc def", false},
        {"../../etc", false},
        {"abc?list=1", false},
        {"abc&x=1", false},
        {"abc\"onerror", false},
        {"vidéo", false},
    };
    for (const auto& [id, listed] : cases) {
        StoreView v;
        CatalogItem f = item("F", "free_video");
        f.youtube_id = id;
        f.summary = "Tóm tắt";
        // Not a URL on purpose: the listing copies the cover text unchanged and leaves judging it
        // to others.
        f.cover_url = "not checked here";
        put(v, f);
        const CatalogListing l = build_catalog_listing(v);
        ASSERT_EQ(l.free_videos.size(), listed ? 1u : 0u) << id.value_or("(none)");
        if (listed) {
            EXPECT_EQ(l.free_videos[0].youtube_id, *id);
            EXPECT_EQ(l.free_videos[0].cover_url, "not checked here");
            EXPECT_EQ(l.free_videos[0].summary, "Tóm tắt");
        }
        EXPECT_EQ(l.rev_by_item.count("F"), 1u);  // the revision is indexed either way
    }
}

// The library is the first asset of kind "tsb" in the item's own order: H is passed over as "hls",
// T1 is taken and T2 ignored. Id and revision come from the same asset, so T1 goes with 7.
TEST(LearnListing, RecordPackNamesItsFirstLibrary) {
    StoreView v;
    CatalogItem two = item("P2", "record_pack");
    two.assets = {asset("H", "hls", 1), asset("T1", "tsb", 7), asset("T2", "tsb", 8)};
    put(v, two);
    CatalogItem none = item("P0", "record_pack");
    // Kinds are compared with case, so "TSB" does not count and the pack is listed with no library
    // id and revision 0.
    none.assets = {asset("t", "TSB", 3)};
    put(v, none);
    const CatalogListing l = build_catalog_listing(v);
    ASSERT_EQ(l.record_packs.size(), 2u);
    EXPECT_EQ(l.record_packs[0].item_id, "P0");
    EXPECT_FALSE(l.record_packs[0].library_asset_id);
    EXPECT_EQ(l.record_packs[0].library_asset_rev, 0u);
    EXPECT_EQ(l.record_packs[1].library_asset_id, "T1");
    EXPECT_EQ(l.record_packs[1].library_asset_rev, 7u);
}

// The two indexes cover different items. Discovery data is kept for courses, video books and
// record packs; revisions are kept for those and also for free videos and unsupported kinds.
// Lessons appear in neither, even with data of their own.
TEST(LearnListing, DiscoveryAndRevisionIndexes) {
    StoreView v;
    CatalogItem c = item("C", "course");
    c.rev = 9;
    // The authors given here must not come through: the index replaces them with
    // listing_author_name and keeps the other fields as they are.
    c.discovery = Discovery{.authors = {"A", "B"}, .phases = {"opening"}, .level = "beginner", .goals = {"g"}};
    put(v, c);
    CatalogItem p = item("P", "record_pack");
    p.rev = 3;
    put(v, p);  // no discovery data: indexed with the credit only
    CatalogItem k = item("K", "video_book");
    k.discovery = Discovery{};
    put(v, k);
    CatalogItem l = item("L", "lesson", 0, "C");
    l.rev = 4;
    l.discovery = Discovery{.topics = {"x"}};
    put(v, l);
    CatalogItem f = item("F", "free_video");
    f.discovery = Discovery{.topics = {"x"}};
    put(v, f);
    put(v, item("U", "unsupported"));
    const CatalogListing out = build_catalog_listing(v);

    ASSERT_EQ(out.discovery_by_item.size(), 3u);
    const Discovery& dc = out.discovery_by_item.at("C");
    EXPECT_EQ(dc.authors, std::vector<std::string>{std::string(listing_author_name)});
    EXPECT_EQ(dc.phases, std::vector<std::string>{"opening"});
    EXPECT_EQ(dc.level, "beginner");
    EXPECT_EQ(dc.goals, std::vector<std::string>{"g"});
    // Having no discovery data and having an empty set lead to the same entry, with only the
    // author filled in.
    const Discovery want_empty{.authors = {std::string(listing_author_name)}};
    EXPECT_EQ(out.discovery_by_item.at("P"), want_empty);
    EXPECT_EQ(out.discovery_by_item.at("K"), want_empty);

    // Comparing the whole map also proves that L is absent, although it has revision 4. Items
    // whose revision was not set are present with 0.
    const std::map<std::string, std::uint64_t, std::less<>> revs{{"C", 9}, {"F", 0}, {"K", 0}, {"P", 3}, {"U", 0}};
    EXPECT_EQ(out.rev_by_item, revs);
}

// Facets 0 to 4 select phases, topics, authors, players and openings; the other numbers tried here
// (5, 9 and 255) select the level. The level is a single value, so it yields one entry when set
// and an empty list when not, as 9 shows with d.
TEST(LearnListing, FacetValuesAndContainment) {
    const Discovery d{.authors = {std::string(listing_author_name)},
                      .players = {"Lý Lai Quần"},
                      .topics = {"pháo đầu", " pháo đầu"},
                      .openings = {"C01"},
                      .phases = {"opening", "endgame"}};
    using V = std::vector<std::string_view>;
    EXPECT_EQ(catalog_item_facet_values(0, d), (V{"opening", "endgame"}));
    EXPECT_EQ(catalog_item_facet_values(1, d), (V{"pháo đầu", " pháo đầu"}));  // neither trimmed nor de-duplicated
    EXPECT_EQ(catalog_item_facet_values(2, d), V{listing_author_name});
    EXPECT_EQ(catalog_item_facet_values(3, d), V{"Lý Lai Quần"});
    EXPECT_EQ(catalog_item_facet_values(4, d), V{"C01"});
    EXPECT_EQ(catalog_item_facet_values(9, d), V{});
    // d is const and has no level, which the check for facet 9 depends on, so the level goes into
    // a copy.
    Discovery with_level = d;
    with_level.level = "mixed";
    EXPECT_EQ(catalog_item_facet_values(5, with_level), V{"mixed"});
    EXPECT_EQ(catalog_item_facet_values(255, with_level), V{"mixed"});

    StoreView v;
    // A lesson without a parent is in no list but is still found: the lookup goes to the view's
    // items by exact id, not to the built listing.
    put(v, item("01HZX", "lesson"));
    EXPECT_TRUE(catalog_contains_item(v, "01HZX"));
    EXPECT_FALSE(catalog_contains_item(v, "01hzx"));
    EXPECT_FALSE(catalog_contains_item(v, "missing"));
}

// A label depends on facet and word together: "mixed" is translated for facet 5 and returned
// unchanged for facet 0. A word that does not match exactly, including by case or a trailing
// space, comes back as it is. Facet 6 gets no level labels, although catalog_item_facet_values
// falls back to the level for numbers above 4.
TEST(LearnListing, CourseTagLabels) {
    struct Case {
        std::uint8_t facet;
        std::string_view word, label;
    };
    const Case cases[] = {
        {5, "beginner", "Cơ bản"},     {5, "intermediate", "Trung cấp"}, {5, "advanced", "Nâng cao"},
        {5, "mixed", "Nhiều trình độ"}, {0, "opening", "Khai cuộc"},      {0, "middlegame", "Trung cuộc"},
        {0, "endgame", "Tàn cuộc"},     {0, "mixed", "mixed"},            {1, "opening", "opening"},
        {6, "beginner", "beginner"},    {5, "Beginner", "Beginner"},      {5, "beginner ", "beginner "},
        {5, "", ""},
    };
    // The facet is converted to int for the message because a uint8_t would be printed as a
    // character.
    for (const Case& c : cases) EXPECT_EQ(course_tag_label(c.facet, c.word), c.label) << int(c.facet) << c.word;
}

}  // namespace listing_test
}  // namespace velqa::app
