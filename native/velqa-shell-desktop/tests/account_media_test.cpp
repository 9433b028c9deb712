#include "velqa-shell-desktop/learn/account_media.hpp"

#include <gtest/gtest.h>

#include "scratch_dir.hpp"
#include "velqa-store-net/service_client.hpp"
#include "velqa-store-net/tests/identity_fixtures.hpp"
#include "velqa-store-net/tests/lesson_media_fixture.hpp"

namespace velqa::shell {
namespace {

// A guest watches through the service like a signed-in account, without its object cache:
// metadata and objects come with no token, nothing is made under the state folder's cache, the
// video plays from the mirrors and the session cannot be stored.
TEST(AccountMedia, AGuestWatchesThroughTheServiceWithoutTokenOrCache) {
    storenet::testing::LessonMediaRig rig(true);
    storenet::testing::write_bytes(rig.state_dir.path / "account.json", storenet::testing::plain_account_json());
    const AccountMediaSource source{store::new_client_link(), std::make_shared<storenet::SharedOfflineView>()};
    accounthost::MediaPrepareContext context;
    context.state_root = rig.state_dir.path;
    context.service_address = rig.base();
    context.owner_id = std::string(storenet::testing::kUserId);
    context.guard = content::new_session_guard();
    const std::atomic<bool> cancel{false};
    app::LessonOpenRequest request;
    request.lesson_ref = "lesson-1";
    request.item_id = rig.release.media.item_id;
    request.asset_id = rig.release.media.video_id;
    request.asset_rev = rig.video().asset_rev;

    auto lesson = account_media_preparer(source)(context, request, cancel);
    ASSERT_TRUE(lesson) << int(lesson.error().kind) << "/" << int(lesson.error().code);
    ASSERT_TRUE(lesson->session);
    EXPECT_FALSE(lesson->reads_downloaded_copy);
    for (std::size_t n = 0; n < lesson->session->segments().size(); ++n)
        EXPECT_TRUE(storenet::read_media_segment(*lesson->session, n)) << n;
    EXPECT_EQ(storenet::store_media_session(*lesson->session, true, {}, 0).error(), (storenet::MediaJobError{9, 3, 0}));

    std::size_t metadata = 0, objects = 0;
    for (const auto& r : rig.service->requests()) {
        EXPECT_FALSE(r.authorization_sha256) << r.target;
        metadata += r.target.starts_with("/v1/media/metadata/");
        objects += r.target.starts_with("/v1/media/objects/");
    }
    EXPECT_EQ(metadata, 1u);
    EXPECT_EQ(objects, 2u + lesson->session->segments().size());  // the playlist, the bundle, each segment
    EXPECT_FALSE(std::filesystem::exists(storenet::account_cache_root(rig.state_dir.path, storenet::testing::kUserId)));
    EXPECT_FALSE(std::filesystem::exists(rig.state_dir.path / "media-cache"));
    // A guest's check is refused before any job starts.
    EXPECT_FALSE(account_download_inspect(source)(context, content::CanonicalLessonIds{}));
}

// Without a user id there is no account cache to read: no job starts, and the preparer ends
// at once rather than touching another account's folder.
TEST(AccountMedia, NoUserIdNoAccountJob) {
    const AccountMediaSource source{store::new_client_link(), std::make_shared<storenet::SharedOfflineView>()};
    accounthost::MediaPrepareContext context;
    context.device_session = storenet::DeviceSession{};
    const std::atomic<bool> cancel{false};
    const auto prepared = account_media_preparer(source)(context, app::LessonOpenRequest{}, cancel);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind, accounthost::kJobNoResult);
    EXPECT_FALSE(account_download_inspect(source)(context, content::CanonicalLessonIds{}));
}

// The rows read the offline view of the account the program serves now: once the account
// changes hands the previous one's copies are never shown, and a new owner's cache is read
// (here it cannot be, as no account file names it).
TEST(AccountMedia, TheOfflineViewNeverShowsTheCopiesOfAnAccountThatLeft) {
    testing::ScratchDir dir;
    accounthost::AccountHost host;
    host.store_dir = dir.path();
    int inner = 0;
    host.steps.dispatch = [&](accounthost::AccountHost&, const accounthost::HostEvent&) { ++inner; };
    auto view = std::make_shared<storenet::SharedOfflineView>();
    follow_account_offline_view(host, view);
    const auto previous = [&] {
        storenet::OfflineView v;
        v.complete.push_back({"01J00000000000000000000000", "01J00000000000000000000001", 1, 1, {}, 10});
        std::lock_guard lock(view->mutex);
        view->current = std::make_shared<const storenet::OfflineView>(std::move(v));
        host.view_dirty = false;
    };
    const store::DeletionOutcome deleted{store::DeletionOutcome::Kind::Deleted, {}, false};
    const store::DeletionOutcome pending{store::DeletionOutcome::Kind::DeletionPending, {}, false};
    struct Case {
        const char* name;
        accounthost::HostEvent event;
        bool emptied;
    };
    const Case cases[] = {
        {"signed out", store::AccountEventKind(store::SignOutFinished{false, 1}), true},
        {"sign-out refused", store::AccountEventKind(store::SignOutFinished{true, 0}), false},
        {"deleted", store::AccountEventKind(store::DeletionFinished{deleted}), true},
        {"deletion pending", store::AccountEventKind(store::DeletionFinished{pending}), false},
        {"changed on the machine", accounthost::AccountChangedOnMachine{}, true},
        {"another account ready", store::AccountEventKind(store::AccountReady{"01J0000000000000000000000B"}), true},
    };
    for (const Case& c : cases) {
        previous();
        host.steps.dispatch(host, c.event);
        EXPECT_EQ(storenet::current_offline_view(*view)->complete.empty(), c.emptied) << c.name;
        EXPECT_EQ(host.view_dirty, c.emptied) << c.name;
    }
    EXPECT_EQ(inner, int(std::size(cases)));
}

}  // namespace
}  // namespace velqa::shell
