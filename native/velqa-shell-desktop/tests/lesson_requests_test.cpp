/*
 * Drives lesson actions against an App whose store view is filled by hand, then reads the outcome
 * from the host's state and from the catalog listing built for a frame. Opening, downloading and
 * stopping go through carry_lesson_action, whose result says whether it took the action. The
 * listing is asked for anew after each change, so the tests also show that it follows the host's
 * state.
 */
#include "velqa-shell-desktop/learn/lesson_requests.hpp"

#include <gtest/gtest.h>

#include "velqa-account-host/lesson/lesson_open.hpp"
#include "velqa-content/id.hpp"
#include "velqa-shell-desktop/hosts/home_view.hpp"
#include "velqa-shell-desktop/startup/app.hpp"

namespace velqa::shell {
namespace {

// The same n gives the same id, so a test can rebuild an asset's id instead of storing it. Only
// the last byte varies, so n must stay within 0 to 255 for ids to differ.
std::string lesson_requests_id(int n) {
    content::Ulid u{};
    u.bytes[0] = 2;
    u.bytes[15] = std::uint8_t(n);
    return content::format_ulid(u);
}

// A course with a video lesson (saved at 42 s) and a scene lesson.
struct LessonRequests : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so queued requests, notices or cleared
    // progress don't carry over.
    App app;
    std::string course = lesson_requests_id(1), video = lesson_requests_id(2), scene = lesson_requests_id(3);

    LessonRequests() {
        app::StoreView& v = app.host.store_view;
        store::CatalogItem c;
        c.item_id = course;
        c.kind = "course";
        c.title = "Khóa học";
        v.items[course] = c;
        store::CatalogItem l;
        l.item_id = video;
        l.kind = "lesson";
        l.parent_id = course;
        l.title = "Bài 1";
        l.rev = 3;
        // The asset's revision 2 differs from the lesson's 3, so the check on asset_rev can tell
        // which one was used.
        l.assets = {store::AssetMeta{lesson_requests_id(9), 2, "hls", 60'000, std::nullopt}};
        v.items[video] = l;
        // The video is already copied into the map, so the same item is reused: course, kind,
        // title and revision carry over to the scene lesson.
        l.item_id = scene;
        l.assets = {store::AssetMeta{lesson_requests_id(10), 1, "scene", std::nullopt, std::nullopt}};
        l.scene = base::Json(base::JsonObject{{"digest", std::string(64, 'a')}});
        v.items[scene] = l;
        // Only the video has progress. It supplies the start position and is also what makes the
        // course count as begun.
        v.progress[video] = store::StoreProgress{42'000, 60'000, false, 0, false, 0};
    }
};

TEST_F(LessonRequests, OpenLessonQueuesAVideoAtItsSavedPositionAndAScene) {
    EXPECT_TRUE(carry_lesson_action(app, screens::StoreAction::OpenLesson{video}));
    // A reference, so the checks after the later opens see the new state.
    const app::StoreView& v = app.host.store_view;
    ASSERT_TRUE(v.queued_open);
    EXPECT_EQ(v.current_open, v.queued_open);
    EXPECT_EQ(v.queued_open->item_id, video);
    EXPECT_EQ(v.queued_open->product_id, course);
    EXPECT_EQ(v.queued_open->asset_id, lesson_requests_id(9));
    EXPECT_EQ(v.queued_open->asset_rev, 2u);
    EXPECT_EQ(v.queued_open->start_ms, 42'000u);
    // The row shows the lesson being opened.
    EXPECT_EQ(frame_catalog_listing(app, 0).busy_item_id, video);
    // A position asked for wins over the saved one.
    open_catalog_lesson(app, video, 5'000);
    EXPECT_EQ(v.queued_open->start_ms, 5'000u);

    EXPECT_TRUE(carry_lesson_action(app, screens::StoreAction::OpenLesson{scene}));
    // A scene lesson goes to a request of its own and doesn't use the video's queue.
    EXPECT_NE(app.host.scene_request, nullptr);
    EXPECT_EQ(v.queued_open->item_id, video);  // the video's request is left as it was
}

TEST_F(LessonRequests, TheFramesListingCountsACourseBegunAsTheLearnersOwn) {
    // Must stop the test on failure, as the next lines index the first course.
    ASSERT_EQ(frame_catalog_listing(app, 0).courses.size(), 1u);
    EXPECT_TRUE(frame_catalog_listing(app, 0).courses[0].in_your_content);
    app.host.store_view.progress.clear();
    EXPECT_FALSE(frame_catalog_listing(app, 0).courses[0].in_your_content);
}

TEST_F(LessonRequests, AnUnknownLessonGivesTheNoticeAndOtherActionsAreLeftAlone) {
    // The course's id is in the catalog but names no lesson, so it fails like an unknown one. The
    // result is still true: the action was taken, and the failure shows as a single notice with
    // nothing queued.
    EXPECT_TRUE(carry_lesson_action(app, screens::StoreAction::OpenLesson{course}));
    EXPECT_EQ(app.host.notices, std::vector<std::string>{std::string(accounthost::kOpenFailed)});
    EXPECT_FALSE(app.host.store_view.queued_open);
    EXPECT_FALSE(carry_lesson_action(app, screens::StoreAction::ReloadCatalog{}));
    EXPECT_FALSE(carry_lesson_action(app, screens::StoreAction::StartReview{}));
}

TEST_F(LessonRequests, DownloadsAndStopsReachTheHostAndTheListing) {
    EXPECT_TRUE(carry_lesson_action(app, screens::StoreAction::DownloadLesson{video}));
    const accounthost::LessonDownloads& d = app.host.lessons.downloads;
    ASSERT_EQ(d.download_queue.size(), 1u);
    EXPECT_EQ(d.entries.at(video).state, 2);
    EXPECT_EQ(frame_catalog_listing(app, 0).lesson_downloads.at(video).state, 2);
    EXPECT_TRUE(carry_lesson_action(app, screens::StoreAction::StopDownload{video}));
    EXPECT_TRUE(d.download_queue.empty());
    // Stopping empties the queue but keeps the entry, which moves from state 2 to 7 and carries
    // the message.
    EXPECT_EQ(d.entries.at(video).state, 7);
    EXPECT_EQ(d.entries.at(video).message, std::string(accounthost::kDownloadStopped));
    // No copies to check or store yet: the listing offers no download panel.
    EXPECT_FALSE(frame_catalog_listing(app, 0).downloads_enabled);
    // A stopped download stays among the lessons that can be downloaded, while the scene lesson of
    // the same course isn't one of them.
    EXPECT_TRUE(frame_catalog_listing(app, 0).download_lesson_ids.contains(video));
    EXPECT_FALSE(frame_catalog_listing(app, 0).download_lesson_ids.contains(scene));
}

}  // namespace
}  // namespace velqa::shell
