#include "velqa-shell-desktop/learn/account_media.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(account_download_inspect(source)(context, content::CanonicalLessonIds{}), nullptr);
}

}  // namespace
}  // namespace velqa::shell
