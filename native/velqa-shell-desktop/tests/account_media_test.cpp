#include "velqa-shell-desktop/learn/account_media.hpp"

#include <gtest/gtest.h>

#include "scratch_dir.hpp"

namespace velqa::shell {
namespace {

// A preparer that only says which one ran.
accounthost::MediaPreparer account_media_marker(std::uint8_t code) {
    return [code](const accounthost::MediaPrepareContext&, const app::LessonOpenRequest&,
                  const std::atomic<bool>&) -> accounthost::MediaPrepareResult {
        return std::unexpected(accounthost::MediaJobError{200, code});
    };
}

TEST(AccountMedia, TheAccountPreparesForADeviceSessionAndTheStandInOtherwise) {
    const std::uint8_t account = 1, stand_in = 2, none = 0;
    struct Case {
        const char* name;
        bool session, owner, has_account, has_stand_in;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"signed in", true, true, true, true, account},
        {"signed in, no stand-in", true, true, true, false, account},
        {"guest with releases", false, true, true, true, stand_in},
        {"session without a user id", true, false, true, true, stand_in},
        {"no service client", true, true, false, true, stand_in},
        {"guest without releases", false, true, true, false, none},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        accounthost::MediaPrepareContext context;
        if (c.session) context.device_session = storenet::DeviceSession{};
        if (c.owner) context.owner_id = "01J00000000000000000000000";
        const auto chosen = choose_lesson_preparer(c.has_account ? account_media_marker(account) : nullptr,
                                                   c.has_stand_in ? account_media_marker(stand_in) : nullptr);
        const auto result = chosen(context, app::LessonOpenRequest{}, cancel);
        ASSERT_FALSE(result) << c.name;
        if (c.expected == none)
            EXPECT_EQ(result.error(), accounthost::MediaJobError{accounthost::kJobNoResult}) << c.name;
        else
            EXPECT_EQ(result.error(), (accounthost::MediaJobError{200, c.expected})) << c.name;
    }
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
